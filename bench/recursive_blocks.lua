-- Recursion that builds tables: a quicksort into new tables, permutations, a
-- memoized count in a table; the peer of recursive_blocks.zun.
local function qsort(b)
  if #b <= 1 then return table.move(b, 1, #b, 1, {}) end
  local pivot = b[(#b + 1) // 2]
  local less, more, same = {}, {}, {}
  for _, x in ipairs(b) do
    if x < pivot then less[#less + 1] = x
    elseif x > pivot then more[#more + 1] = x
    else same[#same + 1] = x end
  end
  local r = qsort(less)
  for _, x in ipairs(same) do r[#r + 1] = x end
  for _, x in ipairs(qsort(more)) do r[#r + 1] = x end
  return r
end

local function perms(b)
  if #b <= 1 then return {table.move(b, 1, #b, 1, {})} end
  local out = {}
  for i = 1, #b do
    local rest = table.move(b, 1, #b, 1, {})
    table.remove(rest, i)
    for _, p in ipairs(perms(rest)) do
      local q = table.move(p, 1, #p, 1, {})
      table.insert(q, 1, b[i])
      out[#out + 1] = q
    end
  end
  return out
end

local memo = {}
local function paths(x, y)
  if x == 0 or y == 0 then return 1 end
  local key = x * 1000 + y
  local n = memo[key]
  if n then return n end
  n = (paths(x - 1, y) + paths(x, y - 1)) % 1000007
  memo[key] = n
  return n
end

local function block(b) return "[" .. table.concat(b, " ") .. "]" end

local seed = 7
local data = {}
for i = 1, 60000 do
  seed = (seed * 1103 + 12345) % 1000003
  data[i] = seed
end
local s = qsort(data)
print(#s .. " " .. s[1] .. " " .. s[30000] .. " " .. s[#s])
local ps = perms({1, 2, 3, 4, 5, 6, 7, 8})
print(#ps .. " " .. block(ps[1]) .. " " .. block(ps[20000]) .. " " .. block(ps[#ps]))
local total = 0
for k = 1, 8 do
  memo = {}
  total = total + paths(120 + k, 120)
end
print(total)
