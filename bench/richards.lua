-- A task scheduler in the style of richards, the peer of richards.zun.
local IDLE_ID, WORKER_ID, HANDLER_A, HANDLER_B, DEVICE_A, DEVICE_B = 1, 2, 3, 4, 5, 6
local queued, holds = 0, 0
local tasks = {}
local current

local function packet(link_id, kind)
  return {link_id = link_id, kind = kind, a1 = 0, a2 = {0, 0, 0, 0}}
end

local Task = {}
Task.__index = Task
function Task.new(class, fields)
  fields.held = false
  fields.waiting = fields.waiting or false
  return setmetatable(fields, class)
end
function Task:ready() return not self.held and (not self.waiting or #self.queue > 0) end

local function find_task(id) return tasks[id] end
local function wait_self() current.waiting = true; return current end
local function hold_self()
  holds = holds + 1
  current.held = true
  return current
end
local function release(id)
  local t = find_task(id)
  t.held = false
  if t.pri > current.pri then return t end
  return current
end
local function send(p, to_id)
  local t = find_task(to_id)
  queued = queued + 1
  p.link_id = current.id
  t.queue[#t.queue + 1] = p
  t.waiting = false
  if t.pri > current.pri then return t end
  return current
end

local Idle = setmetatable({}, {__index = Task})
Idle.__index = Idle
function Idle:ready() return not self.held end
function Idle:run(p)
  self.count = self.count - 1
  if self.count == 0 then return hold_self() end
  if self.seed % 2 == 0 then
    self.seed = self.seed // 2
    return release(DEVICE_A)
  end
  self.seed = (self.seed - 1) // 2 ~ 53256
  return release(DEVICE_B)
end

local Worker = setmetatable({}, {__index = Task})
Worker.__index = Worker
function Worker:run(p)
  if p == nil then return wait_self() end
  self.dest = (self.dest == HANDLER_A) and HANDLER_B or HANDLER_A
  p.a1 = 0
  for i = 1, 4 do
    self.letter = self.letter + 1
    if self.letter > 26 then self.letter = 1 end
    p.a2[i] = self.letter
  end
  return send(p, self.dest)
end

local Handler = setmetatable({}, {__index = Task})
Handler.__index = Handler
function Handler:run(p)
  if p ~= nil then
    local into = (p.kind == "work") and self.work_in or self.device_in
    into[#into + 1] = p
  end
  if #self.work_in > 0 then
    local work = self.work_in[1]
    local n = work.a1 + 1
    if n > 4 then
      table.remove(self.work_in, 1)
      return send(work, WORKER_ID)
    end
    if #self.device_in > 0 then
      local dev = table.remove(self.device_in, 1)
      dev.a1 = work.a2[n]
      work.a1 = n
      return send(dev, (self.id == HANDLER_A) and DEVICE_A or DEVICE_B)
    end
  end
  return wait_self()
end

local Device = setmetatable({}, {__index = Task})
Device.__index = Device
function Device:run(p)
  if p == nil then
    if self.pending == nil then return wait_self() end
    local q = self.pending
    self.pending = nil
    return send(q, (self.id == DEVICE_A) and HANDLER_A or HANDLER_B)
  end
  self.pending = p
  return hold_self()
end

local function run_richards(rounds)
  queued, holds = 0, 0
  tasks = {
    Task.new(Idle, {id = IDLE_ID, pri = 0, queue = {}, seed = 1, count = rounds}),
    Task.new(Worker, {id = WORKER_ID, pri = 1000, waiting = true, dest = HANDLER_A, letter = 0,
                      queue = {packet(0, "work"), packet(0, "work")}}),
    Task.new(Handler, {id = HANDLER_A, pri = 2000, waiting = true, work_in = {}, device_in = {},
                       queue = {packet(DEVICE_A, "device"), packet(DEVICE_A, "device"), packet(DEVICE_A, "device")}}),
    Task.new(Handler, {id = HANDLER_B, pri = 3000, waiting = true, work_in = {}, device_in = {},
                       queue = {packet(DEVICE_B, "device"), packet(DEVICE_B, "device"), packet(DEVICE_B, "device")}}),
    Task.new(Device, {id = DEVICE_A, pri = 4000, waiting = true, queue = {}}),
    Task.new(Device, {id = DEVICE_B, pri = 5000, waiting = true, queue = {}}),
  }
  local order = table.move(tasks, 1, #tasks, 1, {})
  table.sort(order, function(x, y) return x.pri > y.pri end)
  current = order[1]
  while true do
    local t = nil
    for _, cand in ipairs(order) do
      if cand:ready() then t = cand; break end
    end
    if t == nil then break end
    current = t
    local p = nil
    if #t.queue > 0 then p = table.remove(t.queue, 1) end
    t.waiting = false
    t:run(p)
  end
  print("queued " .. queued .. " held " .. holds)
end

for _ = 1, 3 do run_richards(30000) end
