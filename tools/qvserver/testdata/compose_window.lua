-- The compose window's Xvfb road: each user that enters keeps 4 of the
-- sample bags' 12 iron ore and 2 of their 6 silk (the materials of exactly
-- two healing pills), learns alchemy (compose skill 500) at level 1 and is
-- shown its compose list, which opens the compose window.
function OnEnter(user, x, y)
    if not take_item(user, 2501, 8) then error("the ore was not taken") end
    if not take_item(user, 2502, 4) then error("the silk was not taken") end
    if not composelist(user, 500, 1) then error("the compose list was not sent") end
end
