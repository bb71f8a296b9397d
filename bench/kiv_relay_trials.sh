#!/bin/sh
# ZModem receives through a damaging line: the kiv binary in a terminal (tmux), sz behind
# bench/line_relay.py on its exec: line, which changes, drops or inserts bytes at the rate
# given, both ways; the receive starts by itself at sz's first header. Each trial ends
# whole (cmp equal), failed (nothing under the name, what came kept in NAME.part), WRONG
# (a different file under the name: must never happen) or HUNG (past a minute).
#   bench/kiv_relay_trials.sh [KIV_BINARY]    RATES ("0.001 0.01 0.03"), TRIALS (20), SIZE_KB (64)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kiv=$(readlink -f "${1:-build/release/kiv}")
rates=${RATES:-0.001 0.01 0.03}
trials=${TRIALS:-20}
size_kb=${SIZE_KB:-64}
dir=$(mktemp -d /tmp/kiv_relay_trials_XXXXXX)
sock=kiv-relay-trials-$$
trap 'tmux -L $sock kill-server 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/far" "$dir/kiv"
head -c $((size_kb * 1024)) /dev/urandom > "$dir/far/data.bin"
for rate in $rates; do
    whole=0 failed=0 wrong=0 hung=0
    seed=1
    while [ $seed -le "$trials" ]; do
        rm -f "$dir/kiv/"*
        tmux -L $sock new-session -d -x 80 -y 25 \
            "cd '$dir/kiv' && KIV_COM1='exec:cd $dir/far && exec python3 $here/line_relay.py --damage $rate --seed $seed -- sz -q data.bin' '$kiv'; touch '$dir/kiv/done'"
        waited=0
        while [ ! -e "$dir/kiv/done" ] && [ $waited -lt 6000 ]; do sleep 0.01; waited=$((waited + 1)); done
        if [ ! -e "$dir/kiv/done" ]; then
            hung=$((hung + 1))
            tmux -L $sock kill-server 2>/dev/null || true
        elif [ -e "$dir/kiv/data.bin" ]; then
            if cmp -s "$dir/far/data.bin" "$dir/kiv/data.bin"; then whole=$((whole + 1)); else wrong=$((wrong + 1)); fi
        else
            failed=$((failed + 1))
        fi
        seed=$((seed + 1))
    done
    echo "damage $rate: $trials receives of $size_kb KB: $whole whole, $failed failed with the file kept apart, $wrong WRONG, $hung hung"
done
