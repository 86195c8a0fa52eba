#!/usr/bin/env python3
"""Random programs run three times: as they are, under a tracer that does
nothing, and with pure calls switched off (ZUN_PURE_CALLS=0). They mix
integers and floats, read and set object fields and block items through
paths, call methods, replace path targets, and run every loop kind, case,
switch and either over them. A tracer
turns the evaluator's fast ways off (integer operators, branch conditions,
one-branch bodies, literal blocks, block navigation, pure calls), so all
runs must print the same values and the same errors; the run without pure
calls must match the first to the byte, stack-overflow depths included.

Usage: eval_differential.py ZUN [COUNT [FIRST-SEED]]
A failing seed prints its program, which can be run again with
  eval_differential.py ZUN 1 SEED
"""
import contextlib
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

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
TESTS = ["none?", "integer?", "block?", "logic?", "float?", "not", "even?", "odd?", "zero?",
         "positive?", "negative?", "absolute", "negate", "square-root", "to integer!", "to float!", "round"]
FLOATS = ["0.5", "1.5", "-2.0", "3.25", "0.1", "1e10", "-0.0", "2.5e-3", "1e300", "100.0"]
ARITHMETIC = ["+", "-", "*", "/", "+", "*", "-", "//", "%"]
COMPARISONS = ["<", ">", "=", "<=", ">=", "<>", "=="]
# Reads and calls through the paths of po (an object with fields of several
# types, a nested object and methods), bb (a block) and ob (a block of
# objects and an integer); j is an index.
PATH_READS = ["po/a", "po/f", "po/s", "po/inner/v", "po/blk/2", "po/blk/:j", "bb/:j", "bb/1",
              "bb/(j + 1)", "po/g", "po/inner/v", "bb/:j", "bb/(j - 1)", "po/blk/(j * 2)",
              "bb/(x)", "bb/(po/a)", "ob/:j/a", "ob/2/blk/:j"]
