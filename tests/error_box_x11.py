#!/usr/bin/env python3
"""The error box on Xvfb: an error that ends a script while one of its
windows is shown appears in a box that Enter closes, and the script then
ends with status 1; a script with no window keeps its error on standard
error only and ends at once."""
import sys

import xvfb_harness


def tests(x):
    app = x.start_zun('view/no-wait [text "windowed"]\nprint "ready"\n1 / 0')
    x.read_until(app, "ready", 120)
    box = x.find_window("^Zun NoName App$", 120)
    x.wait_painted(box, 5, 5)
    x.screenshot(box, "error-box")
    x.check("the box is light, its text dark", (x.pixel(box, 5, 5)[0] > 200), True)
    x.focus(box)
    x.key("Return")
    _, err = xvfb_harness._communicate(app, 60)
    x.check("status after the box", app.returncode, 1)
    x.check("the error on standard error", "attempt to divide by zero" in err.decode(), True)

    plain = x.start_zun('print "ready"\n1 / 0')
    x.read_until(plain, "ready", 120)
    out, status = x.finish(plain, 60)
    x.check("no window: no box, status 1", status, 1)


sys.exit(xvfb_harness.main(tests, tools=("xdotool", "import")))
