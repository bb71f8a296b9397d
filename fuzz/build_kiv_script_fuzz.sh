#!/usr/bin/env bash
# Builds the script language's libFuzzer target with clang: build_kiv_script_fuzz.sh OUTPUT
# Every source of pc/ and kiv/ goes in (the interpreter drives command mode and the
# terminal core); objects are kept beside OUTPUT so that a rebuild compiles what changed.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
objs="$out.objs"
mkdir -p "$objs"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I"$src")
sources=("$src"/pc/*.cpp "$src"/kiv/core/*.cpp "$src"/kiv/command/*.cpp "$src"/kiv/script/*.cpp
         "$src"/kiv/transfer/*.cpp "$src"/kiv/app/*.cpp "$src"/fuzz/kiv_script_fuzz.cpp)
compile() {
    local file="$1" obj="$objs/$(echo "${1#$src/}" | tr / _).o"
    if [ ! -e "$obj" ] || [ "$file" -nt "$obj" ] || [ -n "$(find "$src/pc" "$src/kiv" -name '*.h' -newer "$obj" -print -quit)" ]; then
        clang++ "${flags[@]}" -c "$file" -o "$obj"
    fi
    echo "$obj"
}
export -f compile
export src objs
export flags_text="${flags[*]}"
list=$(printf '%s\n' "${sources[@]}" | xargs -P "${FUZZ_BUILD_JOBS:-4}" -I{} bash -c 'flags=($flags_text); compile "$1"' _ {})
clang++ -fsanitize=fuzzer,address,undefined $list -lutil -ldsk -larchive -o "$out"
