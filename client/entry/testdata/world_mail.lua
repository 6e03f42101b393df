-- The first user who enters gets one mail from "gm" with 100 copper; later
-- entries get none, so a relog shows the stored one alone.
local dropped = false

function OnEnter(user, x, y)
    if not dropped then
        dropped = mail(user, "gm", "t", "c", 100)
    end
end
