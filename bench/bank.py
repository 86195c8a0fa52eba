# Bank accounts as objects: a stream of transactions dispatched by an if
# chain, float balances, interest and fees; the peer of bank.zun.
from zun_form import zform


class Account:
    def __init__(self, id, kind, balance):
        self.id = id
        self.balance = balance
        self.kind = kind
        self.history = 0
        self.overdrafts = 0

    def deposit(self, amount):
        self.balance = self.balance + amount
        self.history = self.history + 1

    def withdraw(self, amount):
        if amount > self.balance:
            self.overdrafts = self.overdrafts + 1
            self.balance = self.balance - 35.0
            return False
        self.balance = self.balance - amount
        self.history = self.history + 1
        return True

    def month_end(self):
        if self.kind == "savings":
            self.balance = self.balance * 1.004
        elif self.kind == "checking" and self.balance < 100.0:
            self.balance = self.balance - 5.0


accounts = [Account(i, "checking" if i % 2 == 1 else "savings", i * 10.0) for i in range(1, 301)]
a = 5


def random_int(n):
    global a
    a = a * 171 % 30269
    return a % n


transfers = 0
failed = 0
for day in range(1, 361):
    for _ in range(1500):
        src = accounts[random_int(300)]
        amount = random_int(50000) / 100.0
        kind = random_int(4)
        if kind == 0:
            src.deposit(amount)
        elif kind == 1:
            src.withdraw(amount)
        elif kind == 2:
            to_account = accounts[random_int(300)]
            if src.withdraw(amount):
                to_account.deposit(amount)
                transfers = transfers + 1
            else:
                failed = failed + 1
        elif kind == 3:
            if day % 2 == 0:
                src.deposit(amount / 2.0)
    if day % 30 == 0:
        for acc in accounts:
            acc.month_end()
total = 0.0
overdrafts = 0
for acc in accounts:
    total = total + acc.balance
    overdrafts = overdrafts + acc.overdrafts
print(transfers, failed, overdrafts)
print(zform(total))
richest = sorted(accounts, key=lambda acc: -acc.balance)[0]
print(richest.id, richest.kind, zform(richest.balance))
