#!/usr/bin/env bash
# Figures of the recorder built for Windows, run under Wine by ledgra-host.exe.
#   1. start to message: ROUNDS single runs one after the other (default 20), each recorder's
#      time from its start to its message to the host; min, median and max; with no Excel in the
#      prefix (the embedded engine, as on a machine without Excel);
#   2. a crowd: CROWD recorders (default 30) started at once on one new journal, no Excel;
#   3. with the test-only Excel stand-in registered as a local server (another process, as Excel
#      is), the recorder of BEFORE (default 9891a61, built in build-windows-before/) and the work
#      tree's side by side:
#      a. where a run's hold of the journal goes, and its automation round trips, on journals of
#         HOLD_ROWS rows (default 100,1000,10000), HOLD_RUNS runs each (excel_hold_bench);
#      b. CROWD recorders at once on journals of CROWD_ROWS rows (default 1000,10000);
#   4. the hold of a run whose Excel blocks a call (LEDGRA_STANDIN_BLOCK_ON=Cells), until the
#      engine has recorded the row (the work tree only).
# Usage: bench/windows/run.sh [ROUNDS [CROWD]]. Cross-builds build-windows/ first (a configured
# tree is reused) and boots a private Wine prefix with the null graphics driver under it. BEFORE=
# (empty) leaves out the recorder of another commit.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROUNDS=${1:-20}
CROWD=${2:-30}
BEFORE=${BEFORE-9891a61}
HOLD_ROWS=${HOLD_ROWS:-100,1000,10000}
HOLD_RUNS=${HOLD_RUNS:-3}
CROWD_ROWS=${CROWD_ROWS:-1000,10000}
BUILD=$PWD/build-windows
# 32-bit, or 64-bit with LEDGRA_WINDOWS_ARCH=x86-64.
source scripts/windows-arch.sh
source scripts/wine-session.sh
source scripts/build-settings.sh

# Builds the programs the benchmark runs into $1 from the sources in $2.
build_tree() {
    local build=$1 sources=$2
    windows_drop_other_build "$build"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$sources" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$sources/$WINDOWS_TOOLCHAIN" \
            -DCMAKE_BUILD_TYPE=Release -DLEDGRA_TESTS=ON -DLEDGRA_BENCH=OFF >/dev/null
    fi
    # The Excel stand-in is built with the tests only, excel_hold_bench with the benchmarks.
    cmake -S "$sources" -B "$build" -DLEDGRA_TESTS=ON -DLEDGRA_BENCH=ON >/dev/null
    cmake --build "$build" -j "$JOBS" \
        --target Ledgra ledgra-host xlsdump excel_standin_server excel_hold_bench >/dev/null
}

build_tree "$BUILD" "$PWD"
BEFORE_BUILD=
if [ -n "$BEFORE" ]; then
    BEFORE_BUILD=$PWD/build-windows-before
    sources=$BEFORE_BUILD/sources
    if [ "$(cat "$BEFORE_BUILD/commit" 2>/dev/null)" != "$(git rev-parse "$BEFORE")" ]; then
        rm -rf "$BEFORE_BUILD"
        mkdir -p "$sources"
        git archive "$BEFORE" | tar -x -C "$sources"
        git rev-parse "$BEFORE" >"$BEFORE_BUILD/commit"
    fi
    build_tree "$BEFORE_BUILD/tree" "$sources"
    BEFORE_BUILD=$BEFORE_BUILD/tree
fi

wine_session "$BUILD/wine-bench" "$WINDOWS_WINEARCH"
WORK=$WINEPREFIX/drive_c/bench
mkdir -p "$WORK"
echo "machine: $(nproc) cores; load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs the host of build $1 (it starts the Ledgra.exe beside it), prints the last $2 lines of its
# report; the report says what failed.
host() {
    local build=$1 lines=$2
    shift 2
    local status=0
    wine "$build/ledgra-host.exe" "$@" </dev/null >"$WORK/host.out" || status=$?
    tr -d '\r' <"$WORK/host.out" | tail -n "$lines"
    [ "$status" -eq 0 ] || echo "ledgra-host ended with $status"
}

