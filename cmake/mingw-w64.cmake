# Cross-building for 64-bit Windows (x86-64) with MinGW-w64 on Linux (Debian's
# g++-mingw-w64-x86-64-posix, `scripts/install-windows-packages.sh --x86-64`):
#   cmake -S . -B build-windows-x86-64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
# The build that ships is 32-bit (cmake/mingw-w64-i686.cmake); this one serves where 32-bit
# programs cannot run, such as a Wine without its 32-bit side. The POSIX-threads variant of the
# compiler provides std::thread and std::mutex. Every executable is linked statically, so that it
# runs with no DLL beside it, and with no link time stamp in its header.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LEDGRA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LEDGRA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LEDGRA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LEDGRA_MINGW_TRIPLE}-windres)
set(CMAKE_STRIP ${LEDGRA_MINGW_TRIPLE}-strip)

# Libraries and headers come from the MinGW-w64 tree only; programs (code generators) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${LEDGRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
