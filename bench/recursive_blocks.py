# Recursion that builds lists: a quicksort into new lists, permutations, a
# memoized count in a dict; the peer of recursive_blocks.zun.
import sys

sys.setrecursionlimit(100000)


def qsort(b):
    if len(b) <= 1:
        return list(b)
    pivot = b[(len(b) + 1) // 2 - 1]
    less, more, same = [], [], []
    for x in b:
        if x < pivot:
            less.append(x)
        elif x > pivot:
            more.append(x)
        else:
            same.append(x)
    r = qsort(less)
    r.extend(same)
    r.extend(qsort(more))
    return r


def perms(b):
    if len(b) <= 1:
        return [list(b)]
    out = []
    for i in range(len(b)):
        rest = b[:i] + b[i + 1:]
        for p in perms(rest):
            out.append([b[i]] + p)
    return out


memo = {}


def paths(x, y):
    if x == 0 or y == 0:
        return 1
    key = x * 1000 + y
    n = memo.get(key)
    if n is not None:
        return n
    n = (paths(x - 1, y) + paths(x, y - 1)) % 1000007
    memo[key] = n
    return n


def block(b):
    return "[" + " ".join(str(x) for x in b) + "]"


seed = 7
data = []
for i in range(60000):
    seed = (seed * 1103 + 12345) % 1000003
    data.append(seed)
s = qsort(data)
print(len(s), s[0], s[29999], s[-1])
ps = perms([1, 2, 3, 4, 5, 6, 7, 8])
print(len(ps), block(ps[0]), block(ps[19999]), block(ps[-1]))
total = 0
for k in range(1, 9):
    memo = {}
    total = total + paths(120 + k, 120)
print(total)
