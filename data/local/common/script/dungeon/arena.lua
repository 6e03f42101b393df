-- Sample dungeon class script: 论剑台.
function CreateDungeonObject(class, obj)
  RegisterDungeonEvent(obj, 1)
  RegisterDungeonEvent(obj, 2)
  RegisterDungeonEvent(obj, 3)
  RegisterDungeonEvent(obj, 20)
  RegisterDungeonEvent(obj, 21)
  RegisterDungeonEvent(obj, 22)
  RegisterDungeonEvent(obj, 50)
  RegisterDungeonEvent(obj, 51)
  RegisterDungeonEvent(obj, 4)
  UnRegisterDungeonEvent(obj, 4)
  DungeonSetDataInt(obj, 'kills1', 0, 0)
  DungeonSetDataInt(obj, 'kills2', 0, 0)
  DungeonSetDataFloat(obj, 'rate', 1.5, 0)
  DungeonSetDataString(obj, 'title', '论剑台', 0)
end
function DestroyDungeonObject(class, obj) end
function OnDungeonBegin(obj)
  DungeonFactionReceiveMsg(obj, 255, DungeonGetDataString(obj, 'title'), 7)
end
function OnDungeonEnd(obj, winner)
  DungeonFactionReceiveMsg(obj, 3, 'winner ' .. winner, 7)
end
function On1SecTimer(obj, now)
  local actors = DungeonFactionGetActorCount(obj, 255)
  local first = DungeonFactionGetActor(obj, 1, 0)
  local masses = DungeonFactionGetAliveMassesCount(obj, 255)
  local begin = DungeonGetBeginTime(obj)
  local ending = DungeonGetEndTime(obj)
  local train = DungeonIsTrainMode(obj)
  local rate = DungeonGetDataFloat(obj, 'rate')
  local kills = DungeonGetDataInt(obj, 'kills1')
  if first ~= 0 then
    DungeonActorSetDataInt(first, 'seen', DungeonActorGetDataInt(first, 'seen') + 1, 0)
    DungeonActorSetDataFloat(first, 'rate', rate, 0)
    DungeonActorSetDataString(first, 'note', DungeonActorGetDataString(first, 'note') or '', 0)
    local seen = DungeonActorGetDataFloat(first, 'rate')
  end
end
function OnDungeonActorDead(obj, dead, killer, n)
  local key = 'kills1'
  if DungeonFactionGetActor(obj, 2, 0) == killer then key = 'kills2' end
  DungeonSetDataInt(obj, key, DungeonGetDataInt(obj, key) + 1, 1)
end
function OnDungeonActorRevive(obj, creature) DungeonActorSetDataInt(creature, 'revived', 1, 1) end
function OnDungeonActorApplyQuit(obj, creature) end
function OnDungeonMassCreate(obj, creature) end
function OnDungeonMassDead(obj, dead, killer, n) end
-- Between players: the first side to three kills wins (kept by the server).
