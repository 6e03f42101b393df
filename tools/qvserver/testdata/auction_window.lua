-- The auction window's scenario: a merchant's five listings go up as the
-- first user enters, and the user's auction window opens (no auctioneer:
-- open_auction does what an auctioneer's talk does).
function OnEnter(user, x, y)
    local classes = {1001, 1002, 1003, 1001, 1002}
    for i, class in ipairs(classes) do
        if auction_list("Merchant", class, 100 * i, i % 2 == 1 and 5000 * i or 0, 8 * i) == 0 then
            error("the listing was not made")
        end
    end
    if not open_auction(user, 0) then error("the auction window did not open") end
end
