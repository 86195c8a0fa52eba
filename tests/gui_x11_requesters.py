#!/usr/bin/env python3
"""The colour requester and alert end to end on a real X server
(tests/xvfb_harness.py).

request-color/color 255.0.0 opens the picker: the plane's top-right corner
shows the pure hue with the knob on it, the swatch grid its colours, both
halves of the preview red. A click on the navy swatch moves the hue to
blue and the knob half-way down, the new half of the preview turns navy;
OK closes the dialog and the script prints the colour. Then an alert is
closed with Enter, and an alert of a long message shows it in lines inside
its text's width (a word too long for a line broken in it), the window as
high as they take.
"""
import sys

import xvfb_harness

SCRIPT = r'''print ["picked" mold request-color/color 255.0.0]
alert "All done"
print "alert closed"
alert rejoin [{The file could not be written because the folder it names does not exist any more;
choose another folder and save again: } append/dup copy "" "x" 50]
print "long alert closed"
'''

# The dialog's layout: the canvas at 10x10 (328x300) with its plane at
# 10x10 inside (308x228), swatch cells 14 apart from y 250 (13 high); the
# preview at 10x320 (242x56); OK at 512x285 (82x25).
PLANE = (20, 20, 308, 228)
RED, NAVY, GOLD, WHITE = (255, 0, 0), (0, 0, 128), (255, 205, 40), (255, 255, 255)


def swatch(col, row):
    return 20 + col * 14 + 6, 260 + row * 14 + 6


def tests(x):
    app = x.start_zun(SCRIPT)
    wid = x.find_window("^Color$", 60)
    x.wait_painted(wid, 5, 5)
    x.check("window size", x.geometry(wid)[2:], (604, 386))
    px, py, pw, ph = PLANE
    # the knob sits on the top-right corner (full saturation and value),
    # filled with the colour inside its white ring
    x.wait_region(wid, px + pw - 1, py - 1, px + pw + 1, py + 1, RED, "knob filled red")
    x.screenshot(wid, "color-red")
    _, _, rows = x.pixels(wid)
    x.check("knob ring", xvfb_harness.near(rows[py + 7][px + pw], WHITE, 10), True)
    # white at the plane's top left, black along its foot
    x.check("white at the top left", xvfb_harness.near(rows[py + 3][px + 3], WHITE, 10), True)
    x.check("black at the foot", xvfb_harness.near(rows[py + ph - 2][px + pw // 2], (0, 0, 0), 10), True)
    gx, gy = swatch(8, 0)
    x.check("gold swatch", xvfb_harness.region_is(rows, gx - 3, gy - 3, gx + 3, gy + 3, GOLD), True)
    x.check("original half red", xvfb_harness.region_is(rows, 20, 335, 120, 345, RED), True)
    x.check("new half red", xvfb_harness.region_is(rows, 140, 335, 240, 345, RED), True)

    # navy: hue 240, saturation full, value a half
    x.click(wid, *swatch(13, 1))
    x.wait_region(wid, 140, 335, 240, 345, NAVY, "new half navy")
    x.wait_region(wid, 20, 335, 120, 345, RED, "original half still red")
    # the pure hue in the plane's top-right corner, the knob half-way down
    x.wait_region(wid, px + pw - 4, py + 5, px + pw - 1, py + 8, (0, 0, 255), "pure blue at the top right")
    _, _, rows = x.pixels(wid)
    x.check("knob half-way down", xvfb_harness.near(rows[py + ph // 2][px + pw], NAVY, 10), True)
    x.screenshot(wid, "color-navy")
    x.click(wid, 553, 297)
    x.check("OK answers the colour", x.read_until(app, "picked", 30)[-1], "picked 0.0.128")

    msg = x.find_window("^Message$", 30)
    x.wait_painted(msg, 5, 5)
    x.screenshot(msg, "alert")
    _, _, short_width, short_height = x.geometry(msg)
    x.focus(msg)
    x.key("Return")
    x.check("Enter closes the alert", x.read_until(app, "alert closed", 30)[-1], "alert closed")

    long_msg = x.find_window("^Message$", 30)
    x.wait_painted(long_msg, 5, 5)
    x.screenshot(long_msg, "alert-long")
    width, height, rows = x.pixels(long_msg)
    x.check("the long alert keeps the short one's width", width, short_width)
    # rows holding ink (the text's and the button's), grouped in runs: the
    # text's lines are the runs above the button
    runs, inked = 0, False
    for y in range(height):
        ink = any(sum(rows[y][i]) < 300 for i in range(15, width - 15))
        runs += ink and not inked
        inked = ink
    x.check("the long message shows in lines: more than six runs of ink", runs > 6, True)
    x.check("the window grows with them", height - short_height > 5 * 12, True)
    x.focus(long_msg)
    x.key("Return")
    x.check("Enter closes the long alert", x.read_until(app, "long alert closed", 30)[-1], "long alert closed")
    x.check("exit status", x.finish(app)[1], 0)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo")))
