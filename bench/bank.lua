-- Bank accounts as objects: a stream of transactions dispatched by an if
-- chain, float balances, interest and fees; the peer of bank.zun.
local zform = dofile((arg[0]:match("^(.*/)") or "./") .. "zun_form.lua")

local Account = {}
Account.__index = Account
local function account(id, kind, balance)
  return setmetatable({id = id, kind = kind, balance = balance, history = 0, overdrafts = 0}, Account)
end
function Account:deposit(amount)
  self.balance = self.balance + amount
  self.history = self.history + 1
end
function Account:withdraw(amount)
  if amount > self.balance then
    self.overdrafts = self.overdrafts + 1
    self.balance = self.balance - 35.0
    return false
  end
  self.balance = self.balance - amount
  self.history = self.history + 1
  return true
end
function Account:month_end()
  if self.kind == "savings" then
    self.balance = self.balance * 1.004
  elseif self.kind == "checking" and self.balance < 100.0 then
    self.balance = self.balance - 5.0
  end
end

local accounts = {}
for i = 1, 300 do
  accounts[i] = account(i, (i % 2 == 1) and "checking" or "savings", i * 10.0)
end
local a = 5
local function random_int(n)
  a = a * 171 % 30269
  return a % n
end

local transfers, failed = 0, 0
for day = 1, 360 do
  for _ = 1, 1500 do
    local from = accounts[1 + random_int(300)]
    local amount = random_int(50000) / 100.0
    local kind = random_int(4)
    if kind == 0 then
      from:deposit(amount)
    elseif kind == 1 then
      from:withdraw(amount)
    elseif kind == 2 then
      local to = accounts[1 + random_int(300)]
      if from:withdraw(amount) then
        to:deposit(amount)
        transfers = transfers + 1
      else
        failed = failed + 1
      end
    elseif kind == 3 then
      if day % 2 == 0 then from:deposit(amount / 2.0) end
    end
  end
  if day % 30 == 0 then
    for _, acc in ipairs(accounts) do acc:month_end() end
  end
end
local total, overdrafts = 0.0, 0
for _, acc in ipairs(accounts) do
  total = total + acc.balance
  overdrafts = overdrafts + acc.overdrafts
end
print(transfers .. " " .. failed .. " " .. overdrafts)
print(zform(total))
local ranked = table.move(accounts, 1, #accounts, 1, {})
table.sort(ranked, function(x, y) return x.balance > y.balance end)
local richest = ranked[1]
print(richest.id .. " " .. richest.kind .. " " .. zform(richest.balance))
