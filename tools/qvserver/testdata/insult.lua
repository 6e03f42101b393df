-- A user drags a wolf's corpse: the wolf comes into the user's view, a
-- living wolf cannot be dragged, its corpse can (and not by nobody); half a
-- second later the user lets it go.
local corpse = nil
local dragger = nil
local waited = 0

function OnEnter(user, x, y)
    corpse = spawn("Wolf", x + 60, y, 3, user)
    if insult(corpse, user) then error("a living wolf was dragged") end
    if not kill_for(corpse, user, 60) then error("the wolf did not die") end
    if insult(corpse, 999999) then error("a corpse was dragged by nobody") end
    if insult(corpse, corpse) then error("a corpse dragged itself") end
    if not insult(corpse, user) then error("the corpse was not dragged") end
    dragger = user
end

function OnTick(ms)
    if dragger == nil then return end
    waited = waited + ms
    if waited >= 500 then
        if not insult(corpse, 0) then error("the corpse was not let go") end
        dragger = nil
    end
end
