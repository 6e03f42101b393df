-- The connection window's road: Hermit is a player of the server alone. The
-- player adds him as a friend through the window's add box; he enters the
-- world five seconds after the add was served, and his row turns white.
local FRIEND = "Hermit"
local DELAY_SECONDS = 5
local hermit = 0
local seconds = 0
local due = nil

function OnStart()
    hermit = scripted_player(FRIEND, 1, 12)
    if hermit == 0 then error("the scripted player was not made") end
end

function OnFriend(user, other, bit)
    if other == hermit and bit == 1 then due = seconds + DELAY_SECONDS end
end

function OnTick(ms)
    seconds = seconds + ms / 1000
    if due ~= nil and seconds >= due then
        presence(FRIEND, true)
        due = nil
    end
end
