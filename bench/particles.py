# Particles: a simulation mixing objects with float fields, an if chain on
# kinds, functions passed as values and a sort; the peer of particles.zun.
from zun_form import zform

a = 3


def random_float():
    global a
    a = a * 171 % 30269
    return a / 30269.0


class Particle:
    def __init__(self, id, kind):
        self.id = id
        self.kind = kind
        self.x = random_float() * 100.0
        self.y = random_float() * 50.0
        self.vx = random_float() * 10.0 - 5.0
        self.vy = random_float() * 4.0
        self.bounces = 0

    def step(self, dt):
        self.x = self.x + self.vx * dt
        self.y = self.y + self.vy * dt
        self.vy = self.vy - 9.81 * dt
        if self.y < 0.0:
            self.y = 0.0 - self.y
            if self.kind == "rubber":
                factor = 0.9
            elif self.kind == "stone":
                factor = 0.3
            else:
                factor = 0.6
            self.vy = (0.0 - self.vy) * factor
            self.bounces = self.bounces + 1
        if self.x < 0.0 or self.x > 100.0:
            self.vx = 0.0 - self.vx

    def energy(self):
        return 0.5 * (self.vx * self.vx + self.vy * self.vy) + 9.81 * self.y


kinds = ["dust", "rubber", "stone"]
particles = [Particle(i, kinds[i % 3]) for i in range(1, 1001)]


def total_of(f, items):
    total = 0.0
    for p in items:
        total = total + f(p)
    return total


def where(test, items):
    out = []
    for p in items:
        if test(p):
            out.append(p)
    return out


def energy_of(p):
    return p.energy()


for tick in range(1, 2101):
    for p in particles:
        p.step(0.01)
    if tick % 300 == 0:
        high = where(lambda p: p.y > 10.0, particles)
        print(tick, len(high), zform(total_of(energy_of, particles)))
ranked = sorted(particles, key=lambda p: (-p.bounces, p.id))
for p in ranked[:3]:
    print(p.id, p.kind, p.bounces, zform(p.x))
print(zform(total_of(lambda p: p.vx if p.kind == "rubber" else 0.0, particles)))
