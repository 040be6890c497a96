# What both MinGW-w64 toolchain files set, after they have set CMAKE_SYSTEM_PROCESSOR and
# LEDGRA_MINGW_TRIPLE. The POSIX-threads variant of the compiler provides std::thread and
# std::mutex. Every executable is linked statically, so that it runs with no DLL beside it, and
# with no link time stamp in its header, so that the same sources give the same bytes.
set(CMAKE_SYSTEM_NAME Windows)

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
