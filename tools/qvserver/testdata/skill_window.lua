-- The skill window's road: a wolf of the sample NPC table stands beside the
-- entering user, within the reach of the trump's first skill, and does
-- nothing until the user's skill lands on it.
function OnEnter(user, x, y)
    spawn_class(8, x + 60, y - 40, user)
end
