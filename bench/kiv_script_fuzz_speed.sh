#!/usr/bin/env bash
# The script fuzz target (kiv_script_fuzz) beside itself as an older commit built it: the
# same inputs replayed by each, in turn, median of ROUNDS (5), as inputs a second of wall
# clock and of CPU time, and the ratio; then libFuzzer's coverage of each over those inputs
# (the cov and ft of its INITED line). Both are built by their own fuzz/build.sh.
# Usage: bench/kiv_script_fuzz_speed.sh OLD_COMMIT CORPUS_DIR [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
old=${1:?usage: bench/kiv_script_fuzz_speed.sh OLD_COMMIT CORPUS_DIR [ROUNDS]}
corpus=$(realpath "${2:?usage: bench/kiv_script_fuzz_speed.sh OLD_COMMIT CORPUS_DIR [ROUNDS]}")
rounds=${3:-5}
work=$top/build/bench/script_fuzz_speed
# The old tree's files carry its commit's times: its objects are made afresh each time.
rm -rf "$work/old-tree" "$work/old" "$work/old.objs"
mkdir -p "$work/old-tree"
git archive "$old" | tar -x -C "$work/old-tree"
echo "building kiv_script_fuzz of $(git rev-parse --short "$old") and of this tree..."
(cd "$work/old-tree" && fuzz/build.sh kiv_script_fuzz "$work/old") >/dev/null
fuzz/build.sh kiv_script_fuzz "$work/new" >/dev/null
python3 - "$work" "$corpus" "$rounds" <<'PY'
import os, re, resource, statistics, subprocess, sys, tempfile, time
work, corpus, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
inputs = sorted(os.path.join(corpus, f) for f in os.listdir(corpus))
sides = {'old': os.path.join(work, 'old'), 'new': os.path.join(work, 'new')}

def replay(binary):
    with tempfile.TemporaryDirectory() as here:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        run = subprocess.run([binary] + inputs, cwd=here, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if run.returncode != 0:
        sys.exit(f'{binary} failed on the inputs:\n{run.stderr[-2000:]}')
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu

print(f'{len(inputs)} inputs from {corpus}, {rounds} rounds, old and new in turn')
figures = {name: [] for name in sides}
for r in range(rounds):
    for name, binary in sides.items():
        wall, cpu = replay(binary)
        figures[name].append((wall, cpu))
        print(f'  round {r + 1} {name}: {wall:7.2f} s wall {cpu:7.2f} s CPU  '
              f'{len(inputs) / wall:7.1f} inputs/s wall {len(inputs) / cpu:7.1f} inputs/s CPU')
med = {name: (statistics.median(w for w, _ in f), statistics.median(c for _, c in f))
       for name, f in figures.items()}
for name in sides:
    wall, cpu = med[name]
    print(f'median {name}: {len(inputs) / wall:7.1f} inputs/s wall ({wall:.2f} s), '
          f'{len(inputs) / cpu:7.1f} inputs/s CPU ({cpu:.2f} s)')
print(f'ratio new/old: {med["old"][0] / med["new"][0]:.2f} x wall, {med["old"][1] / med["new"][1]:.2f} x CPU')

for name, binary in sides.items():
    with tempfile.TemporaryDirectory() as here:
        os.mkdir(os.path.join(here, 'corpus'))
        run = subprocess.run([binary, '-runs=0', '-max_len=4096', 'corpus', corpus], cwd=here,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    inited = re.search(r'INITED cov: (\d+) ft: (\d+) corp: (\S+)', run.stderr)
    print(f'coverage {name}: ' + (f'cov {inited[1]} ft {inited[2]} corp {inited[3]}' if inited
                                  else 'no INITED line:\n' + run.stderr[-2000:]))
PY
