# A counted loop with integer arithmetic in a function, the peer of
# count_func.zun.
def run(n):
    x = 0
    for i in range(1, n + 1):
        x = (x * 31 + i) % 1000003
    return x


print(run(10000000))
