-- The sample scenario of the scripted server: when a user enters, four
-- creatures appear round them and wander the routes of the path map near
-- their spawn points; every twenty seconds one of them attacks the next, which
-- falls, and a new one takes its place.
--   spawn(name, x, y, level, owner) -> id   (owner: the user whose view holds it, 0 every view)     walk(id, x, y)     wander(id, radius)
--   spawn_class(class id, x, y, owner) -> id   (the NPC class row's name, level, HP, damage, speed and model;
--                                             needs the server started with --items DATA_DIR)
--   attack(id, target id, skill id)   (the attacker's own damage)    hit(id, target id, skill id, damage)
--   kill(id, killer id)    remove(id)    revive(id, kind, x, y)
-- The other sync commands and events (id: a creature, user: a user id):
--   equip(id) effects(id) show_attrib(id, hp %, second %, attribute) model(id)
--   rare(id, mask, name) walk_block(user, x, y, n) credit(user, credit id, value)
--   pets(user, combat pet id, non-combat pet id) enter_ectype(user, value, dungeon id)
--   leave_ectype(user) war_areas(user, a, b) stall(id, open) slogan(id, text)
--   binder(id, binder id) scale(id, scale) place(id, x, y, stop) grid(user)
--   leave_scene(user) enter_scene(user) level_up(id, level) drop(id, item class, count)
--   tame(id, tamer id)
-- Callbacks: OnStart(), OnEnter(user id, x, y), OnLeave(user id), OnTick(ms).

local guards = {}
local seconds = 0

function OnEnter(user, x, y)
    local mine = {}
    for i = 1, 4 do
        local angle = i * math.pi / 2
        local id = spawn("Guard" .. i, x + math.cos(angle) * 300, y + math.sin(angle) * 300, 3, user)
        if id ~= 0 then
            wander(id, 600)
            walk(id, x + math.cos(angle + 1) * 500, y + math.sin(angle + 1) * 500)
            table.insert(mine, id)
        end
    end
    guards[user] = { ids = mine, x = x, y = y, next = 1 }
end

function OnLeave(user)
    guards[user] = nil
end

function OnTick(ms)
    seconds = seconds + ms / 1000
    if seconds < 20 then return end
    seconds = 0
    for user, group in pairs(guards) do
        local slot = group.next
        local fallen = group.ids[slot]
        if fallen ~= nil then
            local hunter = group.ids[slot % 4 + 1]
            if hunter ~= nil then attack(hunter, fallen, 1) end
            kill(fallen, hunter or 0)
            remove(fallen)
            local id = spawn("Guard" .. slot, group.x, group.y, 3, user)
            if id ~= 0 then
                wander(id, 600)
                walk(id, group.x + 400, group.y)
            end
            group.ids[slot] = id
        end
        group.next = slot % 4 + 1
    end
end
