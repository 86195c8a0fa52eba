-- The work of while_top.zun as lua would write it: a numeric for loop.
local x = 0
for i = 0, 10000000 - 1 do x = (x * 31 + i) % 1000003 end
print(x)
