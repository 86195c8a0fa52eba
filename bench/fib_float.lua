-- Recursive calls over floats: fib 32.0, the peer of fib_float.zun.
local zform = dofile((arg[0]:match("^(.*/)") or "./") .. "zun_form.lua")
local function fib(n)
  if n < 2.0 then return n end
  return fib(n - 1.0) + fib(n - 2.0)
end
print(zform(fib(32.0)))
