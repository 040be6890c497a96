# Cross-building for 32-bit Windows (i686) with MinGW-w64 on Linux (Debian's g++-mingw-w64-i686-posix),
# the build that ships (`cmake --build build-windows --target package`):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release
# A 32-bit program runs on 32-bit and 64-bit Windows alike, and drives a 32-bit or a 64-bit Excel,
# which always runs as a process of its own.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LEDGRA_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
