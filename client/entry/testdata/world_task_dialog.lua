-- The first merchant's errand played through the task dialog: the merchant
-- (row 1) and two wild wolves of row 8 appear beside the entering user; when the
-- user takes the errand the second time (the first is abandoned), both
-- beasts fall to the user.
local beasts = {}
local accepts = 0

function OnEnter(user, x, y)
    spawn_class(1, x + 80, y, user)
    beasts = {spawn_class(8, x - 400, y, user), spawn_class(8, x - 400, y + 100, user)}
end

-- state: 0 accept refused, 1 accepted, 2 hand-in refused, 3 finished
function OnTask(user, task, state)
    if state == 1 then
        accepts = accepts + 1
        if accepts == 2 then
            for _, beast in ipairs(beasts) do kill(beast, user) end
        end
    end
end
