-- The stall windows' scenario: a player of the server (Pedlar) keeps a stall
-- beside the start. Every user who enters has two of its bag items put on
-- show and its stall opened (the Pedlar visits it a few seconds later, buys
-- a piece and writes a message), and is shown the Pedlar's stall.
function OnEnter(user, x, y)
    if PEDLAR == nil then PEDLAR = stall_holder("Pedlar", x + 60, y + 20, "Pills and blades, fair prices") end
    if not stall_setup(user, 2) then error("the user's stall was not set up") end
    if not show_stall(user, PEDLAR) then error("the Pedlar's stall was not shown") end
end
