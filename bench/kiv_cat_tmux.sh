#!/usr/bin/env bash
# Wall time in an 80 x 25 tmux pane of `cat` of a 20 MB text file and of `seq 1 2000000`:
# straight, and through kiv (the command is the exec: host on COM1, shown by kiv's
# terminal). Each figure is the median of five runs; the target is a ratio of at most 1.0.
# Usage: bench/kiv_cat_tmux.sh [path/to/kiv] [megabytes] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
kiv=${1:-build/release/kiv}
mb=${2:-20}
runs=${3:-5}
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
    until [ -e "$dir/done" ]; do sleep 0.01; done
    end=$(now)
    tmux -L "$sock" kill-server 2>/dev/null || true
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

median() { tr ' ' '\n' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

compare() {
    local what=$1 command=$2 straight="" through=""
    for _ in $(seq "$runs"); do
        straight+="$(timed_pane "$command") "
        through+="$(timed_pane "KIV_COM1='exec:$command' $kiv") "
    done
    local s t
    s=$(echo $straight | median)
    t=$(echo $through | median)
    echo "$what in tmux, median of $runs: straight ${s} s, through kiv ${t} s" \
         "(ratio $(echo "$t $s" | awk '{ printf "%.2f", $1 / $2 }'), target <= 1.0)"
}

compare "cat of $size bytes" "cat $dir/file.txt"
compare "seq 1 2000000" "seq 1 2000000"
