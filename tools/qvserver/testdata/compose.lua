-- The compose window's road: each user that enters gets 6 herbs and 3 silk
-- (materials of three healing pills), learns alchemy (compose skill 500) at
-- level 1 and is shown its compose list.
function OnEnter(user, x, y)
    if not give_item(user, 2501, 6) then error("the herbs were not given") end
    if not give_item(user, 2502, 3) then error("the silk was not given") end
    if not composelist(user, 500, 1) then error("the compose list was not sent") end
end
