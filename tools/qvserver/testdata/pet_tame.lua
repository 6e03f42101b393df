-- The pets of the loopback test: the first user to enter (of party 4)
-- becomes a trainer of level 10, tames the sample wolf (class 8) beside it,
-- summons it and feeds it a healing pill (food kind 0); the next user to
-- enter sees the pet, and on the tick after that the trainer dismisses it.
local trainer, watcher = 0, 0

function OnEnter(user, x, y)
    if trainer == 0 then
        trainer = user
        user_level(user, 10)
        local wolf = spawn_class(8, x + 100, y, 0)
        if pet_tame(user, wolf) ~= 1 then announce("the wolf was not tamed") end
        if pet_summon(user) == 0 then announce("the wolf was not summoned") end
        if pet_feed(user, 2001) ~= 0 then announce("the wolf was not fed") end
    else
        watcher = user
    end
end

function OnTick(ms)
    if watcher ~= 0 then
        pet_dismiss(trainer)
        watcher = 0
    end
end
