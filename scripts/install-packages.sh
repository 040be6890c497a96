#!/usr/bin/env bash
# Installs, with apt-get on Debian 12, everything the build, the tests and the benchmarks need.
# Runs as root (or through sudo when it is there). With --windows it also installs what the
# Windows cross-build and its tests under Wine need (scripts/install-windows-packages.sh).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-packages.sh: installing packages needs root: run it as root" >&2
        exit 1
    fi
    echo "install-packages.sh: installing packages needs root: using sudo"
    SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
echo "== installing the build's, tests' and benchmarks' packages with apt-get" \
    "(about 80 s on a fresh machine, quiet; seconds when they are there)"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
    g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev \
    clang libclang-rt-14-dev \
    libreoffice-calc-nogui python3-uno gnumeric libapache-poi-java \
    libfuse3-dev fuse3 \
    fonts-liberation procps clang-format strace >/dev/null
if [ "${1:-}" = "--windows" ]; then
    bash "$(dirname "$0")/install-windows-packages.sh"
fi
