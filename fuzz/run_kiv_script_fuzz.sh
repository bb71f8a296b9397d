#!/usr/bin/env bash
# A long fuzz run of the script language: run_kiv_script_fuzz.sh [seconds] [jobs]
# New inputs collect in build/fuzz/script_corpus; crashes land in build/fuzz/ as
# script-crash-*, and belong, once fixed, in tests/kiv/script/fuzz_crashes/, which the
# tests replay.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-900}"
jobs="${2:-4}"
dir="$src/build/fuzz"
mkdir -p "$dir/script_corpus"
"$src/fuzz/build_kiv_script_fuzz.sh" "$dir/kiv_script_fuzz"
cd "$dir"
./kiv_script_fuzz -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=4096 -timeout=20 \
  -artifact_prefix="$dir/script-crash-" \
  "$dir/script_corpus" "$src/fuzz/kiv_script_seeds" "$src/tests/kiv/script/fuzz_crashes"
