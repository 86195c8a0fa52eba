#!/usr/bin/env python3
"""Recursions of many shapes taken to the depth where the stacks run out.
Each program finds the deepest call that still ends, shows the calls one
level above and below it, and ends in a runaway recursion's error; it runs
with pure calls (prepared programs) and without them, and both runs must
print the same to the byte: the same deepest depth, values and errors.

Usage: deep_recursion.py ZUN [NAME...]
"""
import sys

from eval_differential import EAGER, NO_PURE, side_by_side

PROBE = """Zun []
show: func [code [block!] /local r] [
    set/any 'r try code
    either error? get/any 'r [
        print ["error" r/id mold/all reduce [r/where r/near]]
    ] [print mold/all get/any 'r]
]
; the deepest k at which call k ends, by bisection
deepest: func [call /local lo hi mid] [
    lo: 0 hi: 30000
    while [lo < hi] [
        mid: to integer! (lo + hi + 1) / 2
        either error? try [call mid] [hi: mid - 1] [lo: mid]
    ]
    lo
]
%s
k: deepest :call
print ["deepest" k]
foreach j reduce [k - 1 k k + 1] [show [call j]]
call 1000000
"""

# name -> the definitions; `call k` recurses k levels deep.
CASES = {
    "case, the call under an operator": """
        d: func [n] [case [n = 0 [0] true [1 + d n - 1]]]
        call: func [k] [d k]""",
    "case, the last of four conditions": """
        d: func [n] [case [n = 0 [0] n = -1 [1] n = -2 [2] true [d n - 1]]]
        call: func [k] [d k]""",
    "case, the call in a condition": """
        d: func [n] [case [n = 0 [0] (d n - 1) >= 0 [n]]]
        call: func [k] [d k]""",
    "case inside case inside case": """
        d: func [n] [case [n = 0 [0] true [case [false [0] true [case [true [d n - 1]]]]]]]
        call: func [k] [d k]""",
    "either, the call last": """
        d: func [n] [either n = 0 [0] [d n - 1]]
        call: func [k] [d k]""",
    "either, the call on the right of operators": """
        d: func [n] [either n = 0 [0] [1 + (2 * (3 - d n - 1))]]
        call: func [k] [d k]""",
    "either, the call on the left": """
        d: func [n] [either n = 0 [0] [(d n - 1) + 1]]
        call: func [k] [d k]""",
    "either inside either inside either": """
        d: func [n] [either n = 0 [0] [either true [either n > -1 [d n - 1] [0]] [0]]]
        call: func [k] [d k]""",
    "either on floats": """
        d: func [n] [either n = 0 [0.5] [0.25 + d n - 1]]
        call: func [k] [d k]""",
    "if inside if inside if (the frame stack runs out first)": """
        d: func [n] [if n = 0 [return 0] if true [if true [if true [d n - 1]]]]
        call: func [k] [d k]""",
    "if and return": """
        d: func [n] [if n = 0 [return 0] if true [if n > 0 [return d n - 1]]]
        call: func [k] [d k]""",
    "a sequence, a local set": """
        d: func [n /local a b c x] [either n = 0 [0] [a: 1 b: 2 x: d n - 1 x + a]]
        call: func [k] [d k]""",
    "many locals": """
        d: func [n /local a b c e f g h i j] [either n = 0 [0] [a: n d n - 1]]
        call: func [k] [d k]""",
    "a global set": """
        d: func [n] [either n = 0 [0] [g: d n - 1]]
        call: func [k] [d k]""",
    "a native's argument": """
        d: func [n] [either n = 0 [0] [add 1 d n - 1]]
        call: func [k] [d k]""",
    "several arguments, the call between": """
        d: func [n x y] [either n = 0 [x + y] [d n - 1 x + 1 d 0 y 1]]
        call: func [k] [d k 1 2]""",
    "ackermann, the call in a call's argument": """
        d: func [m n] [case [m = 0 [n + 1] n = 0 [d m - 1 1] true [d m - 1 d m n - 1]]]
        call: func [k] [d 1 k]""",
    "two functions calling each other": """
        d: func [n] [either n = 0 [0] [1 + e n]]
        e: func [n] [case [n < 0 [0] true [d n - 1]]]
        call: func [k] [d k]""",
    "any and all": """
        d: func [n] [any [all [n = 0 0] all [n > 0 1 + d n - 1]]]
        call: func [k] [d k]""",
    "switch": """
        d: func [n] [either n = 0 [0] [switch 1 [1 [1 + d n - 1]]]]
        call: func [k] [d k]""",
    "a method of an object": """
        o: make object! [m: 1 d: func [n] [either n = 0 [0] [m + d n - 1]]]
        call: func [k] [o/d k]""",
    "a method through its object's path": """
        o: make object! [m: 1 d: func [n] [either n = 0 [0] [m + o/d n - 1]]]
        call: func [k] [o/d k]""",
    "called from a loop's rounds": """
        d: func [n] [either n = 0 [0] [1 + d n - 1]]
        call: func [k /local s] [s: 0 repeat i 2 [s: s + d k - 2 + i] s]""",
    "a list's length": """
        len: func [b] [either tail? b [0] [1 + len next b]]
        call: func [k /local b] [b: make block! k loop k [append b 0] len b]""",
}


def main():
    zun = sys.argv[1]
    names = sys.argv[2:] or list(CASES)
    failures = 0
    no_pure, eager = NO_PURE, EAGER
    with side_by_side(2, "zun-deep-") as run_all:
        for name in names:
            program = PROBE % CASES[name]
            pure, general = run_all(zun, [(program, eager), (program, no_pure)], timeout=900)
            broken = "timeout" in (pure, general) or "deepest" not in general or any(
                mark in pure + general for mark in ("Sanitizer", "runtime error:"))
            if pure != general or broken:
                failures += 1
                print("case %r differs\n--- program\n%s\n--- with pure calls\n%s"
                      "\n--- without\n%s" % (name, CASES[name], pure, general))
    if failures:
        sys.exit(1)
    print("%d cases agree" % len(names))


if __name__ == "__main__":
    main()
