-- sieve of Eratosthenes over a table of booleans, the peer of sieve_block.zun.
local function sieve(n)
  local flags = {}
  for i = 1, n do flags[i] = true end
  local count = 0
  for i = 2, n do
    if flags[i] then
      count = count + 1
      local j = i + i
      while j <= n do
        flags[j] = false
        j = j + i
      end
    end
  end
  return count
end

for _ = 1, 6 do print(sieve(500000)) end
