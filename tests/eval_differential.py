#!/usr/bin/env python3
"""Random programs run three times: as they are, under a tracer that does
nothing, and with pure calls switched off (ZUN_PURE_CALLS=0). A tracer
turns the evaluator's fast ways off (integer operators, branch conditions,
one-branch bodies, literal blocks, block navigation, pure calls), so all
runs must print the same values and the same errors; the run without pure
calls must match the first to the byte, stack-overflow depths included.

Usage: eval_differential.py ZUN [COUNT [FIRST-SEED]]
A failing seed prints its program, which can be run again with
  eval_differential.py ZUN 1 SEED
"""
import os
import random
import subprocess
import sys
import tempfile

INTS = ["0", "1", "-1", "2", "3", "7", "-5", "100", "65536", "2147483647",
        "-2147483648", "2147483646"]
OTHERS = ["1.5", "-2.0", "none", "true", "false", '"ab"', "#\"c\"", "[]",
          "[1 2 3]", "[a b]", "2x3"]
INFIX = ["+", "-", "*", "/", "//", "%", "and", "or", "xor", "=", "<>", "<", ">",
         "<=", ">=", "=="]
PREFIX2 = ["add", "subtract", "multiply", "and~", "or~", "xor~", "equal?",
           "not-equal?", "lesser?", "greater?", "lesser-or-equal?",
           "greater-or-equal?", "same?", "min", "max", "remainder", "divide"]
SERIES1 = ["length?", "index?", "head?", "tail?", "next", "back", "head", "tail",
           "first", "last", "empty?"]
