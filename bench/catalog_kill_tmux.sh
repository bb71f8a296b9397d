#!/bin/sh
# The real gemb in a real terminal (tmux), killed by fault injection (strace) at each call
# of Write File that flushes, renames or deletes on a host folder, at each flush and every
# eighth sector write on a roomy FAT image, and at each flush and each sector write on a
# nearly full one (the new pair over the old, through the journal); then started again to
# read the catalog back with Read in File. The journals go to a scratch state folder. Prints how often the restart found the old pair (850 records), the
# new pair (900) or anything else. A smaller sample than catalog_kill_trials.sh, with the
# real program on both sides.
#
#   bench/catalog_kill_tmux.sh [BUILD_DIR]     (default build/release)
set -u
build=${1:-build/release}
gemb=$(cd "$build" && pwd)/gemb
bin=$(cd "$build" && pwd)/bench_catalog_kill
[ -x "$gemb" ] && [ -x "$bin" ] || { echo "build it first: make" >&2; exit 2; }
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 2; }
base=gemb-kill-$$
sock=$base-0
sessions=0
work=$(mktemp -d /tmp/gemb-kill-tmux-XXXXXX)
trap 'tmux -L $sock kill-server 2>/dev/null; rm -rf "$work"' EXIT

# Waits up to five seconds for a text (an extended regular expression) on the screen.
wait_for() {
    i=0
    while [ $i -lt 100 ]; do
        tmux -L $sock capture-pane -p 2>/dev/null | grep -Eq -- "$1" && return 0
        sleep 0.05
        i=$((i + 1))
    done
    return 1
}
start() {
    tmux -L $sock kill-server 2>/dev/null
    sessions=$((sessions + 1))
    sock=$base-$sessions
    tmux -L $sock -f /dev/null new-session -d -x 80 -y 25 -c "$work/$kind/cat" "$1"
    tmux -L $sock set-option -g status off >/dev/null
    tmux -L $sock set-option -s escape-time 0 >/dev/null
}
key() { tmux -L $sock send-keys "$@"; sleep 0.1; }

# One trial: gemb reads NEW, takes the master name of the catalog and writes it, killed at
# call number $2 of kind $1; then gemb starts again and reads the catalog.
trial() {
    "$bin" prepare $kind "$work/$kind"
    rm -f "$work/$kind/ended"
    cp "$work/src/cat/CAT.DAT" "$work/$kind/cat/NEW.DAT"
    cp "$work/src/cat/CAT.SP" "$work/$kind/cat/NEW.SP"
    start "XDG_STATE_HOME=$work/$kind/state GEMB_DRIVE_X=$work/$kind/cat.img strace -o /dev/null -e trace=$1 -e inject=$1:signal=KILL:when=$2 $gemb NEW; echo \$? > ../ended; sleep 9"
    wait_for "MAIN MENU" || return 1
    key 2; wait_for "Enter Search Argument"; key Enter; wait_for "in Storage 900"
    key 4; wait_for "Select one of these"; key -l "$master"; key Enter; wait_for "$master.DAT"
    key 3
    sleep 0.3
    [ -f "$work/$kind/ended" ] || { key Escape; sleep 0.3; }
    [ "$(cat "$work/$kind/ended" 2>/dev/null)" = 137 ] && killed=1 || killed=0
    rm -f "$work/$kind/cat/NEW.DAT" "$work/$kind/cat/NEW.SP"
    start "XDG_STATE_HOME=$work/$kind/state GEMB_DRIVE_X=$work/$kind/cat.img $gemb $master; sleep 9"
    wait_for "MAIN MENU"
    key 2; wait_for "Enter Search Argument"; key Enter
    found=broken
    wait_for "in Storage +(850|900)"
    tmux -L $sock capture-pane -p | grep -q "in Storage 900" && found=new
    tmux -L $sock capture-pane -p | grep -q "in Storage 850" && found=old
    key Escape
    # And the bytes of both files, no temporaries left.
    case $("$bin" check $kind "$work/$kind" 2>/dev/null) in
        "$found temporaries=0"*) ;;
        *) found=broken ;;
    esac
}

"$bin" prepare host "$work/src" && "$bin" write host "$work/src" >/dev/null || exit 2
status=0
for kind in host fat fatfull; do
    if [ $kind = host ]; then master=CAT; plan="rename fsync unlink"; else master=X:CAT; plan="fdatasync pwrite64"; fi
    for call in $plan; do
        old=0 new=0 broken=0 n=1 step=1
        [ $call = pwrite64 ] && [ $kind = fat ] && step=8
        while :; do
            trial $call $n || { echo "$kind $call $n: no menu" >&2; broken=$((broken + 1)); break; }
            case $found in
                old) old=$((old + 1)) ;;
                new) new=$((new + 1)) ;;
                *) broken=$((broken + 1)); echo "  broken: $kind, $call number $n" ;;
            esac
            [ $killed -eq 0 ] && break
            n=$((n + step))
        done
        echo "gemb in tmux, $kind: killed at $call number 1, $((1 + step)), ... up to the end: old pair $old, new pair $new, broken $broken"
        [ $broken -eq 0 ] || status=1
    done
done
exit $status
