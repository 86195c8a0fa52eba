# Longest common subsequence by dynamic programming, the peer of lcs.zun.
a = 11


def make_text(n):
    global a
    s = []
    for _ in range(n):
        a = a * 171 % 30269
        s.append("ACGT"[a % 4])
    return "".join(s)


def lcs(x, y):
    n = len(y)
    prev = [0] * (n + 1)
    for cx in x:
        cur = [0]
        for j in range(1, n + 1):
            cur.append(prev[j - 1] + 1 if cx == y[j - 1] else max(prev[j], cur[j - 1]))
        prev = cur
    return prev[-1]


for _ in range(3):
    s = make_text(1100)
    t = make_text(1100)
    print(s[:20], lcs(s, t))
