-- Recursive calls: fib 32, the peer of fib.zun.
local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end
print(fib(32))
