-- mandelbrot: points of a grid inside the set, the peer of mandelbrot.zun.
local function inside(cr, ci)
  local zr, zi = 0.0, 0.0
  for _ = 1, 50 do
    local tr = zr * zr - zi * zi + cr
    zi = 2.0 * zr * zi + ci
    zr = tr
    if zr * zr + zi * zi > 4.0 then return false end
  end
  return true
end

local size = 400
local count = 0
local rows = {}
for y = 1, size do
  local ci = 2.0 * (y - 1) / size - 1.0
  local line = 0
  for x = 1, size do
    if inside(2.0 * (x - 1) / size - 1.5, ci) then
      count = count + 1
      line = line + x
    end
  end
  rows[#rows + 1] = line
end
print(count)
print("[" .. table.concat(rows, " ", 101, 110) .. "]")
