-- A pet's fight for the loop test: the entering user (of party 4) becomes a
-- trainer of level 10, tames the sample wolf (class 8, level 5, a blow of
-- 15) and summons it beside itself; a hunter wounds a prey (level 1, 100 HP)
-- within the pet's reach down to 30 HP, so two of the pet's blows kill it.
function OnEnter(user, x, y)
    user_level(user, 10)
    local wolf = spawn_class(8, x + 100, y, 0)
    if pet_tame(user, wolf) ~= 1 then announce("the wolf was not tamed") end
    if pet_summon(user) == 0 then announce("the wolf was not summoned") end
    local hunter = spawn("Hunter", x - 200, y, 5, 0)
    local prey = spawn("Prey", x + 100, y + 40, 1, 0)
    hit(hunter, prey, 7, 70)
end
