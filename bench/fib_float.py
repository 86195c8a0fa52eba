# Recursive calls over floats: fib 32.0, the peer of fib_float.zun.
from zun_form import zform


def fib(n):
    return n if n < 2.0 else fib(n - 1.0) + fib(n - 2.0)


print(zform(fib(32.0)))
