#!/bin/sh
# ZModem receive from lrzsz's sz as a user runs it: the kiv binary started in a terminal
# (tmux) with sz on its exec: line, the receive starting by itself at sz's first header,
# kiv ending with sz. Beside it, rz receiving from sz on socat's raw pseudo-terminal pair
# (or, with RATE set, through the same pacing relay). Each timed whole, process start to
# end; interleaved, five rounds; medians and the ratio are printed, and every file is
# compared with cmp.
# With WAY=send, kiv sends instead: dash on its exec: line, a script that sets the protocol
# and the SendCommand (rz), waits for the prompt, makes the Send and quits; beside it the
# same sz to rz.
# The terminal is there before kiv starts, as a user's is: one tmux server stands for the
# whole bench (a session that only sleeps holds it), each run a new session in it; and
# kiv's end is heard through a FIFO the run writes to as kiv ends. A server started for
# each run and a look for a file every 10 ms cost some 22 ms more than socat's own start
# and end (about 33 ms against 11, measured with `true` on both sides), which is not kiv's.
#   bench/kiv_zmodem_tmux.sh [KIV_BINARY]      SIZE_KB (20480), RATE (bytes/s, none), DELAY_MS (10),
#                                              WAY (get, or send)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kiv=$(readlink -f "${1:-build/release/kiv}")
size_kb=${SIZE_KB:-20480}
rate=${RATE:-}
delay=${DELAY_MS:-10}
way=${WAY:-get}
rounds=5
dir=$(mktemp -d /tmp/kiv_zmodem_bench_XXXXXX)
sock=kiv-zmodem-bench-$$
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/far" "$dir/kiv" "$dir/rz"
mkfifo "$dir/ended"
tmux -L $sock new-session -d -s standing -x 80 -y 25 "sleep 100000"
head -c $((size_kb * 1024)) /dev/urandom > "$dir/data.bin"
cp "$dir/data.bin" "$dir/far/data.bin"
sender="sz -q data.bin"
[ -n "$rate" ] && sender="python3 $here/line_relay.py --rate $rate --delay-ms $delay -- $sender"

now() { date +%s.%N; }

# One kiv run, timed from its start to its end: COM1 runs FAR_COMMAND in the far folder,
# kiv takes ARGS; then the file that arrived (GOT) is compared with the data.
time_kiv() {
    far_command=$1 got=$2 args=$3
    start=$(now)
    tmux -L $sock new-session -d -x 80 -y 25 \
        "cd '$dir/kiv' && KIV_COM1='exec:cd $dir/far && exec $far_command' '$kiv' $args; echo > '$dir/ended'"
    read -r _ < "$dir/ended"
    end=$(now)
    cmp -s "$dir/data.bin" "$got" || { echo "kiv: the file that arrived in $got differs" >&2; exit 1; }
    echo "$end - $start" | bc
}

run_kiv_send() {
    rm -f "$dir/far/data.bin"
    cp "$dir/data.bin" "$dir/kiv/data.bin"
    # As a user sends: kiv types the SendCommand to the remote shell once it prompts.
    printf 'KIV "set pro z";\r\nKIV "set sendc rz -q";\r\nWAIT 100 FOR "%% ";\r\nKIV "send", "data.bin", "";\r\nKIV "quit", "y";\r\n' \
        > "$dir/kiv/zsend.scr"
    printf '%s\n' "PS1='% ' exec dash" > "$dir/shell.sh"
    shell="sh $dir/shell.sh"
    [ -n "$rate" ] && shell="python3 $here/line_relay.py --cooked --rate $rate --delay-ms $delay -- $shell"
    time_kiv "$shell" "$dir/far/data.bin" zsend
}

run_kiv() {
    if [ "$way" = send ]; then run_kiv_send; return; fi
    rm -f "$dir/kiv/data.bin"
    time_kiv "$sender" "$dir/kiv/data.bin" ""
}

run_rz() {
    rm -f "$dir/rz/data.bin"
    cp "$dir/data.bin" "$dir/far/data.bin"
    start=$(now)
    # sz behind the relay can abort as it ends ("double free detected"), the file whole:
    # the file decides, not socat's status. socat lingers half a second by default after
    # the first of the two ends, which is not rz's time: -t 0.05.
    (cd "$dir/rz" && socat -t 0.05 SYSTEM:"cd $dir/far && exec $sender",pty,raw,echo=0 SYSTEM:'exec rz -q',pty,raw,echo=0) 2>> "$dir/rz.err" || true
    end=$(now)
    cmp -s "$dir/data.bin" "$dir/rz/data.bin" || { echo "rz: file differs" >&2; exit 1; }
    echo "$end - $start" | bc
}

median() { sort -n | sed -n 3p; }

: > "$dir/k.txt"; : > "$dir/r.txt"
for i in 1 2 3 4 5; do
    run_kiv >> "$dir/k.txt"
    run_rz >> "$dir/r.txt"
done
k=$(median < "$dir/k.txt"); r=$(median < "$dir/r.txt")
if [ "$way" = send ]; then
    echo "ZModem send of $size_kb KB to rz${rate:+ through a relay at $rate bytes/s, $delay ms each way}, median of $rounds, whole process:"
    echo "  kiv (Send):       $k s   [$(tr '\n' ' ' < "$dir/k.txt")]"
    echo "  sz:               $r s   [$(tr '\n' ' ' < "$dir/r.txt")]"
    echo "  ratio kiv/sz:     $(echo "scale=3; $k / $r" | bc)"
else
    echo "ZModem receive of $size_kb KB from sz${rate:+ through a relay at $rate bytes/s, $delay ms each way}, median of $rounds, whole process:"
    echo "  kiv (auto-start): $k s   [$(tr '\n' ' ' < "$dir/k.txt")]"
    echo "  rz:               $r s   [$(tr '\n' ' ' < "$dir/r.txt")]"
    echo "  ratio kiv/rz:     $(echo "scale=3; $k / $r" | bc)"
fi
if [ -n "$rate" ]; then
    echo "  kiv's share of the line's rate: $(echo "scale=3; $size_kb * 1024 / $rate / $k" | bc)"
fi
