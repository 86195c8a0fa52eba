#!/usr/bin/env python3
"""Checks `//`, mod and modulo on integers against python's a % abs(b).

Each pair is worked out four ways: by the evaluator at the top level, by a
function's prepared program (called often enough to have one), by a loop's
rounds, and by the library's own Zun bodies (a word they call given a
wrapper of the same value, which sets their compiled bodies aside). Zero
divisors and the lowest integer raise, as the Zun bodies do; floats, money
and chars give in every way what the Zun bodies give.
"""
import random
import subprocess
import sys
import tempfile

LOWEST = -2147483648
HIGHEST = 2147483647


def pairs():
    fixed = [(7, 3), (-7, 3), (7, -3), (-7, -3), (0, 5), (0, -5), (5, 5), (-5, 5), (1, 1),
             (HIGHEST, 2), (HIGHEST, -2), (HIGHEST, HIGHEST), (-HIGHEST, HIGHEST), (2000000000, 2000000000),
             (1073741825, HIGHEST), (-1073741825, HIGHEST), (LOWEST + 1, 7), (LOWEST + 1, -1),
             (5, 0), (0, 0), (LOWEST, 3), (LOWEST, -1), (5, LOWEST), (LOWEST, LOWEST)]
    rng = random.Random(77)
    for _ in range(60):
        a = rng.choice([rng.randint(-100, 100), rng.randint(LOWEST + 1, HIGHEST)])
        b = rng.choice([rng.randint(-9, 9), rng.randint(LOWEST + 1, HIGHEST)])
        fixed.append((a, b))
    return fixed


def expected(a, b):
    if b == 0:
        return "zero-divide"
    if a == LOWEST or b == LOWEST:
        return "overflow"
    return str(a % abs(b))


PROGRAM = """Zun []
pairs: [%s]
one: func [r] [either error? r [r/id] [r]]
;; the evaluator
show: func [f] [foreach [a b] pairs [print one try [f a b]]]
plain: func [a b] [a // b]
via-mod: func [a b] [mod a b]
via-modulo: func [a b] [modulo a b]
;; prepared: each function called often enough to have a program
loop 4 [foreach [a b] [7 3 9 4] [plain a b via-mod a b via-modulo a b]]
print "prepared"
show :plain show :via-mod show :via-modulo
print "rounds"
foreach [a b] pairs [print one try [r: 0 repeat i 3 [r: a // b] r]]
foreach [a b] pairs [print one try [r: 0 repeat i 3 [r: modulo a b] r]]
print "zun bodies"
saved: :remainder
remainder: func [a b] [saved a b]
show :plain show :via-mod show :via-modulo
remainder: :saved
print "others"
foreach [a b] [7.5 2 -7.5 2 7 2.5 1e20 3 -0.5 0.25 $7 $3 #"a" 7] [print mold try [a // b] print mold try [mod a b]]
"""


def main():
    zun = sys.argv[1]
    table = pairs()
    text = " ".join("%d %d" % p for p in table)
    with tempfile.NamedTemporaryFile("w", suffix=".zun", delete=False) as f:
        f.write(PROGRAM % text)
        path = f.name
    out = subprocess.run([zun, path], capture_output=True, text=True, timeout=120).stdout.split("\n")
    want = [expected(a, b) for a, b in table]
    n = len(table)
    failures = []

    def check(label, at):
        got = out[at:at + n]
        for (a, b), w, g in zip(table, want, got):
            if g != w:
                failures.append("%s: %d // %d gave %r, want %r" % (label, a, b, g, w))

    start = out.index("prepared") + 1
    for k, label in enumerate(["prepared //", "prepared mod", "prepared modulo"]):
        check(label, start + k * n)
    start = out.index("rounds") + 1
    check("rounds //", start)
    check("rounds modulo", start + n)
    start = out.index("zun bodies") + 1
    for k, label in enumerate(["zun body //", "zun body mod", "zun body modulo"]):
        check(label, start + k * n)
    # floats and others: the compiled bodies leave them to the Zun ones
    others = out[out.index("others") + 1:]
    plain_others = subprocess.run([zun, path], capture_output=True, text=True, timeout=120,
                                  env={"ZUN_PURE_CALLS": "0"}).stdout.split("\n")
    if others != plain_others[plain_others.index("others") + 1:]:
        failures.append("other values differ without prepared calls")
    if failures:
        print("\n".join(failures[:20]))
        sys.exit(1)
    print("%d pairs agree in every way" % n)


if __name__ == "__main__":
    main()
