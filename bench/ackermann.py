# Ackermann's function, deep recursion: the peer of ackermann.zun.
import sys

sys.setrecursionlimit(10000)


def ack(m, n):
    if m == 0:
        return n + 1
    elif n == 0:
        return ack(m - 1, 1)
    else:
        return ack(m - 1, ack(m, n - 1))


for n in range(1, 8):
    print("ack 3", n, "=", ack(3, n))
