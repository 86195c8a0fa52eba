-- Longest common subsequence by dynamic programming, the peer of lcs.zun.
local a = 11
local bases = {"A", "C", "G", "T"}

local function make_text(n)
  local s = {}
  for i = 1, n do
    a = a * 171 % 30269
    s[i] = bases[a % 4 + 1]
  end
  return table.concat(s)
end

local function lcs(x, y)
  local n = #y
  local prev = {}
  for j = 1, n + 1 do prev[j] = 0 end
  for i = 1, #x do
    local cx = x:sub(i, i)
    local cur = {0}
    for j = 1, n do
      if cx == y:sub(j, j) then cur[j + 1] = prev[j] + 1
      else cur[j + 1] = math.max(prev[j + 1], cur[j]) end
    end
    prev = cur
  end
  return prev[n + 1]
end

for _ = 1, 3 do
  local s = make_text(1100)
  local t = make_text(1100)
  print(s:sub(1, 20) .. " " .. lcs(s, t))
end
