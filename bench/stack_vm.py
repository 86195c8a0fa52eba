# A stack machine written in python: a program of words run by an if chain, a
# data stack in a list; the peer of stack_vm.zun.
program = """
    push 2 store n
    push 0 store total
    label outer
    load n push 10000 lt jump-if-false done
    push 2 store d
    push 1 store prime
    label inner
    load d load d mul load n gt jump-if-true tested
    load n load d mod push 0 eq jump-if-false next-d
    push 0 store prime jump tested
    label next-d
    load d push 1 add store d jump inner
    label tested
    load prime push 1 eq jump-if-false skip
    load total load n add store total
    label skip
    load n push 1 add store n jump outer
    label done
    load total print
""".split()
program = [int(w) if w.isdigit() else w for w in program]


def run(code):
    stack = []
    vars = {}
    labels = {}
    for i, w in enumerate(code):
        if w == "label":
            labels[code[i + 1]] = i + 2
    pc = 0
    while pc < len(code):
        op = code[pc]
        pc = pc + 1
        if op == "push":
            stack.append(code[pc])
            pc = pc + 1
        elif op == "load":
            stack.append(vars[code[pc]])
            pc = pc + 1
        elif op == "store":
            vars[code[pc]] = stack.pop()
            pc = pc + 1
        elif op == "add":
            b = stack.pop()
            a = stack.pop()
            stack.append(a + b)
        elif op == "mul":
            b = stack.pop()
            a = stack.pop()
            stack.append(a * b)
        elif op == "mod":
            b = stack.pop()
            a = stack.pop()
            stack.append(a % b)
        elif op == "lt":
            b = stack.pop()
            a = stack.pop()
            stack.append(a < b)
        elif op == "gt":
            b = stack.pop()
            a = stack.pop()
            stack.append(a > b)
        elif op == "eq":
            b = stack.pop()
            a = stack.pop()
            stack.append(a == b)
        elif op == "jump":
            pc = labels[code[pc]]
        elif op == "jump-if-true":
            pc = labels[code[pc]] if stack.pop() else pc + 1
        elif op == "jump-if-false":
            pc = pc + 1 if stack.pop() else labels[code[pc]]
        elif op == "label":
            pc = pc + 1
        elif op == "print":
            print(stack.pop())


run(program)
