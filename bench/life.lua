-- Conway's game of life on a torus, tables of rows: the peer of life.zun.
local size = 64
local grid = {}
local a = 7
for r = 1, size do
  local row = {}
  for c = 1, size do
    a = a * 171 % 30269
    row[c] = (a % 3 == 0) and 1 or 0
  end
  grid[r] = row
end

local function wrap(i)
  if i < 1 then return size elseif i > size then return 1 end
  return i
end

local function step(g)
  local new = {}
  for r = 1, size do
    local row = {}
    local up, down, mid = g[wrap(r - 1)], g[wrap(r + 1)], g[r]
    for c = 1, size do
      local left, right = wrap(c - 1), wrap(c + 1)
      local n = up[left] + up[c] + up[right] + mid[left] + mid[right]
                + down[left] + down[c] + down[right]
      row[c] = (n == 3 or (n == 2 and mid[c] == 1)) and 1 or 0
    end
    new[r] = row
  end
  return new
end

local function alive(g)
  local n = 0
  for _, row in ipairs(g) do
    for _, cell in ipairs(row) do n = n + cell end
  end
  return n
end

for gen = 1, 300 do
  grid = step(grid)
  if gen % 50 == 0 then print("generation " .. gen .. " alive " .. alive(grid)) end
end
