#!/usr/bin/env bash
# How soon kiv answers a key while the line floods it: the time from tmux sending Home to
# the command line showing in an 80 x 25 pane while the host sends text as fast as it can.
# Median of five, in milliseconds (tmux's own time to pass the key and to show the pane is
# included).
# Usage: bench/kiv_home_latency.sh [path/to/kiv]
set -euo pipefail
cd "$(dirname "$0")/.."
kiv=${1:-build/release/kiv}
[ -x "$kiv" ] || { echo "no kiv at $kiv (run make first)" >&2; exit 1; }
kiv=$(realpath "$kiv")
dir=$(mktemp -d)
sock=kiv_bench_home_$$
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT
t() { tmux -L "$sock" "$@"; }
ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

t -f /dev/null new-session -d -x 80 -y 25 "KIV_COM1='exec:while :; do head -c 200000 /dev/zero | tr \"\\\\0\" x; done' $kiv"
t set-option -g status off >/dev/null
sleep 1
home=""
for _ in 1 2 3 4 5; do
    start=$(ms)
    t send-keys Home
    # Ten seconds at most: a kiv that never shows the command line fails the run.
    until t capture-pane -p | grep -q '^<Kiv>:'; do
        if (( $(ms) - start > 10000 )); then
            echo "Home under a flood: no command line within 10 s" >&2
            t capture-pane -p >&2
            exit 1
        fi
        sleep 0.002
    done
    home+="$(( $(ms) - start )) "
    t send-keys Escape
    sleep 0.5
done
echo "Home under a flood: command line shown after $(echo $home | median) ms (target <= 50; runs: $home)"
