# Inventory: order lines parsed from text with re, items as objects in a
# dict, float totals, a report sorted by value; the peer of inventory.zun.
import re
from zun_form import zform

a = 17


def roll(n):
    global a
    a = a * 171 % 30269
    return a % n


products = ["bolt", "nut", "washer", "gear", "spring", "valve", "pump", "hose", "clamp", "filter"]
parts = []
for i in range(1, 80001):
    product = products[roll(10)]
    qty = 1 + roll(20)
    price = "%d.%d%d" % (1 + roll(40), roll(10), roll(10))
    parts.append("order %d: %s x%d @ %s%s;\n" % (i, product, qty, price, " rush" if i % 2 == 0 else ""))
text = "".join(parts)


class Item:
    def __init__(self, name):
        self.name = name
        self.units = 0
        self.value = 0.0
        self.orders = 0
        self.rush = 0

    def add_line(self, qty, price, rushed):
        self.units = self.units + qty
        self.value = self.value + qty * price
        self.orders = self.orders + 1
        if rushed:
            self.rush = self.rush + 1


stock = {}
LINE = re.compile(r"order [0-9]+: ([a-z]+) x([0-9]+) @ ([0-9]+\.[0-9]{2})( rush)?;\n")


def parse(text):
    pos = 0
    while pos < len(text):
        m = LINE.match(text, pos)
        if not m:
            return False
        pos = m.end()
        product = m.group(1)
        if product not in stock:
            stock[product] = Item(product)
        stock[product].add_line(int(m.group(2)), float(m.group(3)), m.group(4) is not None)
    return pos > 0


print("true" if parse(text) else "false")
report = sorted(stock.values(), key=lambda it: -it.value)
for it in report:
    print(it.name, it.units, it.orders, it.rush, zform(it.value))
total = 0.0
for it in report:
    total = total + it.value
print(zform(total))
