-- The city war window in the real client: every user who enters hears of
-- Lake city's war (war area 1 of the sample table), and its window opens.
function OnEnter(user, x, y)
    if not city_war(user, 1, "Lake city", "Reeds") then error("the city war was not told") end
end
