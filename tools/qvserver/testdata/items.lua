-- The item system's questions: each user that enters is asked to set its
-- home (value 31) and is summoned by "Lord" with item 77 to (1.5, 2.5).
function OnEnter(user, x, y)
    if not sethome(user, 31) then error("sethome was not sent") end
    if not callfriend(user, "Lord", 77, 1.5, 2.5) then error("callfriend was not sent") end
end
