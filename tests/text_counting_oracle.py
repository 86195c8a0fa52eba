#!/usr/bin/env python3
"""Texts built by appending pieces and chars in loops, split into words and
counted in a map through paths keyed by the words, against python's own
split and a dict keyed by the casefolded word (a map's text keys compare
without case; the first spelling seen stays the key). Texts of one-byte,
Latin-1 and wider characters, so the appends meet every unit.

Usage: text_counting_oracle.py ZUN
"""
import os
import random
import subprocess
import sys
import tempfile

PROGRAM = """Zun []
pieces: load %pieces.txt
text: copy ""
foreach p pieces [append text p append text either (length? text) % 7 = 0 [#"^/"] [#" "]]
counts: make map! []
foreach line split text newline [
    foreach w split line " " [if not empty? w [counts/:w: 1 + any [counts/:w 0]]]
]
print length? text
foreach [w n] body-of counts [print [mold w n]]
"""


def expected(pieces):
    text = ""
    for p in pieces:
        text += p
        text += "\n" if len(text) % 7 == 0 else " "
    counts = {}
    spelling = {}
    for line in text.split("\n"):
        for w in line.split(" "):
            if not w:
                continue
            key = w.lower()
            spelling.setdefault(key, w)
            counts[key] = counts.get(key, 0) + 1
    out = [str(len(text))]
    out += ['"%s" %d' % (spelling[k], n) for k, n in counts.items()]
    return "\n".join(out) + "\n"


def main():
    zun = sys.argv[1]
    failures = 0
    alphabets = ["abcdeKLMNo", "abc\u00e9\u00c9\u00e0\u00fcx", "ab\u03b1\u0391\u03b2z", "a\u00e9\u03b1\u4e2d"]
    for seed, letters in enumerate(alphabets):
        r = random.Random(seed)
        pieces = ["".join(r.choice(letters) for _ in range(r.randint(1, 3))) for _ in range(3000)]
        with tempfile.TemporaryDirectory(prefix="zun-counting-") as folder:
            with open(os.path.join(folder, "pieces.txt"), "w", encoding="utf-8") as f:
                f.write(" ".join('"%s"' % p for p in pieces))
            with open(os.path.join(folder, "count.zun"), "w", encoding="utf-8") as f:
                f.write(PROGRAM)
            got = subprocess.run([zun, "count.zun"], cwd=folder, capture_output=True, timeout=900).stdout
        want = expected(pieces)
        if got.decode("utf-8", "replace") != want:
            failures += 1
            print("alphabet %r differs\n--- zun\n%s\n--- python\n%s" % (letters, got.decode("utf-8", "replace")[:2000], want[:2000]))
    if failures:
        sys.exit(1)
    print("all alphabets agree")


if __name__ == "__main__":
    main()
