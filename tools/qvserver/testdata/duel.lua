-- A duel for the fight test: a hunter strikes its prey three times (30, 30
-- and 50 of its 100 HP), which dies of the third blow; then it strikes the
-- user once for 10.
function OnEnter(user, x, y)
    local hunter = spawn("Hunter", x + 100, y, 5, user)
    local prey = spawn("Prey", x - 100, y, 1, user)
    hit(hunter, prey, 7, 30)
    hit(hunter, prey, 7, 30)
    hit(hunter, prey, 7, 50)
    hit(hunter, user, 7, 10)
end
