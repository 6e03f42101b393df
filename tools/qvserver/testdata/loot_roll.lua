-- When the second user enters, both users form a loot party that rolls for
-- items, and a wolf of NPC class 8 appears and falls to the first user: its
-- items are offered to both.
local users, first = 0, 0

function OnEnter(user, x, y)
    users = users + 1
    if users == 1 then first = user end
    if users ~= 2 then return end
    loot_party(first, user, 1)
    local wolf = spawn_class(8, x + 100, y, 0)
    kill(wolf, first)
end
