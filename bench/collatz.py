# Collatz: the longest chain below a bound, the peer of collatz.zun.
def chain_length(n):
    steps = 0
    while n != 1:
        n = n // 2 if n % 2 == 0 else 3 * n + 1
        steps = steps + 1
    return steps


longest = 0
best = 0
odd_starts = 0
for n in range(1, 80001):
    if n % 2 == 1:
        odd_starts = odd_starts + 1
    length = chain_length(n)
    if length > longest:
        longest = length
        best = n
print(best, longest, odd_starts)
