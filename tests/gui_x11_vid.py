#!/usr/bin/env python3
"""A window laid out with the layout dialect, end to end on a real X server
(tests/xvfb_harness.py).

A text and a field in a column, then a row of a blue base and two buttons,
on a coloured backdrop. The faces must be drawn where layout placed them;
a click on the OK button runs its action, which changes the text; the
Cancel button's action closes the window and ends view's wait.
"""
import sys

import xvfb_harness

SCRIPT = r'''win: layout [
	title "VID test" backdrop 230.200.120
	below
	t: text "Name:"
	f: field "abc"
	across
	b: base 60x40 0.0.255
	ok: button "OK" [t/text: "clicked" print "clicked"]
	cancel: button "Cancel" [unview]
]
win/offset: 100x100
print ["laid out" win/size b/offset ok/offset ok/size cancel/offset]
view win
print "view returned"
'''

BACK, BLUE = (230, 200, 120), (0, 0, 255)


def tests(x):
    app = x.start_zun(SCRIPT)
    # below, then across: the row starts one spacing under the column; the
    # buttons are grown by their margins and raised by the top one
    x.check("placement", x.read_until(app, "laid out", 120)[-1],
            "laid out 224x126 10x76 80x75 62x25 152x75")
    wid = x.find_window("^VID test$", 60)
    x.wait_painted(wid, 5, 5)
    x.check("window size", x.geometry(wid)[2:], (224, 126))
    x.wait_region(wid, 0, 0, 224, 8, BACK, "backdrop colour")
    x.wait_region(wid, 10, 76, 70, 116, BLUE, "base at its offset")
    x.wait_region(wid, 70, 76, 80, 116, BACK, "spacing after the base")
    x.screenshot(wid, "vid")
    _, _, rows = x.pixels(wid)
    # a button is drawn over the backdrop where layout put it
    inside = [rows[y][xx] for y in range(78, 98) for xx in range(82, 140)]
    x.check("OK button drawn", any(not xvfb_harness.near(p, BACK, 20) for p in inside), True)

    x.click(wid, 111, 87)
    x.check("OK action", x.read_until(app, "clicked", 30)[-1], "clicked")
    x.click(wid, 183, 87)
    x.check("Cancel closes", x.read_until(app, "view returned", 30)[-1], "view returned")
    x.check("exit status", x.finish(app)[1], 0)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo")))
