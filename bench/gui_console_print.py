#!/usr/bin/env python3
"""Printing in the graphical console beside the terminal console, side by
side: `zun --gui` on an Xvfb of our own (tests/xvfb_harness.py) and `zun
--cli` on a pseudo-terminal whose output is read as it comes, both running
bench/gui_console_print.zun typed at their prompt. Best of RUNS runs inside
each process; the window's last paint is counted in its times.

  prints     10,000 `print` calls of one short line each    (aim <= 10)
  one-print  one `print` of a 10,000-line string            (aim <= 10)

Not part of the test suite. Usage: bench/gui_console_print.py [zun-binary] [runs]
"""
import os
import pty
import select
import signal
import struct
import sys
import fcntl
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import xvfb_harness  # noqa: E402

SCRIPT = os.path.join(HERE, "gui_console_print.zun")
RUNS = 3
TIMEOUT = 300


def command(out, runs):
    return "runs: %d out: %%%s do %%%s" % (runs, out, SCRIPT)


def results(path):
    """{case: seconds} from the file the script wrote."""
    words = open(path, encoding="utf-8").read().split()
    return {words[i].rstrip(":"): float(words[i + 1]) for i in range(0, len(words), 2)}


def wait_file(path, deadline, drain=None):
    while not os.path.exists(path) or os.path.getsize(path) == 0:
        if time.time() > deadline:
            raise xvfb_harness.XError("no results in %s" % path)
        if drain:
            drain(0.05)
        else:
            time.sleep(0.05)


def in_window(session, runs):
    home = os.path.join(session.folder, "home")
    os.makedirs(home, exist_ok=True)
    out = os.path.join(session.folder, "gui.txt")
    env = dict(session.env, HOME=home)
    with open(os.devnull, "rb") as null:
        app = xvfb_harness.spawn([session.zun_path, "--gui"], env=env, stdin=null,
                                 stdout=xvfb_harness.subprocess.DEVNULL,
                                 stderr=xvfb_harness.subprocess.DEVNULL)
    wid = session.find_window("Zun Console", 60)
    session.wait_painted(wid, 300, 200)
    session.focus(wid)
    time.sleep(0.5)
    session.type(command(out, runs))
    session.key("Return")
    wait_file(out, time.time() + TIMEOUT)
    session.close_request(wid)
    xvfb_harness.stop(app)
    return results(out)


def on_pty(zun, folder, runs):
    out = os.path.join(folder, "pty.txt")
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.environ.pop("DISPLAY", None)
        os.execv(zun, [zun, "--cli"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    seen = bytearray()

    def drain(wait):
        if select.select([fd], [], [], wait)[0]:
            try:
                seen.extend(os.read(fd, 65536))
            except OSError:
                pass
        del seen[:-1000]

    try:
        deadline = time.time() + 30
        while b">> " not in seen and time.time() < deadline:
            drain(0.1)
        os.write(fd, (command(out, runs) + "\r").encode())
        wait_file(out, time.time() + TIMEOUT, drain)
        os.write(fd, b"quit\r")
        deadline = time.time() + 10
        while time.time() < deadline and not os.waitpid(pid, os.WNOHANG)[0]:
            drain(0.05)
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(fd)
    return results(out)


def main():
    zun = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "zun"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else RUNS
    report = {}

    def tests(session):
        report["pty"] = on_pty(zun, session.folder, runs)
        report["gui"] = in_window(session, runs)

    status = xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo"), zun=zun)
    if status != 0 or len(report) < 2:
        return status or 1
    print("%-10s %10s %10s %7s" % ("case", "window s", "pty s", "ratio"))
    for name in ("prints", "one-print"):
        gui, term = report["gui"][name], report["pty"][name]
        print("%-10s %10.4f %10.4f %7.1f" % (name, gui, term, gui / term))
    return 0


if __name__ == "__main__":
    sys.exit(main())
