-- A scripted friend: every user who enters has Wanderer (school 2, level 30)
-- on its friend list. Once two users are in, Wanderer enters the world on
-- one tick and leaves it on the next.
local entered = 0
local ticks = 0

function OnEnter(user, x, y)
    if scripted_player("Wanderer", 2, 30) == 0 then error("the scripted player was not made") end
    if scripted_player("Wanderer", 2, 30) ~= scripted_player("Wanderer", 0, 1) then error("made twice") end
    if not befriend(user, "Wanderer", 1) then error("befriend was refused") end
    if befriend(user, "Nobody", 1) then error("a friend no role is") end
    entered = entered + 1
end

function OnTick(ms)
    if entered < 2 or ticks >= 2 then return end
    ticks = ticks + 1
    if not presence("Wanderer", ticks == 1) then error("presence of the scripted player refused") end
    if presence("Nobody", true) then error("presence of nobody") end
end
