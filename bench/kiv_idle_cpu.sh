#!/usr/bin/env bash
# kiv's CPU use while idle: kiv in an 80 x 25 tmux pane with a silent host on COM1, measured
# from /proc over 10 seconds. Prints the figure. Usage: bench/kiv_idle_cpu.sh [path/to/kiv]
set -euo pipefail
cd "$(dirname "$0")/.."
kiv=${1:-build/release/kiv}
seconds=${2:-10}
[ -x "$kiv" ] || { echo "no kiv at $kiv (run make first)" >&2; exit 1; }
kiv=$(realpath "$kiv")

dir=$(mktemp -d)
sock=kiv_bench_idle_$$
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "sh -c 'echo \$\$ > $dir/pid; KIV_COM1=\"exec:sleep 600\" exec $kiv'"
until [ -s "$dir/pid" ]; do sleep 0.05; done
pid=$(cat "$dir/pid")
sleep 1   # past the start-up and its calibration

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
hz=$(getconf CLK_TCK)
echo "kiv idle for ${seconds} s: $((after - before)) ticks of 1/${hz} s," \
     "$(echo "$after $before $hz $seconds" | awk '{ printf "%.2f", ($1 - $2) * 100 / ($3 * $4) }')% of a core"
