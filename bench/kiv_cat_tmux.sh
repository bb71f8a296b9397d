#!/usr/bin/env bash
# Wall time of `cat` of a 20 MB text file in an 80 x 25 tmux pane: straight, and through
# kiv (the file is the output of an exec: host on COM1, shown by kiv's terminal). Prints
# both figures and their ratio. Usage: bench/kiv_cat_tmux.sh [path/to/kiv] [megabytes]
set -euo pipefail
cd "$(dirname "$0")/.."
kiv=${1:-build/release/kiv}
mb=${2:-20}
[ -x "$kiv" ] || { echo "no kiv at $kiv (run make first)" >&2; exit 1; }
kiv=$(realpath "$kiv")

dir=$(mktemp -d)
sock=kiv_bench_cat_$$
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT

# Text lines of 76 characters, as a host's listing would be.
head -c $((mb * 1024 * 1024 * 3 / 4)) /dev/urandom | base64 > "$dir/file.txt"
size=$(stat -c %s "$dir/file.txt")

now() { date +%s.%N; }

# Runs a pane command that touches $dir/done when it has finished; prints the seconds.
timed_pane() {
    rm -f "$dir/done"
    local start end
    start=$(now)
    tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "$1; touch $dir/done; sleep 600"
    tmux -L "$sock" set-option -g status off >/dev/null
    until [ -e "$dir/done" ]; do sleep 0.02; done
    end=$(now)
    tmux -L "$sock" kill-server 2>/dev/null || true
    echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

straight=$(timed_pane "cat $dir/file.txt")
through=$(timed_pane "KIV_COM1='exec:cat $dir/file.txt' $kiv")
echo "cat of $size bytes in tmux: straight ${straight} s, through kiv ${through} s" \
     "($(echo "$through $straight" | awk '{ printf "%.1f", $1 / $2 }') x)"
