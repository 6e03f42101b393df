-- The user's combat pet (the sample wolf cub, class 8, given as the sample
-- scenario gives it) strikes a beast beside the user with skill 1 on the
-- fourth scenario tick, for 9: the blow a pet deals beside its master. The
-- prey is a beast of the NPC table too (the tiger cub, class 18).
local pet = 0
local prey = 0
local ticks = -1

function OnEnter(user, x, y)
    local cub = spawn_class(8, x + 100, y, 0)
    if pet_grant(user, cub) ~= 0 then pet = pet_summon(user) end
    prey = spawn_class(18, x - 100, y + 40, 0)   -- the tiger cub
    ticks = 0
end

function OnTick(ms)
    if ticks < 0 then return end
    ticks = ticks + 1
    if ticks == 4 and pet ~= 0 then hit(pet, prey, 1, 9) end
end
