# sieve of Eratosthenes over a list of booleans, the peer of sieve_block.zun.
def sieve(n):
    flags = [True] * (n + 1)
    count = 0
    for i in range(2, n + 1):
        if flags[i]:
            count = count + 1
            j = i + i
            while j <= n:
                flags[j] = False
                j = j + i
    return count


for _ in range(6):
    print(sieve(500000))
