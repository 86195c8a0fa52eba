# replace, upper, reverse and joining on a million short strings, the peer of
# text_ops.zun.
words = ["alpha-beta", "gamma-delta-epsilon", "zeta-eta-theta", "the-quick-brown-fox",
         "café-crème", "Zürich-Genève-Basel", "данные-и-тест", "iota-kappa-lambda-mu"]
total = 0
hits = 0
for i in range(1, 1000001):
    s = words[i % 8]
    t = s.replace("-", "_")
    u = t.upper()
    r = u[::-1]
    j = u + "/" + str(i) + "/" + r
    total += len(j)
    if "A_B" in j:
        hits += 1
print(total, hits)
