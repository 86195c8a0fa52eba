# A dict with string keys (str(i)): set each, then read each, in a function;
# the peer of map_str.zun.
import sys


def run(n):
    m = {}
    for i in range(1, n + 1):
        m[str(i)] = i % 1000
    s = 0
    for i in range(1, n + 1):
        s = s + m[str(i)]
    return s


print(run(int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] else 1000000))
