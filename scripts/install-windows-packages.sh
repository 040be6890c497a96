#!/usr/bin/env bash
# Installs, with apt-get on Debian 12, what the Windows cross-build and its tests under Wine need:
# MinGW-w64 (the POSIX-threads variant, for std::thread and std::mutex), 64-bit Wine, and the
# GoogleTest sources (/usr/src/googletest, from libgtest-dev) that the cross-built tests build.
# Kept apart from install-packages.sh so that the Linux build does not pay for it.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null &&
    [ -f /usr/src/googletest/CMakeLists.txt ]; then
    exit 0
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
    g++-mingw-w64-x86-64-posix wine wine64 libgtest-dev >/dev/null
