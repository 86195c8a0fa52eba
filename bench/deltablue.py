# A constraint solver in the style of deltablue, the peer of deltablue.zun.
REQUIRED, STRONG, PREFERRED, NORMAL, WEAK, WEAKEST = range(6)


def stronger(a, b):
    return a < b


def weaker_of(a, b):
    return b if stronger(a, b) else a


class Variable:
    def __init__(self, value):
        self.value = value
        self.constraints = []
        self.determined_by = None
        self.walk = WEAKEST
        self.mark = 0
        self.stay = True


class Constraint:
    def __init__(self, strength, inputs, candidates, edit=False):
        self.strength = strength
        self.inputs = inputs
        self.candidates = candidates
        self.output = None
        self.edit = edit

    def satisfied(self):
        return self.output is not None

    def is_input(self, v):
        return self.satisfied() and v is not self.output

    def choose(self, mark):
        for v in self.candidates:
            if v.mark != mark and stronger(self.strength, v.walk):
                return v
        return None

    def recalculate(self):
        w = self.strength
        stay = not self.edit
        for v in self.inputs:
            if v is not self.output:
                w = weaker_of(w, v.walk)
                stay = stay and v.stay
        self.output.walk = w
        self.output.stay = stay
        if stay:
            self.execute()

    def execute(self):
        pass


class Equal(Constraint):
    def __init__(self, a, b, strength):
        Constraint.__init__(self, strength, [a, b], [b, a])
        self.a = a
        self.b = b

    def execute(self):
        if self.output is self.b:
            self.b.value = self.a.value
        else:
            self.a.value = self.b.value


class Scale(Constraint):
    def __init__(self, src, factor, offset, dst, strength):
        Constraint.__init__(self, strength, [src, factor, offset, dst], [dst])
        self.src, self.factor, self.offset, self.dst = src, factor, offset, dst

    def execute(self):
        self.dst.value = self.src.value * self.factor.value + self.offset.value


mark_count = 0


def new_mark():
    global mark_count
    mark_count = mark_count + 1
    return mark_count


def add_constraint(c):
    for v in c.inputs:
        v.constraints.append(c)
    mark = new_mark()
    overridden = satisfy(c, mark)
    while overridden:
        overridden = satisfy(overridden, mark)
    return c


def satisfy(c, mark):
    out = c.choose(mark)
    if out is None:
        if c.strength == REQUIRED:
            print("required constraint not satisfied")
        return None
    c.output = out
    overridden = out.determined_by
    if overridden:
        overridden.output = None
    out.determined_by = c
    propagate(c, mark)
    out.mark = mark
    return overridden


def propagate(c, mark):
    todo = [c]
    while True:
        d = todo.pop(0)
        d.recalculate()
        for next_c in d.output.constraints:
            if next_c is not d and next_c.is_input(d.output):
                todo.append(next_c)
        if not todo:
            break


def inputs_known(c, mark):
    for v in c.inputs:
        if not (v is c.output or v.mark == mark or v.stay or v.determined_by is None):
            return False
    return True


def make_plan(sources):
    mark = new_mark()
    plan = []
    todo = list(sources)
    while todo:
        c = todo.pop(0)
        if c.satisfied() and c.output.mark != mark and inputs_known(c, mark):
            plan.append(c)
            c.output.mark = mark
            for next_c in c.output.constraints:
                if next_c is not c and next_c.is_input(c.output):
                    todo.append(next_c)
    return plan


def run_plan(plan):
    for c in plan:
        c.execute()


def chain_test(n):
    vars = [Variable(0) for _ in range(n + 1)]
    for i in range(n):
        add_constraint(Equal(vars[i], vars[i + 1], REQUIRED))
    add_constraint(Constraint(NORMAL, [vars[-1]], [vars[-1]]))
    e = add_constraint(Constraint(PREFERRED, [vars[0]], [vars[0]], edit=True))
    plan = make_plan([e])
    bad = 0
    for i in range(1, 101):
        vars[0].value = i
        run_plan(plan)
        if vars[n].value != i:
            bad = bad + 1
    return [len(plan), bad]


def projection_test(n):
    factor = Variable(10)
    offset = Variable(1000)
    srcs = []
    dsts = []
    for i in range(1, n + 1):
        srcs.append(Variable(i))
        dsts.append(Variable(i))
        add_constraint(Constraint(NORMAL, [srcs[-1]], [srcs[-1]]))
        add_constraint(Scale(srcs[-1], factor, offset, dsts[-1], REQUIRED))
    e = add_constraint(Constraint(PREFERRED, [factor], [factor], edit=True))
    plan = make_plan([e])
    total = 0
    for k in range(1, 21):
        factor.value = k
        run_plan(plan)
        for d in dsts:
            total = total + d.value
    return [len(plan), total]


def show(values):
    return "[" + " ".join(str(v) for v in values) + "]"


for _ in range(14):
    print("chain", show(chain_test(500)))
    print("projection", show(projection_test(500)))
