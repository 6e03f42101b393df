-- The first merchant's errand (task 15: two wild wolves of NPC row 8): the
-- merchant (row 1) and two such beasts appear beside the entering user;
-- when the user's first hand-in is refused, both beasts fall to the user.
local beasts = {}
local felled = false

function OnEnter(user, x, y)
    spawn_class(1, x + 80, y, user)
    beasts = {spawn_class(8, x - 400, y, user), spawn_class(8, x - 400, y + 100, user)}
end

-- state: 0 accept refused, 1 accepted, 2 hand-in refused, 3 finished
function OnTask(user, task, state)
    if state == 2 and not felled then
        felled = true
        for _, beast in ipairs(beasts) do kill(beast, user) end
    end
end
