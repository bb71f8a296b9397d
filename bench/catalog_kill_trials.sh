#!/bin/sh
# Write File of a 900-record catalog killed at 200 random moments and, by fault injection,
# at every rename, write, flush and directory update, on a host folder, on a roomy FAT
# image (also with the two directory entries in different sectors) and on a nearly full
# one, where the new pair goes over the old through the journal.
# After each kill a new process starts as gemb starts and reads the pair back; the figures
# count the old pair, the new pair and anything else (broken), the temporaries and journals left, and
# on the image whether fsck.fat -n passes after the kill and after the next write.
#
#   bench/catalog_kill_trials.sh [BUILD_DIR] [TRIALS]     (default build/release, 200)
set -u
build=${1:-build/release}
count=${2:-200}
bin=$build/bench_catalog_kill
[ -x "$bin" ] || { echo "build it first: make (then $bin)" >&2; exit 2; }
command -v strace >/dev/null || { echo "strace is needed for the fault injection" >&2; exit 2; }
work=$(mktemp -d /tmp/gemb-kill-XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0

for kind in host fat fatsplit fatfull; do
    "$bin" trials $kind "$work/$kind" "$count" || status=1
done

# Each kind of call in turn: killed on entry to its first, second, ... call, until a run
# goes through with none left to kill.
for kind in host fat fatsplit fatfull; do
    case $kind in
        host) calls="rename write fsync openat unlink fchmod close" ;;
        fat) calls="pwrite64 fdatasync fsync openat close" ;;
        fatsplit) calls="pwrite64 fdatasync" ;;
        fatfull) calls="pwrite64 fdatasync fsync write unlink" ;;
    esac
    for call in $calls; do
        old=0 new=0 broken=0 left=0 dirty=0 dirty_next=0 n=1
        while :; do
            "$bin" prepare $kind "$work/i"
            # In braces, so that the shell's own "Killed" report goes where the output goes.
            { strace -f -o /dev/null -e trace=$call -e inject=$call:signal=KILL:when=$n \
                "$bin" write $kind "$work/i"; } >/dev/null 2>&1
            ran=$?
            found=$("$bin" check $kind "$work/i" 2>/dev/null)
            case $found in
                old*) old=$((old + 1)) ;;
                new*) new=$((new + 1)) ;;
                *) broken=$((broken + 1)); echo "  broken: $kind, $call number $n: $found" ;;
            esac
            case $found in *temporaries=0*) ;; *) left=$((left + 1)) ;; esac
            case $found in *fsck=clean*) ;; *) dirty=$((dirty + 1)) ;; esac
            if [ $kind != host ]; then
                "$bin" write $kind "$work/i" >/dev/null 2>&1
                case $("$bin" check $kind "$work/i" 2>/dev/null) in *fsck=clean*) ;; *) dirty_next=$((dirty_next + 1)) ;; esac
            fi
            [ $ran -eq 0 ] && break
            n=$((n + 1))
        done
        line="$kind: killed at each of $((n - 1)) $call calls (and once past the last): old pair $old, new pair $new, broken $broken; temporaries or journals left $left"
        [ $kind != host ] && line="$line; fsck.fat -n not clean after the kill $dirty, after the next write $dirty_next"
        echo "$line"
        [ $broken -eq 0 ] && [ $left -eq 0 ] && [ $dirty_next -eq 0 ] || status=1
    done
done
exit $status
