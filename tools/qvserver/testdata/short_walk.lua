-- A short walk for the route test: a creature a little way from the user
-- walks a few steps; both ends lie nearest the same node of the path map.
function OnEnter(user, x, y)
    local id = spawn("Stroller", x + 300, y, 1, user)
    walk(id, x + 340, y + 40)
end
