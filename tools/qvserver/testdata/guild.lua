-- A guild for the world test: the entering user founds "g" at level 3, with
-- a territory whose building NPCs stand beside the user.
function OnEnter(user, x, y)
    guild("g", user, 3)
end
