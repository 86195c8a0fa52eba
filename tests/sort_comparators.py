#!/usr/bin/env python3
"""Sorts with comparator functions and sorts of strings.

One script of cases runs as it stands (comparators run by their pure
programs from the sort's prepared call) and with pure calls switched off
(ZUN_PURE_CALLS=0); each case also runs inside the script under a tracer
that asks for no events, which takes every call the general way. All three
must print the same. String sorts of every width are checked against
python's sorted() on the same data.

Usage: sort_comparators.py ZUN
"""
import os
import random
import subprocess
import sys
import tempfile

# Letters whose upper case is one code point, of one, two and four bytes
# a character as the texts are stored.
ONE_BYTE = "abcxyzABCXYZ09 -_éÉàÀöÖ"
TWO_BYTE = "жЖяЯωΩāĀ"
FOUR_BYTE = "😀😃𝄞𝄢"


def texts(r, alphabet, count):
    return ["".join(r.choice(alphabet) for _ in range(r.randint(0, 9))) for _ in range(count)]


def zun_block(strings):
    return "[" + " ".join('"%s"' % s.replace("^", "^^").replace('"', '^"') for s in strings) + "]"


def string_cases(r):
    """(name, data, zun expression over `d`, expected lines)."""
    cases = []
    for name, alphabet in (("one-byte", ONE_BYTE), ("two-byte", ONE_BYTE + TWO_BYTE),
                           ("four-byte", ONE_BYTE + FOUR_BYTE),
                           ("mixed", ONE_BYTE + TWO_BYTE + FOUR_BYTE)):
        data = texts(r, alphabet, 300)
        if name == "mixed":  # texts of each width side by side
            data += texts(r, ONE_BYTE, 50) + texts(r, TWO_BYTE, 50) + texts(r, FOUR_BYTE, 50)
        exact = sorted(data)
        folded = sorted(s.upper() for s in data)
        cases += [
            (name + " sort/case", data, "sort/case copy d", exact),
            (name + " sort/case/reverse", data, "sort/case/reverse copy d", exact[::-1]),
            # equal texts in any case may come in either order: compared folded
            (name + " sort", data, "collect [foreach s sort copy d [keep uppercase copy s]]", folded),
            (name + " stable sort, comparator", data,
             "collect [foreach s sort/stable/compare copy d func [a b] [a < b] [keep uppercase copy s]]",
             folded),
            (name + " comparator ==", data,
             "sort/stable/compare copy d func [a b] [either a == b [false] [lesser? a b]]", None),
        ]
    return cases


SCRIPT_HEAD = r'''Zun []
quiet: func [event code offset value [any-type!] ref frame] [[init]]
ran: func [c] [either error? c: try c [reduce [c/id c/where c/near]] [c]]
; each case as it stands and under a tracer
check: func [name c /local a b] [
    a: mold/all ran c
    b: mold/all ran compose/only [do/trace (c) :quiet]
    print [name either a = b ["same"] ["differs:"]]
    print a
    unless a = b [print b]
]
rec: make object! [id: 0 name: none dept: 0 score: 0.0]
people: copy []
a: 1 b: 1
repeat i 400 [
    a: a * 171 % 30269
    b: b * 172 % 30307
    append people make rec [id: i name: rejoin [either odd? i ["P"] ["p"] a % 97] dept: a % 7 score: b % 50 / 10.0]
]
ids: func [rs] [collect [foreach r rs [keep r/id]]]
by-dept-score: func [x y] [
    either x/dept = y/dept [
        either x/score = y/score [x/id < y/id] [x/score > y/score]
    ] [x/dept < y/dept]
]
by-name: func [x y] [either x/name = y/name [x/id < y/id] [x/name < y/name]]
pairs: collect [repeat i 300 [keep i * 37 % 101 keep rejoin ["k" i % 13]]]
'''

