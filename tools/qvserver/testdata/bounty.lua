-- Two users and a bounty: once both entered, the first posts a bounty on the
-- second (10000 copper, 5 points); on the next tick the bounty ends.
local entered = {}
local posted = nil
local ticks = 0

function OnEnter(user, x, y)
    entered[#entered + 1] = user
end

function OnTick(ms)
    if #entered < 2 then return end
    if posted == nil then
        if bounty(entered[1], 999999, 100, 1) ~= 0 then error("a bounty on nobody was posted") end
        posted = bounty(entered[1], entered[2], 10000, 5)
        if posted == 0 then error("the bounty was not posted") end
        return
    end
    ticks = ticks + 1
    if ticks == 1 then
        if not end_bounty(posted) then error("the bounty did not end") end
        if end_bounty(posted) then error("an ended bounty ended twice") end
    end
end
