-- Collatz: the longest chain below a bound, the peer of collatz.zun.
local function chain_length(n)
  local steps = 0
  while n ~= 1 do
    if n % 2 == 0 then n = n // 2 else n = 3 * n + 1 end
    steps = steps + 1
  end
  return steps
end

local longest, best, odd_starts = 0, 0, 0
for n = 1, 80000 do
  if n % 2 == 1 then odd_starts = odd_starts + 1 end
  local len = chain_length(n)
  if len > longest then
    longest = len
    best = n
  end
end
print(best .. " " .. longest .. " " .. odd_starts)
