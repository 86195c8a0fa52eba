# Matrix product over floats, lists of rows: the peer of matmul.zun.
from zun_form import zform


def matrix(n, seed):
    m = []
    for i in range(1, n + 1):
        row = []
        for j in range(1, n + 1):
            row.append(((i * j) % 11 - 5) * seed / n)
        m.append(row)
    return m


def mat_mul(a, b):
    n = len(a)
    c = []
    for i in range(n):
        row = []
        for j in range(n):
            s = 0.0
            for k in range(n):
                s = s + a[i][k] * b[k][j]
            row.append(s)
        c.append(row)
    return c


n = 150
a = matrix(n, 1.0)
b = matrix(n, 2.0)
c = mat_mul(a, b)
c = mat_mul(c, a)
mid = n // 2
print(zform(c[0][0]), zform(c[mid - 1][mid - 1]), zform(c[n - 1][n - 1]))
