-- The death panel's road: a beast stands beside the entering user and fells
-- it six seconds later; the user lies (ten minutes) until its client
-- accepts the revive.
local felled = {}
local seconds = 0

function OnEnter(user, x, y)
    felled[user] = { beast = spawn("Beast", x + 120, y, 5, user), at = seconds + 6 }
end

function OnLeave(user)
    felled[user] = nil
end

function OnTick(ms)
    seconds = seconds + ms / 1000
    for user, plan in pairs(felled) do
        if plan.at and seconds >= plan.at then
            plan.at = nil
            kill_user(user, plan.beast, 600)
        end
    end
end
