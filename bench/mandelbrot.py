# mandelbrot: points of a grid inside the set, the peer of mandelbrot.zun.
def inside(cr, ci):
    zr = 0.0
    zi = 0.0
    for _ in range(50):
        tr = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = tr
        if zr * zr + zi * zi > 4.0:
            return False
    return True


size = 400
count = 0
rows = []
for y in range(1, size + 1):
    ci = 2.0 * (y - 1) / size - 1.0
    line = 0
    for x in range(1, size + 1):
        if inside(2.0 * (x - 1) / size - 1.5, ci):
            count = count + 1
            line = line + x
    rows.append(line)
print(count)
print("[" + " ".join(str(r) for r in rows[100:110]) + "]")