TESTS = ["none?", "integer?", "block?", "logic?", "float?", "not"]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.functions = []  # (name, arity, locals)
        self.locals = []     # words of the function being made

    def pick(self, seq):
        return self.r.choice(seq)

    def chance(self, p):
        return self.r.random() < p

    def atom(self):
        roll = self.r.random()
        if self.locals and roll < 0.4:
            return self.pick(self.locals)
        if roll < 0.85:
            return self.pick(INTS)
        if roll < 0.95:
            return self.pick(["g1", "g2", "blk/2", "blk/1"])
        return self.pick(OTHERS)

    def series(self):
        return self.pick(["blk", "next blk", "tail blk", "[4 5]", "skip blk 2",
                          "head blk", "(back tail blk)", '"abcd"', '(next "xyz")',
                          "(to paren! [7 8 9])", "(next to paren! [7 8])", "[]", "#{0102}"])

    def term(self, depth):
        if depth <= 0 or self.chance(0.35):
            return self.atom()
        roll = self.r.random()
        if roll < 0.15:
            return "(" + self.expr(depth - 1) + ")"
        if roll < 0.30:
            return "%s %s %s" % (self.pick(PREFIX2), self.term(depth - 1), self.term(depth - 1))
        if roll < 0.40:
            return "%s %s" % (self.pick(SERIES1), self.series())
        if roll < 0.47:
            return "pick %s %s" % (self.series(), self.term(depth - 1))
        if roll < 0.55:
            return "%s %s" % (self.pick(TESTS), self.term(depth - 1))
        if roll < 0.75 and self.functions:
            # a small first argument: it is the depth of the recursion
            name, arity, _ = self.pick(self.functions)
            # in a paren, so that no operator after the call takes that argument
            return "(%s)" % " ".join([name, self.pick(["0", "1", "2", "-1"])] +
                                     [self.expr(depth - 1) for _ in range(arity - 1)])
        if roll < 0.80:
            return self.branch(depth - 1)
        if roll < 0.85:
            return "reduce [%s]" % " ".join(self.expr(depth - 1)
                                            for _ in range(self.r.randint(0, 3)))
        if roll < 0.90:
            return "%s [%s %s]" % (self.pick(["any", "all"]), self.expr(depth - 1),
                                   self.expr(depth - 1))
        return self.atom()

    def branch(self, depth):
        cond = self.condition(depth)
        kind = self.pick(["either", "either", "if", "unless"])
        if kind == "either":
            return "either %s [%s] [%s]" % (cond, self.block_body(depth), self.block_body(depth))
        return "%s %s [%s]" % (kind, cond, self.block_body(depth))

    def condition(self, depth):
        if self.locals and self.chance(0.6):
            return "%s %s %s" % (self.pick(self.locals), self.pick(["<", ">", "=", "<=", ">=", "<>"]),
                                 self.pick(INTS[:7] + self.locals))
        return self.expr(depth)

    def block_body(self, depth):
        roll = self.r.random()
        if roll < 0.3:
            return self.atom()
        if roll < 0.4 and self.locals:
            return "%s: %s" % (self.pick(self.locals), self.atom())
        if roll < 0.45:
            return self.pick(["return 9", "exit", "break", "throw 4", "[1]",
                              "return " + self.expr(depth)])
        return self.expr(depth)

    def expr(self, depth):
        text = self.term(depth)
        for _ in range(self.r.choice([0, 0, 1, 1, 2])):
            text += " %s %s" % (self.pick(INFIX), self.term(depth - 1))
        return text

    def function(self, index):
        arity = self.r.choice([1, 1, 2, 3])
        args = ["a", "b", "c"][:arity]
        local = ["r"] if self.chance(0.4) else []
        name = "f%d" % index
        self.locals = args + local
        # a counts down so that recursion ends: the first argument is the depth
        guard = "either a <= 0 [%s] " % self.block_body(1)
        calls = []
        for _ in range(self.r.choice([1, 1, 2])):
            cname, carity, _ = self.pick(self.functions + [(name, arity, local)])
            call_args = ["a - 1"] + [self.expr(1) for _ in range(carity - 1)]
            calls.append("(%s %s)" % (cname, " ".join(call_args)))
        tail = " %s " % self.pick(["+", "-", "*", "and", "<"])
        recursive = tail.join(calls)
        if self.chance(0.3):  # an early return, then the calls as statements
            body = "if a <= 0 [return %s] %s%s" % (
                self.expr(1), self.pick(["", "return ", "g1 "]), recursive)
        elif local and self.chance(0.5):
            body = "%s[r: %s] r" % (guard, recursive)
        else:
            body = "%s[%s]" % (guard, recursive)
        if self.chance(0.3) and arity > 1:
            body = "%s: %s %s" % (args[-1], self.expr(1), body)
        spec = " ".join(args + (["/local"] + local if local else []))
        self.locals = []
        self.functions.append((name, arity, local))
        # the first argument must be an integer for the guard
        return "%s: func [%s] [%s]" % (name, spec, body)

    def last_call(self, body):
        """A call of one of the program's functions (else of t1) outside any try."""
        names = [line.split(":")[0] for line in body.splitlines()
                 if line.startswith("f") and ": func" in line]
        if not names:
            return "t1 [none 2]"
        return "%s %s 1 2" % (self.pick(names), self.pick(["3", "5", "1.5", "none"]))

    def integer_expr(self, depth):
        """Integers, x, i and g1 under the integer operators."""
        def operand():
            if depth > 0 and self.chance(0.3):
                return "(" + self.integer_expr(depth - 1) + ")"
            return self.pick(["x", "i", "g1", "x", "i"] + INTS[:9])
        text = operand()
        for _ in range(self.r.randint(0, 2)):
            text += " %s %s" % (self.pick(["+", "-", "*", "%", "/", "and", "or", "xor", "+", "*"]),
                                operand())
        return text

    def loop_statement(self):
        """A loop over x, g1 and its counter i, which may leave its fast way
        mid-way: an overflow into float!, a value of another type, an error,
        break or continue at a chosen round."""
        self.locals = ["x", "i", "x"]
        integers = self.chance(0.4)  # a body the integer form can run
        make = self.integer_expr if integers else self.expr
        body = " ".join("%s: %s" % (self.pick(["x", "x", "g1"]), make(2))
                        for _ in range(self.r.randint(1, 2)))
        if self.chance(0.15 if integers else 0.4):
            body += " if i = %d [%s]" % (self.r.randint(1, 5), self.pick(
                ["x: 1.5", "x: none", "break", "continue", "g1: 2147483647", "x: -2147483648",
                 "x: x * 65536", "x: x / 0", "print x"]))
        self.locals = []
        start = self.pick(INTS[:9])
        rounds = self.r.choice([0, 1, 3, 6, 40])
        kind = self.pick(["repeat", "loop", "while", "while-set", "function", "object"])
        if kind == "repeat":
            return "x: %s repeat i %d [%s] reduce [x i g1]" % (start, rounds, body)
        if kind == "loop":
            return "x: %s i: 0 r: loop %d [i: i + 1 %s] reduce [r x i g1]" % (start, rounds, body)
        if kind == "while":
            return "x: %s i: 0 while [i < %d] [i: i + 1 %s] reduce [x i g1]" % (start, rounds, body)
        if kind == "while-set":
            # the condition's own set stands when it is false
            return "x: %s i: 0 while [(i: i + 1) <= %d] [%s] reduce [x i g1]" % (start, rounds, body)
        if kind == "function":
            return ("lf: func [n /local x i] [x: %s i: 0 while [i < n] [i: i + 1 %s] "
                    "reduce [x i]] lf %d" % (start, body, rounds))
        return ("lo: make object! [x: %s i: 0 run: func [n] [repeat j n [i: j %s] reduce [x i]]] "
                "lo/run %d" % (start, body, rounds))

    def program(self):
        lines = ["g1: %s" % self.pick(INTS), "g2: %s" % self.pick(INTS + OTHERS[:3]),
                 "blk: [1 2 3 4]"]
        lines += [self.function(i) for i in range(self.r.randint(1, 4))]
        # plain one-branch forms too
        lines.append("t1: func [t] [either none? t/1 [1] [t/1]]")
        lines.append("t2: func [x y /local r] [either y < x [r: x] [r: y] r]")
        lines.append("obj: make object! [n: 0 bump: func [k] [n: n + k] get: func [] [n]]")
        lines.append("opt: func [a /twice /add-to b] [a: either twice [a * 2] [a] "
                     "either add-to [a + b] [a]]")
        # bodies that change while they run
        lines.append("grow: func [a] [either a <= 0 [append last body-of :grow [+ 1] 0] "
                     "[(grow a - 1) + a]]")
        lines.append("shrink: func [a] [either a <= 0 [clear last body-of :shrink 5] "
                     "[(shrink a - 1) + 1]]")
        for _ in range(24):
            roll = self.r.random()
            if roll < 0.15 and self.functions:
                name, arity, _ = self.pick(self.functions)
                args = [self.pick(INTS[:7])] + [self.expr(1) for _ in range(arity - 1)]
                lines.append("show [%s %s]" % (name, " ".join(args)))
            elif roll < 0.2:
                lines.append("show [t1 %s] show [t2 %s %s]" % (
                    self.pick(["[none 2]", "[3 4]", "blk", "[]", "next blk"]),
                    self.atom(), self.atom()))
            elif roll < 0.25:
                lines.append("show [g1: %s]" % self.expr(2))
            elif roll < 0.3:
                lines.append("show [repeat i %d [g2: %s]]" % (self.r.randint(0, 3), self.expr(2)))
            elif roll < 0.36:
                word, value = self.pick(REDEFINITIONS)
                lines.append("show [with-value %s %s [%s]]" % (word, value, self.expr(3)))
            elif roll < 0.40 and self.functions:
                # a body changed between calls: its last block grows
                name, _, _ = self.pick(self.functions)
                lines.append("show [b: last body-of :%s if block? :b [append b [%s %s]]]" % (
                    name, self.pick(["+", "*", "-"]), self.pick(INTS[:7])))
            elif roll < 0.44:
                lines.append("show [%s]" % self.pick([
                    "blk/2: %s" % self.atom(), "poke blk 3 %s" % self.atom(),
                    "blk: [1 2 3 4]", "grow 3", "grow 2", "shrink 3"]))
            elif roll < 0.52:
                lines.append("show [%s]" % self.pick(OTHER_STATEMENTS))
            elif roll < 0.62:
                lines.append("show [%s]" % self.loop_statement())
            else:
                lines.append("show [%s]" % self.expr(3))
        return "\n".join(lines)


