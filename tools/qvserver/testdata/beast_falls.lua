-- When the second user enters, a wolf of NPC class 8 (its drop class 4, a
-- corpse time of 5000 ms) and a hunter appear in every view; the hunter
-- fells the wolf with one blow.
local users = 0

function OnEnter(user, x, y)
    users = users + 1
    if users < 2 then return end
    local wolf = spawn_class(8, x + 100, y, 0)
    local hunter = spawn("Hunter", x - 100, y, 5, 0)
    hit(hunter, wolf, 1, 100000)
end
