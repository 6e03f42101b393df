-- The smithing window's Xvfb road: the sample bags hold two smithing stones
-- (the first row's sixth cell; the new role wears its school's trump); each
-- user that enters also gets a long blade (a trump at smithing level 0) and
-- a smithing charm (+30 at levels 1 to 5) in the next free cells, and the
-- server opens the smithing window (with the bag). Level 1 succeeds at 91
-- percent, with the charm at 100.
function OnEnter(user, x, y)
    if not give_item(user, 1002, 1) then error("the blade was not given") end
    if not give_item(user, 2303, 1) then error("the charm was not given") end
    if not craft_show(user, "smithing") then error("the smithing window was not opened") end
end
