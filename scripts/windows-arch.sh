# Sourced by the Windows scripts: which Windows build they make and test in build-windows/.
#   i686: 32-bit Windows, cmake/mingw-w64-i686.cmake, the build that ships. Its tests run in 32-bit
#       Wine prefixes (WINEARCH=win32), which need Wine's 32-bit side (wine32:i386), a 32-bit Linux
#       program, and so a kernel that runs 32-bit programs.
#   x86-64: 64-bit Windows, cmake/mingw-w64.cmake, tested in 64-bit prefixes; the only choice on a
#       kernel that runs no 32-bit programs (ia32_emulation=off), where wine32 cannot even start.
# LEDGRA_WINDOWS_ARCH=i686|x86-64 chooses; unset, it is i686 where this machine runs 32-bit
# programs and x86-64 (with a note) where it does not.
# Sets WINDOWS_ARCH, WINDOWS_TOOLCHAIN, WINDOWS_CXX and WINDOWS_WINEARCH.

# Whether this kernel runs 32-bit x86 programs: assembles and runs one that only exits.
windows_runs_32_bit() {
    local dir status=0
    dir=$(mktemp -d)
    printf '.globl _start\n_start:\n movl $1, %%eax\n xorl %%ebx, %%ebx\n int $0x80\n' >"$dir/exit.s"
    {
        as --32 -o "$dir/exit.o" "$dir/exit.s" && ld -m elf_i386 -o "$dir/exit" "$dir/exit.o" &&
            "$dir/exit"
    } >/dev/null 2>&1 || status=1
    rm -rf "$dir"
    return $status
}

if [ -n "${LEDGRA_WINDOWS_ARCH:-}" ]; then
    WINDOWS_ARCH=$LEDGRA_WINDOWS_ARCH
elif windows_runs_32_bit; then
    WINDOWS_ARCH=i686
else
    WINDOWS_ARCH=x86-64
    echo "NOTE: this machine runs no 32-bit programs, so neither does its Wine: the Windows build" \
        "tested here is the x86-64 one, not the i686 one that ships" >&2
fi
case $WINDOWS_ARCH in
i686)
    WINDOWS_TOOLCHAIN=cmake/mingw-w64-i686.cmake
    WINDOWS_CXX=i686-w64-mingw32-g++-posix
    WINDOWS_WINEARCH=win32
    ;;
x86-64)
    WINDOWS_TOOLCHAIN=cmake/mingw-w64.cmake
    WINDOWS_CXX=x86_64-w64-mingw32-g++-posix
    WINDOWS_WINEARCH=win64
    ;;
*)
    echo "LEDGRA_WINDOWS_ARCH must be i686 or x86-64, not '$WINDOWS_ARCH'" >&2
    exit 2
    ;;
esac

# Removes the build folder $1 when it was configured with another toolchain file: CMake keeps a
# tree's compiler for good.
windows_drop_other_build() {
    local cache=$1/CMakeCache.txt toolchain
    [ -f "$cache" ] || return 0
    toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$cache")
    if [ "$(basename "$toolchain")" != "$(basename "$WINDOWS_TOOLCHAIN")" ]; then
        echo "   $1 was built with another toolchain: building it anew for $WINDOWS_ARCH"
        rm -rf "$1"
    fi
}
