#!/usr/bin/env bash
# A long fuzz run of the emulation: run_kiv_fuzz.sh [seconds] [jobs]
# New inputs collect in build/fuzz/corpus; crashes land in build/fuzz/ and belong, once
# fixed, in tests/kiv/fuzz_crashes/ where the normal tests replay them.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
jobs="${2:-2}"
dir="$src/build/fuzz"
mkdir -p "$dir/corpus"
"$src/fuzz/build_kiv_fuzz.sh" "$dir/kiv_term_fuzz"
cd "$dir"
./kiv_term_fuzz -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=4096 \
  corpus "$src/fuzz/kiv_seeds" "$src/tests/kiv/fuzz_crashes"
