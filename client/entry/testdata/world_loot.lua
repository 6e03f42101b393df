-- Four wolves (NPC row 8, which drops money at its gold rate and items of
-- its drop class) appear beside the entering user and fall to it a second
-- later: their corpses are the user's to loot.
local wolves, owner, waited = {}, 0, 0

function OnEnter(user, x, y)
    owner = user
    for i = 1, 4 do wolves[i] = spawn_class(8, x + 20 * i, y + 10, user) end
end

function OnTick(ms)
    if owner == 0 or #wolves == 0 then return end
    waited = waited + ms
    if waited < 1000 then return end
    for _, wolf in ipairs(wolves) do kill(wolf, owner) end
    wolves = {}
end
