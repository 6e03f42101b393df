-- Users who enter get 50000 copper, so that their bounty windows' requests
-- are paid from a known purse.
function OnEnter(user, x, y)
    if not set_money(user, 50000) then error("no purse for the user") end
    if set_money(999999, 1) then error("a purse for nobody") end
end
