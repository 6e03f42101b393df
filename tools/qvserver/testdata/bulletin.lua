-- Bulletins from the scenario: each user's entry scrolls over every screen,
-- a second bulletin in green goes to the entering user alone, and one asking
-- for more plays than its message holds is refused (then "refused" follows).
function OnEnter(user, x, y)
    bulletin(0, "welcome " .. user, 3, 0)
    bulletin(user, "for you", 1, 4278255360)
    if not bulletin(user, "too many", 40000, 0) then bulletin(user, "refused", 1, 0) end
end
