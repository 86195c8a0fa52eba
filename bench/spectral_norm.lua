-- spectral-norm, the peer of spectral_norm.zun.
local zform = dofile((arg[0]:match("^(.*/)") or "./") .. "zun_form.lua")

local function eval_a(i, j)
  return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)
end

local function times(v, transposed)
  local n = #v
  local out = {}
  for i = 1, n do
    local s = 0.0
    for j = 1, n do
      s = s + v[j] * (transposed and eval_a(j - 1, i - 1) or eval_a(i - 1, j - 1))
    end
    out[i] = s
  end
  return out
end

local function times_ata(v) return times(times(v, false), true) end

local function dot(a, b)
  local s = 0.0
  for i = 1, #a do s = s + a[i] * b[i] end
  return s
end

local n = 260
local u, v = {}, nil
for i = 1, n do u[i] = 1.0 end
for _ = 1, 10 do
  v = times_ata(u)
  u = times_ata(v)
end
print(zform(math.sqrt(dot(u, v) / dot(v, v))))
