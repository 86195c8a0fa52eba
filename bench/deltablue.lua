-- A constraint solver in the style of deltablue, the peer of deltablue.zun.
local REQUIRED, STRONG, PREFERRED, NORMAL, WEAK, WEAKEST = 0, 1, 2, 3, 4, 5
local function stronger(a, b) return a < b end
local function weaker_of(a, b) if stronger(a, b) then return b end return a end

local function variable(value)
  return {value = value, constraints = {}, determined_by = nil, walk = WEAKEST, mark = 0, stay = true}
end

local Constraint = {}
Constraint.__index = Constraint
local function constraint(class, strength, inputs, candidates, edit)
  return setmetatable({strength = strength, inputs = inputs, candidates = candidates,
                       output = nil, edit = edit or false}, class)
end
function Constraint:satisfied() return self.output ~= nil end
function Constraint:is_input(v) return self:satisfied() and v ~= self.output end
function Constraint:choose(mark)
  for _, v in ipairs(self.candidates) do
    if v.mark ~= mark and stronger(self.strength, v.walk) then return v end
  end
  return nil
end
function Constraint:recalculate()
  local w = self.strength
  local stay = not self.edit
  for _, v in ipairs(self.inputs) do
    if v ~= self.output then
      w = weaker_of(w, v.walk)
      stay = stay and v.stay
    end
  end
  self.output.walk = w
  self.output.stay = stay
  if stay then self:execute() end
end
function Constraint:execute() end

local Equal = setmetatable({}, {__index = Constraint})
Equal.__index = Equal
local function equal(a, b, strength)
  local c = constraint(Equal, strength, {a, b}, {b, a})
  c.a, c.b = a, b
  return c
end
function Equal:execute()
  if self.output == self.b then self.b.value = self.a.value else self.a.value = self.b.value end
end

local Scale = setmetatable({}, {__index = Constraint})
Scale.__index = Scale
local function scale(src, factor, offset, dst, strength)
  local c = constraint(Scale, strength, {src, factor, offset, dst}, {dst})
  c.src, c.factor, c.offset, c.dst = src, factor, offset, dst
  return c
end
function Scale:execute()
  self.dst.value = self.src.value * self.factor.value + self.offset.value
end

local mark_count = 0
local function new_mark()
  mark_count = mark_count + 1
  return mark_count
end

local function propagate(c, mark)
  local todo = {c}
  repeat
    local d = table.remove(todo, 1)
    d:recalculate()
    for _, next_c in ipairs(d.output.constraints) do
      if next_c ~= d and next_c:is_input(d.output) then todo[#todo + 1] = next_c end
    end
  until #todo == 0
end

local function satisfy(c, mark)
  local out = c:choose(mark)
  if out == nil then
    if c.strength == REQUIRED then print("required constraint not satisfied") end
    return nil
  end
  c.output = out
  local overridden = out.determined_by
  if overridden then overridden.output = nil end
  out.determined_by = c
  propagate(c, mark)
  out.mark = mark
  return overridden
end

local function add_constraint(c)
  for _, v in ipairs(c.inputs) do v.constraints[#v.constraints + 1] = c end
  local mark = new_mark()
  local overridden = satisfy(c, mark)
  while overridden do overridden = satisfy(overridden, mark) end
  return c
end

local function inputs_known(c, mark)
  for _, v in ipairs(c.inputs) do
    if not (v == c.output or v.mark == mark or v.stay or v.determined_by == nil) then return false end
  end
  return true
end

local function make_plan(sources)
  local mark = new_mark()
  local plan = {}
  local todo = table.move(sources, 1, #sources, 1, {})
  while #todo > 0 do
    local c = table.remove(todo, 1)
    if c:satisfied() and c.output.mark ~= mark and inputs_known(c, mark) then
      plan[#plan + 1] = c
      c.output.mark = mark
      for _, next_c in ipairs(c.output.constraints) do
        if next_c ~= c and next_c:is_input(c.output) then todo[#todo + 1] = next_c end
      end
    end
  end
  return plan
end

local function run_plan(plan)
  for _, c in ipairs(plan) do c:execute() end
end

local function chain_test(n)
  local vars = {}
  for i = 1, n + 1 do vars[i] = variable(0) end
  for i = 1, n do add_constraint(equal(vars[i], vars[i + 1], REQUIRED)) end
  add_constraint(constraint(Constraint, NORMAL, {vars[n + 1]}, {vars[n + 1]}))
  local e = add_constraint(constraint(Constraint, PREFERRED, {vars[1]}, {vars[1]}, true))
  local plan = make_plan({e})
  local bad = 0
  for i = 1, 100 do
    vars[1].value = i
    run_plan(plan)
    if vars[n + 1].value ~= i then bad = bad + 1 end
  end
  return "[" .. #plan .. " " .. bad .. "]"
end

local function projection_test(n)
  local factor, offset = variable(10), variable(1000)
  local dsts = {}
  for i = 1, n do
    local src = variable(i)
    dsts[i] = variable(i)
    add_constraint(constraint(Constraint, NORMAL, {src}, {src}))
    add_constraint(scale(src, factor, offset, dsts[i], REQUIRED))
  end
  local e = add_constraint(constraint(Constraint, PREFERRED, {factor}, {factor}, true))
  local plan = make_plan({e})
  local total = 0
  for k = 1, 20 do
    factor.value = k
    run_plan(plan)
    for _, d in ipairs(dsts) do total = total + d.value end
  end
  return "[" .. #plan .. " " .. total .. "]"
end

for _ = 1, 14 do
  print("chain " .. chain_test(500))
  print("projection " .. projection_test(500))
end
