-- Matrix product over floats, tables of rows: the peer of matmul.zun.
local zform = dofile((arg[0]:match("^(.*/)") or "./") .. "zun_form.lua")

local function matrix(n, seed)
  local m = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do row[j] = ((i * j) % 11 - 5) * seed / n end
    m[i] = row
  end
  return m
end

local function mat_mul(a, b)
  local n = #a
  local c = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do
      local s = 0.0
      for k = 1, n do s = s + a[i][k] * b[k][j] end
      row[j] = s
    end
    c[i] = row
  end
  return c
end

local n = 150
local a = matrix(n, 1.0)
local b = matrix(n, 2.0)
local c = mat_mul(a, b)
c = mat_mul(c, a)
local mid = n // 2
print(zform(c[1][1]) .. " " .. zform(c[mid][mid]) .. " " .. zform(c[n][n]))
