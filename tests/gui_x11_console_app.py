#!/usr/bin/env python3
"""The console application end to end on a real X server
(tests/xvfb_harness.py): `zun --gui` with a scratch home opens the console
window; lines typed with xdotool are evaluated and their results drawn on
the rows below them; closing the window ends the process and writes the
settings file. Started from a desktop menu (input /dev/null, no --gui) it
opens the window too; typing quit ends it.
"""
import os
import subprocess
import sys
import time

import xvfb_harness

BACKGROUND = (252, 252, 252)
ROW = 17  # the row height of the 11-point console font at 96 DPI
MENU_BAND = 21


def dark_count(rows, x0, x1, y0, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if sum(rows[y][x]) < 300)


def start(x, args, home):
    env = dict(x.env, HOME=home)
    with open(os.devnull, "rb") as null:
        return xvfb_harness.spawn([x.zun_path, *args], env=env, stdin=null,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def wait_end(x, app, what, timeout=30):
    end = time.time() + timeout
    while app.poll() is None and time.time() < end:
        time.sleep(0.2)
    x.check(what + ": process ended", app.poll(), 0)
    xvfb_harness.stop(app)


def wait_rows(x, wid, want, what, timeout=20):
    """Until the rows from the top hold text where `want` (a string of 1 for
    text, 0 for none) says; answers the pixel rows."""
    end = time.time() + timeout
    while True:
        _, _, rows = x.pixels(wid)
        drawn = "".join("1" if dark_count(rows, 3, 200, MENU_BAND + r * ROW, MENU_BAND + (r + 1) * ROW) > 5
                        else "0" for r in range(len(want)))
        if drawn == want or time.time() > end:
            x.check(what, drawn, want)
            return rows
        time.sleep(0.2)


def tests(x):
    home = os.path.join(x.folder, "home")
    os.makedirs(home)
    cfg = os.path.join(home, ".zun", "Zun-Console", "console-cfg.zun")

    app = start(x, ["--gui"], home)
    wid = x.find_window("Zun Console", 120)  # slow under the sanitizers
    x.wait_painted(wid, 300, 200)
    x.focus(wid)
    # the banner's two lines and an empty one, then the prompt
    wait_rows(x, wid, "1101", "banner and prompt drawn")
    x.type("1 + 2")
    x.key("Return")
    # rows: banner, banner, empty, ">> 1 + 2", "== 3", ">> "
    rows = wait_rows(x, wid, "1101110", "the line and its result drawn")
    # "== 3" is four characters wide: nothing to the right of it
    x.check("the result's row ends", dark_count(rows, 3 + 5 * 9, 300, MENU_BAND + 4 * ROW, MENU_BAND + 5 * ROW), 0)
    x.type('print "hi"')
    x.key("Return")
    # then ">> print "hi"", "hi", ">> "
    wait_rows(x, wid, "110111110", "print drawn in the window")
    x.check("below the text", xvfb_harness.region_is(x.pixels(wid)[2], 3, MENU_BAND + 9 * ROW, 300,
                                                        MENU_BAND + 12 * ROW, BACKGROUND), True)
    x.screenshot(wid, "console-app")
    x.close_request(wid)
    wait_end(x, app, "closed window")
    saved = open(cfg, encoding="utf-8").read() if os.path.exists(cfg) else ""
    x.check("settings file written", saved.startswith("Zun [\n\tPurpose: \"Zun Console Configuration File\""), True)
    x.check("history saved", 'history: [{print "hi"} "1 + 2"]' in saved, True)
    x.check("window size saved", "win-size: 640x480" in saved, True)

    # as from a desktop menu: no --gui, input /dev/null; quit ends it
    app = start(x, [], home)
    wid = x.find_window("Zun Console", 120)
    x.wait_painted(wid, 300, 200)
    x.focus(wid)
    wait_rows(x, wid, "1101", "menu start: banner and prompt drawn")
    x.type("quit")
    x.key("Return")
    wait_end(x, app, "quit typed")


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo")))
