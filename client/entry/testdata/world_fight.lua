-- A fight for the skill client: a bandit and a deer appear beside the
-- entering user; on the sixth scenario tick the bandit strikes the user for
-- 25 (the skill system's damage list), on the eighth the deer for 40, each
-- with skill 1, a blow the client presents (its number floats as it lands).
local bandit = 0
local deer = 0
local hero = 0
local ticks = -1

function OnEnter(user, x, y)
    bandit = spawn("Bandit", x + 100, y, 3, user)
    deer = spawn("Deer", x - 100, y, 3, user)
    hero = user
    ticks = 0
end

function OnTick(ms)
    if ticks < 0 then return end
    ticks = ticks + 1
    if ticks == 6 then hit(bandit, hero, 1, 25) end
    if ticks == 8 then hit(bandit, deer, 1, 40) end
end
