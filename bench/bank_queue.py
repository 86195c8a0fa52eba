# Bank queue: customers made at each arrival, a list as the queue, two tellers;
# the peer of bank_queue.zun.


class Customer:
    def __init__(self, id, arrival, service, kind):
        self.id = id
        self.arrival = arrival
        self.service = service
        self.kind = kind
        self.teller = None


seed = 7


def random_int(n):
    global seed
    seed = seed * 171 % 30269
    return seed % n


queue = []
tellers = [0, 0]
clock = 0
next_id = 0
served = 0
total_wait = 0
longest = 0
total_length = 0
kinds = ["deposit", "withdraw", "loan"]
by_kind = {"deposit": 0, "withdraw": 0, "loan": 0}
while clock < 300000:
    if 3 > random_int(5):
        next_id = next_id + 1
        service = 1 + random_int(5)
        queue.append(Customer(next_id, clock, service, kinds[random_int(3)]))
    for t in range(2):
        if clock >= tellers[t] and queue:
            c = queue.pop(0)
            c.teller = t + 1
            wait = clock - c.arrival
            total_wait = total_wait + wait
            if wait > longest:
                longest = wait
            tellers[t] = clock + c.service
            served = served + 1
            by_kind[c.kind] = by_kind[c.kind] + 1
    total_length = total_length + len(queue)
    clock = clock + 1
print(next_id, served, len(queue))
print(total_wait, longest, total_length)
print(" ".join("%s %d" % (k, v) for k, v in by_kind.items()))
