-- A counted loop with integer arithmetic in a function, the peer of
-- count_func.zun.
local function run(n)
    local x = 0
    for i = 1, n do x = (x * 31 + i) % 1000003 end
    return x
end
print(run(10000000))
