-- Particles: a simulation mixing objects with float fields, an if chain on
-- kinds, functions passed as values and a sort; the peer of particles.zun.
local zform = dofile((arg[0]:match("^(.*/)") or "./") .. "zun_form.lua")
local a = 3
local function random_float()
  a = a * 171 % 30269
  return a / 30269.0
end

local Particle = {}
Particle.__index = Particle
local function particle(id, kind)
  local p = setmetatable({id = id, kind = kind, bounces = 0}, Particle)
  p.x = random_float() * 100.0
  p.y = random_float() * 50.0
  p.vx = random_float() * 10.0 - 5.0
  p.vy = random_float() * 4.0
  return p
end
function Particle:step(dt)
  self.x = self.x + self.vx * dt
  self.y = self.y + self.vy * dt
  self.vy = self.vy - 9.81 * dt
  if self.y < 0.0 then
    self.y = 0.0 - self.y
    local factor
    if self.kind == "rubber" then factor = 0.9
    elseif self.kind == "stone" then factor = 0.3
    else factor = 0.6 end
    self.vy = (0.0 - self.vy) * factor
    self.bounces = self.bounces + 1
  end
  if self.x < 0.0 or self.x > 100.0 then self.vx = 0.0 - self.vx end
end
function Particle:energy()
  return 0.5 * (self.vx * self.vx + self.vy * self.vy) + 9.81 * self.y
end

local kinds = {"dust", "rubber", "stone"}
local particles = {}
for i = 1, 1000 do particles[i] = particle(i, kinds[i % 3 + 1]) end

local function total_of(f, items)
  local total = 0.0
  for _, p in ipairs(items) do total = total + f(p) end
  return total
end
local function where(test, items)
  local out = {}
  for _, p in ipairs(items) do
    if test(p) then out[#out + 1] = p end
  end
  return out
end
local function energy_of(p) return p:energy() end

for tick = 1, 2100 do
  for _, p in ipairs(particles) do p:step(0.01) end
  if tick % 300 == 0 then
    local high = where(function(p) return p.y > 10.0 end, particles)
    print(tick .. " " .. #high .. " " .. zform(total_of(energy_of, particles)))
  end
end
local ranked = table.move(particles, 1, #particles, 1, {})
table.sort(ranked, function(p, q)
  if p.bounces == q.bounces then return p.id < q.id end
  return p.bounces > q.bounces
end)
for i = 1, 3 do
  local p = ranked[i]
  print(p.id .. " " .. p.kind .. " " .. p.bounces .. " " .. zform(p.x))
end
print(zform(total_of(function(p) if p.kind == "rubber" then return p.vx end return 0.0 end, particles)))
