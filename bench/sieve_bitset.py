# sieve of Eratosthenes over a bytearray of composites, odd numbers only: the
# peer of sieve_bitset.zun.
def sieve(n):
    composite = bytearray(n + 1)
    count = 1
    i = 3
    while i <= n:
        if not composite[i]:
            count = count + 1
            j = i * 3
            while j <= n:
                composite[j] = 1
                j = j + i * 2
        i = i + 2
    return count


for _ in range(4):
    print(sieve(1000000))
