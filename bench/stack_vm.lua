-- A stack machine written in lua: a program of words run by an if chain, a
-- data stack in a table; the peer of stack_vm.zun.
local source = [[
    push 2 store n
    push 0 store total
    label outer
    load n push 10000 lt jump-if-false done
    push 2 store d
    push 1 store prime
    label inner
    load d load d mul load n gt jump-if-true tested
    load n load d mod push 0 eq jump-if-false next-d
    push 0 store prime jump tested
    label next-d
    load d push 1 add store d jump inner
    label tested
    load prime push 1 eq jump-if-false skip
    load total load n add store total
    label skip
    load n push 1 add store n jump outer
    label done
    load total print
]]
local program = {}
for w in source:gmatch("%S+") do program[#program + 1] = tonumber(w) or w end

local function run(code)
  local stack, vars, labels = {}, {}, {}
  for i, w in ipairs(code) do
    if w == "label" then labels[code[i + 1]] = i + 2 end
  end
  local pc = 1
  local function pop()
    local v = stack[#stack]
    stack[#stack] = nil
    return v
  end
  while pc <= #code do
    local op = code[pc]
    pc = pc + 1
    if op == "push" then
      stack[#stack + 1] = code[pc]; pc = pc + 1
    elseif op == "load" then
      stack[#stack + 1] = vars[code[pc]]; pc = pc + 1
    elseif op == "store" then
      vars[code[pc]] = pop(); pc = pc + 1
    elseif op == "add" then
      local b, a = pop(), pop(); stack[#stack + 1] = a + b
    elseif op == "mul" then
      local b, a = pop(), pop(); stack[#stack + 1] = a * b
    elseif op == "mod" then
      local b, a = pop(), pop(); stack[#stack + 1] = a % b
    elseif op == "lt" then
      local b, a = pop(), pop(); stack[#stack + 1] = a < b
    elseif op == "gt" then
      local b, a = pop(), pop(); stack[#stack + 1] = a > b
    elseif op == "eq" then
      local b, a = pop(), pop(); stack[#stack + 1] = a == b
    elseif op == "jump" then
      pc = labels[code[pc]]
    elseif op == "jump-if-true" then
      if pop() then pc = labels[code[pc]] else pc = pc + 1 end
    elseif op == "jump-if-false" then
      if pop() then pc = pc + 1 else pc = labels[code[pc]] end
    elseif op == "label" then
      pc = pc + 1
    elseif op == "print" then
      print(pop())
    end
  end
end

run(program)
