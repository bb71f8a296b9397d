#!/usr/bin/env bash
# gemb --catalog over a shelf of 5,000 diskette images (360K, 20 files each, made by
# mkfs.fat and mcopy), beside a minimal FAT root-directory reader in Python over the same
# files (boot sector, root directory, the entries' names, dates and sizes): images per
# second of each, run in turn, median of 5, and the ratio. Target: gemb at least 2 x.
# Usage: bench/gemb_catalog_speed.sh [path/to/gemb] [images]
set -euo pipefail
cd "$(dirname "$0")/.."
gemb=$(realpath "${1:-build/release/gemb}")
images=${2:-5000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir shelf files
for f in $(seq 0 19); do head -c $((100 + 37 * f)) /dev/zero | tr '\0' x > "files/FILE$f.TXT"; done
echo "making $images images of 20 files with mkfs.fat and mcopy..."
# One made by the tools, copied to make up the shelf: each copy is a file of its own with
# a volume label of its own (in the root directory and the boot sector).
mkfs.fat -C -n SEED seed.img 360 >/dev/null
MTOOLS_SKIP_CHECK=1 mcopy -m -i seed.img files/* ::
python3 - "$images" <<'PY'
import struct, sys
seed = bytearray(open('seed.img', 'rb').read())
bps, = struct.unpack_from('<H', seed, 11)
reserved, = struct.unpack_from('<H', seed, 14)
fats, fat_sectors = seed[16], struct.unpack_from('<H', seed, 22)[0]
root = (reserved + fats * fat_sectors) * bps
label_at = next(root + i * 32 for i in range(224) if seed[root + i * 32 + 11] & 0x08)
for i in range(int(sys.argv[1])):
    label = ('D%05d' % i).ljust(11).encode()
    seed[43:54] = label
    seed[label_at:label_at + 11] = label
    open('shelf/%05d.img' % i, 'wb').write(seed)
PY

cat > reader.py <<'PY'
import os, struct, sys
shelf = sys.argv[1]
n = 0
for name in sorted(os.listdir(shelf)):
    with open(os.path.join(shelf, name), 'rb') as f:
        boot = f.read(512)
        bps, spc, reserved, fats, root_entries, total, media, fat_sectors = struct.unpack_from('<HBHBHHBH', boot, 11)
        f.seek((reserved + fats * fat_sectors) * bps)
        root = f.read(root_entries * 32)
    files = []
    for at in range(0, len(root), 32):
        e = root[at:at + 32]
        if e[0] == 0: break
        if e[0] == 0xE5 or e[11] & 0x18: continue
        files.append((e[0:8].rstrip(), e[8:11].rstrip(), struct.unpack_from('<H', e, 24)[0], struct.unpack_from('<I', e, 28)[0]))
    n += 1
print(n)
PY

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
now() { date +%s.%N; }
: > gemb.times; : > py.times
for run in 1 2 3 4 5; do
    t0=$(now); python3 reader.py shelf >/dev/null; t1=$(now)
    echo "$t1 - $t0" | bc -l >> py.times
    rm -f BENCH.DAT BENCH.SP
    t0=$(now); "$gemb" --catalog BENCH shelf >/dev/null; t1=$(now)
    echo "$t1 - $t0" | bc -l >> gemb.times
done
lines=$(( $(stat -c %s BENCH.DAT) / 62 ))
g=$(median < gemb.times); p=$(median < py.times)
printf 'Python root-directory reader: %8.0f images/s (%.3f s)\n' "$(echo "$images / $p" | bc -l)" "$p"
printf 'gemb --catalog:               %8.0f images/s (%.3f s, %d lines)\n' "$(echo "$images / $g" | bc -l)" "$g" "$lines"
printf 'ratio:                        %8.1f x (target 2 x), median of 5, interleaved\n' "$(echo "$p / $g" | bc -l)"
