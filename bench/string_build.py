# A 6.9 MB string from 2,000,000 pieces: a list joined, the peer of
# string_build.zun.
parts = []
for i in range(1, 2000001):
    parts.append(str(i))
    parts.append(",")
s = "".join(parts)
print(len(s))
