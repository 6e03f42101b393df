-- A wolf (NPC row 8, which drops money at its gold rate) appears a little in
-- front of the entering user and falls to it two seconds later; its corpse
-- lies for two minutes, the user's to loot. The server's fixed-seed dice give
-- the first wolf its money.
local wolf, owner, waited = 0, 0, 0

function OnEnter(user, x, y)
    owner = user
    wolf = spawn_class(8, x + 40, y - 60, user)
end

function OnTick(ms)
    if wolf == 0 then return end
    waited = waited + ms
    if waited < 2000 then return end
    kill_for(wolf, owner, 120)
    wolf = 0
end
