records = []
for i in range(1, 1000001):
    records.append({"id": i, "name": "item", "score": i % 97})
total = 0
for r in records:
    total += r["score"]
print(len(records), total)
