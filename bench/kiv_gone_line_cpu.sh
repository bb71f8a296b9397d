#!/usr/bin/env bash
# kiv's CPU use while its serial device is gone: kiv in an 80 x 25 tmux pane on one end of
# a socat pty pair, the pair killed (the adapter pulled out), measured from /proc over 10
# seconds beside the same kiv idle with the device there; then the pair made again and
# kiv's "back" seen. Prints both figures. Usage: bench/kiv_gone_line_cpu.sh [path/to/kiv] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
kiv=${1:-build/release/kiv}
seconds=${2:-10}
[ -x "$kiv" ] || { echo "no kiv at $kiv (run make first)" >&2; exit 1; }
kiv=$(realpath "$kiv")

dir=$(mktemp -d)
sock=kiv_bench_gone_$$
socat_pid=
plug() {
    socat pty,raw,echo=0,link="$dir/ttyA" pty,raw,echo=0,link="$dir/ttyB" 2>/dev/null &
    socat_pid=$!
    until [ -e "$dir/ttyA" ]; do sleep 0.05; done
}
unplug() { kill "$socat_pid"; wait "$socat_pid" 2>/dev/null || true; }
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

plug
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "sh -c 'echo \$\$ > $dir/pid; exec $kiv $dir/ttyA'"
until [ -s "$dir/pid" ]; do sleep 0.05; done
pid=$(cat "$dir/pid")
screen() { tmux -L "$sock" capture-pane -p; }
until screen | grep -q 'You are in terminal mode'; do sleep 0.05; done

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
measure() {
    local before after
    before=$(ticks); sleep "$seconds"; after=$(ticks)
    echo "$after $before $hz $seconds" | awk '{ printf "%d ticks, %.2f%% of a core", $1 - $2, ($1 - $2) * 100 / ($3 * $4) }'
}
echo "kiv idle, device there, ${seconds} s: $(measure)"
unplug
until screen | grep -q 'COM1 gone'; do sleep 0.05; done
echo "kiv idle, device gone,  ${seconds} s: $(measure)"
plug
until screen | grep -q 'The line is back'; do sleep 0.05; done
echo "device plugged in again: kiv says \"$(screen | grep -o 'Note: The line is back.' | head -1)\""
