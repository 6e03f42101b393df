-- The school window's scenario: Kid, a scripted player of level 8, asks to
-- enter the school of every user who registers as a teacher.
local made = false

function OnEnter(user, x, y)
    if made then return end
    made = true
    if scripted_player("Kid", 0, 8) == 0 then error("Kid was not made") end
end

function OnSchoolRegister(user)
    if not school_request(user, "Kid") then error("Kid did not ask") end
end
