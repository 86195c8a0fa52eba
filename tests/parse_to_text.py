#!/usr/bin/env python3
"""parse's `to` and `thru` with a text: where they stop, against python's
str.find (ASCII and Latin-1 letters folded as upper case unless `case
true`), for texts that match at the start, late, after false starts, at the
end, never, and for tags, files and chars beside them.

Usage: parse_to_text.py ZUN
"""
import os
import subprocess
import sys
import tempfile

# (input, needle, exact)
CASES = [
    ("abc", "abc", False), ("xxabc", "abc", False), ("ababac", "abac", False),
    ("aaab", "aab", False), ("hello world", "WORLD", False), ("hello world", "WORLD", True),
    ("hello World", "World", True), ("abc", "abcd", False), ("abc", "c", False),
    ("", "a", False), ("abcabc", "ca", False), ("a-b-c", "-", False),
    ("10.0.1.2 - [3/Dec] \"get /a\" 200", "] ", False), ("x\"y\"", "\"", False),
    ("caf\u00e9 CAF\u00c9", "\u00c9", False), ("caf\u00e9 CAF\u00c9", "\u00c9", True),
    ("\u00e9t\u00e9", "T\u00c9", False), ("mixed \u0100\u0101 text", "\u0101 t", True),
    ("no match here", "zz", False), ("aAaAb", "AB", False), ("aAaAb", "Ab", True),
]


def zun_text(s):
    out = []
    for ch in s:
        if ch in '"^':
            out.append("^" + ch)
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def expected(text, needle, exact, thru):
    hay, pin = (text, needle) if exact else (text.upper(), needle.upper())
    i = hay.find(pin)
    if i < 0:
        return "false"
    return "%d" % (i + (len(needle) if thru else 0))


def main():
    zun = sys.argv[1]
    lines = ["Zun []", "a: none"]
    want = []
    for text, needle, exact in CASES:
        for word in ("to", "thru"):
            flag = "case true " if exact else ""
            lines.append('print either parse %s [%s%s %s a: to end] [(index? a) - 1] [false]'
                         % (zun_text(text), flag, word, zun_text(needle)))
            want.append(expected(text, needle, exact, word == "thru"))
    # other kinds of value beside texts
    extra = [
        ('parse "a<b>c" [to <b> a: to end]', "true"),
        ('parse "a<B>c" [thru <b> "c"]', "true"),
        ('parse "dir/x.txt" [thru %x. "txt"]', "true"),
        ('parse "abcXd" [to #"x" a: to end]', "true"),
        ('parse "abc" [to "" "abc"]', "true"),
        ('parse "abc" [thru "" "abc"]', "true"),
        ('parse #{616263} [thru "b" #{63}]', "true"),
    ]
    for rule, result in extra:
        lines.append("print " + rule)
        want.append(result)
    fd, path = tempfile.mkstemp(suffix=".zun")
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    try:
        got = subprocess.run([zun, path], capture_output=True, text=True, timeout=60).stdout.split("\n")
    finally:
        os.unlink(path)
    bad = 0
    for i, w in enumerate(want):
        g = got[i] if i < len(got) else "<missing>"
        if g != w:
            bad += 1
            print("line %d: %s\n  want %s, got %s" % (i + 3, lines[i + 2], w, g))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
