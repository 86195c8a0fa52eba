-- Bank queue: customers made at each arrival, a table as the queue, two
-- tellers; the peer of bank_queue.zun.
local function customer(id, arrival, service, kind)
  return {id = id, arrival = arrival, service = service, kind = kind, teller = nil}
end

local seed = 7
local function random_int(n)
  seed = seed * 171 % 30269
  return seed % n
end

local queue = {}
local tellers = {0, 0}
local clock = 0
local next_id = 0
local served = 0
local total_wait = 0
local longest = 0
local total_length = 0
local kinds = {"deposit", "withdraw", "loan"}
local by_kind = {deposit = 0, withdraw = 0, loan = 0}
while clock < 300000 do
  if 3 > random_int(5) then
    next_id = next_id + 1
    local service = 1 + random_int(5)
    queue[#queue + 1] = customer(next_id, clock, service, kinds[1 + random_int(3)])
  end
  for t = 1, 2 do
    if clock >= tellers[t] and #queue > 0 then
      local c = table.remove(queue, 1)
      c.teller = t
      local wait = clock - c.arrival
      total_wait = total_wait + wait
      if wait > longest then longest = wait end
      tellers[t] = clock + c.service
      served = served + 1
      by_kind[c.kind] = by_kind[c.kind] + 1
    end
  end
  total_length = total_length + #queue
  clock = clock + 1
end
print(next_id .. " " .. served .. " " .. #queue)
print(total_wait .. " " .. longest .. " " .. total_length)
print("deposit " .. by_kind.deposit .. " withdraw " .. by_kind.withdraw .. " loan " .. by_kind.loan)
