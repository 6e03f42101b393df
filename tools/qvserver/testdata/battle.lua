-- Duels: a rival stands beside the first user who enters and invites him to
-- a duel; any user may invite the rival, who agrees at once.
local invited = false

function OnEnter(user, x, y)
    if invited then return end
    local rival = spawn("Rival", x + 100, y, 5, 0)
    if duel_invite(user, user) then error("a user was made to duel himself") end
    invited = duel_invite(user, rival)
    if not invited then error("the rival's invitation did not go out") end
end
