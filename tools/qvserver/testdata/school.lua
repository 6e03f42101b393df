-- The school: Sage, a scripted teacher, is on the teacher list; Kid, a
-- scripted student, asks to enter the school of any user who registers as
-- a teacher.
local made = false

function OnEnter(user, x, y)
    if made then return end
    made = true
    if scripted_player("Sage", 3, 60) == 0 then error("Sage was not made") end
    if scripted_player("Kid", 0, 8) == 0 then error("Kid was not made") end
    if not school_teacher("Sage") then error("Sage is not on the teacher list") end
    if school_teacher("Nobody") then error("nobody joined the teacher list") end
end

function OnSchoolRegister(user)
    school_request(user, "Kid")
end