PATH_TARGETS = ["po/a", "po/f", "po/inner/v", "po/blk/:j", "bb/:j", "bb/2", "po/s", "bb/:j",
                "bb/(j + 1)", "po/blk/(j - 1)", "bb/(x)"]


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
        if roll < 0.75:
            return self.pick(INTS)
        if roll < 0.85:
            return self.pick(FLOATS)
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
            if self.chance(0.2):
                return "%s %s %s" % (self.pick(["select", "find"]), self.series(), self.term(depth - 1))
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
        if roll < 0.94:
            return self.choice_term(depth - 1)
        if roll < 0.97:
            return self.pick(PATH_READS)
        return "(" + self.number_expr(depth - 1) + ")"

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
        arity = self.r.choice([1, 1, 2, 3, 5, 8])
        args = ["a", "b", "c", "d", "e", "p", "q", "w"][:arity]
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

    def number(self, operands=()):
        return self.pick(list(operands) + INTS[:9] + FLOATS)

    def number_expr(self, depth, operands=("x", "j", "g1")):
        """Integers and floats mixed under the arithmetic operators, with
        paths and conversions among the operands."""
        def operand():
            roll = self.r.random()
            if depth > 0 and roll < 0.2:
                return "(" + self.number_expr(depth - 1, operands) + ")"
            if roll < 0.3:
                return self.pick(PATH_READS)
            if roll < 0.35:
                return "%s %s" % (self.pick(["to float!", "to integer!", "negate", "absolute",
                                             "square-root", "round"]), self.number(operands))
            return self.number(operands)
        text = operand()
        for _ in range(self.r.randint(0, 2)):
            text += " %s %s" % (self.pick(ARITHMETIC), operand())
        return text

    def comparison(self, depth):
        # the right side in a paren: what follows an operator's result would
        # take the logic as its left operand
        return "%s %s (%s)" % (self.number_expr(depth), self.pick(COMPARISONS),
                               self.number_expr(depth))

    def choice_term(self, depth):
        """case, switch or either over numbers, floats among the cases."""
        kind = self.pick(["case", "case", "switch", "switch-default", "either"])
        if kind == "case":
            return "case [%s [%s] %s [%s] true [%s]]" % (
                self.comparison(0), self.number_expr(depth), self.comparison(0),
                self.block_body(depth), self.number_expr(depth))
        if kind == "either":
            return "either %s [%s] [%s]" % (self.comparison(0), self.number_expr(depth),
                                            self.block_body(depth))
        cases = " ".join("%s [%s]" % (value, self.number_expr(depth))
                         for value in self.r.sample(["1", "2", "3", "2.5", "-1", '"ab"', "1.0", "none"], 3))
        subject = self.pick(["j", "x", "g1", "po/a", "bb/1"] + INTS[:4] + ["2.5"])
        if kind == "switch":
            return "switch %s [%s]" % (subject, cases)
        return "switch/default %s [%s] [%s]" % (subject, cases, self.number_expr(depth))

    def path_statement(self, depth):
        """A set-path, a method call, or a target replaced."""
        roll = self.r.random()
        if roll < 0.55:
            target = self.pick(PATH_TARGETS)
            value = self.number_expr(depth)
            if self.chance(0.4):
                value = "%s %s %s" % (target.replace("/:j", "/:j"), self.pick(ARITHMETIC[:4]), value)
            return "%s: %s" % (target, value)
        if roll < 0.75:
            return self.pick(["po/m %s", "po/h %s", "po/m po/h %s", "x: po/h %s"]) % self.number(["j", "x"])
        return self.pick([
            "po: make po [a: %s]" % self.number(), "po: make po [f: %s z: 1]" % self.number(),
            "bb: copy [%s %s 3]" % (self.number(), self.number()), "bb: next bb", "bb: head bb",
            "append bb %s" % self.number(), "po/a: none", "po/f: \"text\"", "bb/1: 1.5",
            "po/m: func [k] bind [a: a * k] po", "po/inner: make object! [v: %s]" % self.number(),
            "po/blk: copy [1.5 2 3]", "bb: [1 2 3 4] clear bb"])

    def body_statement(self, depth):
        roll = self.r.random()
        if roll < 0.3:
            return "x: %s" % self.number_expr(depth)
        if roll < 0.55:
            return self.path_statement(depth)
        if roll < 0.65:
            return "if %s [%s]" % (self.comparison(0), self.pick(
                ["break", "continue", "x: none", "x: 1.5", "po/a: 0.5", "bb: copy [9 8.5]",
                 "po: make po [a: 2.5]", "x: x / 0", "print x"]))
        if roll < 0.8:
            return "x: %s" % self.choice_term(depth)
        return "x: either %s [%s] [%s]" % (self.comparison(0), self.number_expr(depth),
                                           self.pick(PATH_READS))

    def mixed_loop_statement(self):
        """A loop of every kind over floats, fields and paths; j counts."""
        body = " ".join(self.body_statement(1) for _ in range(self.r.randint(1, 3)))
        n = self.r.choice([0, 1, 3, 5, 12])
        start = "x: %s " % self.number()
        result = " reduce [x j po/a po/f po/inner/v bb]"
        kind = self.pick(["repeat", "loop", "while", "until", "forever", "foreach", "forall",
                          "remove-each", "function", "method"])
        if kind == "repeat":
            return "%srepeat j %d [%s]%s" % (start, n, body, result)
        if kind == "loop":
            return "%sj: 0 loop %d [j: j + 1 %s]%s" % (start, n, body, result)
        if kind == "while":
            return "%sj: 0 while [j < %d] [j: j + 1 %s]%s" % (start, n, body, result)
        if kind == "until":
            # continue skips until's condition: the loop could never end
            body = body.replace("[continue]", "[break]")
            return "%sj: 0 until [j: j + 1 %s j >= %d]%s" % (start, body, n, result)
        if kind == "forever":
            return "%sj: 0 forever [j: j + 1 if j > %d [break] %s]%s" % (start, n, body, result)
        if kind == "foreach":
            items = " ".join(self.number() for _ in range(self.r.randint(0, 5)))
            return "%sforeach j [%s] [%s]%s" % (start, items, body, result)
        if kind == "forall":
            return "%ss: copy bb forall s [j: index? s %s s/1: s/1 * 2]%s" % (start, body, result)
        if kind == "remove-each":
            return "%ss: remove-each j copy [1 2.5 3 4 5] [%s j > x] reduce [s x]" % (start, body)
        if kind == "function":
            if self.chance(0.5):
                body += " if %s [return reduce [x j]]" % self.comparison(0)
            return ("mf: func [n /local x j] [%sj: 0 while [j < n] [j: j + 1 %s] reduce [x j po/a bb]] "
                    "mf %d" % (start, body, n))
        return ("po: make po [run: func [n /local x j] [%srepeat j n [%s] reduce [x a f]]] po/run %d"
                % (start, body, n))

    def nested_statement(self):
        """Loops of every kind inside a loop's rounds, storing into a block and
        into the fields of objects held by the inner loop's word or a local."""
        def inner():
            stmt = self.pick([
                "x: %s" % self.number_expr(1, ("x", "j", "k")), "q/a: q/a + %s" % self.number(["j", "x"]),
                "nb/:k: %s" % self.number_expr(1, ("x", "k")), "x: x + q/a", "q/f: x",
                "if %s [%s]" % (self.comparison(0), self.pick(
                    ["x: none", "x: x / 0", "q/a: none", "break", "nb: copy [1 2]", "q: 7", "print x"])),
                # blocks changed in place, chars, paren indexes, words compared
                self.pick(["x: take/last nb", "x: take nb", "remove nb", "remove back tail nb",
                           "reverse/part nb k + 1", "reverse/part next nb x", "append nb x",
                           "insert at nb k x", "x: index? insert nb k", "x: at nb k - 2",
                           "x: sw/:k", "x: pick sw k - 1", "x: nb/(k + 1)", "nb/(k - 1): x",
                           "x: either ws/:k = 'b [x] [2.5]", "x: either sw/(k) = #\"B\" [k] [x]",
                           "x: case [ws/:k == 'B [1] ws/:k <> 'c [2] true [3]]"])])
            return stmt
        loops = []
        for _ in range(self.r.randint(1, 3)):
            body = " ".join(inner() for _ in range(self.r.randint(1, 2)))
            loops.append(self.pick([
                "foreach q qs [%s]" % body,
                "k: 0 while [k < %d] [k: k + 1 %s]" % (self.r.randint(0, 4), body),
                "k: 0 until [k: k + 1 %s k >= %d]" % (body, self.r.randint(1, 4)),
                "k: 1 loop %d [%s]" % (self.r.randint(-1, 3), body),
                "repeat k %d [%s]" % (self.r.randint(0, 4), body)]))
        rounds = self.r.choice([0, 1, 3, 8])
        body = " ".join(loops)
        start = ("x: %s nb: copy [1 2.5 3 4] qs: reduce [make po [] make po [a: 1.5]] q: first qs "
                 "sw: \"aBcé\" ws: [a B c] ") % (
            self.number())
        result = " reduce [x j k nb qs/1/a qs/1/f qs/2/a qs/2/f]"
        if self.chance(0.5):
            return "%sk: 1 repeat j %d [%s]%s" % (start, rounds, body, result)
        return ("nf: func [n /local x j k q qs nb] [%sk: 1 j: 0 while [j < n] [j: j + 1 %s]%s] nf %d"
                % (start, body, result, rounds))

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
            if self.chance(0.5):  # a return from the loop's function at a chosen round
                body += " " + self.pick([
                    "if i = %d [return reduce [x i]]" % self.r.randint(1, 8),
                    "either i > %d [return x] [x: x + 1.5]" % self.r.randint(0, 8),
                    "if x > %d [return i]" % self.r.randint(0, 100)])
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
        lines.append("po: make object! [a: 1 f: 2.5 s: \"x\" blk: [1 2.5 3] inner: make object! [v: 0.5] "
                     "m: func [k] [a: a + k] g: func [] [f * 2] h: func [k] [f: f + (k * 0.5) f]]")
        lines.append("bb: [1 2.5 3 4] j: 2 x: 0")
        lines.append("ob: reduce [po make po [a: 2.5 blk: [4 5]] po 4]")
        # a method that sets its fields (one of them in some calls only) and a global
        lines.append("pm: make object! [a: 0 f: 0.5 n: 0 step: func [k] [a: a + 1 if k > 2 [f: f * k] "
                     "n: n + a g2: a f]]")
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
            elif roll < 0.68:
                lines.append("show [%s]" % self.mixed_loop_statement())
            elif roll < 0.72:
                lines.append("show [%s]" % self.nested_statement())
            elif roll < 0.78:
                lines.append("show [j: %d %s]" % (self.r.randint(-1, 5), self.path_statement(2)))
            elif roll < 0.82:
                lines.append("show [j: %d %s]" % (self.r.randint(0, 4), self.pick(PATH_READS)))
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
    # calls that set fields and a global, some of them dropping part way
    "loop 6 [pm/step j] reduce [pm/a pm/f pm/n g2 reflect pm 'changed]",
    "r: copy [] repeat i 5 [append r pm/step i] reduce [r pm/n]",
    "pm/f: none loop 4 [pm/step 1]", "pm/f: 1.5 pm/a: 2147483645 loop 4 [pm/step 3]",
    "pm/n: func [] [1] loop 4 [pm/step 3]", "pm/n: \"s\" loop 4 [pm/step 2]",
    "pm: make pm [] loop 20 [pm/step 3] reduce [pm/a pm/f reflect pm 'changed]",
    "pm: make pm [a: 0 n: 0 f: 0.5] reflect pm 'changed",
]

