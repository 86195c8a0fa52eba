# fannkuch-redux, the peer of fannkuch.zun.
def fannkuch(n):
    perm1 = list(range(n))
    count = [0] * n
    max_flips = 0
    checksum = 0
    index = 0
    r = n
    while True:
        while r != 1:
            count[r - 1] = r
            r = r - 1
        perm = perm1[:]
        flips = 0
        k = perm[0]
        while k != 0:
            perm[:k + 1] = perm[k::-1]
            flips = flips + 1
            k = perm[0]
        max_flips = max(max_flips, flips)
        checksum = checksum + flips if index % 2 == 0 else checksum - flips
        index = index + 1
        while True:
            if r == n:
                return checksum, max_flips
            perm1.insert(r, perm1.pop(0))
            count[r] = count[r] - 1
            if count[r] > 0:
                break
            r = r + 1


n = 9
checksum, flips = fannkuch(n)
print(checksum)
print("Pfannkuchen(%d) = %d" % (n, flips))
