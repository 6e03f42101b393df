-- The shop loop test: the merchant (class 1, owner of the sample shop with
-- its limited items) stands beside the entering user.
function OnEnter(user, x, y)
    spawn_class(1, x + 50, y, user)
end
