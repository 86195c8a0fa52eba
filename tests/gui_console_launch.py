#!/usr/bin/env python3
"""Which console starts: the terminal one unless no script is named, a
display is there and the window is asked for (--gui) or the input is no
terminal, pipe or file. Runs without a display and on the in-memory one;
the window itself is tested on Xvfb (gui_x11_console_app.py).

Usage: gui_console_launch.py ZUN
"""
import os
import subprocess
import sys
import tempfile

NO_GUI_MESSAGE = "zun: --gui: no display is available, the console runs in the terminal\n"


def env_without_display():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("ZUN_DISPLAY", None)
    return env


def run(zun, args, env, stdin):
    """(stdout, stderr, status) of zun with the input given: bytes through a
    pipe, or a file object."""
    piped = isinstance(stdin, bytes)
    done = subprocess.run([zun, *args], input=stdin if piped else None,
                          stdin=None if piped else stdin, capture_output=True, timeout=60, env=env)
    return done.stdout.decode(), done.stderr.decode(), done.returncode


def main(zun):
    errors = []

    def check(what, got, want):
        if got != want:
            errors.append("%s:\n  want %r\n  got  %r" % (what, want, got))

    no_display = env_without_display()
    memory = dict(no_display, ZUN_DISPLAY="memory")
    lines = b"1 + 2\nprint [system/console/gui? value? 'gui-console-ctx]\n"

    # Without a display --gui says so and the terminal console answers.
    out, err, status = run(zun, ["--gui"], no_display, lines)
    check("--gui without a display: message", err, NO_GUI_MESSAGE)
    check("--gui without a display: console", ("== 3" in out, "false false" in out, status), (True, True, 0))

    # A display, but --cli, or a pipe: the terminal console; input from
    # /dev/null without a display too, which ends at once.
    with open(os.devnull, "rb") as null:
        cases = [
            ("--cli with a pipe", ["--cli"], memory, lines),
            ("--cli with /dev/null", ["--cli"], memory, null),
            ("a pipe", [], memory, lines),
            ("/dev/null without a display", [], no_display, null),
        ]
        for what, args, env, stdin in cases:
            if hasattr(stdin, "seek"):
                stdin.seek(0)
            out, err, status = run(zun, args, env, stdin)
            check(what + ": status and errors", (status, err), (0, ""))
            check(what + ": the terminal's prompt", out.startswith("--== Zun"), True)
            if stdin is lines:
                check(what + ": answers", ("== 3" in out, "false false" in out), (True, True))

    # A script never starts the window, --gui or not: it prints to
    # standard output.
    with tempfile.NamedTemporaryFile("w", suffix=".zun", delete=False) as f:
        f.write("Zun []\nprint [system/console/gui? value? 'gui-console-ctx]\n")
    try:
        with open(os.devnull, "rb") as null:
            for args in ([f.name], ["--gui", f.name], ["--gui", "--", f.name]):
                out, err, status = run(zun, args, memory, null)
                check("script %r" % args, (out, err, status), ("false false\n", "", 0))
    finally:
        os.unlink(f.name)

    for e in errors:
        print("FAIL " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
