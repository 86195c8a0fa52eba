# block-records: a million records made as lists and kept, then one field summed
n = 1000000
records = []
for i in range(1, n + 1):
    records.append([i, i % 1000, "item-" + str(i)])
total = 0
for r in records:
    total += r[1]
print(len(records), total)
