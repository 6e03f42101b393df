-- The warehouse: every user who enters stands at keeper 7, whose warehouse opens at once.
function OnEnter(user, x, y)
    if bank_expire(user, 9) then error("a lease past the six bags ended") end
    if not bank_open(user, 7) then error("the warehouse did not open") end
end
