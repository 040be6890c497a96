#!/usr/bin/env bash
# Installs, with apt-get on Debian 12, what the Windows cross-build and its tests under Wine need:
# MinGW-w64 for 32-bit Windows (i686; the POSIX-threads variant, for std::thread and std::mutex),
# the build that ships; Wine; the GoogleTest sources (/usr/src/googletest, from libgtest-dev) that
# the cross-built tests build; zip and unzip for the Windows package. Then, for the tests, Wine's
# 32-bit side (wine32 from Debian's i386 architecture, which is added here) where the kernel runs
# 32-bit programs, or else the x86-64 MinGW-w64 (scripts/windows-arch.sh tells which). wine32 is
# never installed where it cannot run: /usr/bin/wine prefers it, so Wine would not start at all.
# Kept apart from install-packages.sh so that the Linux build does not pay for it. Quick when
# everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
UPDATED=no

# Installs those of the packages named that are missing.
install_missing() {
    local package missing=()
    for package in "$@"; do
        if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
            missing+=("$package")
        fi
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    if [ "$UPDATED" = no ]; then
        $SUDO apt-get update -qq
        UPDATED=yes
    fi
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_missing binutils g++-mingw-w64-i686-posix wine wine64 libgtest-dev zip unzip
source scripts/windows-arch.sh
if [ "$WINDOWS_ARCH" = i686 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
        UPDATED=no
    fi
    install_missing wine32:i386
else
    install_missing g++-mingw-w64-x86-64-posix
fi
