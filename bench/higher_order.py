# Higher-order functions written by hand: map, filter and fold over lists, the
# peer of higher_order.zun.
def map_with(f, series):
    out = []
    for x in series:
        out.append(f(x))
    return out


def keep_if(pred, series):
    out = []
    for x in series:
        if pred(x):
            out.append(x)
    return out


def fold(f, acc, series):
    for x in series:
        acc = f(acc, x)
    return acc


def plus(a, b):
    return a + b


def even(x):
    return x % 2 == 0


numbers = []
for i in range(1, 120001):
    numbers.append(i)
for k in range(1, 5):
    scaled = map_with(lambda x: x * (k + 2) % 1001, numbers)
    evens = keep_if(even, scaled)
    big = keep_if(lambda x: x > 500, scaled)
    print(len(evens), fold(plus, 0, evens), len(big), fold(max, 0, big),
          fold(lambda a, x: a + 1 if x % 2 == 1 else a, 0, scaled))
