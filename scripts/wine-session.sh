# Sourced by the scripts that run Windows programs under Wine outside CTest (the smoke test and the
# Wine benchmark). wine_session PREFIX WINEARCH boots a fresh prefix at PREFIX (its old content is
# removed) and starts the one wineserver the rest of the script shares; the server is stopped when
# the script exits. Wine prints no messages of its own and offers to install neither .NET nor a
# browser engine, and it reads the Unix command line as UTF-8 (for Cyrillic arguments).
wine_session() {
    export WINEPREFIX=$1
    # It applies when the prefix is booted: win32 for a 32-bit build, win64 for a 64-bit one.
    export WINEARCH=$2
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export LC_ALL=C.UTF-8
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
    # No display here: the null graphics driver still gives windows and message boxes. It applies
    # to a new Wine session only, hence the restart.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    wineserver -k
    wineserver -w
    # Started with no pipe of ours attached: a server that a program starts keeps that program's
    # output open after it ends.
    wineserver -p </dev/null >/dev/null 2>&1
    trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
    wine cmd /c exit </dev/null >/dev/null 2>&1
}
