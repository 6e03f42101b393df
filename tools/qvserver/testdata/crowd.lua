-- A crowd for the batching test: when a user enters, 130 creatures appear in
-- every view and all start walking in the same tick.
function OnEnter(user, x, y)
    for i = 1, 130 do
        local id = spawn("Crowd" .. i, x + i * 10, y, 1, 0)
        walk(id, x + i * 10, y + 400)
    end
end
