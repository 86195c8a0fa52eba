-- A small ray tracer: spheres and vectors as objects with methods, the peer
-- of raytrace.zun.
local zform = dofile((arg[0]:match("^(.*/)") or "./") .. "zun_form.lua")

local Vec = {}
Vec.__index = Vec
local function vec(x, y, z) return setmetatable({x = x, y = y, z = z}, Vec) end
function Vec:plus(v) return vec(self.x + v.x, self.y + v.y, self.z + v.z) end
function Vec:minus(v) return vec(self.x - v.x, self.y - v.y, self.z - v.z) end
function Vec:times(k) return vec(self.x * k, self.y * k, self.z * k) end
function Vec:dot(v) return self.x * v.x + self.y * v.y + self.z * v.z end
function Vec:unit() return self:times(1.0 / math.sqrt(self:dot(self))) end

local Sphere = {}
Sphere.__index = Sphere
local function sphere(center, radius, shade)
  return setmetatable({center = center, radius = radius, shade = shade}, Sphere)
end
function Sphere:hit(origin, dir)
  local oc = origin:minus(self.center)
  local b = oc:dot(dir)
  local c = oc:dot(oc) - self.radius * self.radius
  local disc = b * b - c
  if disc < 0.0 then return nil end
  local t = (0.0 - b) - math.sqrt(disc)
  if t > 0.0001 then return t end
  return nil
end

local scene = {
  sphere(vec(0.0, -1.0, 4.0), 1.0, 0.9),
  sphere(vec(1.5, 0.5, 5.0), 1.2, 0.7),
  sphere(vec(-1.8, 0.2, 4.5), 0.8, 1.0),
  sphere(vec(0.0, -101.0, 5.0), 100.0, 0.5),
}
local light = vec(-3.0, 5.0, -2.0)

local function nearest(origin, dir)
  local best, best_t = nil, 1.0e30
  for _, s in ipairs(scene) do
    local t = s:hit(origin, dir)
    if t and t < best_t then best, best_t = s, t end
  end
  return best, best_t
end

local function trace(origin, dir)
  local s, t = nearest(origin, dir)
  if s == nil then return 0.0 end
  local point = origin:plus(dir:times(t))
  local normal = point:minus(s.center):unit()
  local to_light = light:minus(point):unit()
  local lambert = normal:dot(to_light)
  if lambert < 0.0 then lambert = 0.0 end
  if nearest(point, to_light) then lambert = lambert * 0.3 end
  return s.shade * (0.1 + 0.9 * lambert)
end

local width, height = 480, 240
local eye = vec(0.0, 0.0, 0.0)
local ramp = " .:-=+*#%@"
local total = 0.0
for row = 1, height do
  local line = {}
  for col = 1, width do
    local dir = vec(col / width - 0.5, 0.5 - row / height, 1.0):unit()
    local shade = trace(eye, dir)
    total = total + shade
    local i = math.floor(shade * 9.99) + 1
    line[col] = ramp:sub(i, i)
  end
  if row % 24 == 0 then print(table.concat(line)) end
end
print(zform(total))
