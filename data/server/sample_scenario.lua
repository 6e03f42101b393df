-- The sample scenario of the scripted server: when a user enters, a merchant
-- stands beside them and four beasts of the sample NPC table (two wolves and
-- two tigers, each with the model of its class row) appear round them, each
-- at its own place well apart from the user and the others (so that their
-- names and bars stand apart in the first view), and wander the routes of the
-- path map near their places; a fallen beast comes back at its own place. Every three
-- seconds one beast strikes the next; a beast falls at its fourth blow, its
-- corpse leaves, and a new one of its kind takes its place. Behind the user
-- stand the placed NPCs of the rebirth table's rows 25 to 29 (a door, a herb,
-- a flag and the two war flags); the door opens ten seconds after the user
-- came. Started without
-- the data folder's tables (--items DATA_DIR) the classes cannot be made:
-- plain creatures without a model stand in for them.
--   spawn(name, x, y, level, owner) -> id   (owner: the user whose view holds it, 0 every view)     walk(id, x, y)     wander(id, radius)
--                                         (a plain creature of that name and level; with --items DATA_DIR it carries
--                                         the NPC row of its name, else the plain template row 44, which the clients
--                                         show it by)
--   spawn_class(class id, x, y, owner) -> id   (the NPC class row's name, level, HP, damage, speed and model;
--                                             needs the server started with --items DATA_DIR)
--   attack(id, target id, skill id)   (the attacker's own damage)    hit(id, target id, skill id, damage)
--   kill(id, killer id)    kill_user(user, killer id, seconds lying or 0)    remove(id)    revive(id, kind, x, y)
--   kill_for(id, killer id, seconds)   (as kill, the corpse lying that long, 1 to 3600 s)
--   (an NPC of a class row that falls drops from its row's money and drop classes, and its
--   corpse stays for the row's BodyDuration, else for the server's corpse time)
-- The other sync commands and events (id: a creature, user: a user id):
--   equip(id) effects(id) show_attrib(id, hp %, second %, attribute) model(id)
--   rare(id, mask, name) walk_block(user, x, y, n) credit(user, credit id, value)
--   pets(user, combat pet id, non-combat pet id: creatures in its view, 0 none; 116 with each pet's data)
--   enter_ectype(user, value, dungeon id)
--   leave_ectype(user) war_areas(user, a, b) stall(id, open) slogan(id, text)
--   stall_holder(name, x, y, slogan) -> id   (a player of the server keeping a stall of pills, stones and a
--                                            blade, in every user's view; it visits a user's opened stall)
--   stall_setup(user, count)   (the user's first tradable bag items on show, its stall open)
--   show_stall(user, holder)   (a holder's open stall shown to the user as if asked)
--   binder(id, binder id) scale(id, scale) place(id, x, y, stop) grid(user)
--   leave_scene(user) enter_scene(user) level_up(id, level) drop(id, item class, count)
--   loot_party(user, user, mode)   (the two share the loot of what either fells; mode 1 rolls for each
--                                  item: every member is offered it, the highest roll takes it)
--   tame(id, tamer id)
--   spawn_rebirth(npc id, x, y, owner) -> id   (an NPC of a row of the rebirth table, of the kind
--                                             its NPC row names: door, pick-up NPC, flag)
--   open_door(id)   (a closed door opens; its views are told)
-- Dungeons (with --items DATA_DIR: the data folder's dungeon table and class scripts):
--   dungeon(class id, user, user...) -> dungeon id   (the users in factions 1 and 2 by turns; each
--                                                    gets its dungeon id, the dungeon's data and begin)
--   dungeon_strike(user, user, damage) -> landed   (only between enemies of a running dungeon; one
--                                                    who falls in a class against the environment
--                                                    stands up at its side's revive cell, and the
--                                                    dungeon ends naming the striker's side)
--   announce(text, media id)   (a system line to every user through the world's chat system, at most
--                              once per the chat settings' wait of the media id)
--   bulletin(user, text, plays, colour)   (a bulletin scrolling over that user's screen, or every user's
--                                        for 0; plays 1 to 5, colour 0: the bulletins' own yellow)
-- Pets (with --items DATA_DIR):
--   pet_tame(user, id) -> slot   (the user's pet record of the creature, which leaves; 0 refused)
--   pet_grant(user, id) -> slot   (the same as a gift: no taming school or level asked; 0 refused to a user
--                                 who carries a pet or has three)
--   pet_summon(user) -> id   (the carried pet as the user's combat pet beside it, in every view)
--   pet_feed(user, item class) -> 0 fed (else the feeding check's answer)    pet_dismiss(user)
--   user_level(user, level)    user_party(user) -> school
-- Skills (with --items DATA_DIR): skill_replies("early"|"late", ms)   (the skill system's phase replies come before or after the client's own phase ends, late by ms (0: 400); late at start)
-- NPC AI (with --items DATA_DIR and its script/ai/NpcAIAction.lua):
--   npc_ai(on)   (creatures of rebirth rows with an AI type made from now on are driven by the AI)
-- NPC talk:
--   ghttp_npc(user, npc id, rich text)   (the client's NPC dialogue window opens with the text)
-- Friends (each role's lists kept in the roles file with ".friends" added):
--   scripted_player(name, school, level) -> id   (a player of the server alone, for the friend lists;
--                                                0 when a role has the name)
--   befriend(user, name, bits)   (bits 1 friend, 2 blocked, 4 enemy; the user's client hears the record)
--   presence(name, online)   (a scripted player enters or leaves the world; whoever lists it hears it)
-- Warehouse: bank_open(user, keeper id) -> whether sent   (the warehouse opens at the keeper, the
--   password asked first when the role has one; the link "bank:pwd?pwd=set" sets it)
--   bank_expire(user, bag 1..6) -> whether sent   (the rented bag's lease ends now)
-- Teams: team_invite(user, name) -> whether sent   (a scripted player asks the user into its team; a
--   scripted player invited by a user accepts at once; members hear each other's state every second)
-- Duels: duel_invite(user, creature) -> whether sent   (the creature asks the user to a duel; a
--   creature invited by a user agrees at once; after a 3 s countdown it strikes every second until
--   one side is down to a fifth of its health)
-- Trade: trader(name, x, y, money) -> id   (a player of the server with three pills in its bags, in
--   every user's view; in a trade it offers them and the money, locks and confirms after the user;
--   a request made to it is agreed at once)   trade_ask(trader, user) -> whether sent   (it asks the
--   user to trade: a box, or a reminder with the role's BuySmall setting)
-- City wars: city_war(user, area, city, guild) -> whether told   (the user's war system hears the
--   city, the area becomes the one active war area, the city war window opens)
-- Callbacks: OnStart(), OnEnter(user id, x, y), OnLeave(user id), OnTick(ms), OnTask(user id, task id,
-- state: 0 accept refused, 1 accepted, 2 hand-in refused, 3 finished), OnTalk(user id, npc id, page:
-- 1 for a click on the NPC, else the page its "npc:page?id=&n=" link asks for), OnFriend(user id,
-- related role's id, bit: a user's add request served).

-- Classes of data/local/common/table/npc.csv: the merchant (model 17), wolves
-- (model 11) and tigers (model 15), with their rows' HP.
local MERCHANT = 1
local BEASTS = {
    { class = 8, hp = 600 },    -- wolf, level 5
    { class = 18, hp = 480 },   -- tiger, level 4
    { class = 11, hp = 1200 },  -- wolf, level 10
    { class = 24, hp = 1080 },  -- tiger, level 9
}
local BLOWS_TO_FALL = 4
local STRIKE_SECONDS = 3
local RESPAWN_SECONDS = 6       -- after the corpse (5 s) has left

local PLAIN_HP = 100             -- the HP of a plain creature standing in for a class

-- A user of the taming school (party 4) finds a wolf cub (class 8 at level
-- 1) beside it, tames it and has it summoned as its combat pet; the console
-- command "pets" lists it.
local TAMING_PARTY = 4
local CUB_CLASS = 8
local CUB_OFFSET = { x = -200, y = 200 }
-- The pet keeper beside a trainer: talking to it opens the pet storage window.
local PET_KEEPER = 39
local KEEPER_OFFSET = { x = -177, y = 35 }

-- The auctioneer and the keeper of the auction's storage beside the user:
-- talking to them opens the auction window and the collection window. The
-- merchant's listings go up as the first user enters. The auctioneer stands
-- farther than his window stays open (200 units), so that a right click on
-- him walks the player up to him first.
local AUCTIONEER, AUCTION_KEEPER = 69, 70
local AUCTIONEER_OFFSET = { x = -5, y = -211 }
local AUCTION_KEEPER_OFFSET = { x = 130, y = 60 }
local AUCTION_LISTINGS = {
    { class = 1001, base = 500, unique = 3000, hours = 24 },
    { class = 1002, base = 800, unique = 0, hours = 8 },
    { class = 1003, base = 1200, unique = 20000, hours = 24 },
}
local auction_listed = false
-- A collector buys what a user puts up at the auctioneer once it has stood
-- BUYER_WAIT seconds (a listing a player bids on is left to him); the price
-- waits at the keeper of the auction's storage. Every entering user also
-- gets AUCTION_POINTS points to sell there.
local BUYER_NAME = "\202\213\178\216\188\210"   -- 收藏家
local BUYER_WAIT = 30
local BUYER_EVERY = 5
local AUCTION_POINTS = 1000
local buyer_next = 0

-- The rebirth table's placed NPCs, in a row behind the user.
local PLACED_FIRST, PLACED_LAST = 25, 29
local PLACED_DISTANCE = 760
local PLACED_SPACING = 200
local DOOR_OPENS_SECONDS = 10

-- Where the merchant and the beasts stand round the user, in world units: a
-- person is some 100 units tall and a beast some 60 to 90 long, so each stands
-- more than a body from the user and from its neighbours. Seen from the
-- camera's start (turned 45 degrees: +x runs up and right on the screen, +y
-- up and left; a window of 800 x 600 shows some 200 units up the screen from
-- the player and less to the sides, past the frames in its corners), the
-- merchant stands to the player's right and in front, the auctioneer below
-- him in the lower right corner, the sparring master between the merchant
-- and the keeper of the auction's storage, who stands up and right of the
-- player, and the pedlar to the left: each whole in the first view with his
-- name, none under the player's frame, the minimap or the chat, none on
-- another's name. The beasts stand
-- between the axes, so that none hides behind another from the camera's
-- start; the merchant stands at the user's side, within talking distance
-- (the client's dialogue closes beyond 200 units).
local MERCHANT_OFFSET = { x = 42, y = -127 }
local BEAST_DISTANCE = 560
local RIVAL_CLASS = 2            -- the sparring master, a figure of his own
local RIVAL_OFFSET = { x = 48, y = 87 }   -- from the merchant: apart from him and the user
-- The postman (npc.csv row 79, "mail") up and left of the user, out of the
-- camera's first view of the player: talking to him opens the mailbox.
local POSTMAN = 79
-- The pedlar's stall, apart from the merchant and the others round the start.
local PEDLAR_OFFSET = { x = -90, y = 60 }
local POSTMAN_OFFSET = { x = -452, y = 184 }
local CITY_WAR_AREA = 1          -- a row of war_area.csv
local WANDER_RADIUS = 160

local groups = {}
local seconds = 0
local last_strike = 0

-- A second player, Hermit, is every entering user's friend: he enters the
-- world FRIEND_FIRST seconds after the first user, then leaves and comes back
-- every FRIEND_SECONDS, so the connection window shows his row turn white and
-- grey, with a notice each time (seldom enough not to fill the chat).
local FRIEND = "\210\254\202\191"   -- 隐士
local FRIEND_SCHOOL, FRIEND_LEVEL = 1, 12
-- A scripted player who joins the user's team when the merchant's third
-- page is asked for (the merchant's "Any company for the road?").
local COMPANION = "\205\172\176\233"   -- 同伴
local COMPANION_SCHOOL, COMPANION_LEVEL = 2, 8
local FRIEND_FIRST, FRIEND_SECONDS = 20, 300
local friend_online = false
local friend_next = FRIEND_FIRST

-- A beast of the slot's kind at (x, y), wandering near it: its id (0: none) and HP.
local function make_beast(user, slot, x, y)
    local kind = BEASTS[slot]
    local id, hp = spawn_class(kind.class, x, y, user), kind.hp
    if id == 0 then id, hp = spawn("Beast" .. slot, x, y, 3, user), PLAIN_HP end
    if id ~= 0 then
        wander(id, WANDER_RADIUS)
        walk(id, x + WANDER_RADIUS / 2, y + WANDER_RADIUS / 4)
    end
    return id, hp
end

-- A wolf pack driven by the NPC AI (rebirth row 44: it hunts a user within
-- 300 units, calls its kin within that range, flees toward idle kin at a
-- fifth of its HP, and goes home when led 600 units from where it fought),
-- far enough west of the user that only a walk there wakes it: two wolves
-- side by side and a third that the flight finds.
local PACK_ROW = 44
local PACK = { { x = -1400, y = 0 }, { x = -1400, y = 150 }, { x = -1400, y = 750 } }

local function make_pack(user, x, y)
    if npc_ai == nil or not npc_ai(true) then return end
    for _, place in ipairs(PACK) do spawn_rebirth(PACK_ROW, x + place.x, y + place.y, user) end
    npc_ai(false)
end

function OnEnter(user, x, y)
    if scripted_player and scripted_player(FRIEND, FRIEND_SCHOOL, FRIEND_LEVEL) ~= 0 then
        befriend(user, FRIEND, 1)
    end
    if scripted_player then scripted_player(COMPANION, COMPANION_SCHOOL, COMPANION_LEVEL) end
    make_pack(user, x, y)
    if auction_list then
        spawn_class(AUCTIONEER, x + AUCTIONEER_OFFSET.x, y + AUCTIONEER_OFFSET.y, user)
        spawn_class(AUCTION_KEEPER, x + AUCTION_KEEPER_OFFSET.x, y + AUCTION_KEEPER_OFFSET.y, user)
        if not auction_listed then
            for _, l in ipairs(AUCTION_LISTINGS) do auction_list("\212\211\187\245\201\204", l.class, l.base, l.unique, l.hours) end   -- 杂货商
            auction_listed = true
        end
    end
    -- A player of the server keeps a stall beside the start, one for everyone.
    if stall_holder and PEDLAR == nil then PEDLAR = stall_holder("\187\245\192\201", x + PEDLAR_OFFSET.x, y + PEDLAR_OFFSET.y, "\210\169\205\232\181\182\189\163\163\172\188\219\199\174\185\171\181\192") end   -- 货郎 / 药丸刀剑，价钱公道
    -- A letter waits for every new role: the minimap's mail light. Once per
    -- role, also across the server's runs.
    local sender, title, body = "\212\211\187\245\201\204", "\187\182\211\173", "\188\184\184\246\205\173\176\229\163\172\194\183\201\207\211\195\161\163"   -- 杂货商 / 欢迎 / 几个铜板，路上用。
    if mail_once then
        mail_once(user, "welcome", sender, title, body, 100)
    elseif mail then
        mail(user, sender, title, body, 100)
    end
    if auction_points then auction_points(user, AUCTION_POINTS) end
    local mx, my = x + MERCHANT_OFFSET.x, y + MERCHANT_OFFSET.y
    local merchant = spawn_class(MERCHANT, mx, my, user)
    if merchant == 0 then merchant = spawn("\212\211\187\245\201\204", mx, my, 10, user) end   -- 杂货商
    local group = { homes = {}, ids = {}, hp = {}, blows = {}, respawn = {}, next = 1, merchant = merchant }
    -- A sparring partner beside the merchant, for the merchant's fourth page.
    local rx, ry = mx + RIVAL_OFFSET.x, my + RIVAL_OFFSET.y
    group.rival = spawn_class(RIVAL_CLASS, rx, ry, user)
    if group.rival == 0 then group.rival = spawn("\197\227\193\183\206\228\202\166", rx, ry, 5, user) end   -- 陪练武师
    group.postman = spawn_class(POSTMAN, mx + POSTMAN_OFFSET.x, my + POSTMAN_OFFSET.y, user)
    for npc = PLACED_FIRST, PLACED_LAST do
        local px = x + (npc - (PLACED_FIRST + PLACED_LAST) / 2) * PLACED_SPACING
        local id = spawn_rebirth(npc, px, y - PLACED_DISTANCE, user)
        if npc == PLACED_FIRST and id ~= 0 then
            group.door, group.door_opens = id, seconds + DOOR_OPENS_SECONDS
        end
    end
    for slot = 1, #BEASTS do
        local angle = (slot - 0.5) * math.pi / 2
        local home = { x = x + math.cos(angle) * BEAST_DISTANCE, y = y + math.sin(angle) * BEAST_DISTANCE }
        group.homes[slot] = home
        group.ids[slot], group.hp[slot] = make_beast(user, slot, home.x, home.y)
        group.blows[slot] = 0
    end
    -- The user joins a user already here in a loot party that rolls: the
    -- items of what either fells are offered to both (roll windows).
    for other in pairs(groups) do
        if loot_party and loot_party(other, user, 1) then break end
    end
    groups[user] = group
    if user_party and user_party(user) == TAMING_PARTY then
        local cub = spawn_class(CUB_CLASS, x + CUB_OFFSET.x, y + CUB_OFFSET.y, user)
        if cub ~= 0 then
            level_up(cub, 1)
            if pet_tame(user, cub) ~= 0 then pet_summon(user) end
        end
        spawn_class(PET_KEEPER, x + KEEPER_OFFSET.x, y + KEEPER_OFFSET.y, user)
    end
end

function OnLeave(user)
    groups[user] = nil
end

function OnTick(ms)
    seconds = seconds + ms / 1000
    if presence and next(groups) ~= nil and seconds >= friend_next then
        friend_next = seconds + FRIEND_SECONDS
        friend_online = not friend_online
        presence(FRIEND, friend_online)
    end
    if auction_buy and seconds >= buyer_next then
        buyer_next = seconds + BUYER_EVERY
        for user in pairs(groups) do auction_buy(user, BUYER_NAME, BUYER_WAIT) end
    end
    local strike = seconds >= last_strike + STRIKE_SECONDS
    if strike then last_strike = seconds end
    for user, group in pairs(groups) do
        if group.door and seconds >= group.door_opens then
            open_door(group.door)
            group.door = nil
        end
        -- The fallen come back when their time is up.
        for slot, at in pairs(group.respawn) do
            if seconds >= at then
                group.respawn[slot] = nil
                group.blows[slot] = 0
                local home = group.homes[slot]
                group.ids[slot], group.hp[slot] = make_beast(user, slot, home.x, home.y)
            end
        end
        if strike then
            local slot = group.next
            local prey_slot = slot % #BEASTS + 1
            local hunter, prey = group.ids[slot], group.ids[prey_slot]
            if group.respawn[slot] == nil and group.respawn[prey_slot] == nil then
                -- A blow of a quarter of the prey's HP: the fourth one fells it.
                local damage = math.ceil(group.hp[prey_slot] / BLOWS_TO_FALL)
                if hunter ~= 0 and prey ~= 0 and hit(hunter, prey, 1, damage) then
                    group.blows[prey_slot] = group.blows[prey_slot] + 1
                end
                -- A prey that fell, or a beast that could not be made, comes back later.
                if prey == 0 or group.blows[prey_slot] >= BLOWS_TO_FALL then
                    group.respawn[prey_slot] = seconds + RESPAWN_SECONDS
                end
                if hunter == 0 then group.respawn[slot] = seconds + RESPAWN_SECONDS end
            end
            group.next = prey_slot
        end
    end
end

-- The merchant's talk: a greeting with links asking for the second page,
-- saying goodbye, asking for company, and opening the merchant's shop to buy
-- or to sell (the window closes on any); the second page
-- has the goodbye only. "$username$" is the client's own name for the player.
local function talk_line(text, link)
    local attributes = 'type="TEXT" text="' .. text .. '"'
    if link then attributes = attributes .. ' color="#ffffd040" hlink="String:' .. link .. '"' end
    return "<Line><Items><Item " .. attributes .. "/></Items></Line>"
end

-- The merchant keeps the post: his fourth page opens the mailbox; and the
-- warehouse: his fifth page opens it.
local MAIL_PAGE = 4
local BANK_PAGE = 5
-- A lease (item class 2603) the warehouse page gives once a visit: used from
-- the bag it rents one of the warehouse's extra bags.
local LEASE_ITEM = 2603
-- His sixth page brings a sparring partner's duel, his seventh the city war.
local DUEL_PAGE = 6
local WAR_PAGE = 7

local MERCHANT_PAGES = {
    function(npc)
        return talk_line("\036\117\115\101\114\110\097\109\101\036\163\172\208\210\187\225\163\161\189\241\204\236\187\245\201\171\213\253\186\195\161\163") .. "<Line/>" ..   -- $username$，幸会！今天货色正好。
            talk_line("\196\227\213\226\192\239\211\208\202\178\195\180\163\191", "npc:page?id=" .. npc .. "&n=2") ..   -- 你这里有什么？
            talk_line("\184\230\180\199\161\163", "npc:bye") ..   -- 告辞。
            talk_line("\194\183\201\207\191\201\211\208\205\172\176\233\163\191", "npc:page?id=" .. npc .. "&n=3") ..   -- 路上可有同伴？
            talk_line("\211\208\206\210\181\196\208\197\194\240\163\191", "npc:page?id=" .. npc .. "&n=" .. MAIL_PAGE) ..   -- 有我的信吗？
            talk_line("\206\210\210\170\194\242\182\171\206\247\161\163", "npc_shop:buy?owner_table_id=" .. MERCHANT .. "&owner_object_id=" .. npc) ..   -- 我要买东西。
            talk_line("\206\210\210\170\194\244\182\171\206\247\161\163", "npc_shop:sale?owner_table_id=" .. MERCHANT .. "&owner_object_id=" .. npc) ..   -- 我要卖东西。
            talk_line("\204\230\206\210\177\163\185\220\182\171\206\247\161\163", "npc:page?id=" .. npc .. "&n=" .. BANK_PAGE) ..   -- 替我保管东西。
            talk_line("\184\248\206\210\181\196\178\214\191\226\201\232\184\246\195\220\194\235\161\163", "bank:pwd?pwd=set") ..   -- 给我的仓库设个密码。
            talk_line("\199\208\180\232\210\187\179\161\163\191", "npc:page?id=" .. npc .. "&n=" .. DUEL_PAGE) ..   -- 切磋一场？
            talk_line("\179\199\213\189\211\208\202\178\195\180\207\251\207\162\163\191", "npc:page?id=" .. npc .. "&n=" .. WAR_PAGE)   -- 城战有什么消息？
    end,
    function(npc)
        return talk_line("\203\191\179\241\161\162\178\232\210\182\163\172\187\185\211\208\210\187\193\189\176\209\189\163\161\163") .. "<Line/>" .. talk_line("\184\230\180\199\161\163", "npc:bye")   -- 丝绸、茶叶，还有一两把剑。 / 告辞。
    end,
    function(npc)
        return talk_line(COMPANION .. "\212\184\211\235\196\227\205\172\208\208\163\172\199\235\187\216\211\166\215\233\182\211\209\251\199\235\161\163") .. "<Line/>" ..   -- 愿与你同行，请回应组队邀请。
            talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
    end,
    function(npc)
        return talk_line("\196\227\181\196\208\197\212\218\213\226\192\239\161\163") .. "<Line/>" .. talk_line("\184\230\180\199\161\163", "npc:bye")   -- 你的信在这里。 / 告辞。
    end,
    function(npc)
        return talk_line("\196\227\213\190\212\218\206\210\201\237\177\223\202\177\163\172\178\214\191\226\177\227\206\170\196\227\180\242\191\170\161\163") ..   -- 你站在我身边时，仓库便为你打开。
            talk_line("\202\213\207\194\213\226\213\197\215\226\212\188\163\186\212\218\176\252\185\252\192\239\202\185\211\195\163\172\191\201\212\218\180\203\182\224\215\226\210\187\184\246\176\252\185\252\161\163") .. "<Line/>" ..   -- 收下这张租约：在包裹里使用，可在此多租一个包裹。
            talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
    end,
    function(npc)
        return talk_line("\206\210\213\226\206\187\197\243\211\209\207\242\196\227\204\244\213\189\163\187\189\211\202\220\190\246\182\183\163\172\193\244\210\226\181\185\202\253\161\163") .. "<Line/>" ..   -- 我这位朋友向你挑战；接受决斗，留意倒数。
            talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
    end,
    function(npc)
        return talk_line("\186\254\179\199\213\253\212\218\189\187\213\189\163\172\179\199\214\247\210\209\213\197\176\241\161\163") .. "<Line/>" ..   -- 湖城正在交战，城主已张榜。
            talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
    end,
}

function OnTalk(user, npc, page)
    local group = groups[user]
    local make = MERCHANT_PAGES[page]
    if group == nil or npc ~= group.merchant or make == nil then return end
    ghttp_npc(user, npc, "<UiRichText>" .. make(npc) .. "</UiRichText>")
    -- The third page: the companion asks the user into its team (a box, or a
    -- reminder with the role's TeamSmall setting).
    if page == 3 and team_invite then team_invite(user, COMPANION) end
    -- The post: the mail window opens beside the page.
    if page == MAIL_PAGE and open_mail then open_mail(user, npc) end
    -- The warehouse page: the merchant keeps the warehouse (the password is
    -- asked first when the role has one).
    if page == BANK_PAGE and bank_open then bank_open(user, npc) end
    if page == BANK_PAGE and give_item and not group.lease_given then
        group.lease_given = give_item(user, LEASE_ITEM, 1)
    end
    -- The sparring page: the sparring partner asks the user to a duel (a box,
    -- or a reminder with the role's TouchSmall setting).
    if page == DUEL_PAGE and duel_invite and group.rival then duel_invite(user, group.rival) end
    -- The city war page: the city war of war area 1 and its window.
    if page == WAR_PAGE and city_war then city_war(user, CITY_WAR_AREA, "\186\254\179\199", "\194\171\206\173\176\239") end   -- 湖城 / 芦苇帮
end

-- The school: the merchant keeps it. His first page gains a link to his
-- school page, which raises a role below a teacher's level to it and offers
-- the school's three links: the teacher request list (registering there has
-- Kid, a scripted player of level 8, ask to enter the user's school), the
-- graduation and the teacher points' exchange (the merchant's rate).
local SCHOOL_PAGE = 20
local TEACHER_LEVEL = 30
local STUDENT, STUDENT_SCHOOL, STUDENT_LEVEL = "\208\161\205\175", 0, 8   -- 小童
MERCHANT_PAGES[SCHOOL_PAGE] = function(npc)
    return talk_line("\202\166\184\184\212\218\180\203\202\213\205\189\163\187\205\189\181\220\212\218\180\203\179\246\202\166\163\172\202\166\184\184\212\218\180\203\182\210\187\187\202\166\181\194\181\227\161\163") ..   -- 师父在此收徒；徒弟在此出师，师父在此兑换师德点。
        "<Line/>" ..
        talk_line("\203\173\212\218\202\213\205\189\163\191", "rtl:NA?NA=0") ..   -- 谁在收徒？
        talk_line("\206\210\210\209\209\167\179\201\161\163", "graduate:NA?NA=0") ..   -- 我已学成。
        talk_line("\182\210\187\187\206\210\181\196\202\166\181\194\181\227\161\163", "tptc:NA?NA=0") ..   -- 兑换我的师德点。
        talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
end
local merchant_first_page = MERCHANT_PAGES[1]
MERCHANT_PAGES[1] = function(npc)
    return merchant_first_page(npc) .. talk_line("\202\166\205\189\214\174\202\194\163\191", "npc:page?id=" .. npc .. "&n=" .. SCHOOL_PAGE)   -- 师徒之事？
end
local enter_before_school = OnEnter
function OnEnter(user, x, y)
    enter_before_school(user, x, y)
    if scripted_player then scripted_player(STUDENT, STUDENT_SCHOOL, STUDENT_LEVEL) end
end
local talk_before_school = OnTalk
function OnTalk(user, npc, page)
    talk_before_school(user, npc, page)
    local group = groups[user]
    if page == SCHOOL_PAGE and group ~= nil and npc == group.merchant and school_level then
        school_level(user, TEACHER_LEVEL)
    end
end
function OnSchoolRegister(user)
    if school_request then school_request(user, STUDENT) end
end

-- Trade and the point shop: the merchant's first page gains a link to a
-- travelling trader's page, which brings the trader beside the merchant (the
-- first time; one for the server's run) and has it ask the user to trade its
-- pills and a little money, and a link that opens the point shop (the server
-- keeps each role's point balance).
local TRADE_PAGE = 21
local TRADER_OFFSET = { x = 60, y = 60 }   -- from the merchant
local TRADER_MONEY = 300
local TRADER = nil
local trade_spots = {}   -- by user: where its merchant stands
MERCHANT_PAGES[TRADE_PAGE] = function(npc)
    return talk_line("\194\195\200\203\193\214\211\208\182\224\211\224\181\196\210\169\205\232\163\187\199\235\187\216\211\166\203\253\181\196\189\187\210\215\199\235\199\243\161\163") .. "<Line/>" ..   -- 旅人林有多余的药丸；请回应她的交易请求。
        talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
end
local merchant_page_before_trade = MERCHANT_PAGES[1]
MERCHANT_PAGES[1] = function(npc)
    return merchant_page_before_trade(npc) ..
        talk_line("\211\208\200\203\191\201\210\212\189\187\210\215\194\240\163\191", "npc:page?id=" .. npc .. "&n=" .. TRADE_PAGE) ..   -- 有人可以交易吗？
        talk_line("\191\180\191\180\187\253\183\214\201\204\181\234\161\163", "npc_shop:point")   -- 看看积分商店。
end
local enter_before_trade = OnEnter
function OnEnter(user, x, y)
    enter_before_trade(user, x, y)
    trade_spots[user] = { x = x + MERCHANT_OFFSET.x + TRADER_OFFSET.x, y = y + MERCHANT_OFFSET.y + TRADER_OFFSET.y }
end
local talk_before_trade = OnTalk
function OnTalk(user, npc, page)
    talk_before_trade(user, npc, page)
    local group, spot = groups[user], trade_spots[user]
    if page ~= TRADE_PAGE or group == nil or npc ~= group.merchant or spot == nil or not trader then return end
    if TRADER == nil then TRADER = trader("\193\214", spot.x, spot.y, TRADER_MONEY) end   -- 林
    if TRADER ~= 0 then trade_ask(TRADER, user) end
end
local leave_before_trade = OnLeave
function OnLeave(user)
    leave_before_trade(user)
    trade_spots[user] = nil
end

-- Pets for every school (merchant page 24): only the taming school (party 4)
-- tames, and a new role may be of another school, so the merchant's pet page
-- brings the pet keeper beside him with a wolf cub she has tamed. A user of
-- another school is given the cub (a gift, as the keeper's: the taming rule
-- still holds) as its carried pet, summoned beside it; the keeper stores it
-- and carries it again. A trainer (who has its keeper from the start) tames
-- the cub itself, as the taming rule allows. Once a visit.
local PET_PAGE = 24
local PET_KEEPER_SPOT = { x = -60, y = -60 }   -- from the merchant
local PET_CUB_SPOT = { x = 60, y = -60 }       -- from the merchant
local pet_spots, pet_given = {}, {}            -- by user: its merchant's spot; the page answered
MERCHANT_PAGES[PET_PAGE] = function(npc)
    return talk_line("\179\232\206\239\185\220\192\237\212\177\206\170\196\227\209\177\183\254\193\203\210\187\214\187\192\199\225\204\163\187\191\201\210\212\188\196\180\230\212\218\203\253\196\199\192\239\163\172\203\230\202\177\193\236\187\216\161\163") ..   -- 宠物管理员为你驯服了一只狼崽；可以寄存在她那里，随时领回。
        "<Line/>" .. talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
end
local merchant_page_before_pets = MERCHANT_PAGES[1]
MERCHANT_PAGES[1] = function(npc)
    return merchant_page_before_pets(npc) .. talk_line("\207\235\210\170\210\187\214\187\179\232\206\239\215\247\176\233\163\191", "npc:page?id=" .. npc .. "&n=" .. PET_PAGE)   -- 想要一只宠物作伴？
end
local enter_before_pets = OnEnter
function OnEnter(user, x, y)
    enter_before_pets(user, x, y)
    pet_spots[user] = { x = x + MERCHANT_OFFSET.x, y = y + MERCHANT_OFFSET.y }
end
local talk_before_pets = OnTalk
function OnTalk(user, npc, page)
    talk_before_pets(user, npc, page)
    local group, spot = groups[user], pet_spots[user]
    if page ~= PET_PAGE or group == nil or npc ~= group.merchant or spot == nil or pet_given[user] then return end
    if not (spawn_class and pet_tame and pet_grant and pet_summon) then return end
    pet_given[user] = true
    local trainer = user_party and user_party(user) == TAMING_PARTY
    if not trainer then spawn_class(PET_KEEPER, spot.x + PET_KEEPER_SPOT.x, spot.y + PET_KEEPER_SPOT.y, user) end
    local cub = spawn_class(CUB_CLASS, spot.x + PET_CUB_SPOT.x, spot.y + PET_CUB_SPOT.y, user)
    if cub == 0 then return end
    level_up(cub, 1)
    local slot
    if trainer then slot = pet_tame(user, cub) else slot = pet_grant(user, cub) end
    if slot ~= 0 then pet_summon(user) end
end
local leave_before_pets = OnLeave
function OnLeave(user)
    leave_before_pets(user)
    pet_spots[user], pet_given[user] = nil, nil
end

-- Guilds: the merchant's first page gains a link to his guild page, which
-- brings the user to the founding level and price and opens the founding
-- window, and a link to his guild bank page, which opens the user's guild
-- bank beside him. Mei, a scripted player of the server, joins the guild of
-- a leader or manager who invites her by name at once; the leader then moves
-- her into a household and out of it from the member window (a new guild has
-- the one household of its level; more come with its levels).
local GUILD_PAGE = 40
local GUILD_BANK_PAGE = 41
local GUILD_RECRUIT, GUILD_RECRUIT_SCHOOL, GUILD_RECRUIT_LEVEL = "\195\183", 1, 15   -- 梅
MERCHANT_PAGES[GUILD_PAGE] = function(npc)
    return talk_line("\198\240\184\246\195\251\215\214\163\172\176\239\187\225\177\227\179\201\193\162\193\203\163\187\183\209\211\195\210\209\190\173\184\248\196\227\193\203\161\163") ..   -- 起个名字，帮会便成立了；费用已经给你了。
        talk_line(GUILD_RECRUIT .. "\213\253\212\218\213\210\176\239\187\225\163\186\176\180\195\251\215\214\209\251\199\235\203\253\163\172\212\217\176\209\203\253\176\178\197\197\189\248\196\227\181\196\204\195\191\218\161\163") ..   -- 正在找帮会：按名字邀请她，再把她安排进你的堂口。
        "<Line/>" .. talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
end
MERCHANT_PAGES[GUILD_BANK_PAGE] = function(npc)
    return talk_line("\196\227\213\190\212\218\206\210\201\237\177\223\202\177\163\172\176\239\187\225\178\214\191\226\177\227\206\170\196\227\180\242\191\170\161\163") .. "<Line/>" ..   -- 你站在我身边时，帮会仓库便为你打开。
        talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
end
local merchant_page_before_guild = MERCHANT_PAGES[1]
MERCHANT_PAGES[1] = function(npc)
    return merchant_page_before_guild(npc) ..
        talk_line("\206\210\207\235\180\180\189\168\176\239\187\225\161\163", "npc:page?id=" .. npc .. "&n=" .. GUILD_PAGE) ..   -- 我想创建帮会。
        talk_line("\180\242\191\170\206\210\181\196\176\239\187\225\178\214\191\226\161\163", "npc:page?id=" .. npc .. "&n=" .. GUILD_BANK_PAGE)   -- 打开我的帮会仓库。
end
local enter_before_guild = OnEnter
function OnEnter(user, x, y)
    enter_before_guild(user, x, y)
    if scripted_player then scripted_player(GUILD_RECRUIT, GUILD_RECRUIT_SCHOOL, GUILD_RECRUIT_LEVEL) end
end
local talk_before_guild = OnTalk
function OnTalk(user, npc, page)
    talk_before_guild(user, npc, page)
    local group = groups[user]
    if group == nil or npc ~= group.merchant then return end
    if page == GUILD_PAGE and guild_founder then guild_founder(user) end
    -- Without a guild the bank does not open; the page says where it would.
    if page == GUILD_BANK_PAGE and guild_bank_open then guild_bank_open(user, npc) end
end

-- Bounties and a dragged corpse: the merchant's first page gains two links.
-- His bounty page gives the user a bounty notice (item class 2604) and a
-- purse for the reward, once a visit: used from the bag, the notice opens the
-- bounty window, where the user names another player in the world and the
-- reward (a granted bounty takes the notice and the reward). His corpse page
-- has a bearer walk up well away from the start, fells a wolf beside him and
-- binds its corpse to him: the corpse follows the bearer as he wanders.
local BOUNTY_PAGE = 22
local CORPSE_PAGE = 23
local BOUNTY_ITEM = 2604
local BOUNTY_PURSE = 60000                    -- copper: the smallest reward is 10000
local BEARER_OFFSET = { x = 380, y = -320 }   -- from where the user entered: out of the start's view
local CORPSE_OFFSET = { x = 60, y = 0 }       -- from the bearer
local BEARER_LEVEL, WOLF_LEVEL = 20, 3
local CORPSE_SECONDS = 600
local BEARER_WANDER = 160
local bounty_visits = {}   -- by user: where it entered, and what its pages gave and made
MERCHANT_PAGES[BOUNTY_PAGE] = function(npc)
    return talk_line("\202\213\207\194\213\226\213\197\208\252\201\205\193\238\186\205\210\187\180\252\201\205\189\240\161\163") ..   -- 收下这张悬赏令和一袋赏金。
        talk_line("\212\218\176\252\185\252\192\239\202\185\211\195\208\252\201\205\193\238\163\186\208\180\207\194\202\192\189\231\214\208\210\187\195\251\205\230\188\210\181\196\195\251\215\214\163\172\178\162\182\168\207\194\201\205\189\240\161\163") .. "<Line/>" ..   -- 在包裹里使用悬赏令：写下世界中一名玩家的名字，并定下赏金。
        talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
end
MERCHANT_PAGES[CORPSE_PAGE] = function(npc)
    return talk_line("\211\208\184\246\177\179\202\172\200\203\205\207\215\197\193\212\206\239\212\218\206\210\204\175\215\211\205\226\215\170\211\198\163\172\191\180\203\252\184\250\215\197\203\251\215\223\161\163") .. "<Line/>" ..   -- 有个背尸人拖着猎物在我摊子外转悠，看它跟着他走。
        talk_line("\184\230\180\199\161\163", "npc:bye")   -- 告辞。
end
local merchant_page_before_bounty = MERCHANT_PAGES[1]
MERCHANT_PAGES[1] = function(npc)
    return merchant_page_before_bounty(npc) ..
        talk_line("\206\210\210\170\208\252\201\205\213\210\200\203\161\163", "npc:page?id=" .. npc .. "&n=" .. BOUNTY_PAGE) ..   -- 我要悬赏找人。
        talk_line("\196\199\190\223\202\172\204\229\202\199\203\173\205\207\215\197\181\196\163\191", "npc:page?id=" .. npc .. "&n=" .. CORPSE_PAGE)   -- 那具尸体是谁拖着的？
end
local enter_before_bounty = OnEnter
function OnEnter(user, x, y)
    enter_before_bounty(user, x, y)
    bounty_visits[user] = { x = x, y = y }
end
-- The bearer and the wolf: the wolf falls to the bearer and its corpse lies
-- CORPSE_SECONDS, bound to him; the bearer then wanders about his spot.
local function drag_corpse(user, visit)
    local bx, by = visit.x + BEARER_OFFSET.x, visit.y + BEARER_OFFSET.y
    local bearer = spawn("\177\179\202\172\200\203", bx, by, BEARER_LEVEL, user)   -- 背尸人
    if bearer == 0 then return end
    -- One bearer a visit, whatever becomes of his wolf.
    visit.bearer = bearer
    wander(bearer, BEARER_WANDER)
    local wolf = spawn("\192\199", bx + CORPSE_OFFSET.x, by + CORPSE_OFFSET.y, WOLF_LEVEL, user)   -- 狼
    if wolf == 0 or not kill_for(wolf, bearer, CORPSE_SECONDS) or not insult(wolf, bearer) then return end
    visit.corpse = wolf
    walk(bearer, bx + BEARER_WANDER / 2, by + BEARER_WANDER / 4)
end
local talk_before_bounty = OnTalk
function OnTalk(user, npc, page)
    talk_before_bounty(user, npc, page)
    local group, visit = groups[user], bounty_visits[user]
    if group == nil or npc ~= group.merchant or visit == nil then return end
    if page == BOUNTY_PAGE and give_item and set_money and not visit.notice_given then
        visit.notice_given = give_item(user, BOUNTY_ITEM, 1)
        -- The purse is raised to the reward's, never lowered.
        local held = get_money and get_money(user) or -1
        if visit.notice_given and held >= 0 and held < BOUNTY_PURSE then set_money(user, BOUNTY_PURSE) end
    end
    if page == CORPSE_PAGE and insult and visit.bearer == nil then drag_corpse(user, visit) end
end
local leave_before_bounty = OnLeave
function OnLeave(user)
    leave_before_bounty(user)
    bounty_visits[user] = nil
end
