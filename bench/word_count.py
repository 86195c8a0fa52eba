# Word counts over the 4 MB text with str.split and a dict, the peer of
# word_count.zun.
import data

data.main()
text = open(data.TEXT_FILE, encoding="utf-8").read().lower()
counts = {}
for word in text.split():
    counts[word] = counts.get(word, 0) + 1
pairs = sorted(counts.items(), key=lambda p: p[1], reverse=True)
print(len(counts))
for word, n in pairs[:10]:
    print(word, n)
