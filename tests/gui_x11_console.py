#!/usr/bin/env python3
"""The console's terminal end to end on a real X server (tests/xvfb_harness.py).

A window holds the console face and the caret as the console's start-up makes
them (tests/zun/support/gui-console-fixture.zun). The script asks for lines
the way the console engine does and prints each result into the terminal.
Lines typed with xdotool must come back entered, and their text must be on
the screen: dark pixels on the rows of the prompt and of the result, the
theme's background between and below them.
"""
import os
import sys
import time

import xvfb_harness

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = open(os.path.join(HERE, "zun", "support", "gui-console-fixture.zun"), encoding="utf-8").read()
# the fixture's header goes; its body runs before the loop
FIXTURE = FIXTURE.split("\n", 1)[1]

SCRIPT = FIXTURE + r'''
term/vprint "Terminal ready" true
print "ready"
forever [
	line: term/ask ">> " none false
	print ["entered" line]
	if line = "quit" [break]
	term/vprint rejoin ["== " mold do line] true
]
'''

BACKGROUND = (252, 252, 252)


def dark_count(rows, x0, x1, y0, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if sum(rows[y][x]) < 300)


def tests(x):
    app, wid = x.open_window(SCRIPT, "Zun Console")

    x.type("1 + 2")
    x.key("Return")
    x.check("first line", x.read_until(app, "entered", 30)[-1], "entered 1 + 2")
    # BackSpace, Home and Delete edit the line before it is entered
    x.type("10 * 4x")
    x.key("BackSpace", "Home", "Delete")
    x.type("5")
    x.key("Return")
    x.check("edited line", x.read_until(app, "entered", 30)[-1], "entered 50 * 4")

    # rows of 17 pixels: "Terminal ready", ">> 1 + 2", "== 3", ">> 5 * 4",
    # "== 20", then the new prompt
    x.wait_region(wid, 3, 6 * 17 + 2, 300, 200, BACKGROUND, "background below the text")
    # the last result and prompt come after the line is entered (slowly under
    # a sanitizer): wait for all six rows
    end = time.time() + 60
    while True:
        _, _, rows = x.pixels(wid)
        drawn = [dark_count(rows, 3, 60, row * 17, row * 17 + 17) > 10 for row in range(6)]
        if all(drawn) or time.time() > end:
            break
        time.sleep(0.2)
    for row, what in enumerate(["banner", "first prompt", "first result", "second prompt",
                                "second result", "new prompt"]):
        x.check(what + " drawn", drawn[row], True)
    # the result "== 3" is four characters wide: nothing past it
    x.check("first result's end", dark_count(rows, 3 + 5 * 9, 200, 34, 51), 0)
    x.check("right of the text", xvfb_harness.region_is(rows, 200, 0, 300, 100, BACKGROUND), True)
    x.screenshot(wid, "console")

    x.type("quit")
    x.key("Return")
    x.read_until(app, "entered quit", 30)
    x.check("exit status", x.finish(app)[1], 0)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo")))
