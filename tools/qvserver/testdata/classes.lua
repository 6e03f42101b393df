-- NPCs from their classes for the world test: class 1 of the sample NPC
-- table in the entering user's view, a class no row holds (refused), then a
-- plain creature that marks the end.
function OnEnter(user, x, y)
    spawn_class(1, x + 50, y, user)
    spawn_class(9999, x - 50, y, user)
    spawn("Marker", x, y + 50, 1, user)
end
