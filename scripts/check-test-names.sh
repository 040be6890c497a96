#!/usr/bin/env bash
# Fails when a test of the build folder $1 has a name that changes from build to build: GoogleTest
# prints a parameter it has no PrintTo for as its raw bytes, pointers among them, and CTest keeps
# that text in the test's name, so that no `ctest -R` filter with it can be reused.
set -euo pipefail
unreadable=$(ctest --test-dir "$1" -N | grep 'byte object' || true)
if [ -n "$unreadable" ]; then
    echo "These tests' parameters print as raw bytes; give their case type a PrintTo:" >&2
    echo "$unreadable" | cut -c1-160 >&2
    exit 1
fi
