#!/usr/bin/env python3
"""A text-list changed by a script on a real X server (tests/xvfb_harness.py):
the list scrolled down with the wheel and a row selected with the mouse,
then a field's Enter appends its text to the list's data and shows the
list, and a button inserts an item before the rows in view. Each time the
rows on screen (the highlight included) stay pixel for pixel, and the
appended item is the data's last.
"""
import sys

import xvfb_harness

SCRIPT = r'''view/options [
	tl: text-list 140x120 data collect [repeat i 30 [keep rejoin ["item " i]]]
	below
	field 100 on-enter [append tl/data copy face/text show tl print ["appended" last tl/data tl/selected]]
	button "Insert" [insert tl/data "top" show tl print ["inserted" tl/selected]]
	do [print "ready"]
] [text: "ListsX" offset: 100x100]
'''
# VID's origin and spacing: the list at 10x10, the field and the button to
# its right, one under the other
LIST = (10, 10, 140, 120)


def rows_of(x, wid):
    """The list's rows, without its scroll bar: they stay while the thumb moves."""
    left, top, width, height = LIST
    _, _, rows = x.pixels(wid)
    return [row[left + 2:left + width - 20] for row in rows[top + 2:top + height - 2]]


def tests(x):
    app, wid = x.open_window(SCRIPT, "^ListsX$")
    left, top, width, _ = LIST
    x.move(wid, left + 40, top + 40)
    for _ in range(3):
        x.run(["xdotool", "click", "5"], check=True)
    x.click(wid, left + 40, top + 25)  # the second row shown
    x.click(wid, left + width + 30, top + 12)  # the field: the list's focus mark goes
    x.screenshot(wid, "scrolled")
    before = rows_of(x, wid)
    x.type("typed")
    x.key("Return")
    _, item, selected = x.read_until(app, "appended", 30)[-1].split()
    x.check("Enter appended the field's text; the selection stays", (item, selected), ("typed", "11"))
    x.screenshot(wid, "appended")
    x.check("after the append, the rows in view and the highlight stay", rows_of(x, wid) == before, True)
    x.click(wid, left + width + 30, top + 45)
    x.check("the selection follows its item", x.read_until(app, "inserted", 30)[-1], "inserted 12")
    x.screenshot(wid, "inserted")
    x.check("after an insert above them, the rows in view and the highlight stay", rows_of(x, wid) == before, True)
    x.close_request(wid)
    x.check("exit status", x.finish(app, 60)[1], 0)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo")))
