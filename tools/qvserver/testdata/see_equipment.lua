-- The see-equipment scenario: a player of the server (Pedlar) keeps a stall
-- beside the start, and each user who enters is shown it, so the client
-- knows him before the drive looks at his equipment.
function OnEnter(user, x, y)
    if PEDLAR == nil then PEDLAR = stall_holder("Pedlar", x - 60, y + 10, "Pills and blades, fair prices") end
    if not show_stall(user, PEDLAR) then error("the Pedlar's stall was not shown") end
end
