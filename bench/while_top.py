# The work of while_top.zun as python would write it: a function with a for
# loop over a range.
def run(n):
    x = 0
    for i in range(n):
        x = (x * 31 + i) % 1000003
    return x


print(run(10000000))
