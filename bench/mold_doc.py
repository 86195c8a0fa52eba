doc = []
for i in range(1, 500001):
    doc.append([i, "a name with some text", i * 1.5, ["inner", i % 7, [1, 2, 3]]])
for _ in range(3):
    text = repr(doc)
print(len(doc), "true" if len(text) > 30000000 else "false")
