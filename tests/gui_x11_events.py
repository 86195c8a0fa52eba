#!/usr/bin/env python3
"""Events end to end on a real X server (tests/xvfb_harness.py).

A face with a drag-on option follows the mouse while the left button is held
and stays inside its bounds; its drag actors mark the phases. A button's
click actor answering none lets the window's click actor run. Closing the
window through the window manager ends the loop that waits on it.
"""
import sys

import xvfb_harness

SCRIPT = r'''p: system/view/platform
win: make face! [
	type: 'window offset: 100x100 size: 300x200 text: "Events" color: 250.250.250 pane: []
	actors: make object! [
		on-click: func [face event] [print "window click" none]
		on-close: func [face event] [print "closing" none]
	]
]
show win
d: make face! [
	type: 'base offset: 20x20 size: 40x40 color: 0.0.255
	options: reduce ['drag-on 'down 'bounds make object! [min: 0x0 max: 200x100]]
	actors: make object! [
		on-drag-start: func [face event] [print "drag start" none]
		on-drop: func [face event] [print ["dropped" face/offset] none]
	]
]
b: make face! [
	type: 'button offset: 200x150 size: 80x30 text: "Go"
	actors: make object! [on-click: func [face event] [print "button click" none]]
]
append win/pane reduce [d b]
win/state/4: true
p/show-window win/state/1
print "ready"
p/do-event-loop false
print "loop ended"
'''

BG, BLUE = (250, 250, 250), (0, 0, 255)


def tests(x):
    app = x.start_zun(SCRIPT)
    x.read_until(app, "ready", 120)  # slow under the sanitizers
    wid = x.find_window("Events")
    x.wait_painted(wid, 5, 5)
    x.wait_region(wid, 20, 20, 60, 60, BLUE, "draggable face shown")

    # press on the face, move in steps with the button held, release: the
    # face follows and stops at the bounds' right edge (x 200 at most)
    x.move(wid, 30, 30)
    x.run(["xdotool", "mousedown", "1"], check=True)
    x.read_until(app, "drag start", 30)
    for px, py in ((60, 40), (120, 50), (200, 60), (260, 60)):
        x.move(wid, px, py)
    x.run(["xdotool", "mouseup", "1"], check=True)
    x.check("drop place", x.read_until(app, "dropped", 30)[-1], "dropped (200, 50)")
    x.wait_region(wid, 200, 50, 240, 90, BLUE, "face moved to the bounds' edge")
    x.wait_region(wid, 20, 20, 60, 60, BG, "old place cleared")
    x.screenshot(wid, "events-drag")

    # a click bubbles from the button to the window
    x.click(wid, 240, 165)
    x.check("bubbled click", x.read_until(app, "window click", 30)[-2:], ["button click", "window click"])

    x.close_request(wid)
    x.read_until(app, "closing", 30)
    x.read_until(app, "loop ended", 30)
    x.check("exit status", x.finish(app)[1], 0)


if __name__ == "__main__":
    sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import", "xwininfo")))
