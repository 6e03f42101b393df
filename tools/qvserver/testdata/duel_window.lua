-- The duel in the real client: a sparring partner (the merchant's model)
-- stands beside every user who enters and challenges him to a duel; the
-- invitation is a question box.
function OnEnter(user, x, y)
    local rival = spawn_class(2, x + 120, y, user)
    if rival == 0 then rival = spawn("Sparring partner", x + 120, y, 5, user) end
    if not duel_invite(user, rival) then error("the duel invitation did not go out") end
end
