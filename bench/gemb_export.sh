#!/usr/bin/env bash
# gemb --export csv of a catalog of 1,000,000 records: its peak memory (/usr/bin/time -v)
# and its time beside `wc -l` on the same master data file, run in turn, median of 5;
# then the CSV read back by Python's csv module, row by row against the file's lines.
# Targets: under 16 MB, at most 10 x the time of wc -l.
# Usage: bench/gemb_export.sh [path/to/gemb] [records]
set -euo pipefail
cd "$(dirname "$0")/.."
gemb=$(realpath "${1:-build/release/gemb}")
records=${2:-1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

python3 - "$records" <<'PY'
import struct, sys
n = int(sys.argv[1])
with open('BIG.DAT', 'wb') as dat:
    lines = []
    for i in range(n):
        year = 1984 + i % 40
        yy = '%2d' % (year - 1900) if year < 2000 else chr(ord('A') + (year - 2000) // 10) + str(year % 10)
        comment = ('file %d, "quoted"' % i) if i % 7 == 0 else ''
        line = '%-8.8s%-3.3s%-8.8s%2d%2d%s%6d.%-28.28s' % ('F%07d' % i, 'TXT', 'D%05d' % (i // 20),
                                                          1 + i % 12, 1 + i % 28, yy, i % 999999, comment)
        lines.append(line.encode('cp437') + b'\r\n')
        if len(lines) == 10000:
            dat.write(b''.join(lines)); lines = []
    dat.write(b''.join(lines))
with open('BIG.SP', 'wb') as sp:
    for d in range(0, (n + 19) // 20):
        sp.write(('D%05d' % d).encode().ljust(8) + struct.pack('<f', 1000.0 + d))
PY
echo "catalog: $records records, $(stat -c %s BIG.DAT) bytes"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
now() { date +%s.%N; }
: > gemb.times; : > wc.times; : > gemb.rss
for run in 1 2 3 4 5; do
    t0=$(now); wc -l BIG.DAT >/dev/null; t1=$(now)
    echo "$t1 - $t0" | bc -l >> wc.times
    t0=$(now); /usr/bin/time -v -o time.txt "$gemb" --export csv BIG >/dev/null; t1=$(now)
    echo "$t1 - $t0" | bc -l >> gemb.times
    awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt >> gemb.rss
done
g=$(median < gemb.times); w=$(median < wc.times); rss=$(median < gemb.rss)
printf 'wc -l:            %8.3f s\n' "$w"
printf 'gemb --export csv: %7.3f s, %s kB peak memory (median of 5, interleaved)\n' "$g" "$rss"
printf 'ratio:            %8.1f x the time of wc -l (target at most 10 x); memory target under 16384 kB\n' \
    "$(echo "$g / $w" | bc -l)"

"$gemb" --export csv BIG | python3 -c '
import csv, io, sys
rows = csv.reader(io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", newline=""))
assert next(rows) == ["name","ext","diskid","date","size","comment","free"]
n = 0
with open("BIG.DAT", "rb") as dat:
    for row, raw in zip(rows, dat):
        line = raw.decode("cp437")
        y = line[23:25]
        year = 1900 + int(y) if y[0] != " " and y[0].isdigit() or y[0] == " " else 2000 + (ord(y[0]) - 65) * 10 + int(y[1])
        want = [line[0:8].rstrip(), line[8:11].rstrip(), line[11:19].rstrip(),
                "%04d-%02d-%02d" % (year, int(line[19:21]), int(line[21:23])), str(int(line[25:31])),
                line[32:60].rstrip(), "%d" % (1000 + int(line[12:19]))]
        assert row == want, (n, row, want)
        n += 1
print("read back by Python csv: %d rows, every field as in BIG.DAT" % n)
'
