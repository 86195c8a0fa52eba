#!/usr/bin/env python3
"""The colour requester's HSV <-> RGB conversions against python3's colorsys.

HSV to RGB: each component must be colorsys's value times 255, rounded
(a difference of at most one half). RGB to HSV from a model at 0 0 0 (so a
grey keeps hue 0 and black saturation 0, as colorsys gives them): hue,
saturation and value within 1e-9 of colorsys's.
"""
import colorsys
import os
import random
import subprocess
import sys
import tempfile

rng = random.Random(7)
HSV = [(h / 24, s, v) for h in range(25) for s in (0, 0.25, 0.5, 0.8, 1) for v in (0, 0.3, 1)]
HSV += [(rng.random(), rng.random(), rng.random()) for _ in range(300)]
RGB = [(g, g, g) for g in (0, 1, 128, 255)]
RGB += [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255), (255, 0, 1), (1, 0, 255)]
RGB += [tuple(rng.randrange(256) for _ in range(3)) for _ in range(300)]

SCRIPT = """Zun []
picker: context? first body-of :request-color
foreach c [%s] [print picker/hsv-to-rgb c]
foreach c [%s] [
	picker/hsv: copy [0.0 0.0 0.0]
	picker/set-color c
	print picker/hsv
]
""" % (" ".join("[%r %r %r]" % tuple(map(float, c)) for c in HSV),
       " ".join("%d.%d.%d" % c for c in RGB))


def main(zun):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "conversions.zun")
        with open(path, "w") as f:
            f.write(SCRIPT)
        env = dict(os.environ, ZUN_DISPLAY="", DISPLAY="")
        # about two minutes under the sanitizers with a collection at every allocation
        done = subprocess.run([zun, path], capture_output=True, text=True, timeout=600, env=env)
    lines = done.stdout.splitlines()
    if done.returncode != 0 or len(lines) != len(HSV) + len(RGB):
        print("zun failed (%d): %s %s" % (done.returncode, done.stdout[-500:], done.stderr[-500:]))
        return 1
    failures = []
    for (h, s, v), line in zip(HSV, lines):
        got = [int(x) for x in line.split(".")]
        want = [255 * x for x in colorsys.hsv_to_rgb(h, s, v)]
        if any(abs(g - w) > 0.5 + 1e-9 for g, w in zip(got, want)):
            failures.append("hsv %r %r %r: got %s, colorsys %r" % (h, s, v, line, want))
    for rgb, line in zip(RGB, lines[len(HSV):]):
        got = [float(x) for x in line.split()]
        want = colorsys.rgb_to_hsv(*(x / 255 for x in rgb))
        if any(abs(g - w) > 1e-9 for g, w in zip(got, want)):
            failures.append("rgb %r: got %s, colorsys %r" % (rgb, line, want))
    for f in failures[:20]:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
