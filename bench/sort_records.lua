-- Sorting records with comparator functions, the peer of sort_records.zun.
local a, b = 1, 1
local people = {}
for i = 1, 40000 do
  a = a * 171 % 30269
  b = b * 172 % 30307
  people[i] = {id = i, name = "p" .. a, dept = a % 7, score = b / 100.0}
end

local function show(rs)
  local sum = 0
  for i, r in ipairs(rs) do sum = sum + i * r.id % 1000 end
  print(rs[1].id .. " " .. rs[2].id .. " " .. rs[3].id .. " " .. rs[#rs].id .. " " .. sum)
end
local function sorted(cmp)
  local copy = table.move(people, 1, #people, 1, {})
  table.sort(copy, cmp)
  return copy
end

show(sorted(function(x, y)
  if x.dept == y.dept then
    if x.score == y.score then return x.id < y.id end
    return x.score > y.score
  end
  return x.dept < y.dept
end))
show(sorted(function(x, y)
  if x.name == y.name then return x.id < y.id end
  return x.name < y.name
end))
show(sorted(function(x, y) return x.id > y.id end))
