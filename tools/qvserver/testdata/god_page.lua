-- The god page's scenario: every user who enters reaches level 60, the
-- level from which the character window opens its god tab (the sample god
-- script's GodSysNeedMinLevel); the server's god record gives the first god
-- level.
function OnEnter(user, x, y)
    if not level_up(user, 60) then error("the user's level did not go out") end
end
