-- A beast beside the entering user strikes it on the fourth scenario tick
-- with skill 1, the blow the sample scenario's beasts deal, for 7.
local beast = 0
local hero = 0
local ticks = -1

function OnEnter(user, x, y)
    beast = spawn("Wolf", x + 100, y, 5, user)
    hero = user
    ticks = 0
end

function OnTick(ms)
    if ticks < 0 then return end
    ticks = ticks + 1
    if ticks == 4 then hit(beast, hero, 1, 7) end
end
