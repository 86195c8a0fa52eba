# Conway's game of life on a torus, lists of rows: the peer of life.zun.
size = 64
grid = []
a = 7
for r in range(size):
    row = []
    for c in range(size):
        a = a * 171 % 30269
        row.append(1 if a % 3 == 0 else 0)
    grid.append(row)


def wrap(i):
    if i < 1:
        return size
    elif i > size:
        return 1
    return i


def step(g):
    new = []
    for r in range(1, size + 1):
        row = []
        up = g[wrap(r - 1) - 1]
        down = g[wrap(r + 1) - 1]
        mid = g[r - 1]
        for c in range(1, size + 1):
            left = wrap(c - 1) - 1
            right = wrap(c + 1) - 1
            n = (up[left] + up[c - 1] + up[right] + mid[left] + mid[right]
                 + down[left] + down[c - 1] + down[right])
            row.append(1 if n == 3 or (n == 2 and mid[c - 1] == 1) else 0)
        new.append(row)
    return new


def alive(g):
    n = 0
    for row in g:
        for cell in row:
            n = n + cell
    return n


for gen in range(1, 301):
    grid = step(grid)
    if gen % 50 == 0:
        print("generation", gen, "alive", alive(grid))
