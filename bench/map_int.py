# A dict with 1,000,000 integer keys: set each, then read each, in a function;
# the peer of map_int.zun.
def run(n):
    m = {}
    for i in range(1, n + 1):
        m[i] = i % 1000
    s = 0
    for i in range(1, n + 1):
        s = s + m[i]
    return s


print(run(1000000))
