-- Float text as zun's print and form write it (%.16g, a shorter retry on a
-- noisy tail, no '+' or leading zeros in the exponent, '.0' on whole
-- numbers), so that the lua peers print what the zun programs print.
local function noisy(text)
  local e = text:find("e", 1, true)
  local stop
  if e then
    stop = e - 1
    if stop <= 16 then return false end
  else
    local digits = text:gsub("^%-", "")
    if #text <= (digits:sub(1, 1) == "0" and 17 or 16) then return false end
    stop = #text
  end
  local tail = text:sub(stop - 1, stop)
  return tail == "01" or tail == "99"
end

return function(x)
  if x ~= x then return "1.#NaN" end
  if x == math.huge then return "1.#INF" end
  if x == -math.huge then return "-1.#INF" end
  if math.abs(x) < 2.220446049250313e-16 then return "0.0" end
  local text = string.format("%.16g", x)
  if noisy(text) then text = string.format("%.14g", x) end
  local mantissa, exponent = text:match("^([^e]*)e?(.*)$")
  if not mantissa:find(".", 1, true) then mantissa = mantissa .. ".0" end
  if exponent ~= "" then
    local sign = exponent:sub(1, 1) == "-" and "-" or ""
    mantissa = mantissa .. "e" .. sign .. exponent:gsub("^[+-]", ""):gsub("^0+", "")
  end
  return mantissa
end
