-- The guild window's scenario: every user who enters reaches the founding
-- level and price, and the founding page opens for him.
function OnEnter(user, x, y)
    level_up(user, 40)
    if not guild_founder(user) then error("the founding page did not open") end
end
