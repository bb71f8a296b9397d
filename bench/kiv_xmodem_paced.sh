#!/bin/sh
# XModem-1K on a paced line, against what a stop-and-wait protocol can reach on it: the kiv
# binary in a terminal (tmux) with a shell behind bench/line_relay.py (RATE bytes/s each way,
# DELAY_MS one way) on its exec: line; a script sets the protocol and the command, waits for
# the shell's prompt, makes a Get from `sx -k` or a Send in 1024-byte blocks to `rx -c`, and
# quits. Beside it, lrzsz's `sx -k` to `rx -c` through the same relay on socat's pair. Each
# timed whole (process start to end), for SIZE_KB and for one block (1 KB); the net time is
# the difference: what the SIZE_KB - 1 KB cost once kiv's start, the specified waits and the
# prompt are taken out. Interleaved, five rounds, medians; every file compared with cmp.
#   bench/kiv_xmodem_paced.sh [KIV_BINARY]   RATE (11520), DELAY_MS (10), SIZE_KB (256)
# The bound: a 1024-byte block is 1029 bytes on the line; a sender that waits for each ACK
# sends one block per block time + round trip (2 x DELAY_MS + the ACK's byte time).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kiv=$(readlink -f "${1:-build/release/kiv}")
rate=${RATE:-11520}
delay=${DELAY_MS:-10}
size_kb=${SIZE_KB:-256}
dir=$(mktemp -d /tmp/kiv_xmodem_paced_XXXXXX)
sock=kiv-xmodem-paced-$$
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/far" "$dir/kiv" "$dir/peer"
head -c $((size_kb * 1024)) /dev/urandom > "$dir/big.bin"
head -c 1024 "$dir/big.bin" > "$dir/small.bin"
printf '%s\n' "PS1='% ' exec dash" > "$dir/shell.sh"
printf '%s\n' "exec sx -k -q src.bin 2>/dev/null" > "$dir/sx.sh"
relay="python3 $here/line_relay.py --rate $rate --delay-ms $delay"

now() { date +%s.%N; }

# kiv WAY FILE: the whole time of one Get (from sx -k) or Send (XModem-1K, to rx -c).
run_kiv() {
    way=$1 file=$2
    rm -f "$dir/far/"* "$dir/kiv/"* 
    if [ $way = get ]; then
        cp "$dir/$file" "$dir/far/remote.bin"
        command='set pro x";\r\nKIV "set getc sx -k -q $'
    else
        cp "$dir/$file" "$dir/kiv/local.bin"
        command='set pro xmodem-1k";\r\nKIV "set sendc rx -c -q $'
    fi
    printf "KIV \"$command\";\r\nWAIT 100 FOR \"%% \";\r\nKIV \"$way\", \"local.bin\", \"remote.bin\";\r\nKIV \"quit\", \"y\";\r\n" > "$dir/kiv/paced.scr"
    start=$(now)
    tmux -L $sock new-session -d -x 80 -y 25 \
        "cd '$dir/kiv' && KIV_COM1='exec:cd $dir/far && exec $relay --cooked -- sh $dir/shell.sh' '$kiv' paced; touch '$dir/done'"
    while [ ! -e "$dir/done" ]; do sleep 0.01; done
    end=$(now)
    rm -f "$dir/done"
    got=$dir/kiv/local.bin
    [ $way = send ] && got=$dir/far/remote.bin
    # What an XModem receiver keeps: whole blocks, the last padded with Ctrl-Z (none here).
    cmp -s "$dir/$file" "$got" || { echo "kiv $way: file differs" >&2; exit 1; }
    echo "$end - $start" | bc
}

run_peer() {
    file=$1
    rm -f "$dir/peer/"*
    cp "$dir/$file" "$dir/peer/src.bin"
    start=$(now)
    # sx says "Give your local XMODEM receive command now." on its standard error, which
    # is the line here: rx would take it for blocks.
    (cd "$dir/peer" && socat SYSTEM:"exec $relay -- sh $dir/sx.sh",pty,raw,echo=0 SYSTEM:'exec rx -c -q got.bin',pty,raw,echo=0) \
        2>> "$dir/peer.err" || true
    end=$(now)
    cmp -s "$dir/$file" "$dir/peer/got.bin" || { echo "sx -k to rx -c: file differs" >&2; exit 1; }
    echo "$end - $start" | bc
}

median() { sort -n | sed -n 3p; }

for f in gb gs sb ss pb ps; do : > "$dir/$f.txt"; done
for i in 1 2 3 4 5; do
    run_kiv get big.bin >> "$dir/gb.txt"; run_kiv get small.bin >> "$dir/gs.txt"
    run_kiv send big.bin >> "$dir/sb.txt"; run_kiv send small.bin >> "$dir/ss.txt"
    run_peer big.bin >> "$dir/pb.txt"; run_peer small.bin >> "$dir/ps.txt"
    echo "round $i: get $(tail -1 "$dir/gb.txt")/$(tail -1 "$dir/gs.txt")  send $(tail -1 "$dir/sb.txt")/$(tail -1 "$dir/ss.txt")  sx->rx $(tail -1 "$dir/pb.txt")/$(tail -1 "$dir/ps.txt") s" >&2
done
bytes=$(( (size_kb - 1) * 1024 ))
bound=$(echo "scale=6; b = 1029 / $rate; r = 2 * $delay / 1000 + 1 / $rate; 1024 / (b + r)" | bc)
echo "XModem-1K, $size_kb KB of random data through a relay at $rate bytes/s, $delay ms each way; median of 5 interleaved rounds"
echo "  stop-and-wait bound: $(printf '%.0f' "$bound") file bytes/s ($(echo "scale=3; $bound / $rate" | bc) of the line's rate); target 95 %: $(echo "$bound * 0.95 / 1" | bc) bytes/s"
show() {
    name=$1 big=$(median < "$dir/$2.txt") small=$(median < "$dir/$3.txt")
    net=$(echo "$big - $small" | bc)
    speed=$(echo "$bytes / $net" | bc)
    printf '  %-22s whole %7.2f s (1 KB: %5.2f s)  net %7.2f s  %5d bytes/s  %.3f of the bound\n' \
        "$name" "$big" "$small" "$net" "$speed" "$(echo "scale=4; $speed / $bound" | bc)"
}
show "kiv Get from sx -k" gb gs
show "kiv Send to rx -c" sb ss
show "sx -k to rx -c" pb ps