# After a crowd: the shortest and the longest time from a recorder's start to its recorded row (from
# the host's report), then how many rows the journal $1 holds and how many students they name.
crowd_facts() {
    local times
    times=$(tr -d '\r' <"$WORK/host.out" | sed -n 's/.*: 0 recorded after \([0-9]*\) ms$/\1/p' | sort -n)
    if [ -n "$times" ]; then
        echo "start to recorded row: first $(echo "$times" | head -n 1) ms," \
            "last $(echo "$times" | tail -n 1) ms"
    fi
    journal_rows "$1"
}

# Prints how many rows the journal $1 holds, and how many different students they name.
journal_rows() {
    local rows
    rows=$(wine "$BUILD/xlsdump.exe" --tsv "$1" </dev/null | tr -d '\r' | tail -n +2)
    echo "journal: $(echo "$rows" | grep -c .) rows," \
        "$(echo "$rows" | cut -f3 | sort -u | grep -c .) different students"
}

echo "== $ROUNDS single runs, one after the other (one journal, a row more each round), no Excel"
host "$BUILD" 3 --repeat "$ROUNDS" --sample 1 --journal 'C:\bench\single.xls'

echo "== $CROWD recorders at once on one new journal, no Excel"
host "$BUILD" 1 --sample "$CROWD" --journal 'C:\bench\crowd.xls'
crowd_facts 'C:\bench\crowd.xls'

wine regedit /S "$(winepath -w "$BUILD/excel-standin-local.reg")" </dev/null >/dev/null 2>&1
trees=("after:$BUILD")
[ -n "$BEFORE_BUILD" ] && trees=("before ($BEFORE):$BEFORE_BUILD" "${trees[@]}")

for tree in "${trees[@]}"; do
    name=${tree%%:*}
    build=${tree#*:}
    echo "== $name: where an Excel run's hold goes, through the local server"
    for rows in ${HOLD_ROWS//,/ }; do
        runs=$HOLD_RUNS
        # The recorder that reads one cell per row takes a minute a run at 10,000 rows.
        if [ "$name" != after ] && [ "$rows" -ge 10000 ]; then runs=1; fi
        rm -f "$WORK/calls.log"
        LEDGRA_STANDIN_LOG='C:\bench\calls.log' wine "$build/excel_hold_bench.exe" \
            --rows "$rows" --runs "$runs" --folder 'C:\bench\hold' </dev/null | tr -d '\r'
        # The recorder before counted nothing itself: the round trips from the stand-in's log.
        trips=$(grep -cE ' (names|get|put|call) | release$|^Application create' \
            "$WORK/calls.log" || true)
        echo "automation round trips per run, from the log: $((trips / runs))"
        echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
    done
done

for rows in ${CROWD_ROWS//,/ }; do
    for tree in "${trees[@]}"; do
        name=${tree%%:*}
        build=${tree#*:}
        journal="crowd-$rows.xls"
        wine "$BUILD/excel_hold_bench.exe" --write-journal "C:\\bench\\$journal" --rows "$rows" \
            </dev/null
        echo "== $name: $CROWD recorders at once on a $rows-row journal through the local server"
        echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
        rm -f "$WORK/calls.log"
        LEDGRA_STANDIN_LOG='C:\bench\calls.log' \
            host "$build" 1 --sample "$CROWD" --journal "C:\\bench\\$journal"
        echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
        crowd_facts "C:\\bench\\$journal"
        # Each run through Excel saves the journal once; the others recorded with the engine.
        echo "through Excel: $(grep -c '^Workbook call Save()' "$WORK/calls.log" || true) of $CROWD"
        rm -f "$WORK/$journal"
    done
done

echo "== after: the hold of a run whose Excel blocks a call (Cells), until the engine has recorded"
LEDGRA_STANDIN_BLOCK_ON=Cells LEDGRA_STANDIN_BLOCK_SECONDS=15 \
    wine "$BUILD/excel_hold_bench.exe" --rows 1000 --runs "$HOLD_RUNS" --folder 'C:\bench\hold' \
    </dev/null | tr -d '\r' | grep -E 'hold, claim tick|took over|round trips'
wineserver -k >/dev/null 2>&1 || true
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
