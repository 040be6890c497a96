#!/usr/bin/env bash
# A demonstration of the journal recorder: builds the four programs (not the tests and benchmarks),
# starts ten recorders at once on one new journal through the reference host, shows each outcome
# as it arrives, then prints the journal they wrote together and says where it is.
set -euo pipefail
cd "$(dirname "$0")"
build="${BUILD_DIR:-build}"

# The same generator as test.sh, so that either command may come first in the same build folder.
echo "== building (Release) into $build/ (about 1 minute the first time on 2 idle cores, up to 4 while other work runs; its progress follows)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target Ledgra Ferrin ledgra-host xlsdump

folder="$(mktemp -d "${TMPDIR:-/tmp}/ledgra-demo.XXXXXX")"
journal="$folder/journal.xls"

echo
echo "== ten recorders started at once, each recording one student's result into"
echo "   $journal"
echo "   (they take turns on the file; every answer is printed as it arrives)"
status=0
"$build/ledgra-host" --sample 10 --journal "$journal" || status=$?

echo
echo "== the journal, as $build/xlsdump reads it"
"$build/xlsdump" "$journal"

echo
echo "== done: the journal is $journal"
echo "   Open it in a spreadsheet program (for example: libreoffice --calc \"$journal\")."
echo "   Its sheet is protected without a password. Remove the folder when you are done:"
echo "   rm -r \"$folder\""
exit "$status"
