-- The mail window in the real client: a letter with 100 copper waits for
-- the role that enters, and the post opens at once (as the merchant's
-- mail page opens it in the sample scenario).
function OnEnter(user, x, y)
    mail(user, "Merchant", "Welcome", "A few coins for the road.", 100)
    open_mail(user, 0)
end
