-- Announcements through the world's chat system: each user's entry is
-- announced as media 1 (throttled by the chat settings) and as media 0
-- (always passes).
function OnEnter(user, x, y)
    announce("welcome", 1)
    announce("entered " .. user, 0)
end
