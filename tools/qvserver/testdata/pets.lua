-- Pets for the fight test: a hunter wounds a pup beside the entering user
-- (30 of its 100 HP), then the pup becomes the user's combat pet and 116
-- carries its data; on the third scenario tick the user recalls it.
local hero = 0
local ticks = -1

function OnEnter(user, x, y)
    local hunter = spawn("Hunter", x + 100, y, 5, user)
    local pup = spawn("Pup", x, y + 80, 2, user)
    hit(hunter, pup, 7, 30)
    pets(user, pup, 0)
    hero = user
    ticks = 0
end

function OnTick(ms)
    if ticks < 0 then return end
    ticks = ticks + 1
    if ticks == 3 then pets(hero, 0, 0) end
end
