#!/usr/bin/env bash
# Makes the FAT fuzz target's seeds with mkfs.fat and mtools, so that the fuzzer starts
# from real file systems that mount and reaches the directory, file and write paths:
#   fuzz/make_fat_seeds.sh [FOLDER]        (fuzz/seeds by default)
# FAT12 diskettes of 64 K and 256 K with 4096-byte sectors and one of 40 K with 4096-byte
# clusters (mkfs.fat makes no 40 K volume of 4096-byte sectors), the head of the smallest
# FAT16 that mkfs.fat makes, and that behind a partition table as a hard-disk image; each
# has a volume label, files and nested subdirectories. Every image is read back with mdir.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/fuzz/seeds}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1
# The same bytes on every run: mtools stamps files with the time it is given here.
export SOURCE_DATE_EPOCH=567993600

printf 'one\r\n' >"$work/one.txt"
printf 'READ ME FIRST\r\n%.0s' {1..40} >"$work/readme.doc"
head -c 9000 /dev/zero | tr '\0' 'x' >"$work/big.dat"
printf '%s' "" >"$work/empty"

# Files, subdirectories two deep and a label, through mtools, on the file system at
# IMAGE@@OFFSET.
fill() {
    local at=$1 label=$2
    mlabel -i "$at" "::$label"
    mcopy -i "$at" "$work/one.txt" ::ONE.TXT
    mcopy -i "$at" "$work/readme.doc" ::README.DOC
    mcopy -i "$at" "$work/empty" ::EMPTY
    mmd -i "$at" ::SUB ::SUB/DEEPER
    mcopy -i "$at" "$work/big.dat" ::SUB/BIG.DAT
    mcopy -i "$at" "$work/one.txt" ::SUB/DEEPER/TWO.TXT
    mattrib -i "$at" +h ::README.DOC
    mdir -/ -a -i "$at" :: >/dev/null
}

fat12() {
    local name=$1 kb=$2 label=$3 sector=$4 per_cluster=$5
    rm -f "$out/$name"
    mkfs.fat --invariant -F 12 -S "$sector" -s "$per_cluster" -f 2 -r 128 -R 1 -a -C "$out/$name" "$kb" >/dev/null
    fill "$out/$name" "$label"
}
fat12 fat12_40k_4096.img 40 SEED40K 512 8
fat12 fat12_64k_4096.img 64 SEED64K 4096 1
fat12 fat12_256k_4096.img 256 SEED256K 4096 1

# FAT16 begins at 4085 clusters, so the smallest is about 2 MB, nearly all of it empty:
# the seed is its first 64 K, which hold every sector in use, and the fuzz target puts
# the zeros back up to the length the boot sector (or the partition table) gives.
head_of() {
    local whole=$1 seed=$2 keep=$3
    if tail -c +$((keep + 1)) "$whole" | tr -d '\0' | grep -q .; then
        echo "make_fat_seeds.sh: $seed would lose data past its first $keep bytes" >&2
        exit 1
    fi
    head -c "$keep" "$whole" >"$seed"
    mdir -/ -a -i "$seed${4:-}" :: >/dev/null
}
fat16() {
    local image=$1 hidden=$2 label=$3
    rm -f "$image"
    mkfs.fat --invariant -F 16 -S 512 -s 1 -f 1 -r 16 -R 1 -a -h "$hidden" -C "$image" 2060 >/dev/null
    fill "$image" "$label"
}
fat16 "$work/fat16.img" 0 FAT16HEAD
head_of "$work/fat16.img" "$out/fat16_head.img" 65536

# The same behind a master boot record whose first partition (type 06h) starts at
# sector 63, as DOS partitioned a fixed disk.
start=63
fat16 "$work/part.img" "$start" PARTITION
sectors=$(($(stat -c %s "$work/part.img") / 512))
le32() {
    local n=$1 i
    for i in 0 8 16 24; do printf "\\x$(printf %02x $((n >> i & 255)))"; done
}
{
    head -c 446 /dev/zero
    printf '\x80\x01\x01\x00\x06\xfe\xff\xff'
    le32 "$start"
    le32 "$sectors"
    head -c 48 /dev/zero
    printf '\x55\xaa'
    head -c $(((start - 1) * 512)) /dev/zero
    cat "$work/part.img"
} >"$work/disk.img"
head_of "$work/disk.img" "$out/partitioned_fat16_head.img" $((start * 512 + 65536)) "@@$((start * 512))"
