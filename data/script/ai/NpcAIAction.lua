-- The NPCs' AI callbacks. The AI manager loads this file at its start and
-- calls Init; the AI states call the other functions with integer
-- arguments (the NPC's object id, its NPC id and the clock in seconds
-- first). A later script set fills them in; these only keep count.

calls = {}

local function count(name)
    calls[name] = (calls[name] or 0) + 1
end

function Init()
    calls = {}
end

function OnBlast(objectId, npcId, now) count("OnBlast") end
function OnTalk(objectId, npcId, now) count("OnTalk") end
function OnTalk_toRelated(relatedId, relatedNpcId, objectId, npcId, now) count("OnTalk_toRelated") end
function OnSpecialState(objectId, npcId, now) count("OnSpecialState") end
