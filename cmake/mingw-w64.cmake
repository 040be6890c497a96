# Cross-building for 64-bit Windows (x86-64) with MinGW-w64 on Linux (Debian's
# g++-mingw-w64-x86-64-posix, `scripts/install-windows-packages.sh --x86-64`):
#   cmake -S . -B build-windows-x86-64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
# The build that ships is 32-bit (cmake/mingw-w64-i686.cmake); this one serves where 32-bit
# programs cannot run, such as a Wine without its 32-bit side.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LEDGRA_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
