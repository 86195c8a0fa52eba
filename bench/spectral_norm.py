# spectral-norm, the peer of spectral_norm.zun.
import math
from zun_form import zform


def eval_a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)


def times(v, transposed):
    n = len(v)
    out = []
    for i in range(n):
        s = 0.0
        for j in range(n):
            s = s + v[j] * (eval_a(j, i) if transposed else eval_a(i, j))
        out.append(s)
    return out


def times_ata(v):
    return times(times(v, False), True)


def dot(a, b):
    s = 0.0
    for i in range(len(a)):
        s = s + a[i] * b[i]
    return s


n = 260
u = [1.0] * n
for _ in range(10):
    v = times_ata(u)
    u = times_ata(v)
print(zform(math.sqrt(dot(u, v) / dot(v, v))))
