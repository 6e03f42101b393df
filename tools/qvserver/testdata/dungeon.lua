-- Two users in a dungeon against the environment (sample class 1): on the
-- first tick after both entered, a blow between them outside a dungeon does
-- not land; then the dungeon opens with the first in faction 1 and the second
-- in faction 2, and the first strikes the second down. The fallen stands up
-- at faction 2's revive cell, and the dungeon ends with faction 1 the winner.
local entered = {}
local opened = false

function OnEnter(user, x, y)
    entered[#entered + 1] = user
end

function OnTick(ms)
    if opened or #entered < 2 then return end
    opened = true
    local a, b = entered[1], entered[2]
    if dungeon_strike(a, b, 500) then error("a blow outside a dungeon landed") end
    if dungeon(1, a, b) == 0 then error("the dungeon did not open") end
    if not dungeon_strike(a, b, 5000) then error("the blow between the two sides did not land") end
end
