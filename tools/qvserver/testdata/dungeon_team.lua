-- Dungeon teams: a scripted player any team may invite (he accepts at once).
function OnEnter(user, x, y)
    if scripted_player("Xiaolong", 1, 25) == 0 then error("Xiaolong was not made") end
end
