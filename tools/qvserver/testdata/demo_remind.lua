-- The demo key test's world: nothing walks; each user that enters is
-- summoned twice by "Lord" (item 77), requests its client parks as reminders.
function OnEnter(user, x, y)
    if not callfriend(user, "Lord", 77, 1.5, 2.5) then error("callfriend was not sent") end
    if not callfriend(user, "Lord", 78, 2.5, 3.5) then error("callfriend was not sent") end
end