# What a word holds changed for a while (calls made meanwhile see it), then
# put back.
REDEFINITIONS = [
    ("'+", "make op! :subtract"), ("'<", "make op! :greater?"),
    ("'either", "func [c a b] [either-was :c a b]"), ("'pick", "func [s i] [i]"),
    ("'none?", "func [v] [true]"), ("'add", ":multiply"), ("'length?", "func [s] [7]"),
]

# Methods through paths (their targets are kept while the object holds
# them), refinements and loops.
OTHER_STATEMENTS = [
    "obj/bump 2", "obj/bump 3 obj/get", "obj/n", "obj/n: 5", "obj/n: none",
    "obj/bump: func [k] [n: n - k]", "obj: make obj [n: 10]",
    "obj: make object! [n: 1 bump: func [k] [n: n * k] get: func [] [n]]",
    "repeat i 3 [obj/bump i]",
    "opt 3", "opt/twice 3", "opt/add-to 3 4", "opt/add-to/twice 3 4", "opt/twice/add-to 3 4",
    "r: 0 foreach x blk [r: r + x] r",
    "r: 0 i: 0 while [i < 4] [i: i + 1 if i = 3 [break] r: r + i] r",
    "r: 0 loop 3 [r: r + 2 if r > 3 [break/return r * 10]]",
    "r: 0 repeat i 4 [if odd? i [continue] r: r + i] r",
    "catch [repeat i 5 [if i = 2 [throw i * 7]]]",
]

