# sorted() of 200,000 generated strings, case-folded and exact, with their
# generation; the peer of sort_strings.zun.
letters = "abcdefghijKLMNOPQRSTéÉžŽ"
a = 1
b = 1
strings = []
for _ in range(200000):
    chars = []
    for _ in range(3 + b % 7):
        a = a * 171 % 30269
        chars.append(letters[a % 24])
    b = b * 172 % 30307
    strings.append("".join(chars))
folded = sorted(strings, key=str.upper)
exact = sorted(strings)
print(folded[0].upper(), folded[99999].upper(), folded[-1].upper())
print(exact[0], exact[99999], exact[-1])
