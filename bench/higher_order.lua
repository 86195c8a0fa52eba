-- Higher-order functions written by hand: map, filter and fold over tables,
-- the peer of higher_order.zun.
local function map_with(f, series)
  local out = {}
  for _, x in ipairs(series) do out[#out + 1] = f(x) end
  return out
end
local function keep_if(pred, series)
  local out = {}
  for _, x in ipairs(series) do
    if pred(x) then out[#out + 1] = x end
  end
  return out
end
local function fold(f, acc, series)
  for _, x in ipairs(series) do acc = f(acc, x) end
  return acc
end
local function plus(a, b) return a + b end
local function even(x) return x % 2 == 0 end

local numbers = {}
for i = 1, 120000 do numbers[#numbers + 1] = i end
for k = 1, 4 do
  local scaled = map_with(function(x) return x * (k + 2) % 1001 end, numbers)
  local evens = keep_if(even, scaled)
  local big = keep_if(function(x) return x > 500 end, scaled)
  print(#evens .. " " .. fold(plus, 0, evens) .. " " .. #big .. " " .. fold(math.max, 0, big)
        .. " " .. fold(function(a, x) if x % 2 == 1 then return a + 1 end return a end, 0, scaled))
end