PRELUDE = """Zun []
show-overflows: false
either-was: :either
with-value: func [word value code /local old r] [
    old: get word
    set word :value
    set/any 'r try code
    set word :old
    get/any 'r
]
noop: func [event code offset value [any-type!] ref frame] []
show: func [code [block!] /local r] [
    set/any 'r try [catch [loop 1 code]]
    case [
        unset? get/any 'r [print "unset"]
        ; where an overflow strikes depends on the frames a tracer adds
        all [not show-overflows error? get/any 'r r/id = 'stack-overflow] [print "error stack-overflow"]
        error? get/any 'r [print ["error" r/id attempt [mold/all reduce [r/arg1 r/arg2 r/where r/near]]]]
        true [print mold/all get/any 'r]
    ]
]
prog: [
%s
]
"""


def run(zun, text, folder, env=None):
    path = os.path.join(folder, "program.zun")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    try:
        done = subprocess.run([zun, path], capture_output=True, timeout=10,
                              stdin=subprocess.DEVNULL, env=env)
    except subprocess.TimeoutExpired:
        return "timeout"
    return "%d\n%s%s" % (done.returncode, done.stdout.decode("utf-8", "replace"),
                         done.stderr.decode("utf-8", "replace"))


def main():
    zun = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    first = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    failures = 0
    no_pure = dict(os.environ, ZUN_PURE_CALLS="0")
    with tempfile.TemporaryDirectory(prefix="zun-differential-") as folder:
        for seed in range(first, first + count):
            body = Gen(seed).program()
            plain = run(zun, PRELUDE % body + "do prog\n", folder)
            traced = run(zun, PRELUDE % body + "do/trace prog :noop\n", folder)
            # the last call's error, if any, reported whole
            last = "show-overflows: true do prog %s\n" % Gen(seed).last_call(body)
            unpure = run(zun, PRELUDE % body + last, folder, no_pure)
            exact = run(zun, PRELUDE % body + last, folder)
            # a sanitizer's report fails the seed even when both runs make one
            broken = any(mark in plain + traced + exact
                         for mark in ("Sanitizer", "runtime error:"))
            if plain != traced or unpure != exact or broken:
                failures += 1
                print("seed %d differs\n--- program\n%s\n--- plain\n%s\n--- traced\n%s"
                      "\n--- exact\n%s\n--- without pure calls\n%s" %
                      (seed, body, plain, traced, exact, unpure))
                if failures >= 3:
                    break
    if failures:
        sys.exit(1)
    print("%d programs agree" % count)


if __name__ == "__main__":
    main()
