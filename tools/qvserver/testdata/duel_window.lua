-- The duel in the real client: a sparring partner (the merchant's model)
-- stands beside every user who enters and challenges him to a duel a second
-- after (the client shows the question box only for a challenger it already
-- knows, and the partner's entry into view can reach it after a challenge
-- sent at once); the invitation is a question box.
local waiting = {}

function OnEnter(user, x, y)
    local rival = spawn_class(2, x + 120, y, user)
    if rival == 0 then rival = spawn("Sparring partner", x + 120, y, 5, user) end
    waiting[#waiting + 1] = { user = user, rival = rival, waited = 0 }
end

function OnTick(ms)
    for i = #waiting, 1, -1 do
        local plan = waiting[i]
        plan.waited = plan.waited + ms
        -- The first tick after the entry may come at once: the second is a
        -- second or more after it.
        if plan.waited > 1000 then
            table.remove(waiting, i)
            if not duel_invite(plan.user, plan.rival) then error("the duel invitation did not go out") end
        end
    end
end
