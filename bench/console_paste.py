#!/usr/bin/env python3
"""Pasting into the terminal console on a pseudo-terminal, zun against
python3's REPL (readline) side by side.

Two pastes, each at doubling sizes: N short lines (each evaluated and its
result printed), and one line of N characters. For each run: the CPU time
of the console process (user + system, from its rusage), the bytes it wrote
to the terminal, and the growth of the CPU time per doubling (about 2 when
the cost is linear).

    python3 bench/console_paste.py [build/zun] [lines|long]...
"""
import os
import pty
import select
import sys
import time

LINES = [2500, 5000, 10000, 20000]
LONG = [250000, 500000, 1000000, 2000000]


def session(argv, text):
    """Runs argv on a pty, pastes text and a Ctrl-D on an empty line; answers
    (cpu seconds, bytes written back)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execvp(argv[0], argv)
    data = text.encode() + b"\x04"
    written = 0
    deadline = time.time() + 600
    done = None
    while done is None and time.time() < deadline:
        want_write = [fd] if data else []
        readable, writable, _ = select.select([fd], want_write, [], 0.05)
        if readable:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            written += len(chunk)
        if writable and data:
            n = os.write(fd, data[:4096])
            data = data[n:]
        got, status, usage = os.wait4(pid, os.WNOHANG)
        if got:
            done = usage
    if done is None:
        os.kill(pid, 9)
        _, _, done = os.wait4(pid, 0)
    os.close(fd)
    return done.ru_utime + done.ru_stime, written


# Each console with the call that answers a string's length.
def peers(zun):
    return [("zun", [zun], "length? "), ("python3", ["python3", "-q", "-i"], "len")]


def table(title, sizes, make, zun):
    print(title)
    print("%10s  %-8s %9s %12s %8s" % ("size", "console", "cpu s", "bytes out", "growth"))
    for name, argv, length in peers(zun):
        last = None
        for n in sizes:
            cpu, out = session(argv, make(n, length))
            growth = "" if last is None or last == 0 else "%.2f" % (cpu / last)
            print("%10d  %-8s %9.2f %12d %8s" % (n, name, cpu, out, growth))
            last = max(cpu, 0.001)
    print()


def main():
    args = sys.argv[1:]
    zun = os.path.abspath(args.pop(0)) if args and os.path.isfile(args[0]) else \
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "zun")
    which = args or ["lines", "long"]
    if "lines" in which:
        table("N pasted lines", LINES, lambda n, _: "".join("%d\r" % i for i in range(n)), zun)
    if "long" in which:
        table("one pasted line of N characters", LONG,
              lambda n, length: '%s("%s")\r' % (length, "x" * n), zun)


if __name__ == "__main__":
    main()
