-- The compose window's Xvfb road: each user that enters gets 4 iron ore and
-- 2 silk (the materials of exactly two healing pills), learns alchemy
-- (compose skill 500) at level 1 and is shown its compose list, which opens
-- the compose window.
function OnEnter(user, x, y)
    if not give_item(user, 2501, 4) then error("the ore was not given") end
    if not give_item(user, 2502, 2) then error("the silk was not given") end
    if not composelist(user, 500, 1) then error("the compose list was not sent") end
end
