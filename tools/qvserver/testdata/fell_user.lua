-- A hunter fells the entering user with one blow of 500 (of its 100 HP).
function OnEnter(user, x, y)
    local hunter = spawn("Hunter", x + 100, y, 5, user)
    hit(hunter, user, 7, 500)
end
