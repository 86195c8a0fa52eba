# A task scheduler in the style of richards, the peer of richards.zun.
IDLE_ID, WORKER_ID, HANDLER_A, HANDLER_B, DEVICE_A, DEVICE_B = 1, 2, 3, 4, 5, 6
queued = 0
holds = 0
tasks = []
current = None


class Packet:
    def __init__(self, link_id, kind):
        self.link_id = link_id
        self.kind = kind
        self.a1 = 0
        self.a2 = [0, 0, 0, 0]


class Task:
    def __init__(self, id, pri, queue, waiting=False):
        self.id = id
        self.pri = pri
        self.queue = queue
        self.held = False
        self.waiting = waiting

    def ready(self):
        return not self.held and (not self.waiting or len(self.queue) > 0)

    def run(self, p):
        return None


def find_task(id):
    return tasks[id - 1]


def wait_self():
    current.waiting = True
    return current


def hold_self():
    global holds
    holds = holds + 1
    current.held = True
    return current


def release(id):
    t = find_task(id)
    t.held = False
    return t if t.pri > current.pri else current


def send(p, to_id):
    global queued
    t = find_task(to_id)
    queued = queued + 1
    p.link_id = current.id
    t.queue.append(p)
    t.waiting = False
    return t if t.pri > current.pri else current


class Idle(Task):
    def __init__(self, id, pri, queue, count):
        Task.__init__(self, id, pri, queue)
        self.seed = 1
        self.count = count

    def ready(self):
        return not self.held

    def run(self, p):
        self.count = self.count - 1
        if self.count == 0:
            return hold_self()
        if self.seed % 2 == 0:
            self.seed = self.seed // 2
            return release(DEVICE_A)
        self.seed = (self.seed - 1) // 2 ^ 53256
        return release(DEVICE_B)


class Worker(Task):
    def __init__(self, id, pri, queue, waiting):
        Task.__init__(self, id, pri, queue, waiting)
        self.dest = HANDLER_A
        self.letter = 0

    def run(self, p):
        if p is None:
            return wait_self()
        self.dest = HANDLER_B if self.dest == HANDLER_A else HANDLER_A
        p.a1 = 0
        for i in range(4):
            self.letter = self.letter + 1
            if self.letter > 26:
                self.letter = 1
            p.a2[i] = self.letter
        return send(p, self.dest)


class Handler(Task):
    def __init__(self, id, pri, queue, waiting):
        Task.__init__(self, id, pri, queue, waiting)
        self.work_in = []
        self.device_in = []

    def run(self, p):
        if p is not None:
            (self.work_in if p.kind == "work" else self.device_in).append(p)
        if self.work_in:
            work = self.work_in[0]
            n = work.a1 + 1
            if n > 4:
                del self.work_in[0]
                return send(work, WORKER_ID)
            if self.device_in:
                dev = self.device_in.pop(0)
                dev.a1 = work.a2[n - 1]
                work.a1 = n
                return send(dev, DEVICE_A if self.id == HANDLER_A else DEVICE_B)
        return wait_self()


class Device(Task):
    def __init__(self, id, pri, queue, waiting):
        Task.__init__(self, id, pri, queue, waiting)
        self.pending = None

    def run(self, p):
        if p is None:
            if self.pending is None:
                return wait_self()
            q = self.pending
            self.pending = None
            return send(q, HANDLER_A if self.id == DEVICE_A else HANDLER_B)
        self.pending = p
        return hold_self()


def run_richards(rounds):
    global queued, holds, current
    queued = holds = 0
    tasks.clear()
    tasks.append(Idle(IDLE_ID, 0, [], rounds))
    tasks.append(Worker(WORKER_ID, 1000, [Packet(0, "work"), Packet(0, "work")], True))
    tasks.append(Handler(HANDLER_A, 2000, [Packet(DEVICE_A, "device") for _ in range(3)], True))
    tasks.append(Handler(HANDLER_B, 3000, [Packet(DEVICE_B, "device") for _ in range(3)], True))
    tasks.append(Device(DEVICE_A, 4000, [], True))
    tasks.append(Device(DEVICE_B, 5000, [], True))
    order = sorted(tasks, key=lambda t: -t.pri)
    current = order[0]
    while True:
        t = None
        for cand in order:
            if cand.ready():
                t = cand
                break
        if t is None:
            break
        current = t
        p = t.queue.pop(0) if t.queue else None
        t.waiting = False
        t.run(p)
    print("queued", queued, "held", holds)


for _ in range(3):
    run_richards(30000)
