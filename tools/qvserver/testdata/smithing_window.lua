-- The smithing window's Xvfb road: each user that enters gets a long blade
-- (a trump, smithing level 0), a smithing stone and a smithing charm (+30 at
-- levels 1 to 5), and the server opens the smithing window (with the bag).
-- Level 1 succeeds at 91 percent, with the charm at 100.
function OnEnter(user, x, y)
    for _, class in ipairs({1002, 2301, 2303}) do
        if not give_item(user, class, 1) then error("item " .. class .. " was not given") end
    end
    if not craft_show(user, "smithing") then error("the smithing window was not opened") end
end