PRELUDE = """Zun []
show-overflows: false
either-was: :either
; a return, break or throw in the code stops in run-code, so the word's old
; value always comes back (a redefined + left behind can make a loop endless)
run-code: func [code] [catch [loop 1 code]]
with-value: func [word value code /local old r] [
    old: get word
    set word :value
    set/any 'r try [run-code code]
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


def run(zun, text, folder, env, timeout):
    path = os.path.join(folder, "program.zun")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    try:
        done = subprocess.run([zun, path], capture_output=True, timeout=timeout,
                              stdin=subprocess.DEVNULL, env=env)
    except subprocess.TimeoutExpired:
        return "timeout"
    return "%d\n%s%s" % (done.returncode, done.stdout.decode("utf-8", "replace"),
                         done.stderr.decode("utf-8", "replace"))


# Prepared calls switched off (everything the evaluator's), and short loops
# compiled at their first run (as the cases' loops run once).
NO_PURE = dict(os.environ, ZUN_PURE_CALLS="0")
EAGER = dict(os.environ, ZUN_PURE_CALLS="eager")


@contextlib.contextmanager
def side_by_side(count, prefix):
    """A function that runs up to count programs at once, each (text, env)
    in a folder of its own, and gives their outputs in order."""
    with tempfile.TemporaryDirectory(prefix=prefix) as folder, ThreadPoolExecutor(count) as pool:
        places = [os.path.join(folder, str(i)) for i in range(count)]
        for place in places:
            os.mkdir(place)

        def run_all(zun, jobs, timeout):
            return list(pool.map(lambda job, place: run(zun, job[0], place, job[1], timeout),
                                 jobs, places))
        yield run_all


def main():
    zun = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    first = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    failures = 0
    no_pure, eager = NO_PURE, EAGER
    with side_by_side(4, "zun-differential-") as run_all:
        for seed in range(first, first + count):
            body = Gen(seed).program()
            # the last call's error, if any, reported whole
            last = "show-overflows: true do prog %s\n" % Gen(seed).last_call(body)
            # a program ends in a fraction of a second, the sanitizer build with
            # a collection at each allocation takes a hundred times as long
            plain, traced, unpure, exact = run_all(zun, [
                (PRELUDE % body + "do prog\n", eager),
                (PRELUDE % body + "do/trace prog :noop\n", None),
                (PRELUDE % body + last, no_pure),
                (PRELUDE % body + last, eager)], timeout=300)
            # a sanitizer's report fails the seed even when both runs make one,
            # and so does a program that does not end
            broken = "timeout" in (plain, traced, unpure, exact) or any(
                mark in plain + traced + exact for mark in ("Sanitizer", "runtime error:"))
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
