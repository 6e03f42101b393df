-- NPCs from their classes for the world test: class 1 of the sample NPC
-- table in the entering user's view, a class no row holds (refused), a
-- creature spawned by the name of a row (the guard), then one spawned by a
-- name no row has, which marks the end.
function OnEnter(user, x, y)
    spawn_class(1, x + 50, y, user)
    spawn_class(9999, x - 50, y, user)
    spawn("\202\216\206\192", x, y - 50, 7, user)   -- 守卫
    spawn("Marker", x, y + 50, 1, user)
end
