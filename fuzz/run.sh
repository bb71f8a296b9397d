#!/usr/bin/env bash
# Runs a libFuzzer target of fuzz/targets for long:
#   fuzz/run.sh TARGET [SECONDS] [JOBS]    (600 seconds and 1 job by default)
# It is built first, into build/fuzz/TARGET. New inputs collect in build/fuzz/TARGET.corpus;
# whatever the fuzzer finds (a crash, a sanitizer report, a leak, a time-out) is written
# under build/fuzz/findings/TARGET/, never into the source tree: once the fault is mended,
# a person adds the input to the target's kept inputs by hand. The status is non-zero when
# the fuzzer found anything.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz/run.sh TARGET [SECONDS] [JOBS]}
seconds=${2:-600}
jobs=${3:-1}
dir="$src/build/fuzz"
"$src/fuzz/build.sh" "$target" "$dir/$target"
IFS='|' read -r _ _ inputs options <<<"$(grep -E "^$target +\|" "$src/fuzz/targets")"
folders=()
for folder in $inputs; do folders+=("$src/$folder"); done
findings="$dir/findings/$target"
mkdir -p "$findings" "$dir/$target.corpus"
before=$(find "$findings" -type f | sort)
parallel=()
if [ "$jobs" -gt 1 ]; then parallel=(-jobs="$jobs" -workers="$jobs"); fi
mkdir -p "$dir/logs/$target"
cd "$dir/logs/$target"   # where libFuzzer writes each job's fuzz-N.log, apart from other targets' runs
status=0
# shellcheck disable=SC2086   # the options are words
"$dir/$target" -max_total_time="$seconds" $options "${parallel[@]}" -artifact_prefix="$findings/" \
    "$dir/$target.corpus" "${folders[@]}" || status=$?
found=$(comm -13 <(echo "$before") <(find "$findings" -type f | sort) | sed '/^$/d')
if [ -n "$found" ] || [ "$status" -ne 0 ]; then
    echo "fuzz/run.sh: $target found something (status $status); inputs written:" >&2
    echo "${found:-  (none; see the output above)}" >&2
    exit 1
fi
echo "fuzz/run.sh: $target ran $seconds s in $jobs job(s) and found nothing"
