-- The team window's scenario: a scripted player (Scout, school 2, level 12)
-- invites every user who enters; the invitation is a question box.
function OnEnter(user, x, y)
    if scripted_player("Scout", 2, 12) == 0 then error("Scout was not made") end
    if not team_invite(user, "Scout") then error("the invitation did not go out") end
end
