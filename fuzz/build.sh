#!/bin/sh
# Builds the FAT image fuzzer with clang's libFuzzer into build/fuzz/fat_image_fuzz.
# Usage: fuzz/build.sh [output-dir]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build/fuzz}
mkdir -p "$out"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$here" "$here/fuzz/fat_image_fuzz.cpp" "$here/pc/dos_names.cpp" "$here/pc/fat_image.cpp" \
    -o "$out/fat_image_fuzz"
echo "$out/fat_image_fuzz"
