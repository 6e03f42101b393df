-- When the second user enters, a wolf of NPC class 8 appears in every view
-- and falls to the first user, whose loot it then holds; beside it stands the
-- door of the rebirth table's row 25, which the scenario then opens.
local users, first = 0, 0

function OnEnter(user, x, y)
    users = users + 1
    if users == 1 then first = user end
    if users ~= 2 then return end
    local wolf = spawn_class(8, x + 100, y, 0)
    kill(wolf, first)
    local door = spawn_rebirth(25, x - 200, y, 0)
    open_door(door)
end
