-- The warehouse window's scenario: a merchant stands beside every user who
-- enters and keeps the warehouse; the user is asked to set a password at
-- once, and once it is set the merchant opens the warehouse, which asks for
-- the password first.
local keepers = {}

function OnEnter(user, x, y)
    local keeper = spawn_class(1, x + 60, y, user)
    if keeper == 0 then error("the keeper was not made") end
    keepers[user] = keeper
    if not bank_set_password(user) then error("the password window was not asked for") end
end

function OnBankPassword(user)
    if not bank_open(user, keepers[user]) then error("the warehouse did not open") end
end
