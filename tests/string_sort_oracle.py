#!/usr/bin/env python3
"""Sorting and ordering strings against python3's sorted().

Generated strings of mixed widths (ASCII, Latin-1, the BMP and astral
characters), each both as read from UTF-8 and rebuilt character by character
(so one text meets itself in another width), sorted by zun with sort,
sort/case, sort/stable, sort/reverse and sort/case/reverse, and compared in
pairs with < and =. Case-insensitive order compares the upper-case folds of
the characters, a shorter text first at a common prefix; case-sensitive order
compares code points. Only characters whose upper case is one character are
drawn, so python's str.upper() is the same fold.
"""
import os
import random
import sys
import tempfile

from zun_source import run_source

ALPHABET = ("abcxyzABCXYZ019 -_~" "àéïÿÀÉÏµßÞþ" "αβΓΔжЖЯя東ŉſK" "😀𐐀𐐨𝔸")


def fold(s):
    return s.upper()


def strings(rng, n):
    chars = [c for c in ALPHABET if len(c.upper()) == 1]
    out = []
    for _ in range(n):
        # mostly short texts of few characters, so prefixes and ties are common
        pool = rng.sample(chars, rng.randint(2, 6))
        out.append("".join(rng.choice(pool) for _ in range(rng.randint(0, 7))))
    return out


PROGRAM = """Zun []
lines: read/lines %{path}
; each text again, rebuilt at positions: a Latin-1 one then keeps one byte a character
rebuilt: copy []
foreach s lines [
    t: append/dup make string! 8 #" " length? s
    repeat i length? s [poke t i pick s i]
    append rebuilt t
]
all-texts: append copy lines rebuilt
foreach refs [[sort] [sort case] [sort stable] [sort reverse] [sort case reverse]] [
    print "=="
    foreach s do reduce [to path! refs copy all-texts] [print s]
]
print "=="
foreach [a b] all-texts [print [a < b  a = b  a == b]]
"""


def check(name, got, want, errors):
    if got != want:
        first = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want)))
        errors.append("%s: differs at %d: got %r want %r" % (name, first, got[first:first + 3], want[first:first + 3]))


def main(zun):
    rng = random.Random(64)
    texts = strings(rng, 3000)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", encoding="utf-8", delete=False) as f:
        f.write("\n".join(texts) + "\n")
        path = f.name
    try:
        run = run_source(zun, PROGRAM.format(path=path))
    finally:
        os.unlink(path)
    if run.returncode != 0:
        print("zun failed:", run.stderr.decode("utf-8", "replace"))
        return 1
    out = run.stdout.decode("utf-8")
    lists = []
    for line in out.split("\n")[:-1]:
        if line == "==":
            lists.append([])
        else:
            lists[-1].append(line)
    both = texts + texts
    errors = []
    check("sort/case", lists[1], sorted(both), errors)
    check("sort/stable", lists[2], sorted(both, key=fold), errors)
    check("sort/case/reverse", lists[4], sorted(both, reverse=True), errors)
    # unstable sorts: the folds in order, the texts the same
    check("sort (folds)", [fold(s) for s in lists[0]], sorted(fold(s) for s in both), errors)
    check("sort (texts)", sorted(lists[0]), sorted(both), errors)
    check("sort/reverse (folds)", [fold(s) for s in lists[3]], sorted((fold(s) for s in both), reverse=True), errors)
    pairs = [(both[i], both[i + 1]) for i in range(0, len(both) - 1, 2)]
    want = ["%s %s %s" % (str(fold(a) < fold(b)).lower(), str(fold(a) == fold(b)).lower(), str(a == b).lower())
            for a, b in pairs]
    check("< = ==", lists[5], want, errors)
    for e in errors:
        print(e)
    print("%d texts, %d checks failed" % (len(both), len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
