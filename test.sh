#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEDGRA_WERROR=ON >/dev/null
cmake --build build -j2
bash scripts/check-test-names.sh build
ctest --test-dir build --output-on-failure -j2 --timeout 900
