-- A player of the server keeps a stall beside the start, one for everyone:
-- the stall tests look at it, buy from it and have their own stall visited.
function OnEnter(user, x, y)
    if PEDLAR == nil then PEDLAR = stall_holder("Pedlar", x + 60, y + 20, "Pills and blades, fair prices") end
end
