-- The game's frame among a crowd, for bench/game_frame.sh: when the user
-- enters, CROWD creatures of the sample scenario's kinds (its merchant, its
-- wolves and tigers, each with its class row's model, name and level) stand
-- round the user in rows of 20, 100 units apart, the user in their middle,
-- as bench_sync's world frame places them; each wanders a little, so that
-- the views keep receiving moves. Started with --items DATA_DIR.
-- CROWD is set by the line the script puts before this file (200 if not).
local count = CROWD or 200
local KINDS = { 1, 8, 18, 11, 24 }
local WANDER_RADIUS = 40

function OnEnter(user, x, y)
    local rows = math.floor((count + 19) / 20)
    for at = 0, count - 1 do
        local cx = x + ((at % 20) - 9.5) * 100
        local cy = y + (math.floor(at / 20) - (rows - 1) / 2) * 100
        local id = spawn_class(KINDS[at % #KINDS + 1], cx, cy, user)
        if id ~= 0 then wander(id, WANDER_RADIUS) end
    end
end
