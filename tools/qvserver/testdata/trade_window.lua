-- The trade window's scenario: a scripted trader stands beside every user
-- who enters and asks him to trade; in the trade it offers the three healing
-- pills of its bags and 2 silver, locks when the user locks and confirms
-- when the user confirms.
function OnEnter(user, x, y)
    local partner = trader("Pedlar Wu", x + 120, y, 200)
    if partner == 0 then error("the scripted trader cannot be made") end
    if not trade_ask(partner, user) then error("the trade request did not go out") end
end
