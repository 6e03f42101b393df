-- The NPCs' AI callbacks. The AI manager loads this file, registers the
-- game's script functions into it and calls Init; the NPCs call the other
-- functions with integer arguments (the NPC's object id and NPC id first;
-- the "_toRelated" forms put the hearing NPC's object id and NPC id before).
-- Texts come from the files of talk/ (preloaded by the ini's section
-- "preload file").

calls = {}

local function count(name)
    calls[name] = (calls[name] or 0) + 1
end

function Init()
    calls = {}
end

-- The state callbacks of every AI.
function OnBlast(objectId, npcId, now) count("OnBlast") end
function OnTalk(objectId, npcId, now) count("OnTalk") end
function OnTalk_toRelated(relatedId, relatedNpcId, objectId, npcId, now) count("OnTalk_toRelated") end
function OnSpecialState(objectId, npcId, now) count("OnSpecialState") end

-- The guard (41) calls out at each point of his round.
function OnArrive(objectId, npcId, other, point, last)
    count("OnArrive")
    if GetNpcIdByObjId(objectId) == 41 then
        Say(objectId, GetFileContent("talk/guard_round.txt"))
    end
end
function OnArrive_toRelated(relatedId, relatedNpcId, objectId, npcId, other, point, last) end

-- The wolf (44) howls at half and at a fifth of its health, and its cub
-- (46, related both ways) joins the fight against whoever it hates most.
function OnHpLower(objectId, npcId, percent)
    count("OnHpLower")
    if percent > 20 then
        BroadcastMsg(GetFileContent("talk/wolf_half.txt"), 11)
    else
        BroadcastMsg(GetFileContent("talk/wolf_fifth.txt"), 11)
    end
end
function OnHpLower_toRelated(relatedId, relatedNpcId, objectId, npcId, percent)
    count("OnHpLower_toRelated")
    if IsDead(relatedId) == 0 then
        CopyHateList(objectId, relatedId)
        GotoState(relatedId, "Combat")
    end
end
function OnDead(objectId, npcId, killer) count("OnDead") end
function OnDead_toRelated(relatedId, relatedNpcId, objectId, npcId, killer) count("OnDead_toRelated") end

-- The gate (50) opens when a player finishes a task with it.
function OnTaskFinish(objectId, npcId, userId, taskId)
    count("OnTaskFinish")
    GotoState(objectId, "Open")
end
function OnTaskFinish_toRelated(relatedId, relatedNpcId, objectId, npcId, userId, taskId) end
function OnOpen(objectId, npcId)
    count("OnOpen")
    OutputLog("the gate " .. objectId .. " opens")
end
function OnOpen_toRelated(relatedId, relatedNpcId, objectId, npcId) end

-- The herb (51), a pick-up NPC, counts its pickings.
function OnCreate(objectId, npcId, creator) count("OnCreate") end
function OnCreate_toRelated(relatedId, relatedNpcId, objectId, npcId, creator) end
function OnBeCaptured(objectId, npcId, userId) count("OnBeCaptured") end
function OnBeCaptured_toRelated(relatedId, relatedNpcId, objectId, npcId, userId) end
