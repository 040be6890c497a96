# Cross-building for 64-bit Windows with MinGW-w64 on Linux (Debian's g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
# The POSIX-threads variant of the compiler provides std::thread and std::mutex. Every executable
# is linked statically, so that it runs with no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LEDGRA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LEDGRA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LEDGRA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LEDGRA_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW-w64 tree only; programs (code generators) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${LEDGRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
