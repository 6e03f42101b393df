-- A city war: every user who enters hears of Lake city at war (held by the
-- Reeds), its area 7 the one active war area, and its window opens.
function OnEnter(user, x, y)
    if city_war(user, 0, "Nowhere", "Nobody") then error("an area of 0 was told") end
    if not city_war(user, 7, "Lake city", "Reeds") then error("the city war was not told") end
end
