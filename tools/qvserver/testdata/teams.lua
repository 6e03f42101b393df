-- Teams: two scripted players any user may team with (Ally accepts every
-- invitation); Scout invites the first user who enters.
local invited = false

function OnEnter(user, x, y)
    if scripted_player("Ally", 1, 20) == 0 then error("Ally was not made") end
    if scripted_player("Scout", 2, 12) == 0 then error("Scout was not made") end
    if team_invite(user, "Nobody") then error("an invitation of nobody went out") end
    if not invited then invited = team_invite(user, "Scout") end
end
