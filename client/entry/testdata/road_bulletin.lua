-- The bulletin road: every user entering the world gets a bulletin in the
-- bulletins' own yellow, three passes long.
function OnEnter(user, x, y)
    bulletin(user, "WELCOME TO THE REALM", 3, 0)
end
