#!/bin/sh
# Transfers through a damaging line, every protocol both ways: the kiv binary in a terminal
# (tmux) with a shell (dash) behind bench/line_relay.py on its exec: line; the relay changes,
# drops or inserts bytes at the rate given, both ways. A script in kiv sets the protocol and
# the GetCommand or SendCommand (lrzsz's sx, sb, sz, rx, rb, rz) and makes one Get or Send;
# the shell on the far side starts the peer. Each trial ends
#   whole   the result line says completed and the file is byte for byte the sender's
#           (XModem: padded with Ctrl-Z to whole blocks),
#   failed  the result line says FAILED and no wrong file stands under the name,
#   WRONG   a different file under the name, or "completed" with a wrong one (must never be),
#   HUNG    no result line, and the screen (the progress line) still for a minute.
# The damage starts once the command typed to the shell has gone (a command damaged on its
# way is not a transfer). Then the relay stops damaging and the shell is asked to answer (echo), to show that the
# far end is back at its prompt: "shell answered" counts the trials where it did.
#   bench/kiv_relay_trials.sh [--full] [KIV_BINARY]
# The default run (a few minutes) makes TRIALS (3) transfers per cell and damage; --full
# makes 20, and 100 CRC Gets from sx at 0.1 %. RATES ("0.001 0.01 0.03"), SIZE_KB (16),
# CELLS (all: the names below), LOG (a file for each trial's line). Trials run side by side
# in groups of GROUP (5), each group in turn in its own terminal and folders; the longest
# time a trial took to its result line is printed, and how many took more than a minute.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
full=0
if [ "${1:-}" = "--full" ]; then full=1; shift; fi
kiv=$(readlink -f "${1:-build/release/kiv}")
rates=${RATES:-0.001 0.01 0.03}
if [ $full = 1 ]; then trials=${TRIALS:-20}; crc_get_trials=100; else trials=${TRIALS:-3}; crc_get_trials=$trials; fi
size_kb=${SIZE_KB:-16}
still_s=60
limit_s=900
group=${GROUP:-5}
log=${LOG:-/dev/null}
all_cells="get-xmodem-crc get-xmodem-1k get-ymodem get-zmodem send-xmodem send-xmodem-crc send-xmodem-1k send-ymodem send-zmodem"
cells=${CELLS:-$all_cells}
dir=$(mktemp -d /tmp/kiv_relay_trials_XXXXXX)
trap 'for s in "$dir"/*/sock; do [ -e "$s" ] && tmux -L "$(cat "$s")" kill-server 2>/dev/null || true; done; rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM
head -c $((size_kb * 1024)) /dev/urandom > "$dir/data.bin"
printf '%s\n' "PS1='% ' exec dash" > "$dir/shell.sh"
# What an XModem receiver keeps: whole blocks of 128, the last padded with Ctrl-Z.
cp "$dir/data.bin" "$dir/padded.bin"
pad=$(( (128 - (size_kb * 1024) % 128) % 128 ))
[ $pad -gt 0 ] && head -c $pad /dev/zero | tr '\0' '\032' >> "$dir/padded.bin"

# cell -> direction, kiv's Protocol, the command kiv gives the shell, what arrives
cell_setup() {
    case $1 in
    get-xmodem-crc)  way=get;  proto=x;         command='sx -q $';    want=padded ;;
    get-xmodem-1k)   way=get;  proto=xmodem-1k; command='sx -k -q $'; want=padded ;;
    get-ymodem)      way=get;  proto=y;         command='sb -q $';    want=exact ;;
    get-zmodem)      way=get;  proto=z;         command='sz -q $';    want=exact ;;
    send-xmodem)     way=send; proto=x;         command='rx -q $';    want=padded ;;
    send-xmodem-crc) way=send; proto=x;         command='rx -c -q $'; want=padded ;;
    send-xmodem-1k)  way=send; proto=xmodem-1k; command='rx -c -q $'; want=padded ;;
    send-ymodem)     way=send; proto=y;         command='rb -q';      want=exact ;;
    send-zmodem)     way=send; proto=z;         command='rz -q';      want=exact ;;
    *) echo "unknown cell $1" >&2; exit 2 ;;
    esac
}

pane() { tmux -L "$sock" capture-pane -p -t 0 2>/dev/null || true; }

