-- The dungeon windows' scenario: a scripted player (Xiaolong) any dungeon
-- team may invite.
function OnEnter(user, x, y)
    if scripted_player("Xiaolong", 1, 25) == 0 then error("Xiaolong was not made") end
end
