#!/usr/bin/env bash
# Builds a libFuzzer target of fuzz/targets with clang, AddressSanitizer, UBSan and the
# standard library's bounds checks:
#   fuzz/build.sh TARGET [OUTPUT]        (OUTPUT defaults to build/fuzz/TARGET)
# Objects are kept in OUTPUT.objs, so that a rebuild compiles only what changed. FUZZ_CXX
# names the compiler (clang++ by default).
set -euo pipefail
shopt -s nullglob
src=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz/build.sh TARGET [OUTPUT]}
out=${2:-$src/build/fuzz/$target}
line=$(grep -E "^$target +\|" "$src/fuzz/targets") || {
    echo "fuzz/build.sh: fuzz/targets has no target $target" >&2
    exit 2
}
IFS='|' read -r _ sources _ _ <<<"$line"
objs="$out.objs"
mkdir -p "$objs"
cd "$src"
files=()
link=()
for word in $sources; do   # unquoted, so that the globs expand here, from the top folder
    case $word in
    -*) link+=("$word") ;;
    *) files+=("$word") ;;
    esac
done
cxx=${FUZZ_CXX:-clang++}
export src objs cxx
compile() {
    local file=$1 obj="$objs/${1//\//_}.o"
    if [ ! -e "$obj" ] || [ "$file" -nt "$obj" ] ||
        [ -n "$(find "$src" -path "$src/build" -prune -o -name '*.h' -newer "$obj" -print -quit)" ]; then
        "$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -D_GLIBCXX_ASSERTIONS \
            -I"$src" -c "$file" -o "$obj"
    fi
}
export -f compile
printf '%s\n' "${files[@]}" | xargs -P "${FUZZ_BUILD_JOBS:-4}" -I{} bash -c 'compile "$1"' _ {}
objects=()
for file in "${files[@]}"; do objects+=("$objs/${file//\//_}.o"); done
"$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" "${link[@]}" -o "$out"