# One transfer: prints "whole", "failed", "WRONG" or "HUNG", a blank, the seconds to the
# result line, a blank, and "answered" or "silent".
trial() {
    cell=$1 rate=$2 seed=$3 w=$4
    cell_setup "$cell"
    rm -rf "$w/kiv" "$w/far"
    mkdir -p "$w/kiv" "$w/far"
    if [ $way = get ]; then cp "$dir/data.bin" "$w/far/remote.bin"; else cp "$dir/data.bin" "$w/kiv/local.bin"; fi
    set_command=getc
    [ $way = send ] && set_command=sendc
    # The command goes once the shell has shown its prompt, as a user would type it.
    printf 'KIV "set pro %s";\r\nKIV "set %s %s";\r\nWAIT 100 FOR "%% ";\r\nKIV "%s", "local.bin", "remote.bin";\r\n' \
        "$proto" $set_command "$command" $way > "$w/kiv/trial.scr"
    tmux -L "$sock" new-session -d -x 80 -y 25 \
        "cd '$w/kiv' && KIV_COM1='exec:cd $w/far && exec python3 $here/line_relay.py --cooked --damage-after-line --damage $rate --seed $seed --pid-file $w/relay.pid -- sh $dir/shell.sh' '$kiv' trial"
    start=$(date +%s)
    changed=$start
    result=""
    last=""
    while :; do
        text=$(pane)
        # The result line as the terminal draws it, and as it draws it after damage on the
        # line (in the echo of the command) has shifted it to the DEC graphics set (SO),
        # where lower-case letters are line-drawing characters.
        case $text in
        *"-- Get "*" completed."*|*"-- Send "*" completed."*) result=completed ;;
        *"-- G¶├ "*" §_└─┌¶├¶←."*|*"-- S¶┼← "*" §_└─┌¶├¶←."*) result=completed ;;
        *"-- Get "*"FAILED"*|*"-- Send "*"FAILED"*) result=failed ;;
        *"-- G¶├ "*"FAILED"*|*"-- S¶┼← "*"FAILED"*) result=failed ;;
        esac
        [ -n "$result" ] && break
        now=$(date +%s)
        [ "$text" != "$last" ] && changed=$now
        last=$text
        if [ $((now - changed)) -ge $still_s ] || [ $((now - start)) -ge $limit_s ]; then result=hung; break; fi
        sleep 0.2
    done
    took=$(($(date +%s) - start))
    # The far end, asked on a clean line: the sender or receiver has ended and the shell
    # reads its line again. Asked again every ten seconds, for half a minute.
    answered=silent
    if [ -s "$w/relay.pid" ]; then
        kill -USR1 "$(cat "$w/relay.pid")" 2>/dev/null || true
        asked=0
        while [ $asked -lt 300 ]; do
            if [ $((asked % 100)) = 0 ]; then tmux -L "$sock" send-keys -t 0 'echo ALIVE-$((6*7))' Enter 2>/dev/null || true; fi
            case $(pane) in *ALIVE-42*) answered=answered; break ;; esac
            sleep 0.1
            asked=$((asked + 1))
        done
    fi
    tmux -L "$sock" kill-server 2>/dev/null || true
    expected=$dir/data.bin
    [ $want = padded ] && expected=$dir/padded.bin
    if [ $way = get ]; then
        got=$w/kiv/remote.bin
        [ $proto = x ] || [ $proto = xmodem-1k ] && got=$w/kiv/local.bin
    else
        got=$w/far/remote.bin
    fi
    same=no
    [ -e "$got" ] && cmp -s "$expected" "$got" && same=yes
    case $result in
    completed) if [ $same = yes ]; then verdict=whole; else verdict=WRONG; fi ;;
    failed)
        # A Get that failed leaves nothing under the name (what came is kept in NAME.part);
        # a Send that failed may leave the remote's partial file, which kiv never called whole.
        if [ $way = get ] && [ -e "$got" ] && [ $same = no ]; then verdict=WRONG; else verdict=failed; fi ;;
    hung) verdict=HUNG ;;
    esac
    echo "$verdict $took $answered"
}

# Trials seed FIRST to LAST of a cell at one damage rate: a line of counts.
run_group() {
    cell=$1 rate=$2 first=$3 final=$4
    w=$dir/$cell-$rate-$first
    sock=kiv-relay-$$-$cell-$rate-$first
    mkdir -p "$w"
    echo $sock > "$w/sock"
    whole=0 failed=0 wrong=0 hung=0 answered=0 longest=0 over=0
    seed=$first
    while [ $seed -le $final ]; do
        set -- $(trial "$cell" "$rate" "$seed" "$w")
        echo "$cell $rate seed $seed: $*" >> "$log"
        case $1 in whole) whole=$((whole + 1)) ;; failed) failed=$((failed + 1)) ;; WRONG) wrong=$((wrong + 1)) ;; HUNG) hung=$((hung + 1)) ;; esac
        [ "$3" = answered ] && answered=$((answered + 1))
        [ "$2" -gt $longest ] && longest=$2
        [ "$2" -gt 60 ] && over=$((over + 1))
        seed=$((seed + 1))
    done
    echo "$whole $failed $wrong $hung $answered $longest $over" > "$w/result"
}

for cell in $cells; do
    cell_setup "$cell"
    for rate in $rates; do
        n=$trials
        [ $cell = get-xmodem-crc ] && [ "$rate" = 0.001 ] && n=$crc_get_trials
        first=1
        while [ $first -le $n ]; do
            final=$((first + group - 1))
            [ $final -gt $n ] && final=$n
            run_group "$cell" "$rate" $first $final &
            first=$((final + 1))
        done
    done
done
wait
echo "Transfers of $size_kb KB through a relay that damages bytes (changed, dropped, inserted) both ways"
printf '%-16s %6s %4s %6s %6s %6s %5s %8s %9s %6s\n' cell damage n whole failed WRONG HUNG "shell ok" "longest s" ">60 s"
for cell in $cells; do
    for rate in $rates; do
        cat "$dir/$cell-$rate-"*/result | awk -v cell=$cell -v rate=$rate '
            { w += $1; f += $2; x += $3; h += $4; a += $5; if ($6 > l) l = $6; o += $7 }
            END { printf "%-16s %6s %4d %6d %6d %6d %5d %8d %9d %6d\n", cell, rate, w + f + x + h, w, f, x, h, a, l, o }'
    done
done
