# A small ray tracer: spheres and vectors as objects with methods, the peer of
# raytrace.zun.
import math
from zun_form import zform


class Vec:
    def __init__(self, x, y, z):
        self.x = x
        self.y = y
        self.z = z

    def plus(self, v):
        return Vec(self.x + v.x, self.y + v.y, self.z + v.z)

    def minus(self, v):
        return Vec(self.x - v.x, self.y - v.y, self.z - v.z)

    def times(self, k):
        return Vec(self.x * k, self.y * k, self.z * k)

    def dot(self, v):
        return self.x * v.x + self.y * v.y + self.z * v.z

    def unit(self):
        return self.times(1.0 / math.sqrt(self.dot(self)))


class Sphere:
    def __init__(self, center, radius, shade):
        self.center = center
        self.radius = radius
        self.shade = shade

    def hit(self, origin, dir):
        oc = origin.minus(self.center)
        b = oc.dot(dir)
        c = oc.dot(oc) - self.radius * self.radius
        disc = b * b - c
        if disc < 0.0:
            return None
        t = (0.0 - b) - math.sqrt(disc)
        return t if t > 0.0001 else None


scene = [
    Sphere(Vec(0.0, -1.0, 4.0), 1.0, 0.9),
    Sphere(Vec(1.5, 0.5, 5.0), 1.2, 0.7),
    Sphere(Vec(-1.8, 0.2, 4.5), 0.8, 1.0),
    Sphere(Vec(0.0, -101.0, 5.0), 100.0, 0.5),
]
light = Vec(-3.0, 5.0, -2.0)


def nearest(origin, dir):
    best = None
    best_t = 1.0e30
    for s in scene:
        t = s.hit(origin, dir)
        if t is not None and t < best_t:
            best = s
            best_t = t
    return (best, best_t) if best else None


def trace(origin, dir):
    found = nearest(origin, dir)
    if found is None:
        return 0.0
    s = found[0]
    point = origin.plus(dir.times(found[1]))
    normal = point.minus(s.center).unit()
    to_light = light.minus(point).unit()
    lambert = normal.dot(to_light)
    if lambert < 0.0:
        lambert = 0.0
    if nearest(point, to_light):
        lambert = lambert * 0.3
    return s.shade * (0.1 + 0.9 * lambert)


width = 480
height = 240
eye = Vec(0.0, 0.0, 0.0)
ramp = " .:-=+*#%@"
total = 0.0
for row in range(1, height + 1):
    line = []
    for col in range(1, width + 1):
        dir = Vec(col / width - 0.5, 0.5 - row / height, 1.0).unit()
        shade = trace(eye, dir)
        total = total + shade
        line.append(ramp[int(shade * 9.99)])
    if row % 24 == 0:
        print("".join(line))
print(zform(total))
