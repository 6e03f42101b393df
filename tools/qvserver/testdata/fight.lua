-- Two creatures appear in the entering user's view; the first attacks the
-- second, which dies and is removed.
function OnEnter(user, x, y)
    local hunter = spawn("Hunter", x + 100, y, 5, user)
    local prey = spawn("Prey", x - 100, y, 1, user)
    attack(hunter, prey, 7)
    kill(prey, hunter)
    remove(prey)
end
