#!/bin/sh
# Builds the FAT image fuzzer and runs it for a bounded time (default 5 seconds) on the
# seed images and every regression fixture. Crashing inputs are written to
# tests/gemb/fixtures/fat/, where the test suite replays them.
# Usage: fuzz/run.sh [seconds] [jobs]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
jobs=${2:-1}
bin=$("$here/fuzz/build.sh" "$here/build/fuzz" | tail -1)
corpus="$here/build/fuzz/corpus"
mkdir -p "$corpus"
cd "$here/build/fuzz"
if [ "$jobs" -gt 1 ]; then
    extra="-jobs=$jobs -workers=$jobs"
else
    extra=""
fi
"$bin" -max_len=300000 -timeout=10 -max_total_time="$seconds" $extra \
    -artifact_prefix="$here/tests/gemb/fixtures/fat/crash-" \
    "$corpus" "$here/fuzz/seeds" "$here/tests/gemb/fixtures/fat" 2>&1 | tail -3
