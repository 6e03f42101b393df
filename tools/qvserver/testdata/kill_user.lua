-- A beast beside the entering user fells it at once (kill_user); the user
-- lies until it accepts the revive.
function OnEnter(user, x, y)
    local beast = spawn("Beast", x + 100, y, 5, user)
    kill_user(user, beast, 0)
end
