-- sieve of Eratosthenes over a table of composites, odd numbers only: the
-- peer of sieve_bitset.zun.
local function sieve(n)
  local composite = {}
  local count = 1
  local i = 3
  while i <= n do
    if not composite[i] then
      count = count + 1
      local j = i * 3
      while j <= n do
        composite[j] = true
        j = j + i * 2
      end
    end
    i = i + 2
  end
  return count
end

for _ = 1, 4 do print(sieve(1000000)) end
