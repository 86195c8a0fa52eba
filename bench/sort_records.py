# Sorting records (objects) by keys: by department and score, by name; the
# peer of sort_records.zun.
class Record:
    def __init__(self, id, name, dept, score):
        self.id = id
        self.name = name
        self.dept = dept
        self.score = score


a = 1
b = 1
people = []
for i in range(1, 40001):
    a = a * 171 % 30269
    b = b * 172 % 30307
    people.append(Record(i, "p%d" % a, a % 7, b / 100.0))


def show(rs):
    total = 0
    for i, r in enumerate(rs, 1):
        total = total + i * r.id % 1000
    print(rs[0].id, rs[1].id, rs[2].id, rs[-1].id, total)


show(sorted(people, key=lambda r: (r.dept, -r.score, r.id)))
show(sorted(people, key=lambda r: (r.name, r.id)))
show(sorted(people, key=lambda r: -r.id))
