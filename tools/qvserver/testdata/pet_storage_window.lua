-- The pet storage window's scenario: every user who enters is given the
-- sample wolf (class 8) as its carried pet (a gift: no taming school is
-- needed), and the sample pet keeper (class 39, its function "pet") stands
-- beside it; talking to the keeper opens the storage window.
function OnEnter(user, x, y)
    local wolf = spawn_class(8, x + 200, y + 200, user)
    if wolf == 0 or pet_grant(user, wolf) == 0 then error("the wolf was not given") end
    if spawn_class(39, x + 120, y - 100, user) == 0 then error("the keeper was not made") end
end
