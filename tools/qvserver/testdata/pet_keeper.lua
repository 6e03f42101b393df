-- The pet keeper of the loopback test: the first user to enter gets the
-- sample pet keeper (class 39) beside it; talking to it opens the pet
-- storage window.
local keeper = 0

function OnEnter(user, x, y)
    if keeper == 0 then keeper = spawn_class(39, x + 100, y, 0) end
end
