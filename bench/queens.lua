-- n-queens: every placement on boards up to 10 by 10, the peer of queens.zun.
local function safe(cols, c)
  local d = #cols
  for _, q in ipairs(cols) do
    if q == c or math.abs(q - c) == d then return false end
    d = d - 1
  end
  return true
end

local function solve(n, cols)
  if n == #cols then return 1 end
  local count = 0
  for c = 1, n do
    if safe(cols, c) then
      cols[#cols + 1] = c
      count = count + solve(n, cols)
      cols[#cols] = nil
    end
  end
  return count
end

for n = 1, 10 do print("queens " .. n .. " " .. solve(n, {})) end
