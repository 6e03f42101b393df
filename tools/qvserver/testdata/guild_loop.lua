-- Guilds: a scripted player any guild may take in (Ally accepts every
-- invitation).
function OnEnter(user, x, y)
    if scripted_player("Ally", 1, 20) == 0 then error("Ally was not made") end
end

-- Talking to any NPC opens the talker's guild bank there.
function OnTalk(user, npc, page)
    guild_bank_open(user, npc)
end
