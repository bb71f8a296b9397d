#!/bin/sh
# The interoperability table on a serial line as a tty: the kiv binary in a terminal (tmux)
# with COM1 on one end of socat's raw pseudo-terminal pair, lrzsz on the other, started by
# socat. A script in kiv sets the protocol, makes one Get or Send (no command is typed: the
# peer runs already) and quits. Every cell byte for byte (cmp): XModem's files padded with
# Ctrl-Z to whole blocks, YModem's and ZModem's exact.
#   bench/kiv_interop_socat.sh [KIV_BINARY]      BIG_MB (20: the largest ZModem file)
# The same cells through an exec: line are in the test suite (tests/kiv/transfer/). The times
# include kiv's start and the waits of a transfer that begins with the peer already running
# (an ask sent before kiv opened the line is not seen, and the next one is waited for).
set -eu
kiv=$(readlink -f "${1:-build/release/kiv}")
big_mb=${BIG_MB:-20}
dir=$(mktemp -d /tmp/kiv_interop_XXXXXX)
sock=kiv-interop-$$
trap 'tmux -L $sock kill-server 2>/dev/null || true; [ -n "${socat_pid:-}" ] && kill $socat_pid 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/far" "$dir/kiv"
bad=0

# mkfile NAME BYTES: a file of random bytes in the source folder.
mkfile() { head -c "$2" /dev/urandom > "$dir/src/$1"; }

# cell LABEL PROTO WAY "PEER COMMAND" PAD FILE...: FILEs (in $dir/src) go from the far side
# to kiv (get) or from kiv to the far side (send).
cell() {
    label=$1 proto=$2 way=$3 peer=$4 pad=$5
    shift 5
    rm -rf "$dir/far" "$dir/kiv" "$dir/tty"
    mkdir -p "$dir/far" "$dir/kiv"
    if [ $way = get ]; then for f in "$@"; do cp "$dir/src/$f" "$dir/far/"; done; from=$dir/far to=$dir/kiv
    else for f in "$@"; do cp "$dir/src/$f" "$dir/kiv/"; done; from=$dir/kiv to=$dir/far; fi
    # XModem names no file: the Get is told its local name, the receiver its own.
    local_name=$1 remote_name=${remote_as:-}
    [ $way = get ] && [ "$proto" != y ] && [ "$proto" != z ] && remote_name=$1
    printf 'KIV "set pro %s";\r\nKIV "%s", "%s", "%s";\r\nKIV "quit", "y";\r\n' "$proto" $way "$local_name" "$remote_name" \
        > "$dir/kiv/interop.scr"
    start=$(date +%s.%N)
    printf '%s\n' "$peer" > "$dir/peer.sh"
    (cd "$dir/far" && exec socat PTY,link="$dir/tty",raw,echo=0 SYSTEM:"sh $dir/peer.sh",pty,raw,echo=0 2>/dev/null) &
    socat_pid=$!
    n=0
    while [ ! -e "$dir/tty" ] && [ $n -lt 500 ]; do sleep 0.01; n=$((n + 1)); done
    tmux -L $sock new-session -d -x 80 -y 25 "cd '$dir/kiv' && KIV_COM1='$dir/tty' '$kiv' interop; touch '$dir/done'"
    n=0
    while [ ! -e "$dir/done" ] && [ $n -lt 3000 ]; do sleep 0.05; n=$((n + 1)); done
    ended=yes
    [ -e "$dir/done" ] || { ended=no; tmux -L $sock kill-server 2>/dev/null || true; }
    rm -f "$dir/done" "$dir/kiv/interop.scr"
    n=0
    while kill -0 $socat_pid 2>/dev/null && [ $n -lt 100 ]; do sleep 0.05; n=$((n + 1)); done
    kill $socat_pid 2>/dev/null || true
    wait $socat_pid 2>/dev/null || true
    socat_pid=
    took=$(echo "$(date +%s.%N) - $start" | bc)
    verdict=exact
    [ $ended = yes ] || verdict="kiv did not end"
    for f in "$@"; do
        want=$dir/src/$f
        if [ "$pad" = pad ]; then
            cp "$want" "$dir/want"
            size=$(stat -c %s "$want")
            extra=$(( (128 - size % 128) % 128 ))
            [ $extra -gt 0 ] && head -c $extra /dev/zero | tr '\0' '\032' >> "$dir/want"
            want=$dir/want
        fi
        got=$to/${remote_as:-$f}
        [ $way = send ] && [ "$proto" != y ] && [ "$proto" != z ] && got=$to/got.bin
        cmp -s "$want" "$got" || verdict="DIFFERS ($f)"
    done
    [ "$verdict" = exact ] || bad=$((bad + 1))
    printf '  %-44s %-18s %6.2f s\n' "$label" "$verdict" "$took"
}

mkdir -p "$dir/src"
mkfile x.bin 5000; mkfile k.bin 5000
for s in 0 1 1023 1024 1025; do mkfile "z$s.bin" $s; done
mkfile z1m.bin 1048576; mkfile "z${big_mb}m.bin" $((big_mb * 1048576)); mkfile "with blanks.bin" 3000; mkfile wb.bin 3000
mkfile y1.bin 70000; mkfile ya.bin 1; mkfile yb.bin 1025; mkfile yc.bin 70000

echo "kiv and lrzsz through socat's raw pseudo-terminal pair"
cell "XModem Get from sx (kiv asks for CRC)"        x         get  'exec sx -q x.bin'            pad   x.bin
cell "XModem Get from sx -k (1K blocks)"            x         get  'exec sx -k -q k.bin'         pad   k.bin
cell "XModem Send to rx (checksum)"                 x         send 'exec rx -q got.bin'          pad   x.bin
cell "XModem Send to rx -c (CRC)"                   x         send 'exec rx -c -q got.bin'       pad   x.bin
cell "XModem-1K Send to rx -c"                      xmodem-1k send 'exec rx -c -q got.bin'       pad   k.bin
cell "YModem Get from sb, one file"                 y         get  'exec sb -q y1.bin'           exact y1.bin
cell "YModem Get from sb, three files"              y         get  'exec sb -q ya.bin yb.bin yc.bin' exact ya.bin yb.bin yc.bin
cell "YModem Send to rb, one file"                  y         send 'exec rb -q'                  exact y1.bin
for f in z0.bin z1.bin z1023.bin z1024.bin z1025.bin z1m.bin "z${big_mb}m.bin"; do
    cell "ZModem Get from sz, $(stat -c %s "$dir/src/$f") bytes"  z get  "exec sz -q $f" exact "$f"
done
cell "ZModem Get from sz, a name with blanks"       z         get  "exec sz -q 'with blanks.bin'" exact "with blanks.bin"
for f in z0.bin z1.bin z1023.bin z1024.bin z1025.bin z1m.bin "z${big_mb}m.bin"; do
    cell "ZModem Send to rz, $(stat -c %s "$dir/src/$f") bytes"  z send 'exec rz -q' exact "$f"
done
# kiv's local names end at a blank (they are typed at its prompt): the remote name has them.
remote_as="with blanks.bin"
cell "ZModem Send to rz, a remote name with blanks" z        send 'exec rz -q'                  exact wb.bin
remote_as=
echo "  cells not exact: $bad"
