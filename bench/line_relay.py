#!/usr/bin/env python3
"""A line between its standard input/output and a command run on a raw pseudo-terminal.

It can pace each direction to a serial line's rate and delay it (--rate bytes per second,
--delay-ms one way), and damage it: each byte is changed, dropped or has a random byte
inserted after it with probability --damage (a third each), from --seed. SIGUSR1 ends the
damage (the line is clean from then on), so that a trial can ask afterwards whether the far
end answers, without the question itself being damaged. The command's terminal is raw,
or with --cooked as a new terminal is (for a shell); --pid-file names a file for its pid.
With --damage-after-line the damage starts once the first line end typed on standard input
has gone through: the command typed to a shell arrives whole, the transfer it starts does not.

  line_relay.py [--rate N] [--delay-ms N] [--damage P] [--seed N] [--damage-after-line]
                [--cooked] [--pid-file F] -- COMMAND...
"""
import argparse
import collections
import os
import pty
import random
import select
import signal
import sys
import termios
import time
import tty


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rate", type=float, default=0)
    p.add_argument("--delay-ms", type=float, default=0)
    p.add_argument("--damage", type=float, default=0)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--cooked", action="store_true")
    p.add_argument("--damage-after-line", action="store_true")
    p.add_argument("--pid-file")
    p.add_argument("command", nargs="+")
    a = p.parse_args()
    rnd = random.Random(a.seed)

    if a.pid_file:
        with open(a.pid_file, "w") as f:
            f.write("%d\n" % os.getpid())

    def clean(signum, frame):
        a.damage = 0

    signal.signal(signal.SIGUSR1, clean)
    pid, child = pty.fork()
    if pid == 0:
        if not a.cooked:
            tty.setraw(0)
        os.execvp(a.command[0], a.command)
    if not a.cooked:
        tty.setraw(child)   # the master's settings are the command's terminal's
    if os.isatty(0):
        tty.setraw(0, termios.TCSANOW)   # what is already on its way is kept

    armed = [not a.damage_after_line]

    def damage(data):
        if a.damage <= 0 or not armed[0]:
            return data
        out = bytearray()
        for b in data:
            r = rnd.random()
            if r >= a.damage:
                out.append(b)
                continue
            kind = rnd.randrange(3)
            if kind == 0:
                out.append(b ^ (1 << rnd.randrange(8)))
            elif kind == 2:
                out.append(b)
                out.append(rnd.randrange(256))
        return bytes(out)

    # Each direction: bytes with the time they may leave, and the time the line is free.
    lanes = {0: [collections.deque(), 0.0, child], child: [collections.deque(), 0.0, 1]}
    open_fds = {0, child}
    while open_fds or any(l[0] for l in lanes.values()):
        now = time.monotonic()
        wake = None
        for src, lane in lanes.items():
            q, free_at, dst = lane
            while q and q[0][0] <= now:
                due, byte = q[0]
                if a.rate > 0:
                    start = max(free_at, due)
                    if start > now:
                        wake = start if wake is None else min(wake, start)
                        break
                    lane[1] = start + 1.0 / a.rate
                    free_at = lane[1]
                q.popleft()
                try:
                    os.write(dst, bytes([byte]))
                except OSError:
                    q.clear()
            if q:
                t = q[0][0]
                wake = t if wake is None else min(wake, t)
        timeout = None if wake is None else max(0.0, wake - time.monotonic())
        if not open_fds and wake is None:
            break
        r, _, _ = select.select(list(open_fds), [], [], timeout)
        for fd in r:
            try:
                data = os.read(fd, 4096)
            except OSError:
                data = b""
            if not data:
                open_fds.discard(fd)
                if fd == child:
                    open_fds.discard(0)
                continue
            if not armed[0] and fd == 0:
                ends = [i for i in (data.find(b"\r"), data.find(b"\n")) if i >= 0]
                if ends:
                    cut = min(ends) + 1
                    armed[0] = True
                    data = data[:cut] + damage(data[cut:])
            else:
                data = damage(data)
            due = time.monotonic() + a.delay_ms / 1000.0
            for b in data:
                lanes[fd][0].append((due, b))
        if child not in open_fds and not lanes[child][0]:
            break
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
