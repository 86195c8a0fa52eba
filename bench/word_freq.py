# Word frequencies: a generated text split into words, counted in a dict, the
# most frequent listed; the peer of word_freq.zun.
a = 29
syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "pu", "da", "fe"]


def random_word():
    global a
    w = ""
    for _ in range(1 + a % 3):
        a = a * 171 % 30269
        w = w + syllables[a % 12]
    return w


parts = []
for _ in range(300000):
    parts.append(random_word())
    parts.append(".\n" if a % 10 == 0 else " ")
text = "".join(parts)

counts = {}
for sentence in text.split("\n"):
    for word in sentence.replace(".", "").split(" "):
        counts[word] = 1 + counts.get(word, 0)
pairs = sorted(counts.items(), key=lambda pair: (-pair[1], pair[0]))
print(len(pairs), "distinct words")
for word, n in pairs[:10]:
    print(word, n)
