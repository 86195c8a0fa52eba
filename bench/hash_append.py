# A list with a dict of positions beside it (what a hash! is): 1,000,000
# integers appended, then each looked up; the peer of hash_append.zun.
h = []
where = {}
for i in range(1, 1000001):
    if i not in where:
        where[i] = len(h)
    h.append(i)
n = 0
for i in range(1, 1000001):
    if i in where:
        n = n + 1
print(len(h), n)
