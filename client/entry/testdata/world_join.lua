-- Two creatures appear in the entering user's view; on the second scenario
-- tick after that the server puts the first 300 units further east, on the
-- third the second is removed.
local walker = 0
local leaver = 0
local ticks = -1
local home_x, home_y = 0, 0

function OnEnter(user, x, y)
    walker = spawn("Walker", x + 150, y, 3, user)
    leaver = spawn("Leaver", x - 150, y, 3, user)
    home_x, home_y = x, y
    ticks = 0
end

function OnTick(ms)
    if ticks < 0 then return end
    ticks = ticks + 1
    if ticks == 2 then place(walker, home_x + 450, home_y, true) end
    if ticks == 3 then remove(leaver) end
end