# Cases that run the same comparator many times, so that its pure program
# runs, drops and is taken again.
RECORD_CASES = [
    ("by dept and score", "ids sort/compare copy people :by-dept-score"),
    ("by name", "ids sort/compare copy people :by-name"),
    ("by name, stable", "ids sort/stable/compare copy people :by-name"),
    ("by name, reversed", "ids sort/reverse/compare copy people :by-name"),
    ("field equal, stable", "ids sort/stable/compare copy people func [x y] [x/dept < y/dept]"),
    ("field equal, quick", "ids sort/compare copy people func [x y] [x/dept < y/dept]"),
    ("integer answers", "ids sort/compare copy people func [x y] [x/dept - y/dept]"),
    ("float answers", "ids sort/stable/compare copy people func [x y] [x/score - y/score]"),
    ("none and logic answers",
     "ids sort/stable/compare copy people func [x y] [if x/dept < y/dept [true]]"),
    ("strings, ==", "ids sort/stable/compare copy people func [x y] [either x/name == y/name [x/id < y/id] [x/name < y/name]]"),
    ("strings, <=", "ids sort/stable/compare copy people func [x y] [x/name <= y/name]"),
    ("strings, <> and >=", "ids sort/stable/compare copy people func [x y] [either x/name <> y/name [y/name >= x/name] [false]]"),
    ("a string with a number", "ids sort/compare copy people func [x y] [either x/id > 390 [x/name < 1] [x/id < y/id]]"),
    ("a text of another type", "ids sort/stable/compare copy people func [x y] [either x/id = 200 [to file! x/name < y/name] [x/name < y/name]]"),
    ("a count kept", "n: 0 r: ids sort/compare copy people func [x y] [n: n + 1 x/id < y/id] reduce [r n > 0]"),
    ("a field counted", "c: make object! [n: 0] r: ids sort/compare copy people func [x y] [c/n: c/n + 1 x/name < y/name] reduce [r c/n > 0]"),
    ("an error at the 500th call", "n: 0 ids sort/compare copy people func [x y] [n: n + 1 if n = 500 [x/id / 0] x/name < y/name]"),
    ("a none field met late", "ps: copy people ps/300: make ps/300 [dept: none] ids sort/compare ps func [x y] [x/dept < y/dept]"),
    ("an operator redefined",
     "lt: :< n: 0 r: try [ids sort/compare copy people func [x y] [n: n + 1 if n = 300 [set '< get quote >] x/name < y/name]] set '< :lt r"),
    ("the comparator rebinds itself",
     "f: func [x y] [n: n + 1 if n = 300 [f: func [x y] [x/id > y/id]] x/name < y/name] n: 0 r: ids sort/compare copy people :f reduce [r ids sort/compare copy people :f]"),
    ("a block the comparator reads changed",
     "ks: copy [1] n: 0 ids sort/compare copy people func [x y] [n: n + 1 if n = 250 [poke ks 1 -1] x/dept * ks/1 < (y/dept * ks/1)]"),
    ("the block changed while sorted",
     "ps: copy people n: 0 r: sort/compare ps func [x y] [n: n + 1 if n = 400 [clear skip ps 10] x/name < y/name] reduce [length? ps ids ps]"),
    ("a throw from the comparator", "n: 0 catch [sort/compare copy people func [x y] [n: n + 1 if n = 700 [throw n] x/name < y/name]]"),
    # branches on a comparison of two fields, run with no call for the condition
    ("if and unless on fields",
     "ids sort/stable/compare copy people func [x y /local r] [r: x/id < y/id if x/dept < y/dept [r: true] unless x/dept <= y/dept [r: false] r]"),
    ("a float field against an integer one",
     "ids sort/compare copy people func [x y] [either x/score = y/dept [x/id < y/id] [either x/score >= y/dept [x/score < y/score] [x/name > y/name]]]"),
    ("a branch on a none field met late",
     "ps: copy people ps/300: make ps/300 [dept: none] ids sort/compare ps func [x y] [either x/dept = y/dept [x/id < y/id] [x/dept < y/dept]]"),
    ("a branch on a field of a value not an object",
     "ps: copy people ps/200: 5 ids sort/compare ps func [x y] [either x/dept == y/dept [x/id < y/id] [true]]"),
    ("skip records by a field", "sort/skip/compare copy pairs 2 func [x y] [x < y]"),
    ("skip records, whole", "sort/skip/compare/all copy pairs 2 func [x y] [either x/2 = y/2 [x/1 < y/1] [x/2 < y/2]]"),
    ("skip with an offset", "sort/skip/compare copy pairs 2 2"),
    ("skip with an offset, reversed", "sort/skip/compare/reverse copy pairs 2 2"),
    ("part of the block", "ids head sort/part/compare copy people 150 :by-name"),
    ("part, stable", "ids head sort/part/stable/compare skip copy people 20 150 :by-dept-score"),
    ("a nested sort", "ids sort/compare copy/part people 60 func [x y] [(first sort/compare reduce [x/id y/id] func [a b] [a > b]) = y/id]"),
    ("a string's chars", "sort/compare \"the quick brown fox jumps over the lazy dog\" func [a b] [a > b]"),
]


def script(string_data):
    lines = [SCRIPT_HEAD]
    for k, (name, data, expr, _) in enumerate(string_data):
        lines.append("d%d: %s" % (k, zun_block(data)))
        lines.append("r: (d: d%d %s) print [\"texts\" %d] foreach s r [print s]"
                     % (k, expr, k))
        lines.append('check "text comparator %d" [d: d%d %s]' % (k, k, expr))
    for name, expr in RECORD_CASES:
        lines.append('check "%s" [%s]' % (name.replace('"', "'"), expr))
    return "\n".join(lines) + "\n"


def run(zun, path, env):
    e = dict(os.environ)
    e.update(env)
    p = subprocess.run([zun, path], capture_output=True, env=e, timeout=600)
    return p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace")


def main():
    zun = sys.argv[1]
    r = random.Random(64)
    string_data = string_cases(r)
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sorts.zun")
        with open(path, "w", encoding="utf-8") as f:
            f.write(script(string_data))
        prepared = run(zun, path, {})
        general = run(zun, path, {"ZUN_PURE_CALLS": "0"})
    if prepared != general:
        failures.append("output differs with ZUN_PURE_CALLS=0")
        for a, b in zip(prepared.splitlines(), general.splitlines()):
            if a != b:
                failures.append("  %s\n  %s" % (a[:300], b[:300]))
                break
    for line in prepared.splitlines():
        if line.endswith("differs:"):
            failures.append("differs under a tracer: " + line)
    # the texts each sort printed, against python's
    blocks = prepared.split("texts ")[1:]
    if len(blocks) != len(string_data):
        failures.append("%d text sorts printed of %d" % (len(blocks), len(string_data)))
    for text, (name, _, _, expected) in zip(blocks, string_data):
        if expected is None:
            continue
        got = text.split("\n")[1:len(expected) + 1]
        if got != expected:
            failures.append("%s: not as python sorts it" % name)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok: %d text sorts, %d record sorts" % (len(string_data), len(RECORD_CASES)))


if __name__ == "__main__":
    main()
