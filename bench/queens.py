# n-queens: every placement on boards up to 10 by 10, the peer of queens.zun.
def safe(cols, c):
    d = len(cols)
    for q in cols:
        if q == c or abs(q - c) == d:
            return False
        d = d - 1
    return True


def solve(n, cols):
    if n == len(cols):
        return 1
    count = 0
    for c in range(1, n + 1):
        if safe(cols, c):
            cols.append(c)
            count = count + solve(n, cols)
            cols.pop()
    return count


for n in range(1, 11):
    print("queens", n, solve(n, []))
