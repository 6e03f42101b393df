-- The crafting windows' road: each user that enters gets what one enchant,
-- one identify, one fusion, one smithing and a practice need, and the
-- server opens the enchant, identify and smithing windows.
--   enchant: cloth shoes (1203), an enchant stone (2406), a catalyst (2407)
--   identify: a blue robe (colour 2, attribute 3: five lines) and a blue scroll (2403)
--   fuse: a second long blade (1002) beside the sample bags' own
--   smithing: a smithing stone (2301) and a smithing charm (2303, +30 at levels 1 to 5)
--   practice: 5000 nimbus
function OnEnter(user, x, y)
    local gifts = {{1203, 1}, {2406, 1}, {2407, 1}, {2403, 1}, {1002, 1}, {2301, 1}, {2303, 1}}
    for _, gift in ipairs(gifts) do
        if not give_item(user, gift[1], gift[2]) then error("item " .. gift[1] .. " was not given") end
    end
    if not give_coloured(user, 1211, 2, 3) then error("the blue robe was not given") end
    if not give_nimbus(user, 5000) then error("the nimbus was not given") end
    if craft_show(user, "fuse") then error("the fuse window has no show event") end
    for _, window in ipairs({"enchant", "identify", "smithing"}) do
        if not craft_show(user, window) then error("the " .. window .. " window was not opened") end
    end
end
