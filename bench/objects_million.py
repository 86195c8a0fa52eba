# A million small objects, then one field summed: the peer of objects_million.zun.
class Point:
    def __init__(self, x, y, z):
        self.x = x
        self.y = y
        self.z = z


n = 1000000
points = [Point(i, i % 7, i * 2) for i in range(1, n + 1)]
total = 0
for p in points:
    total += p.y
print(len(points), total)
