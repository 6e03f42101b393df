#include "qvserver_world.h"
#include "qvserver_ai.h"
#include "qvserver_rules.h"

#include "qvserver_chat.h"
#include "qvserver_chat_relay.h"

#include "qvserver_batch.h"
#include "qvserver_bounty.h"
#include "qvserver_rank.h"
#include "qvserver_god.h"
#include "qvserver_team.h"
#include "qvserver_bank.h"
#include "qvserver_battle.h"
#include "qvserver_war.h"
#include "qvserver_team_build.h"
#include "qvserver_demo.h"
#include "qvserver_dungeon.h"
#include "qvserver_dungeon_team.h"
#include "qvserver_items.h"
#include "qvserver_skill.h"
#include "qvserver_pet.h"
#include "qvserver_auction.h"
#include "qvserver_economy.h"
#include "qvserver_friend.h"
#include "qvserver_impl.h"
#include "qvserver_guild.h"
#include "gs_guild.h"
#include "guild.h"
#include "qvserver_npc.h"
#include "qvserver_task.h"
#include "interactive.h"

#include "game_user.h"
#include "gs_item_containers.h"
#include "item_sample_data.h"
#include "qvitem_app.h"
#include "game_world.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "gs_skill_container.h"
#include "gs_sync_commands.h"
#include "gs_sync_formats.h"
#include "game_expression.h"
#include "res_drop.h"
#include "res_loader.h"
#include "res_npc.h"
#include "kbxb_path_node.h"
#include "object_action.h"
#include "kbxb_scene_types.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_remote.h"
#include "qv_ghttp_client.h"
#include "qv_gurl.h"
#include "qvserver_shop.h"
#include "qvserver_trade.h"
#include "qv_dict.h"
#include "qv_ini.h"
#include "qv_net_client_tcp.h"
#include "qv_script.h"
#include "qvserver_loot_roll.h"
#include "qvserver_school.h"
#include "qvserver_stall.h"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <ctime>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

using qv_base::QvArg;
using qv_base::QvEvent;
using qv_base::QvMemPacket;

namespace {

constexpr uint16_t CLASS_USER = 1005;
constexpr uint16_t CLASS_NPC = 1006;
constexpr uint8_t SYNC_FLAGS = 0xFF;       // every part of the sync form
constexpr uint8_t FULL_FLAGS = 0xFF;       // every part of the full form
// A batched move's record: the state part only. Every view met the creature
// with its whole sync form first (its entry), so the state and the action
// are what changed.
constexpr uint8_t BATCH_FLAGS = CGameCreature::SYNC_STATE;
// The one scene's object id in every client: above the ids the world hands
// its users and creatures (from 1 up), which the client keeps in the same map.
constexpr int32_t SCENE_OBJECT_ID = 0x7FFF0000;
constexpr int32_t SCENE_ID = 1;
constexpr const char* SCENE_FILE = "scene/sample/sample.scn";
constexpr uint32_t SCENARIO_TICK_MS = 1000;
constexpr size_t ROUTE_MAX = 64;
constexpr uint32_t ATTACK_REST_MS = 1500;   // an attacker stands this long before it wanders on
// The local player's message of its attribute change and position (110):
// its client takes the position as the one the server confirmed.
constexpr uint16_t MSG_DATA_CHANGE = 110;
// A walking user's position is confirmed again once it is this far from the
// last confirmation: well inside the 1280 units beyond which its client stops
// sending the player's moves.
constexpr float CONFIRM_STEP = 512.0f;
// A move's start is confirmed when the user stands farther than this from the
// last confirmation (a click beside the last one needs none).
constexpr float CONFIRM_MIN = 64.0f;
// While a user walks the world looks at its walk this often.
constexpr uint32_t WALK_CONFIRM_POLL_MS = 100;

float Distance(float ax, float ay, float bx, float by) { return std::hypot(bx - ax, by - ay); }

}  // namespace

struct SQvCreature {
    CGameNpc* m_pNpc = nullptr;   // owned by the game world
    int32_t m_nOwner = 0;         // user object id; 0: in every view
    float m_fX = 0, m_fY = 0;
    float m_fDestX = 0, m_fDestY = 0;
    uint32_t m_dwLegEnd = 0;
    bool m_bWalking = false;
    std::vector<std::pair<float, float>> m_route;   // points still to walk, last first
    float m_fWanderRadius = 0;   // > 0: a new route near home each time one ends
    float m_fHomeX = 0, m_fHomeY = 0;
    uint32_t m_dwRestUntil = 0;   // a wanderer that stopped walks on from then
    bool m_bDead = false;
    bool m_bMoved = false;        // in this tick's batch of moves
    uint32_t m_dwRemoveAt = 0;    // a dead creature leaves the world then, unless revived
    int32_t m_nDamage = 0;        // its blow: its class row's damage, 0 for 10 per level
    bool m_bScripted = false;     // made by spawn(name): its row lends its look, not its loot or kills
};

struct SQvUser {
    QV_NetClientTcp* m_pConnection = nullptr;
    CGameUser* m_pUser = nullptr;   // owned by the game world
    float m_fDestX = 0, m_fDestY = 0;   // where its last move goes (its position once the batch is out)
    bool m_bMoved = false;
    bool m_bDead = false;
    uint32_t m_dwReviveAt = 0;   // a dead user stands up again then
    // The walk as its client walks it: from where the move began toward the
    // move's end at the user's speed. The confirmations follow it, never
    // ahead of the client (which began walking before the move arrived).
    float m_fWalkFromX = 0, m_fWalkFromY = 0;
    uint32_t m_dwWalkStart = 0;
    bool m_bWalking = false;
    float m_fConfirmedX = 0, m_fConfirmedY = 0;   // the position last confirmed to its client
};

class CQvWorld::Impl {
public:
    explicit Impl(CQvServer::Impl& server) : m_server(server) {}
    ~Impl();

    bool Init(const QvServerOptions& options, std::string& error);
    bool Enter(QV_NetClientTcp* connection, const SQvRole& role);
    void Leave(QV_NetClientTcp* connection);
    bool Receive(QV_NetClientTcp* connection, uint16_t id, QvMemPacket& packet);
    void Tick(uint32_t now);
    void StartSkills(const QvServerOptions& options);

    // Scenario calls (through the current world while a scenario runs).
    int32_t Spawn(const char* name, float x, float y, int32_t level, int32_t owner);
    // A scripted player keeping a stall at (x, y), shown to every user; its id (0: none).
    int32_t AddStallHolder(const std::string& name, float x, float y, const std::string& slogan);
    // A scripted trade partner at (x, y), shown to every user: a stack of
    // pills in its bags, offered with `money` copper in a trade; its id (0: none).
    int32_t AddTrader(const std::string& name, float x, float y, uint32_t money);
    // The user's first tradable items on show and its stall open; a holder's stall shown to the user.
    bool StallSetUp(int32_t userId, int32_t count) {
        SQvUser* user = FindUser(userId);
        return user != nullptr && m_stalls.SetUpFor(*user->m_pUser, count);
    }
    bool ShowStall(int32_t userId, int32_t holderId) {
        SQvUser* user = FindUser(userId);
        return user != nullptr && m_stalls.ShowTo(*user->m_pUser, holderId);
    }
    // An NPC of the class row (the data folder's NPC table).
    int32_t SpawnClass(int32_t classId, float x, float y, int32_t owner);
    int32_t FoundGuild(const std::string& name, int32_t leader, int32_t level);   // qvserver_guild.h
    // guild_founder(user): the user reaches the founding level and price and
    // the founding page opens, as a guild master NPC's entry opens it.
    bool GuildFounder(int32_t user) {
        SQvUser* found = FindUser(user);
        if (found == nullptr || found->m_pUser == nullptr || !m_pGuilds) return false;
        CGameUser& self = *found->m_pUser;
        if (self.GetAttr().Level < CGsGuild::CREATE_LEVEL) self.GetAttr().Level = int16_t(CGsGuild::CREATE_LEVEL);
        const int64_t price = GetGuildSettings().GuildCreateNeedMoney;
        if (int64_t(self.GetAttr().Money) < price) self.GetAttr().Money = int32_t(std::min<int64_t>(price, INT32_MAX));
        (void)m_taskHost.SendAttributes(self);
        const QvArg args[] = {QvArg(int32_t(0))};
        return m_dungeonHost.SendSysEvent(self.GetId(), m_cGuildSystem, g_evdaz_guild_ui_create_show, 1, args);
    }
    // guild_bank_open(user, npc): the user's guild bank opens at the NPC.
    bool GuildBankOpen(int32_t user, int32_t npc) {
        SQvUser* found = FindUser(user);
        return found != nullptr && found->m_pUser != nullptr && m_pGuilds && m_pGuilds->OpenBank(*found->m_pUser, npc);
    }
    // The row of classId gives the creature (0: a plain one without a row);
    // with scripted, the row gives only its model: the name, level, HP, blow
    // and speed are the plain creature's of the caller.
    int32_t SpawnNpc(int32_t classId, const char* name, float x, float y, int32_t level, int32_t owner,
                     bool scripted = false);
    bool Walk(int32_t id, float x, float y);
    bool Wander(int32_t id, float radius);
    // damage <= 0: the attacker's own (its class row's, else 10 per level).
    bool Attack(int32_t id, int32_t targetId, int32_t skillId, int32_t damage);
    // The target loses the damage: the views get the damage list (the skill
    // system's 114, its entry marked as the blow shows) and the target's HP
    // share (107); at 0 HP it dies.
    void Damage(int32_t attackerId, CGameCreature* target, int32_t damage, SQvBlow blow);
    bool KillUser(SQvUser& user, int32_t killerId);
    // A felled user stands up after ms instead of the corpse time.
    void LieFor(SQvUser& user, uint32_t ms) { user.m_dwReviveAt = m_dwNow + ms; }
    // The death panel's and the buff row's requests: "user_accept_revive"
    // stands a dead user up at the next tick; "vuv_cre_shadow_die_response"
    // is taken; "vuv_skill_effect_remove" takes the effect off the user and
    // tells every client its new effect list. False for another event.
    bool DeathAndBuffRequest(SQvUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    // corpseMs 0: the class row's corpse time, else the server's.
    bool Kill(int32_t id, int32_t killerId, uint32_t corpseMs = 0);
    // A fallen NPC of a class row: its drop list from the row (its money and
    // the drop classes' items the item tables hold, the killer its owner) on
    // its corpse, and "QV_S2C_DropItem" to the views that hold it.
    void DropLoot(SQvCreature& creature, const SNpc& row, int32_t killerId, uint32_t corpseMs, uint32_t deathTime);
    // A number in [0, 1) of the world's fixed-seed sequence.
    float Roll();
    bool Remove(int32_t id);
    using CreatureMap = std::unordered_map<int32_t, SQvCreature>;
    // Remove's work on a found creature; the creature after it.
    CreatureMap::iterator RemoveAt(CreatureMap::iterator found);
    // The other sync commands and server events, to every view that holds
    // the creature (or to the user's own connection).
    template <class Write>
    bool ToViews(int32_t id, uint16_t command, Write write);
    template <class Write>
    bool ToUser(int32_t userId, uint16_t command, Write write);
    // system: 0 sends a plain event (1013); else a system event of that system (1014).
    bool EventToViews(int32_t id, const qv_base::QvEventDef& event, int count, const QvArg* args, uint8_t system = 0);
    bool Grid(int32_t userId);
    bool LeaveScene(int32_t userId);
    bool EnterScene(int32_t userId);
    bool Revive(int32_t id, int32_t kind, float x, float y);
    bool Place(int32_t id, float x, float y, bool stop);
    // The creatures become the user's pets (0: none of that kind; a pet it
    // had of that kind is its own again); 116 with each pet's data.
    bool Pets(int32_t userId, int32_t combatId, int32_t noncombatId);
    SQvUser* FindUser(int32_t userId);
    SQvCreature* FindCreature(int32_t id);

    bool InView(const SQvUser& user, const SQvCreature& creature) const {
        return creature.m_nOwner == 0 || creature.m_nOwner == user.m_pUser->GetId();
    }
    bool SendEvent(QV_NetClientTcp* connection, const qv_base::QvEventDef& event, int count, const QvArg* args,
                   uint8_t system = 0);
    // A system line ("s2c_system_chat") to one user's client, or every user's (0).
    bool SystemLine(int32_t userId, uint8_t channel, const std::string& text);
    // A scrolling bulletin ("s2c_bulletin") to one user's client, or every
    // user's (0); false when plays leave 16 bits or a send fails.
    bool Bulletin(int32_t userId, const std::string& text, int32_t plays, uint32_t colour);
    bool SendInView(QV_NetClientTcp* connection, SQvCreature& creature);
    void StartLeg(SQvCreature& creature, uint32_t now);
    void PlanRoute(SQvCreature& creature, float x, float y);
    bool NearestNode(float x, float y, int32_t* id) const;
    void CallScenario(const char* function, const char* signature, int32_t a, double b, double c);

    // Users relayed to each other: every user is in every other user's view.
    bool SendUserInView(QV_NetClientTcp* to, CGameUser* user);
    // The "action" event of a creature's current action to every other user.
    void RelayAction(CGameCreature* creature, int32_t exceptUserId);
    // What a user's client asks of its own user: a move, a pose, a sit, a
    // stop. False for a value no client sends (the message is refused).
    bool UserAction(SQvUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    // A user's look at a corpse's loot and its taking of drops: only the
    // corpse's owners get the list or take anything; a taken drop is told
    // to every view of the corpse ("QV_S2C_LootBody_One").
    void Loot(QV_NetClientTcp* connection, SQvUser& user, const qv_base::QvEventDef* def,
              const qv_base::QvArgWord* words);
    // The creature's current action becomes a move to (x, y) on the server,
    // as its records then carry it.
    bool SetMoveAction(CGameCreature* creature, float x, float y, uint8_t sequence);
    // Where the user's walk has taken it at now.
    void WalkPosition(const SQvUser& user, uint32_t now, float& x, float& y) const;
    // The walk ends where it stands at now.
    void StopWalk(SQvUser& user, uint32_t now);
    // Tells the user's client its position (110, no attribute change).
    bool Confirm(SQvUser& user, float x, float y);
    // The walking users' confirmations of a tick.
    void ConfirmWalks(uint32_t now);
    // Puts the creature into this tick's batch of moves (once).
    void MarkMoved(int32_t id, bool& flag);
    // The batch: every moved creature's record in the 103s of every view
    // that holds it (a view never gets its own user's record).
    void FlushMoves();

    std::unordered_map<int32_t, QV_NetClientTcp*> m_userIds;   // user object id -> connection
    std::vector<int32_t> m_moved;                              // ids in this tick's batch
    std::string m_strRefusal;                                  // why the last message was refused
    uint32_t m_dwCorpseMs = 5000;
    CQvMoveBatch m_batch;                                      // kept between ticks (no allocation per tick)
    QvMemPacket m_scratch{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    QvMemPacket m_batchHeader{64, 8};                          // a 103's command and count byte
    QvMemPacket m_batchOut{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};   // one view's 103

    CQvServer::Impl& m_server;
    CGameWorld m_world;
    QvPathNodeMgr m_paths;
    bool m_bHasPaths = false;
    bool m_bHasItems = false;   // the item tables are loaded: roles enter with the sample items
    bool m_bHasTables = false;  // the game's tables are loaded (NPC classes, models)
    std::unique_ptr<qv_base::QvLuaScript> m_pScenario;
    CQvEconomy m_economy{&m_server};   // the roles' warehouses and mails (qvserver_economy.cpp)
    // The scenario's dungeons (qvserver_dungeon.cpp) and what they ask of this world.
    // The bounties (qvserver_bounty.cpp) ask the same of it, and the list of users.
    class CDungeonHost final : public IQvDungeonHost, public IQvBountyHost {
    public:
        explicit CDungeonHost(Impl& world) : m_world(world) {}
        CGameWorld& World() override { return m_world.m_world; }
        std::vector<int32_t> UserIds() override {
            std::vector<int32_t> ids;
            for (auto& entry : m_world.m_users) ids.push_back(entry.second.m_pUser->GetId());
            return ids;
        }
        CGameUser* FindUser(int32_t userId) override {
            SQvUser* user = m_world.FindUser(userId);
            return user ? user->m_pUser : nullptr;
        }
        bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                          const QvArg* args) override {
            SQvUser* user = m_world.FindUser(userId);
            if (!user) return false;
            QvMemPacket& out = m_world.m_server.Begin(QVS_MSG_SYS_EVENT);
            out.WriteValue(systemId);
            return QvEvent::WriteToPacket(&out, &event, count, args) && m_world.m_server.Send(*user->m_pConnection);
        }
        bool SendEnterEctype(int32_t userId, uint16_t value, int32_t dungeonId) override {
            return m_world.ToUser(userId, GS_SYNC_USER_ENTER_ECTYPE,
                                  [&](QvMemPacket* out) { return GsSyncWriteEnterEctype(out, value, dungeonId); });
        }
        void Damage(int32_t attackerId, int32_t targetId, int32_t damage, SQvBlow blow) override {
            if (CGameCreature* target = m_world.m_world.FindCreature(targetId))
                m_world.Damage(attackerId, target, damage, blow);
        }

    private:
        Impl& m_world;
    };
    CDungeonHost m_dungeonHost{*this};
    CQvRanks m_ranks{m_dungeonHost};   // the rankings (qvserver_rank.cpp)
    CQvGods m_gods{m_dungeonHost};     // the roles' god records (qvserver_god.cpp)
    // The stalls (qvserver_stall.cpp) and what they ask of this world.
    class CStallHost final : public IQvStallHost {
    public:
        explicit CStallHost(Impl& world) : m_world(world) {}
        CGameUser* FindUser(int32_t userId) override { return m_world.m_dungeonHost.FindUser(userId); }
        std::vector<int32_t> UserIds() override { return m_world.m_dungeonHost.UserIds(); }
        bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                          const QvArg* args) override {
            return m_world.m_dungeonHost.SendSysEvent(userId, systemId, event, count, args);
        }
        void SendStallState(CGameUser& holder) override {
            for (auto& [connection, user] : m_world.m_users) {
                QvMemPacket& out = m_world.m_server.m_out;
                GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_STALL_STATE_CHANGED);
                GsSyncWriteObjectId(&out, holder.GetId());
                if (GsPutU8(&out, holder.IsStall() ? 1 : 0)) (void)m_world.m_server.Send(*connection);
                GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_STALL_SLOGAN_CHANGED);
                GsSyncWriteObjectId(&out, holder.GetId());
                const std::string& slogan = holder.GetStallSlogan();
                if (out.WriteString(slogan.c_str(), slogan.size())) (void)m_world.m_server.Send(*connection);
            }
        }
        void SendCell(CGameUser& user, int32_t bag, int32_t row, int32_t column) override {
            CItemInstance* item = user.GetItems()->GetItem(bag, row, column);
            if (item == nullptr) {
                const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column))};
                (void)SendSysEvent(user.GetId(), QVS_ITEM_SYSTEM_ID, g_evdaz_bag_item_removed, 3, args);
                return;
            }
            QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
            form.BeginWrite();
            if (!item->SerializeNet(&form)) return;
            const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column)), QvArg(&form)};
            (void)SendSysEvent(user.GetId(), QVS_ITEM_SYSTEM_ID, g_evdaz_bag_item_update, 4, args);
        }
        bool SendAttributes(CGameUser& user) override { return m_world.m_taskHost.SendAttributes(user); }
        bool GiveItem(int32_t userId, int32_t classId, int32_t count) override {
            return m_world.m_pItems != nullptr && m_world.m_pItems->GiveItem(userId, classId, count);
        }

    private:
        Impl& m_world;
    };
    std::unique_ptr<CQvDungeons> m_pDungeons;
    std::unique_ptr<CQvItems> m_pItems;   // the "item" system (qvserver_items.cpp)
    std::unique_ptr<CQvSkills> m_pSkills;   // the "skill" system (qvserver_skill.cpp)
    std::unique_ptr<CQvBounties> m_pBounties;
    // The loot parties and their rolls (qvserver_loot_roll.cpp) and what they ask of this world.
    class CLootRollHost final : public IQvLootRollHost {
    public:
        explicit CLootRollHost(Impl& world) : m_world(world) {}
        CGameUser* FindUser(int32_t userId) override {
            SQvUser* user = m_world.FindUser(userId);
            return user != nullptr ? user->m_pUser : nullptr;
        }
        CGameNpc* FindCorpse(int32_t id) override {
            SQvCreature* corpse = m_world.FindCreature(id);
            return corpse != nullptr && corpse->m_bDead && corpse->m_pNpc->GetDropList() != nullptr ? corpse->m_pNpc
                                                                                                   : nullptr;
        }
        bool SendToUser(int32_t userId, const qv_base::QvEventDef& event, int count, const QvArg* args) override {
            SQvUser* user = m_world.FindUser(userId);
            return user != nullptr && m_world.SendEvent(user->m_pConnection, event, count, args, m_world.m_cDropSystem);
        }
        bool EventToViews(int32_t id, const qv_base::QvEventDef& event, int count, const QvArg* args) override {
            return m_world.EventToViews(id, event, count, args, m_world.m_cDropSystem);
        }
        float Roll() override { return m_world.Roll(); }

    private:
        Impl& m_world;
    };
    uint8_t m_cDropSystem = QVS_DROP_SYSTEM_ID;   // the client's "drop" system (client_game.ini)
    CLootRollHost m_lootRollHost{*this};
    CQvLootRolls m_lootRolls{m_lootRollHost};
    // The tasks (qvserver_task.cpp) and what they ask of this world.
    class CTaskHost final : public IQvTaskHost {
    public:
        explicit CTaskHost(Impl& world) : m_world(world) {}
        CGameNpc* FindNpcInView(CGameUser& user, int32_t npcId) override {
            SQvUser* self = m_world.FindUser(user.GetId());
            SQvCreature* npc = m_world.FindCreature(npcId);
            return self && npc && !npc->m_bDead && m_world.InView(*self, *npc) ? npc->m_pNpc : nullptr;
        }
        QvMemPacket& Begin(uint16_t id) override { return m_world.m_server.Begin(id); }
        bool Send(CGameUser& user) override {
            SQvUser* self = m_world.FindUser(user.GetId());
            return self && m_world.m_server.Send(*self->m_pConnection);
        }
        bool SendAttributes(CGameUser& user) override {
            SQvUser* self = m_world.FindUser(user.GetId());
            if (!self) return false;
            // Where the user stands now, so the client keeps its place.
            float x = user.GetPos().x, y = user.GetPos().y;
            if (self->m_bWalking) m_world.WalkPosition(*self, m_world.m_dwNow, x, y);
            QvMemPacket& out = m_world.m_server.Begin(MSG_DATA_CHANGE);
            (void)user.SerializeAttrChange(&out);
            out.WriteValue(x);
            out.WriteValue(y);
            self->m_fConfirmedX = x;
            self->m_fConfirmedY = y;
            return m_world.m_server.Send(*self->m_pConnection);
        }
        void TellScenario(CGameUser& user, int32_t taskId, int32_t state) override {
            m_world.CallScenario("OnTask", "idd:", user.GetId(), taskId, state);
        }
        void Warn(const std::string& line) override { m_world.m_server.Warn(line); }

    private:
        Impl& m_world;
    };
    // The scenario's pets (qvserver_pet.cpp) and what they ask of this world.
    class CPetHost final : public IQvPetHost {
    public:
        explicit CPetHost(Impl& world) : m_world(world) {}
        CGameUser* FindUser(int32_t userId) override {
            SQvUser* user = m_world.FindUser(userId);
            return user ? user->m_pUser : nullptr;
        }
        CGameNpc* FindNpc(int32_t id) override {
            SQvCreature* creature = m_world.FindCreature(id);
            return creature ? creature->m_pNpc : nullptr;
        }
        int32_t SpawnClass(int32_t classId, float x, float y) override { return m_world.SpawnClass(classId, x, y, 0); }
        bool Remove(int32_t id) override { return m_world.Remove(id); }
        bool SendCommand(int32_t userId, uint8_t systemId, uint16_t command,
                         const std::function<bool(QvMemPacket*)>& write) override {
            SQvUser* user = m_world.FindUser(userId);
            if (!user) return false;
            QvMemPacket& out = m_world.m_server.m_out;
            GsSyncBeginCommand(&out, systemId, command);
            return write(&out) && m_world.m_server.Send(*user->m_pConnection);
        }
        void Warn(const char* text) override { m_world.m_server.Warn(text); }
        bool Strike(int32_t id, int32_t targetId, int32_t skillId) override {
            return m_world.Attack(id, targetId, skillId, 0);
        }
        bool Walk(int32_t id, float x, float y) override { return m_world.Walk(id, x, y); }
        bool IsWalking(int32_t id) override {
            const SQvCreature* creature = m_world.FindCreature(id);
            return creature != nullptr && creature->m_bWalking;
        }
        bool IsDead(int32_t id) override {
            const SQvCreature* creature = m_world.FindCreature(id);
            return creature == nullptr || creature->m_bDead;
        }

    private:
        Impl& m_world;
    };
    CTaskHost m_taskHost{*this};
    // The NPC shops (qvserver_shop.cpp) and what they ask of this world.
    class CShopHost final : public IQvShopHost {
    public:
        explicit CShopHost(Impl& world) : m_world(world) {}
        CGameNpc* FindNpcInView(CGameUser& user, int32_t npcId) override {
            return m_world.m_taskHost.FindNpcInView(user, npcId);
        }
        bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                          const qv_base::QvArg* args) override {
            return m_world.m_dungeonHost.SendSysEvent(userId, systemId, event, count, args);
        }
        bool SendAttributes(CGameUser& user) override { return m_world.m_taskHost.SendAttributes(user); }

    private:
        Impl& m_world;
    };
    CShopHost m_shopHost{*this};
    std::unique_ptr<CQvShops> m_pShops;   // with the game's tables
    uint32_t m_dwShopTick = 0;            // the last restock's time
    // Player trade (qvserver_trade.cpp) and what it asks of this world.
    class CTradeHost final : public IQvTradeHost {
    public:
        explicit CTradeHost(Impl& world) : m_world(world) {}
        CGameUser* FindUser(int32_t userId) override {
            for (CGameUser* trader : m_world.m_traders)
                if (trader->GetId() == userId) return trader;
            return m_world.m_dungeonHost.FindUser(userId);
        }
        bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                          const qv_base::QvArg* args) override {
            return m_world.m_dungeonHost.SendSysEvent(userId, systemId, event, count, args);
        }
        bool SendAttributes(CGameUser& user) override { return m_world.m_taskHost.SendAttributes(user); }
        // The point shop keeps the balances; without shops nobody holds points.
        uint32_t GetPoints(int32_t userId) override { return m_world.m_pShops ? m_world.m_pShops->GetPoints(userId) : 0; }
        void SetPoints(CGameUser& user, uint32_t points) override {
            if (m_world.m_pShops) m_world.m_pShops->SetPoints(user, points);
        }

    private:
        Impl& m_world;
    };
    CTradeHost m_tradeHost{*this};
    CQvTrades m_trades{m_tradeHost};
    std::vector<CGameUser*> m_traders;   // the scripted trade partners (the world's objects)
    CStallHost m_stallHost{*this};
    CQvStalls m_stalls{m_stallHost};      // the stalls and the scripted stall holder
    CQvTeamBuild m_teamBuild{m_taskHost, m_dungeonHost};   // the team search (qvserver_team_build.cpp)
    std::unique_ptr<CQvTasks> m_pTasks;
    CPetHost m_petHost{*this};
    std::unique_ptr<CQvPets> m_pPets;
    // The auction house (qvserver_auction.cpp) and what it asks of this world.
    class CAuctionHost final : public IQvAuctionHost {
    public:
        explicit CAuctionHost(Impl& world) : m_world(world) {}
        CGameUser* FindUser(int32_t userId) override { return m_world.m_petHost.FindUser(userId); }
        std::vector<int32_t> UserIds() override { return m_world.m_dungeonHost.UserIds(); }
        bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                          const QvArg* args) override {
            return m_world.m_dungeonHost.SendSysEvent(userId, systemId, event, count, args);
        }
        bool SendCommand(int32_t userId, uint8_t systemId, uint16_t command,
                         const std::function<bool(QvMemPacket*)>& write) override {
            return m_world.m_petHost.SendCommand(userId, systemId, command, write);
        }
        std::unique_ptr<CItemInstance> TakeItem(int32_t userId, uint32_t runtimeId) override {
            return m_world.m_pItems ? m_world.m_pItems->TakeItem(userId, runtimeId) : nullptr;
        }
        bool PutItem(int32_t userId, std::unique_ptr<CItemInstance>& item) override {
            return m_world.m_pItems && m_world.m_pItems->PutItem(userId, item);
        }

    private:
        Impl& m_world;
    };
    CAuctionHost m_auctionHost{*this};
    std::unique_ptr<CQvAuctions> m_pAuctions;
    // The roles' friend lists (qvserver_friend.cpp) and what they ask of this world.
    class CFriendHost final : public IQvFriendHost {
    public:
        explicit CFriendHost(Impl& world) : m_world(world) {}
        std::vector<CGameUser*> Users() override {
            std::vector<CGameUser*> users;
            for (auto& entry : m_world.m_users) users.push_back(entry.second.m_pUser);
            return users;
        }
        const SQvRole* FindRoleByName(std::string_view name) override { return m_world.m_server.m_roles.FindByName(name); }
        const SQvRole* FindRoleById(int64_t dbId) override { return m_world.m_server.m_roles.FindById(dbId); }
        bool SendSysEvent(CGameUser& user, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                          const QvArg* args) override {
            return m_world.m_dungeonHost.SendSysEvent(user.GetId(), systemId, event, count, args);
        }
        void Warn(const std::string& line) override { m_world.m_server.Warn("game server: " + line); }
        void Added(CGameUser& user, int64_t other, uint16_t bits) override {
            m_world.CallScenario("OnFriend", "idd:", user.GetId(), double(other), double(bits));
        }

    private:
        Impl& m_world;
    };
    CFriendHost m_friendHost{*this};
    CQvFriends m_friends{m_friendHost};
    // The teams (qvserver_team.cpp) and what they ask of this world.
    class CTeamHost final : public IQvTeamHost {
    public:
        explicit CTeamHost(Impl& world) : m_world(world) {}
        std::vector<CGameUser*> Users() override { return m_world.m_friendHost.Users(); }
        std::optional<std::pair<int64_t, int32_t>> FindScripted(std::string_view name) override {
            return m_world.m_friends.FindScripted(name);
        }
        std::string ScriptedName(int64_t dbId) override { return m_world.m_friends.ScriptedName(dbId); }
        bool SendTeamEvent(CGameUser& user, const qv_base::QvEventDef& event, int count, const QvArg* args) override {
            return m_world.m_dungeonHost.SendSysEvent(user.GetId(), m_world.m_cTeamSystem, event, count, args);
        }
        bool SendTeamUpdate(CGameUser& user, const std::function<void(QvMemPacket&)>& write) override {
            SQvUser* self = m_world.FindUser(user.GetId());
            if (self == nullptr) return false;
            write(m_world.m_server.Begin(QVS_MSG_UPDATE_TEAM));
            return m_world.m_server.Send(*self->m_pConnection);
        }
        void Warn(const std::string& line) override { m_world.m_server.Warn("game server: " + line); }

    private:
        Impl& m_world;
    };
    CTeamHost m_teamHost{*this};
    CQvTeams m_teams{m_teamHost};
    uint8_t m_cTeamSystem = QVS_TEAM_SYSTEM_ID;   // the client's "team" system (client_game.ini)
    // The warehouse (qvserver_bank.cpp).
    CQvBank m_bank{m_dungeonHost, QVS_BANK_SYSTEM_ID, QVS_ITEM_SYSTEM_ID};
    // The school (qvserver_school.cpp) and what it asks of this world.
    class CSchoolHost final : public IQvSchoolHost {
    public:
        explicit CSchoolHost(Impl& world) : m_world(world) {}
        CGameUser* FindUser(int32_t objectId) override {
            SQvUser* user = m_world.FindUser(objectId);
            return user != nullptr ? user->m_pUser : nullptr;
        }
        std::optional<SQvSchoolPerson> FindPerson(std::string_view name) override {
            SQvSchoolPerson person;
            for (auto& entry : m_world.m_users) {
                CGameUser* user = entry.second.m_pUser;
                if (user == nullptr || user->GetName() != name) continue;
                person.id = user->GetDbId();
                person.name = user->GetName();
                person.level = user->GetAttr().Level;
                person.party = user->GetAttr().Party;
                person.user = user;
                return person;
            }
            if (const auto scripted = m_world.m_friends.FindScripted(name)) {
                person.id = scripted->first;
                person.name = std::string(name);
                person.level = scripted->second;
                person.scripted = true;
                return person;
            }
            if (const SQvRole* role = m_world.m_server.m_roles.FindByName(name)) {
                person.id = role->m_nDbId;
                person.name = role->m_strName;
                person.level = role->m_nLevel;
                person.party = role->m_nParty;
                return person;
            }
            return std::nullopt;
        }
        bool SendSchoolEvent(CGameUser& user, const qv_base::QvEventDef& event, int count, const QvArg* args) override {
            return m_world.m_dungeonHost.SendSysEvent(user.GetId(), m_world.m_cSchoolSystem, event, count, args);
        }
        int32_t NpcType(int32_t objectId) override {
            SQvCreature* npc = m_world.FindCreature(objectId);
            return npc != nullptr && npc->m_pNpc != nullptr ? npc->m_pNpc->GetNpcId() : 0;
        }
        bool SendAttributes(CGameUser& user) override { return m_world.m_taskHost.SendAttributes(user); }
        uint32_t Now() override { return uint32_t(std::time(nullptr)); }
        void Warn(const std::string& line) override { m_world.m_server.Warn("game server: " + line); }
        void OnRegister(CGameUser& user) override { m_world.CallScenario("OnSchoolRegister", "i:", user.GetId(), 0, 0); }

    private:
        Impl& m_world;
    };
    CSchoolHost m_schoolHost{*this};
    CQvSchool m_school{m_schoolHost};
    uint8_t m_cSchoolSystem = QVS_SCHOOL_SYSTEM_ID;   // the client's "school" system (client_game.ini)
    // Duels and PK modes (qvserver_battle.cpp) and what they ask of this world.
    class CBattleHost final : public IQvBattleHost {
    public:
        explicit CBattleHost(Impl& world) : m_world(world) {}
        CGameCreature* FindCreature(int32_t id) override { return m_world.m_world.FindCreature(id); }
        bool IsOnlineUser(int32_t id) override { return m_world.m_userIds.count(id) != 0; }
        bool SendBattleEvent(int32_t userId, const qv_base::QvEventDef& event, int count, const QvArg* args) override {
            return m_world.m_dungeonHost.SendSysEvent(userId, m_world.m_cBattleSystem, event, count, args);
        }
        bool Strike(int32_t attackerId, int32_t targetId, int32_t damage) override {
            return m_world.Attack(attackerId, targetId, 0, damage);
        }
        void Warn(const std::string& line) override { m_world.m_server.Warn("game server: a client " + line); }

    private:
        Impl& m_world;
    };
    CBattleHost m_battleHost{*this};
    CQvBattle m_battle{m_battleHost};
    uint8_t m_cBattleSystem = QVS_BATTLE_SYSTEM_ID;   // the client's "battle" system (client_game.ini)
    // City wars told to users (qvserver_war.cpp) and what they ask of this world.
    class CWarHost final : public IQvWarHost {
    public:
        explicit CWarHost(Impl& world) : m_world(world) {}
        bool IsOnlineUser(int32_t id) override { return m_world.m_userIds.count(id) != 0; }
        bool SendWarCommand(int32_t userId, uint16_t command, const std::function<bool(QvMemPacket&)>& write) override {
            SQvUser* user = m_world.FindUser(userId);
            if (user == nullptr) return false;
            QvMemPacket& out = m_world.m_server.m_out;
            GsSyncBeginCommand(&out, m_world.m_cWarSystem, command);
            return write(out) && m_world.m_server.Send(*user->m_pConnection);
        }
        bool SendWarEvent(int32_t userId, const qv_base::QvEventDef& event, int count, const QvArg* args) override {
            return m_world.m_dungeonHost.SendSysEvent(userId, m_world.m_cWarSystem, event, count, args);
        }
        int64_t Now() override { return int64_t(std::time(nullptr)); }

    private:
        Impl& m_world;
    };
    CWarHost m_warHost{*this};
    CQvWars m_wars{m_warHost};
    uint8_t m_cWarSystem = QVS_WAR_SYSTEM_ID;   // the client's "war" system (client_game.ini)
    CQvChatSystem* m_pChat = nullptr;   // the world's "chat" system, owned by m_world
    CQvChatRelay m_chatRelay{m_dungeonHost, m_userIds};   // what users say (qvserver_chat_relay.cpp)
    // The dungeon teams and their runs (qvserver_dungeon_team.cpp).
    CQvDungeonTeams m_dungeonTeams{m_dungeonHost, m_dungeonHost,
                                   [this](std::string_view name) { return m_friends.FindScripted(name); },
                                   [this] { return m_pDungeons.get(); }};
    std::unique_ptr<CQvGuilds> m_pGuilds;   // with the data folder's tables
    std::unique_ptr<CQvNpcAi> m_pAi;   // the NPC AI (qvserver_ai.cpp); null without the game's tables
    std::unordered_map<QV_NetClientTcp*, SQvUser> m_users;
    CreatureMap m_creatures;
    // The creatures in the map's own order, for the tick's walk: a list of
    // pointers costs one fetch per creature where the map's chained nodes
    // cost a dependent one each (cold between ticks with a thousand
    // creatures). Made again after the map gains or loses a creature.
    std::vector<SQvCreature*> m_tickOrder;
    bool m_bTickOrderStale = true;
    // The earliest time a corpse leaves (meaningful while m_bAnyCorpse): the
    // tick looks for corpses to remove only from then on.
    uint32_t m_dwFirstRemoval = 0;
    bool m_bAnyCorpse = false;
    uint32_t m_dwNextScenarioTick = 0;
    uint32_t m_dwNow = 0;
    uint32_t m_dwRandom = 12345;
    float m_fStartX = QVS_START_X, m_fStartY = QVS_START_Y;
    QvMemPacket m_record{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};   // an action record being sent
    CQvSharedRules m_rules;   // bars, purses and the traffic routes (qvserver_rules.cpp)
    std::unordered_set<int64_t> m_setEnteredRoles;   // roles that entered since the server started
    std::unordered_set<int64_t> m_setBornRoles;      // roles created and not yet entered
    CQvDemo m_demo;                                  // the misc and demo clients' side (qvserver_demo.cpp)
    // A demo request: applied and answered; false when def is none.
    bool DemoRequest(SQvUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    // The guild requests of a user's guild client ("vuv_guild_create",
    // "vuv_guild_data_query", "vuv_guild_bulletin", "vuv_guild_invite_by_name"
    // of a scripted player); false when the event is
    // none of them (qvserver_world.cpp, the guild block).
    bool GuildRequest(SQvUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    // "daz_guild_data" of the guild to the user's guild client.
    bool SendGuildData(SQvUser& user, CGuild& guild);
    uint8_t m_cGuildSystem = QVS_GUILD_SYSTEM_ID;   // the client's "guild" system (client_game.ini)
    // The user stands at (x, y): the client hears the place, the others see it there.
    bool PlaceUser(SQvUser& user, float x, float y);

    // The NPC AI (qvserver_ai.cpp): made with the game's tables, ticked with the world.
    void StartNpcAi(const std::string& dataDir);
    void TickNpcAi(uint32_t now);
    // Messages 1019 (a Gurl) and 1020 (the bars), and the ghttp message a scenario sends.
    bool ReceiveRules(SQvUser& user, uint16_t id, QvMemPacket& packet);
    // A request the server answered with a refusal: logged with the role's
    // name, and the reason shown to its player as a bulletin, so that no
    // refused request goes unseen. Nothing when refusal is empty.
    void Refused(SQvUser& user, const std::string& refusal);
    bool Ghttp(int32_t userId, const char* receiver, const char* text);
    // NPC talk: a user's click on an NPC in view (page 1) or its "npc:page?id=&n=" Gurl goes to
    // the scenario's OnTalk(user, npc, page), which answers with ghttp_npc (an NPC dialogue).
    bool Talk(SQvUser& user, int32_t npcId, int32_t page);
    bool TalkGurl(SQvUser& user, const char* text);
    bool GhttpNpc(int32_t userId, int32_t npcId, const char* text);
};

namespace {

CQvWorld::Impl* g_pScenarioWorld = nullptr;   // the world whose scenario is running

int32_t LuaSpawn(const char* name, double x, double y, int32_t level, int32_t owner) {
    return g_pScenarioWorld ? g_pScenarioWorld->Spawn(name ? name : "", float(x), float(y), level, owner) : 0;
}
int32_t LuaStallHolder(const char* name, double x, double y, const char* slogan) {
    return g_pScenarioWorld ? g_pScenarioWorld->AddStallHolder(name ? name : "", float(x), float(y), slogan ? slogan : "")
                            : 0;
}
// trader(name, x, y, money): a scripted trade partner; trade_ask(trader, user): it asks the user to trade.
int32_t LuaTrader(const char* name, double x, double y, int32_t money) {
    return g_pScenarioWorld && money >= 0 ? g_pScenarioWorld->AddTrader(name ? name : "", float(x), float(y), uint32_t(money))
                                          : 0;
}
bool LuaTradeAsk(int32_t trader, int32_t user) { return g_pScenarioWorld && g_pScenarioWorld->m_trades.AskFrom(trader, user); }
bool LuaStallSetUp(int32_t user, int32_t count) { return g_pScenarioWorld && g_pScenarioWorld->StallSetUp(user, count); }
bool LuaShowStall(int32_t user, int32_t holder) { return g_pScenarioWorld && g_pScenarioWorld->ShowStall(user, holder); }
int32_t LuaSpawnClass(int32_t classId, double x, double y, int32_t owner) {
    return g_pScenarioWorld ? g_pScenarioWorld->SpawnClass(classId, float(x), float(y), owner) : 0;
}
bool LuaWalk(int32_t id, double x, double y) { return g_pScenarioWorld && g_pScenarioWorld->Walk(id, float(x), float(y)); }
bool LuaWander(int32_t id, double radius) { return g_pScenarioWorld && g_pScenarioWorld->Wander(id, float(radius)); }
bool LuaAttack(int32_t id, int32_t target, int32_t skill) {
    return g_pScenarioWorld && g_pScenarioWorld->Attack(id, target, skill, 0);
}
bool LuaHit(int32_t id, int32_t target, int32_t skill, int32_t damage) {
    return g_pScenarioWorld && damage > 0 && g_pScenarioWorld->Attack(id, target, skill, damage);
}
// An NPC of a row of the rebirth table (the sample's placed NPCs), as spawn_class makes it.
int32_t LuaSpawnRebirth(int32_t npcId, double x, double y, int32_t owner) {
    if (g_pScenarioWorld == nullptr || GetNpcRebirthRes(npcId) == nullptr) return 0;
    return g_pScenarioWorld->SpawnClass(npcId, float(x), float(y), owner);
}
// Opens a closed door and tells its views ("QV_S2C_DoorOpened").
bool LuaOpenDoor(int32_t id) {
    if (g_pScenarioWorld == nullptr) return false;
    SQvCreature* creature = g_pScenarioWorld->FindCreature(id);
    if (creature == nullptr || !QvOpenDoor(creature->m_pNpc)) return false;
    const QvArg args[] = {QvArg(int32_t(id))};
    return g_pScenarioWorld->EventToViews(id, g_evQV_S2C_DoorOpened, 1, args);
}
bool LuaKill(int32_t id, int32_t killer) { return g_pScenarioWorld && g_pScenarioWorld->Kill(id, killer); }
// kill_for(id, killer, seconds): as kill, the corpse lying that long (1 to
// 3600 s) whatever its class row says, so a player has time to loot it.
bool LuaKillFor(int32_t id, int32_t killer, int32_t seconds) {
    if (g_pScenarioWorld == nullptr || seconds < 1 || seconds > 3600) return false;
    return g_pScenarioWorld->Kill(id, killer, uint32_t(seconds) * 1000u);
}
// kill_user(user, killer, seconds): the user falls at once (its client shows
// the death panel) and lies that long unless its client accepts the revive
// (0: the server's corpse time).
bool LuaKillUser(int32_t user, int32_t killer, int32_t seconds) {
    if (g_pScenarioWorld == nullptr) return false;
    SQvUser* found = g_pScenarioWorld->FindUser(user);
    if (found == nullptr || !g_pScenarioWorld->KillUser(*found, killer)) return false;
    if (seconds > 0) g_pScenarioWorld->LieFor(*found, uint32_t(std::min(seconds, 3600)) * 1000u);
    return true;
}
// ghttp(user, receiver, text): the user's client gets the text as a ghttp message (1016).
bool LuaGhttp(int32_t user, const char* receiver, const char* text) {
    return g_pScenarioWorld && g_pScenarioWorld->Ghttp(user, receiver ? receiver : "", text ? text : "");
}
// ghttp_npc(user, npc, text): an NPC dialogue (the NPC's id, then the text) as a ghttp message.
bool LuaGhttpNpc(int32_t user, int32_t npc, const char* text) {
    return g_pScenarioWorld && g_pScenarioWorld->GhttpNpc(user, npc, text ? text : "");
}
bool LuaRemove(int32_t id) { return g_pScenarioWorld && g_pScenarioWorld->Remove(id); }
int32_t LuaGuild(const char* name, int32_t leader, int32_t level) {
    return g_pScenarioWorld ? g_pScenarioWorld->FoundGuild(name ? name : "", leader, level) : 0;
}
bool LuaGuildFounder(int32_t user) { return g_pScenarioWorld && g_pScenarioWorld->GuildFounder(user); }
bool LuaGuildBankOpen(int32_t user, int32_t npc) { return g_pScenarioWorld && g_pScenarioWorld->GuildBankOpen(user, npc); }

// Every sync command and the server events the sync client reads, one
// function each (see the sample scenario's header for the list).
bool LuaEquip(int32_t id) {
    return g_pScenarioWorld && g_pScenarioWorld->ToViews(id, GS_SYNC_EQUIPMENT_CHANGED, [](QvMemPacket* out, CGameNpc* npc) {
        return npc->GetEquipments() != nullptr && npc->GetEquipments()->SerializeBrief(out);
    });
}
bool LuaEffects(int32_t id) {
    return g_pScenarioWorld && g_pScenarioWorld->ToViews(id, GS_SYNC_BUFFER_CHANGED, [](QvMemPacket* out, CGameNpc* npc) {
        return npc->GetSkills() != nullptr && npc->GetSkills()->SerializeEffects(out);
    });
}
bool LuaShowAttrib(int32_t id, int32_t hp, int32_t second, int32_t attrib) {
    if (g_pScenarioWorld == nullptr) return false;
    const SGsShowAttrib v{id, int8_t(std::clamp(hp, 0, 100)), int8_t(std::clamp(second, 0, 100)), int8_t(attrib)};
    return g_pScenarioWorld->ToViews(id, GS_SYNC_SHOW_ATTRIB_CHANGED, [&](QvMemPacket* out, CGameNpc*) {
        // The id is written by ToViews; the rest of the record follows it.
        GsPutU8(out, uint8_t(v.m_cHpPercent));
        GsPutU8(out, uint8_t(v.m_cSecondPercent));
        return GsPutU8(out, uint8_t(v.m_cAttribId));
    });
}
bool LuaModel(int32_t id) {
    return g_pScenarioWorld && g_pScenarioWorld->ToViews(id, GS_SYNC_MODEL_CHANGED, [](QvMemPacket* out, CGameNpc* npc) {
        npc->SerializeSync(out, CGameCreature::SYNC_MODEL);
        return !out->IsError();
    });
}
// mask: the parts of 112; name: the creature's new name for part 0x10.
bool LuaRare(int32_t id, int32_t mask, const char* name) {
    if (g_pScenarioWorld == nullptr) return false;
    SQvCreature* creature = g_pScenarioWorld->FindCreature(id);
    if (creature == nullptr) return false;
    SGsRareShowAttrib v;
    v.m_nId = id;
    v.m_wMask = uint16_t(mask);
    v.m_MoveSpeed = creature->m_pNpc->GetAttr().Speed;
    v.m_Second = creature->m_pNpc->GetAttr().AttackInterval;
    v.m_strName = name != nullptr ? name : "";
    if (mask & GS_RARE_NAME) {
        creature->m_pNpc->SetName(v.m_strName);
        creature->m_pNpc->GetAttr().Name = v.m_strName;
    }
    v.m_wLinkKind = 0;
    QvMemPacket scratch(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    scratch.BeginWrite();
    if (!GsSyncWriteRareShowAttrib(&scratch, v)) return false;
    return g_pScenarioWorld->ToViews(id, GS_SYNC_RARE_SHOW_ATTRIB_CHANGED, [&](QvMemPacket* out, CGameNpc*) {
        // The record after its id (which ToViews writes).
        return out->WriteData(scratch.GetBuffer() + 4, scratch.GetContentBytes() - 4);
    });
}
// A square of (2n+1)² cells round (x, y), blocked on its diagonal.
bool LuaWalkBlock(int32_t user, int32_t x, int32_t y, int32_t n) {
    if (g_pScenarioWorld == nullptr || n < 0 || n > GS_WALK_BLOCK_MAX_N) return false;
    SGsWalkBlock block{x, y, int16_t(n), {}};
    const int32_t side = 2 * n + 1;
    for (int32_t i = 0; i < side * side; ++i) block.m_cells.push_back(i % (side + 1) == 0 ? 1 : 0);
    return g_pScenarioWorld->ToUser(user, GS_SYNC_WALK_BLOCK,
                                    [&](QvMemPacket* out) { return GsSyncWriteWalkBlock(out, block); });
}
bool LuaCredit(int32_t user, int32_t creditId, int32_t value) {
    const std::vector<SGsCredit> list = {SGsCredit{uint16_t(creditId), uint32_t(value)}};
    return g_pScenarioWorld && g_pScenarioWorld->ToUser(user, GS_SYNC_UPDATE_CREDIT,
                                                        [&](QvMemPacket* out) { return GsSyncWriteCredits(out, list); });
}
// The user's combat and non-combat pets (0: none): creatures in its view
// that become its pets, each followed by its own data.
bool LuaPets(int32_t user, int32_t combat, int32_t noncombat) {
    return g_pScenarioWorld && g_pScenarioWorld->Pets(user, combat, noncombat);
}
bool LuaEnterEctype(int32_t user, int32_t value, int32_t dungeon) {
    return g_pScenarioWorld && g_pScenarioWorld->ToUser(user, GS_SYNC_USER_ENTER_ECTYPE, [&](QvMemPacket* out) {
        return GsSyncWriteEnterEctype(out, uint16_t(value), dungeon);
    });
}
bool LuaLeaveEctype(int32_t user) {
    return g_pScenarioWorld &&
           g_pScenarioWorld->ToUser(user, GS_SYNC_USER_LEAVE_ECTYPE, [](QvMemPacket* out) { return !out->IsError(); });
}
bool LuaWarAreas(int32_t user, int32_t first, int32_t second) {
    const std::vector<uint32_t> areas = {uint32_t(first), uint32_t(second)};
    return g_pScenarioWorld && g_pScenarioWorld->ToUser(user, GS_SYNC_WAR_AREA_STATE_UPDATE,
                                                        [&](QvMemPacket* out) { return GsSyncWriteWarAreas(out, areas); });
}
bool LuaStall(int32_t id, bool open) {
    return g_pScenarioWorld && g_pScenarioWorld->ToViews(id, GS_SYNC_STALL_STATE_CHANGED, [&](QvMemPacket* out, CGameNpc* npc) {
        npc->SetStallState(open);
        return GsPutU8(out, open ? 1 : 0);
    });
}
// bulletin(user, text, plays, colour): a scrolling bulletin on that user's
// screen, or everyone's for user 0 (colour 0: the bulletins' own).
bool LuaBulletin(int32_t user, const char* text, int32_t plays, uint32_t colour) {
    return g_pScenarioWorld && text != nullptr && g_pScenarioWorld->Bulletin(user, text, plays, colour);
}
bool LuaSlogan(int32_t id, const char* text) {
    const std::string slogan = text != nullptr ? text : "";
    return g_pScenarioWorld && g_pScenarioWorld->ToViews(id, GS_SYNC_STALL_SLOGAN_CHANGED, [&](QvMemPacket* out, CGameNpc* npc) {
        npc->SetStallSlogan(slogan);
        return out->WriteString(slogan.c_str(), slogan.size());
    });
}
bool LuaBinder(int32_t id, int32_t binder) {
    return g_pScenarioWorld && g_pScenarioWorld->ToViews(id, GS_SYNC_CRE_SET_BINDER, [&](QvMemPacket* out, CGameNpc* npc) {
        npc->SetBinder(binder);
        return GsPutU32(out, uint32_t(binder));
    });
}
// insult(corpse, binder): a dead scripted creature dragged by a user or
// creature in the world (binder 0 lets it go); false, nothing sent, for a
// living creature, an unknown one, or a binder that is not there.
bool LuaInsult(int32_t corpse, int32_t binder) {
    if (g_pScenarioWorld == nullptr) return false;
    SQvCreature* dead = g_pScenarioWorld->FindCreature(corpse);
    if (dead == nullptr || !dead->m_bDead || binder == corpse) return false;
    if (binder != 0 && g_pScenarioWorld->FindUser(binder) == nullptr && g_pScenarioWorld->FindCreature(binder) == nullptr)
        return false;
    return LuaBinder(corpse, binder);
}
bool LuaScale(int32_t id, double scale) {
    if (!(scale > 0 && scale < 100)) return false;
    return g_pScenarioWorld && g_pScenarioWorld->ToViews(id, GS_SYNC_CRE_SCALE_CHANGED, [&](QvMemPacket* out, CGameNpc* npc) {
        npc->SetScale(float(scale), false);
        return GsPutF32(out, float(scale));
    });
}
bool LuaPlace(int32_t id, double x, double y, bool stop) {
    return g_pScenarioWorld && g_pScenarioWorld->Place(id, float(x), float(y), stop);
}
bool LuaGrid(int32_t user) { return g_pScenarioWorld && g_pScenarioWorld->Grid(user); }
bool LuaLeaveScene(int32_t user) { return g_pScenarioWorld && g_pScenarioWorld->LeaveScene(user); }
bool LuaEnterScene(int32_t user) { return g_pScenarioWorld && g_pScenarioWorld->EnterScene(user); }
bool LuaRevive(int32_t id, int32_t kind, double x, double y) {
    return g_pScenarioWorld && g_pScenarioWorld->Revive(id, kind, float(x), float(y));
}
bool LuaTame(int32_t id, int32_t tamer) {
    const QvArg args[] = {QvArg(int32_t(id)), QvArg(int32_t(tamer))};
    return g_pScenarioWorld && g_pScenarioWorld->EventToViews(id, g_evQV_NpcBeTamedShow, 2, args);
}
bool LuaLevelUp(int32_t id, int32_t level) {
    if (g_pScenarioWorld == nullptr) return false;
    SQvCreature* creature = g_pScenarioWorld->FindCreature(id);
    level = std::clamp(level, 1, 127);
    if (creature == nullptr) {
        // A user: every client sees every user, its own included.
        SQvUser* user = g_pScenarioWorld->FindUser(id);
        if (user == nullptr) return false;
        user->m_pUser->GetAttr().Level = int16_t(level);
        const QvArg args[] = {QvArg(int32_t(id)), QvArg(int8_t(level))};
        bool sent = true;
        for (auto& [connection, present] : g_pScenarioWorld->m_users)
            sent = g_pScenarioWorld->SendEvent(connection, g_evlevel_up, 2, args) && sent;
        return sent;
    }
    creature->m_pNpc->GetAttr().Level = int16_t(level);
    const QvArg args[] = {QvArg(int32_t(id)), QvArg(int8_t(level))};
    return g_pScenarioWorld->EventToViews(id, g_evlevel_up, 2, args);
}
// Two users share their kills' loot; mode 1 rolls for each item.
bool LuaLootParty(int32_t a, int32_t b, int32_t mode) {
    return g_pScenarioWorld != nullptr && g_pScenarioWorld->m_lootRolls.JoinParty(a, b, mode);
}
// The NPC's drop list of one entry.
bool LuaDrop(int32_t id, int32_t itemClassId, int32_t count) {
    if (g_pScenarioWorld == nullptr || count < 1 || count > 0xFFFF) return false;
    QvMemPacket& list = g_pScenarioWorld->m_record;
    list.BeginWrite();
    if (!GsSyncWriteDropList(&list, {SGsDropEntry{itemClassId, uint16_t(count)}})) return false;
    const QvArg args[] = {QvArg(int32_t(id)), QvArg(&list)};
    return g_pScenarioWorld->EventToViews(id, g_evQV_S2C_DropItem, 2, args);
}

}  // namespace

CQvWorld::Impl::~Impl() {
    m_stalls.Release();   // the scripted holder is an object of the world below
    for (CGameUser* trader : m_traders) m_world.DestroyObject(trader, true);   // its items before the item tables
    m_traders.clear();
    m_pBounties.reset();
    m_pPets.reset();
    m_pDungeons.reset();
    m_pItems.reset();
    m_pScenario.reset();
    m_pAi.reset();
    if (m_pChat != nullptr && GetChatSystem() == m_pChat) SetChatWorld(nullptr);
    m_world.Shutdown();
    // Creatures keep the model rows they show: the tables go once none is left.
    if (m_bHasTables) ReleaseAllResTables();
}

bool CQvWorld::Impl::Init(const QvServerOptions& options, std::string& error) {
    m_dwCorpseMs = options.corpseMs;
    if (!qvDeclareAll()) {
        error = "the event catalogue is inconsistent";
        return false;
    }
    qv_base::QvEventSet* set = GetServerClientEventSet();
    if (!set->IsSorted()) set->SortAndNumber();
    set->SetSide(1);
    // The classes register with their own code; naming them links it in.
    if (qv_base::QvClassType::FindById(CLASS_USER) != &CGameUser::s_classType ||
        qv_base::QvClassType::FindById(CLASS_NPC) != &CGameNpc::s_classType) {
        error = "the user and NPC classes are not registered";
        return false;
    }
    m_world.AllowWireClass(CLASS_USER);
    m_world.AllowWireClass(CLASS_NPC);
    if (!options.pathMapFile.empty()) {
        if (!m_paths.Load(options.pathMapFile.c_str(), false) || m_paths.GetSet() == nullptr ||
            m_paths.GetSet()->m_listNodes.empty()) {
            error = options.pathMapFile + ": not a path map";
            return false;
        }
        m_bHasPaths = true;
        // Users start at the waypoint nearest the middle of the network.
        if (const QvPathNode* node = m_paths.FindCentral()) {
            m_fStartX = (float(node->m_iX) + 0.5f) * KBX_CELL_SIZE;
            m_fStartY = (float(node->m_iY) + 0.5f) * KBX_CELL_SIZE;
        }
    }
    if (!options.itemDataDir.empty()) {
        // The locale folder the data set names ("cn" without its ini).
        std::string region = "cn";
        qv_base::QvIni locale;
        if (locale.LoadFromFile((options.itemDataDir + "/local/local_and_language.ini").c_str())) {
            const std::string path = locale.GetStringValue("path", "path");
            if (!path.empty()) region = path;
        }
        std::ostringstream lines;
        if (!qvItemLoadTables(options.itemDataDir, region, lines)) {
            error = options.itemDataDir + ": the item tables do not load";
            return false;
        }
        m_bHasItems = true;
        // The game's tables (NPC classes and the models they name).
        const std::string local = options.itemDataDir + "/local/";
        (void)GetGameExpression();   // table cells compile against the game's functions
        if (!LoadAllResTables((local + region + "/language/").c_str(), (local + region + "/").c_str(),
                              (local + "common/").c_str())) {
            ReleaseAllResTables();
            error = options.itemDataDir + ": the game's tables do not load";
            return false;
        }
        m_bHasTables = true;
        m_pGuilds = QvsMakeGuilds(m_world, local + region + "/", local + "common/", options.rolesFile,
                                  [this](const std::string& warning) { m_server.Warn(warning); });
        m_pShops = std::make_unique<CQvShops>(m_shopHost);
        std::string shopError;
        if (!m_pShops->Open(local + region + "/", local + "common/", shopError)) {
            m_server.Warn("game server: " + shopError + "; no NPC sells");
            m_pShops.reset();
        }
    }
    if (m_bHasItems) m_pItems = std::make_unique<CQvItems>(m_dungeonHost);
    // The crafting fee and a practice's cost reach the client's purse.
    if (m_pItems) m_pItems->SetAttributeSender([this](CGameUser& user) { return m_taskHost.SendAttributes(user); });
    if (m_bHasTables) StartSkills(options);
    std::string chatWarning;
    m_pChat = QvsAddChatSystem(
        m_world, options.itemDataDir,
        [this](int32_t userId, uint8_t channel, const std::string& text) { return SystemLine(userId, channel, text); },
        chatWarning);
    if (!chatWarning.empty()) m_server.Warn(chatWarning);
    if (!m_economy.Open(options.rolesFile, error)) return false;
    // Mailed items leave and enter the bags through the item system (when the item tables are loaded).
    if (m_pItems) {
        m_economy.SetItemMoves(
            [this](int32_t userId, uint32_t runtimeId) { return m_pItems->TakeItem(userId, runtimeId); },
            [this](int32_t userId, std::unique_ptr<CItemInstance>& item) { return m_pItems->PutItem(userId, item); });
    }
    m_chatRelay.LoadChannels(options.itemDataDir);
    std::string demoWhy;
    m_demo.Init(options.itemDataDir, demoWhy);
    m_cDropSystem = QvFindDropSystemId(options.itemDataDir);
    m_cTeamSystem = QvFindGameSystemId(options.itemDataDir, "team", QVS_TEAM_SYSTEM_ID);
    m_cGuildSystem = QvFindGameSystemId(options.itemDataDir, "guild", QVS_GUILD_SYSTEM_ID);
    m_bank.SetSystems(QvFindGameSystemId(options.itemDataDir, "bank", QVS_BANK_SYSTEM_ID),
                      QvFindGameSystemId(options.itemDataDir, "item", QVS_ITEM_SYSTEM_ID));
    // The guild members' requests answer to the clients' guild and item systems.
    if (m_pGuilds) {
        m_pGuilds->SetSender(
            [this](int32_t userId, uint8_t system, const qv_base::QvEventDef& event, int count, const QvArg* args) {
                return m_dungeonHost.SendSysEvent(userId, system, event, count, args);
            },
            m_cGuildSystem, QvFindGameSystemId(options.itemDataDir, "item", QVS_ITEM_SYSTEM_ID));
        m_pGuilds->SetUserList([this] { return m_friendHost.Users(); });
    }
    m_bank.SetOnPasswordSet([this](int32_t userId) { CallScenario("OnBankPassword", "i:", userId, 0, 0); });
    // The school: its client system's number and its settings' folders.
    m_cSchoolSystem = QvFindGameSystemId(options.itemDataDir, "school", QVS_SCHOOL_SYSTEM_ID);
    if (m_bHasTables) m_school.SetDirs(GetLocalDir(), GetCommonDir());
    m_trades.SetSystems(QvFindGameSystemId(options.itemDataDir, "trade", QVS_TRADE_SYSTEM_ID),
                        QvFindGameSystemId(options.itemDataDir, "item", QVS_ITEM_SYSTEM_ID));
    m_cBattleSystem = QvFindGameSystemId(options.itemDataDir, "battle", QVS_BATTLE_SYSTEM_ID);
    m_cWarSystem = QvFindGameSystemId(options.itemDataDir, "war", QVS_WAR_SYSTEM_ID);
    if (!demoWhy.empty()) m_server.Warn("game server: " + demoWhy);
    if (m_bHasTables) StartNpcAi(options.itemDataDir);
    // The routes: from the item data folder's tables, else from the traffic folder's.
    const std::string trafficDir = !options.itemDataDir.empty() ? options.itemDataDir : options.trafficDataDir;
    if (!trafficDir.empty()) {
        std::string why;
        if (!m_rules.LoadTraffic(trafficDir + "/local/common/", why))
            m_server.Warn("game server: " + why + "; travel is refused");
    }
    m_pTasks = std::make_unique<CQvTasks>(m_taskHost);
    if (!m_pTasks->Start(m_world, options.rolesFile.empty() ? "" : options.rolesFile + ".tasks", error)) return false;
    if (!m_friends.Start(options.rolesFile.empty() ? "" : options.rolesFile + ".friends", error)) return false;
    if (!m_rules.OpenShortcuts(options.rolesFile.empty() ? "" : options.rolesFile + ".shortcuts", error)) return false;
    if (!options.scenarioFile.empty()) {
        m_pScenario = std::make_unique<qv_base::QvLuaScript>();
        m_pScenario->RegisterFunction("announce", &QvsAnnounce);
        m_pScenario->RegisterFunction("bulletin", &LuaBulletin);
        m_pScenario->RegisterFunction("spawn", &LuaSpawn);
        m_pScenario->RegisterFunction("spawn_class", &LuaSpawnClass);
        m_pScenario->RegisterFunction("guild", &LuaGuild);
        m_pScenario->RegisterFunction("guild_bank_open", &LuaGuildBankOpen);
        m_pScenario->RegisterFunction("guild_founder", &LuaGuildFounder);
        m_pScenario->RegisterFunction("walk", &LuaWalk);
        m_pScenario->RegisterFunction("wander", &LuaWander);
        m_pScenario->RegisterFunction("attack", &LuaAttack);
        m_pScenario->RegisterFunction("hit", &LuaHit);
        m_pScenario->RegisterFunction("kill", &LuaKill);
        m_pScenario->RegisterFunction("kill_for", &LuaKillFor);
        m_pScenario->RegisterFunction("kill_user", &LuaKillUser);
        m_pScenario->RegisterFunction("remove", &LuaRemove);
        m_pScenario->RegisterFunction("equip", &LuaEquip);
        m_pScenario->RegisterFunction("effects", &LuaEffects);
        m_pScenario->RegisterFunction("show_attrib", &LuaShowAttrib);
        m_pScenario->RegisterFunction("model", &LuaModel);
        m_pScenario->RegisterFunction("rare", &LuaRare);
        m_pScenario->RegisterFunction("walk_block", &LuaWalkBlock);
        m_pScenario->RegisterFunction("credit", &LuaCredit);
        m_pScenario->RegisterFunction("pets", &LuaPets);
        m_pScenario->RegisterFunction("enter_ectype", &LuaEnterEctype);
        m_pScenario->RegisterFunction("leave_ectype", &LuaLeaveEctype);
        m_pScenario->RegisterFunction("war_areas", &LuaWarAreas);
        m_pScenario->RegisterFunction("stall", &LuaStall);
        m_pScenario->RegisterFunction("slogan", &LuaSlogan);
        m_pScenario->RegisterFunction("stall_holder", &LuaStallHolder);
        m_pScenario->RegisterFunction("stall_setup", &LuaStallSetUp);
        m_pScenario->RegisterFunction("show_stall", &LuaShowStall);
        m_pScenario->RegisterFunction("binder", &LuaBinder);
        m_pScenario->RegisterFunction("insult", &LuaInsult);
        m_pScenario->RegisterFunction("scale", &LuaScale);
        m_pScenario->RegisterFunction("place", &LuaPlace);
        m_pScenario->RegisterFunction("grid", &LuaGrid);
        m_pScenario->RegisterFunction("leave_scene", &LuaLeaveScene);
        m_pScenario->RegisterFunction("enter_scene", &LuaEnterScene);
        m_pScenario->RegisterFunction("revive", &LuaRevive);
        m_pScenario->RegisterFunction("level_up", &LuaLevelUp);
        m_pScenario->RegisterFunction("tame", &LuaTame);
        m_pScenario->RegisterFunction("drop", &LuaDrop);
        m_pScenario->RegisterFunction("loot_party", &LuaLootParty);
        m_pScenario->RegisterFunction("spawn_rebirth", &LuaSpawnRebirth);
        m_pScenario->RegisterFunction("open_door", &LuaOpenDoor);
        m_pScenario->RegisterFunction("ghttp", &LuaGhttp);
        m_pScenario->RegisterFunction("ghttp_npc", &LuaGhttpNpc);
        m_pScenario->RegisterFunction("trader", &LuaTrader);
        m_pScenario->RegisterFunction("trade_ask", &LuaTradeAsk);
        if (m_pAi) m_pAi->Register(m_pScenario.get());
        m_pDungeons = std::make_unique<CQvDungeons>(m_dungeonHost);
        if (m_bHasTables) m_pDungeons->SetDirs(GetLocalDir(), GetCommonDir());
        m_pDungeons->Register(m_pScenario.get());
        if (m_pItems) m_pItems->Register(m_pScenario.get());
        if (m_pSkills) m_pSkills->Register(m_pScenario.get());
        (m_pBounties = std::make_unique<CQvBounties>(m_dungeonHost, &m_stallHost))->Register(m_pScenario.get());
        m_pBounties->RequireItems(m_bHasItems);
        m_pPets = std::make_unique<CQvPets>(m_petHost);
        m_pPets->Register(m_pScenario.get());
        m_pAuctions = std::make_unique<CQvAuctions>(m_auctionHost);
        m_pAuctions->Register(m_pScenario.get());
        m_economy.Register(m_pScenario.get());
        m_chatRelay.Register(m_pScenario.get());
        m_friends.Register(m_pScenario.get());
        m_teams.Register(m_pScenario.get());
        m_bank.Register(m_pScenario.get());
        m_school.Register(m_pScenario.get());
        m_battle.Register(m_pScenario.get());
        m_wars.Register(m_pScenario.get());
        g_pScenarioWorld = this;
        const bool loaded = m_pScenario->DoFile(options.scenarioFile.c_str());
        g_pScenarioWorld = nullptr;
        if (!loaded) {
            error = options.scenarioFile + ": the scenario does not load: " + m_pScenario->GetLastError();
            return false;
        }
        CallScenario("OnStart", ":", 0, 0, 0);
    }
    return true;
}

void CQvWorld::Impl::CallScenario(const char* function, const char* signature, int32_t a, double b, double c) {
    if (!m_pScenario) return;
    qv_base::QvScriptValue probe;
    if (m_pScenario->GetGlobal(function, &probe) == 0) return;   // a value, not a function
    g_pScenarioWorld = this;
    const char* failure = nullptr;
    if (signature[0] == ':') {
        failure = m_pScenario->CallFunction(function, ":");
    } else if (std::string(signature) == "idd:") {
        failure = m_pScenario->CallFunction(function, "idd:", int(a), b, c);
    } else {
        failure = m_pScenario->CallFunction(function, "i:", int(a));
    }
    g_pScenarioWorld = nullptr;
    if (failure != nullptr && std::string(failure).find("attempt to call") == std::string::npos) {
        m_server.Warn(std::string("scenario: ") + function + ": " + failure);
    }
}

bool CQvWorld::Impl::NearestNode(float x, float y, int32_t* id) const {
    if (!m_bHasPaths) return false;
    const float cx = x / KBX_CELL_SIZE, cy = y / KBX_CELL_SIZE;
    float best = 0;
    bool found = false;
    for (const QvPathNode& node : m_paths.GetSet()->m_listNodes) {
        const float d = Distance(cx, cy, float(node.m_iX), float(node.m_iY));
        if (!found || d < best) {
            best = d;
            *id = node.m_iId;
            found = true;
        }
    }
    return found;
}

// The route over the waypoints nearest the two ends (the path map's next
// hops), then the goal itself; a straight line without a path map.
void CQvWorld::Impl::PlanRoute(SQvCreature& creature, float x, float y) {
    std::vector<std::pair<float, float>> points;
    int32_t from = 0, to = 0;
    // Both ends nearest the same node: the walk is a short one within its
    // reach and goes straight, not by way of the node (a creature wandering
    // near its home would otherwise pass the node every time, and so every
    // wanderer of the block would meet there).
    if (NearestNode(creature.m_fX, creature.m_fY, &from) && NearestNode(x, y, &to) && from != to) {
        int32_t at = from;
        for (size_t i = 0; i < ROUTE_MAX; ++i) {
            const QvPathNode* node = m_paths.FindById(at);
            if (node == nullptr) break;
            points.emplace_back((float(node->m_iX) + 0.5f) * KBX_CELL_SIZE, (float(node->m_iY) + 0.5f) * KBX_CELL_SIZE);
            if (at == to) break;
            const QvPathNode* next = m_paths.NextHop(at, to);
            if (next == nullptr || next->m_iId == at) break;
            at = next->m_iId;
        }
    }
    points.emplace_back(x, y);
    std::reverse(points.begin(), points.end());
    creature.m_route = std::move(points);
}

bool CQvWorld::Impl::SendEvent(QV_NetClientTcp* connection, const qv_base::QvEventDef& event, int count,
                               const QvArg* args, uint8_t system) {
    QvMemPacket& out = m_server.Begin(system != 0 ? QVS_MSG_SYS_EVENT : QVS_MSG_EVENT);
    if (system != 0) out.WriteValue(system);
    if (!QvEvent::WriteToPacket(&out, &event, count, args)) return false;
    return m_server.Send(*connection);
}

bool CQvWorld::Impl::SystemLine(int32_t userId, uint8_t channel, const std::string& text) {
    const QvArg args[] = {QvArg(channel), QvArg('S', reinterpret_cast<qv_base::QvArgWord>(text.c_str()))};
    bool ok = true;
    for (auto& [connection, user] : m_users) {
        if (userId != 0 && user.m_pUser->GetId() != userId) continue;
        QvMemPacket& out = m_server.Begin(QVS_MSG_SYS_EVENT);
        out.WriteValue(QVS_CHAT_SYSTEM_ID);
        ok = QvEvent::WriteToPacket(&out, &g_evs2c_system_chat, 2, args) && m_server.Send(*connection) && ok;
    }
    return ok;
}

bool CQvWorld::Impl::Bulletin(int32_t userId, const std::string& text, int32_t plays, uint32_t colour) {
    if (plays < INT16_MIN || plays > INT16_MAX) {
        m_server.Warn("game server: a bulletin of " + std::to_string(plays) + " plays does not fit its message");
        return false;
    }
    bool ok = true;
    for (auto& [connection, user] : m_users) {
        if (userId != 0 && user.m_pUser->GetId() != userId) continue;
        QvMemPacket& out = m_server.Begin(QVS_MSG_BULLETIN);
        ok = out.WriteString(text.c_str(), text.size()) && out.WriteValue(int16_t(plays)) && out.WriteValue(colour) &&
             m_server.Send(*connection) && ok;
    }
    return ok;
}

bool CQvWorld::Impl::SendInView(QV_NetClientTcp* connection, SQvCreature& creature) {
    QvMemPacket& out = m_server.m_out;
    GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_GRID_ENTER);
    // A walking creature's record carries its move as its current action,
    // an NPC with dialogue entries its dialogue as the receiving user sees it.
    CInteractive* dialogue = creature.m_pNpc->GetInteractive(false);
    const auto receiver = m_users.find(connection);
    const bool withDialogue = dialogue != nullptr && dialogue->GetEntryCount() > 0 && receiver != m_users.end();
    return GsSyncWriteCreatureInView(&out, creature.m_pNpc, SYNC_FLAGS, withDialogue, false, dialogue,
                                     withDialogue ? receiver->second.m_pUser->GetId() : 0) &&
           m_server.Send(*connection);
}

int32_t CQvWorld::Impl::AddStallHolder(const std::string& name, float x, float y, const std::string& slogan) {
    if (!m_bHasItems || !std::isfinite(x) || !std::isfinite(y)) return 0;
    // A stack of pills, a stack of stones and a blade.
    const std::vector<CQvStalls::SGoods> goods = {{2001, 5, 500}, {2501, 6, 1200}, {1002, 1, 25000}};
    const int32_t id = m_stalls.AddScriptedHolder(m_world, name, x, y, slogan, goods);
    if (id == 0) {
        m_server.Warn("game server: the scripted stall of " + name + " cannot be set up");
        return 0;
    }
    CGameUser* holder = m_stalls.GetScriptedHolders().back();
    // The figure of a school's player, as a role of school 0 shows it.
    int32_t actorId = 0, modelId = 0;
    if (m_bHasTables && (FindUserActor(0, 0, &actorId, &modelId) != 1 || !holder->SetModel(modelId)))
        m_server.Warn("game server: no model for the scripted stall holder " + name);
    for (auto& [connection, user] : m_users) SendUserInView(connection, holder);
    return id;
}

int32_t CQvWorld::Impl::AddTrader(const std::string& name, float x, float y, uint32_t money) {
    CGsItem* items = GetItemSystem();
    if (!m_bHasItems || items == nullptr || !std::isfinite(x) || !std::isfinite(y)) return 0;
    auto* trader = static_cast<CGameUser*>(m_world.CreateObject(1005, 0, 0, 0));   // a user
    if (trader == nullptr || trader->GetItems() == nullptr) return 0;
    m_traders.push_back(trader);
    trader->SetName(name);
    trader->GetAttr().Name = name;
    trader->GetAttr().Level = 30;
    trader->GetAttr().Party = 0;
    trader->GetAttr().MaxHp = {100, 0, 100};
    trader->GetAttr().Hp = 100;
    trader->SetPos({x, y, 0.0f});
    trader->SetMoney(money);
    CItemContainer& bags = *trader->GetItems();
    bags.RemoveAllBags();
    bags.AddBag(0, 36);
    std::unique_ptr<CItemInstance> pills = items->CreateItem(2001);
    if (pills) {
        pills->m_Count = 3;
        pills->m_RuntimeId = items->NextRuntimeId();
        pills->m_Guid = items->MakeGuid();
        if (!bags.AddItemAt(pills, 0, 0, 0, 0)) items->DeleteItem(pills);
    }
    int32_t actorId = 0, modelId = 0;
    if (m_bHasTables && (FindUserActor(0, 0, &actorId, &modelId) != 1 || !trader->SetModel(modelId)))
        m_server.Warn("game server: no model for the scripted trader " + name);
    m_trades.AddScripted(trader->GetId(), money);
    for (auto& [connection, user] : m_users) SendUserInView(connection, trader);
    return trader->GetId();
}

bool CQvWorld::Impl::SendUserInView(QV_NetClientTcp* to, CGameUser* user) {
    QvMemPacket& out = m_server.m_out;
    GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_GRID_ENTER);
    return GsSyncWriteCreatureInView(&out, user, SYNC_FLAGS, false, false) && m_server.Send(*to);
}

void CQvWorld::Impl::RelayAction(CGameCreature* creature, int32_t exceptUserId) {
    CObjectAction* actions = creature->GetObjectAction();
    if (actions == nullptr) return;
    m_record.BeginWrite();
    if (!actions->Serialize(&m_record)) return;
    const QvArg args[] = {QvArg(int32_t(creature->GetId())), QvArg(creature->GetPos().x), QvArg(creature->GetPos().y),
                          QvArg(&m_record)};
    for (auto& [connection, user] : m_users) {
        if (user.m_pUser->GetId() != exceptUserId) SendEvent(connection, g_evaction, 4, args);
    }
}

bool CQvWorld::Impl::SetMoveAction(CGameCreature* creature, float x, float y, uint8_t sequence) {
    CObjectAction* actions = creature->GetObjectAction();
    if (actions == nullptr) return false;
    // Nothing ticks the server's actions: the old one ends here, and ended
    // actions go back to their pools at once.
    actions->Stop();
    const bool set = actions->MoveTo(x, y, sequence) != nullptr;
    actions->_DeleteEndedActions();
    return set;
}

void CQvWorld::Impl::MarkMoved(int32_t id, bool& flag) {
    if (flag) return;
    flag = true;
    m_moved.push_back(id);
}

void CQvWorld::Impl::FlushMoves() {
    if (m_moved.empty()) return;
    // Each moved creature's record is written once, into the tick's batch.
    m_batch.Clear();
    for (int32_t id : m_moved) {
        CGameCreature* creature = nullptr;
        int32_t owner = 0;
        if (auto found = m_creatures.find(id); found != m_creatures.end()) {
            found->second.m_bMoved = false;
            if (found->second.m_bDead) continue;
            creature = found->second.m_pNpc;
            owner = found->second.m_nOwner;
        } else if (auto user = m_userIds.find(id); user != m_userIds.end()) {
            SQvUser& entry = m_users[user->second];
            entry.m_bMoved = false;
            creature = entry.m_pUser;
        }
        if (creature == nullptr) continue;   // gone since it moved
        m_scratch.BeginWrite();
        if (!GsSyncWriteCreatureInView(&m_scratch, creature, BATCH_FLAGS, false, false) ||
            !m_batch.Add(id, owner, m_scratch)) {
            m_server.Warn("world: the move of creature " + std::to_string(id) + " cannot be written");
        }
    }
    m_moved.clear();
    // A user's position becomes its move's end once the move is out.
    for (auto& [connection, user] : m_users) user.m_pUser->SetPos({user.m_fDestX, user.m_fDestY, 0.0f});
    if (m_batch.GetCount() == 0) return;
    m_batch.Seal();
    // Every view's 103s: at most 127 records each, within a message's byte and bit parts.
    GsSyncBeginCommand(&m_batchHeader, QVS_SYNC_SYSTEM_ID, GS_SYNC_GRID_CHANGED);
    GsSyncWriteGridCount(&m_batchHeader, 0);
    const int32_t limitBytes = m_server.m_out.GetByteLimit(), limitBits = m_server.m_out.GetBitLimit();
    // What many views share is framed (and compressed) once; each connection
    // adds its own sequence number and scrambling.
    m_batch.Frame(m_batchHeader, GS_SYNC_GRID_MAX, limitBytes, limitBits);
    for (auto& [connection, user] : m_users) {
        QV_NetClientTcp* to = connection;
        m_batch.WriteSharedView(
            user.m_pUser->GetId(), m_batchOut, [this, to] { m_server.SendPacket(*to, m_batchOut); },
            [this, to](int frame) { m_server.SendShared(*to, m_batch.GetFrames(), frame); });
    }
}

void CQvWorld::Impl::StartLeg(SQvCreature& creature, uint32_t now) {
    if (creature.m_route.empty()) {
        creature.m_bWalking = false;
        if (CObjectAction* actions = creature.m_pNpc->GetObjectAction()) {
            actions->Stop();
            actions->_DeleteEndedActions();
        }
        return;
    }
    const auto [x, y] = creature.m_route.back();
    creature.m_route.pop_back();
    creature.m_fDestX = x;
    creature.m_fDestY = y;
    const float length = Distance(creature.m_fX, creature.m_fY, x, y);
    creature.m_dwLegEnd = now + uint32_t(length / QVS_WALK_SPEED * 1000.0f) + 1;
    creature.m_bWalking = true;
    // The move goes out with the tick's batch, as the creature's current action.
    if (SetMoveAction(creature.m_pNpc, x, y, 0)) MarkMoved(creature.m_pNpc->GetId(), creature.m_bMoved);
}

// A client shows an NPC only from its row: a spawned creature is made from
// the row of its name, or, for a name no row has, from the plain template
// row; it keeps the scenario's name and level and the plain creature's HP,
// blow and speed either way. A server without
// the data's tables has no rows to give and makes a plain creature.
int32_t CQvWorld::Impl::Spawn(const char* name, float x, float y, int32_t level, int32_t owner) {
    if (!m_bHasTables) return SpawnNpc(0, name, x, y, level, owner);
    const int32_t named = FindNpcResByName(name);
    const int32_t classId = named != 0 ? named : QVS_SPAWN_TEMPLATE_NPC;
    if (GetNpcRes(classId) == nullptr) {
        m_server.Warn(std::string("scenario: spawn(\"") + name + "\") refused: no NPC row is named so, and the plain template row " +
                      std::to_string(QVS_SPAWN_TEMPLATE_NPC) + " is missing from the NPC table");
        return 0;
    }
    return SpawnNpc(classId, name, x, y, level, owner, true);
}

int32_t CQvWorld::Impl::SpawnClass(int32_t classId, float x, float y, int32_t owner) {
    if (!m_bHasTables) {
        m_server.Warn("scenario: spawn_class needs the data folder's tables (--items)");
        return 0;
    }
    if (GetNpcRes(classId) == nullptr) {
        m_server.Warn("scenario: no NPC class " + std::to_string(classId));
        return 0;
    }
    return SpawnNpc(classId, nullptr, x, y, 0, owner);
}

int32_t CQvWorld::Impl::FoundGuild(const std::string& name, int32_t leader, int32_t level) {
    const auto spawn = [this](int32_t npcClass, float x, float y) { return SpawnClass(npcClass, x, y, 0); };
    const auto resend = [this](int32_t id) {
        SQvCreature* creature = FindCreature(id);
        for (auto& entry : m_users)
            if (creature != nullptr && InView(entry.second, *creature)) SendInView(entry.first, *creature);
    };
    return QvsFoundGuild(m_pGuilds.get(), name, leader, level, spawn, resend);
}

// ---- guilds: the requests of the users' guild clients ----

bool CQvWorld::Impl::SendGuildData(SQvUser& user, CGuild& guild) {
    QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    form.BeginWrite();
    form.WriteValue(guild.GetId());
    if (!guild.Serialize(&form)) return false;
    const QvArg args[] = {QvArg(&form)};
    return m_dungeonHost.SendSysEvent(user.m_pUser->GetId(), m_cGuildSystem, g_evdaz_guild_data, 1, args);
}

bool CQvWorld::Impl::GuildRequest(SQvUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    if (def != &g_evvuv_guild_create && def != &g_evvuv_guild_data_query && def != &g_evvuv_guild_bulletin &&
        def != &g_evvuv_guild_invite_by_name)
        return false;
    CGameUser& self = *user.m_pUser;
    CGsGuild* system = m_pGuilds ? m_pGuilds->GetSystem() : nullptr;
    if (system == nullptr) {
        m_server.Warn("game server: a guild request without the data folder's guild files");
        return true;
    }
    if (def == &g_evvuv_guild_create) {
        const char* text = reinterpret_cast<const char*>(words[0]);
        const std::string name = text != nullptr ? text : "";
        // The shared checks say why a founding is refused; the client shows it.
        if (!system->CanCreateGuild(name, &self)) {
            const std::string why = system->GetErrorText();
            const QvArg args[] = {QvArg(false), QvArg(why.c_str())};
            (void)m_dungeonHost.SendSysEvent(self.GetId(), m_cGuildSystem, g_evdaz_guild_create, 2, args);
            return true;
        }
        const int64_t id = FoundGuild(name, self.GetId(), 1);
        CGuild* guild = id != 0 ? system->FindGuild(id) : nullptr;
        const QvArg args[] = {QvArg(guild != nullptr), QvArg("")};
        (void)m_dungeonHost.SendSysEvent(self.GetId(), m_cGuildSystem, g_evdaz_guild_create, 2, args);
        if (guild != nullptr) {
            // The founding costs its price, which the checks above saw the founder holds.
            const int32_t price = std::max(0, GetGuildSettings().GuildCreateNeedMoney);
            if (price > 0) {
                (void)self.SubMoney(price, 0, 0);
                (void)m_taskHost.SendAttributes(self);
            }
            self.SetGuildId(id);
            self.SetGuildMember(guild->GetName(), "", uint8_t(GUILD_OFFICIAL_LEADER), true);
            (void)SendGuildData(user, *guild);
        }
        return true;
    }
    CGuild* guild = self.GetGuild();
    if (guild == nullptr) return true;   // no guild: nothing to send or set
    if (def == &g_evvuv_guild_data_query) return SendGuildData(user, *guild), true;
    if (def == &g_evvuv_guild_invite_by_name) {
        // Scripted players accept every invitation at once; the guild's
        // online members hear of the new member, the inviter of the answer.
        const char* text = reinterpret_cast<const char*>(words[0]);
        const std::string name = text != nullptr ? text : "";
        const std::optional<std::pair<int64_t, int32_t>> scripted = m_friends.FindScripted(name);
        const SGuildMember* self_member = self.GetGuildMember();
        if (!scripted || self_member == nullptr || self_member->m_nOfficial < GUILD_OFFICIAL_MANAGER ||
            guild->FindMemberById(scripted->first) != nullptr) {
            m_server.Warn("game server: a guild invitation of \"" + name + "\" refused");
            return true;
        }
        auto member = std::make_unique<SGuildMember>();
        member->m_llUserId = scripted->first;
        member->m_strName = name;
        member->m_cLevel = uint8_t(std::clamp(scripted->second, 1, 255));
        member->m_bOnline = true;
        member->m_nOfficial = GUILD_OFFICIAL_MASS;
        SGuildMember* added = guild->AddMember(member, true);
        if (added == nullptr) {
            m_server.Warn("game server: " + name + " cannot join the guild: " + guild->GetErrorText());
            return true;
        }
        QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        form.BeginWrite();
        if (!added->Serialize(&form)) return true;
        for (auto& entry : m_users) {
            SQvUser& other = entry.second;
            if (other.m_pUser == nullptr || other.m_pUser->GetGuild() != guild) continue;
            const QvArg joined[] = {QvArg(&form)};
            (void)m_dungeonHost.SendSysEvent(other.m_pUser->GetId(), m_cGuildSystem, g_evdaz_guild_user_joined, 1, joined);
        }
        const QvArg answer[] = {QvArg(true), QvArg(name.c_str())};
        (void)m_dungeonHost.SendSysEvent(self.GetId(), m_cGuildSystem, g_evdaz_guild_response, 2, answer);
        return true;
    }
    // The bulletin: the shared rule decides who may publish and how long it may be.
    const char* text = reinterpret_cast<const char*>(words[0]);
    if (!guild->SetBulletin(self.GetGuildMember(), text != nullptr ? text : "", true)) {
        m_server.Warn("game server: a bulletin refused: " + guild->GetErrorText());
        return true;
    }
    for (auto& entry : m_users) {
        SQvUser& other = entry.second;
        if (other.m_pUser == nullptr || other.m_pUser->GetGuild() != guild) continue;
        const QvArg args[] = {QvArg::Text(guild->GetBulletin().c_str())};
        (void)m_dungeonHost.SendSysEvent(other.m_pUser->GetId(), m_cGuildSystem, g_evdaz_guild_bulletin, 1, args);
    }
    return true;
}

int32_t CQvWorld::Impl::SpawnNpc(int32_t classId, const char* name, float x, float y, int32_t level, int32_t owner,
                                 bool scripted) {
    // An owner that is no user in the world would hide the creature from everyone.
    if (owner != 0 && !std::any_of(m_users.begin(), m_users.end(),
                                   [&](const auto& entry) { return entry.second.m_pUser->GetId() == owner; })) {
        return 0;
    }
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    // A row of a door, a pick-up NPC or a flag makes that kind of NPC.
    const SNpc* kind = classId != 0 ? GetNpcRes(classId) : nullptr;
    if (classId != 0 && kind == nullptr) return 0;
    // The class goes in the object's header, so the clients' NPCs set
    // themselves up from the same row (their dialogue entries and functions,
    // and the task marks over their heads, come from it); made with it, the
    // NPC here has its own set-up (dialogue, skills, resistances) from the row.
    CGameObject* made =
        m_world.CreateObject(kind != nullptr ? GetNpcClassIdForType(kind->Type) : CLASS_NPC, 0, classId, 0);
    if (made == nullptr) return 0;
    CGameNpc* npc = static_cast<CGameNpc*>(made);
    int32_t hp = 100, damage = 0;
    if (kind != nullptr) {
        // Name, level, HP, blow, model and speed from the class row; a
        // scripted creature takes only its model (and, on the clients, its
        // row), and fights and walks as the plain one it stands for.
        const SNpc* row = kind;
        if (!scripted) {
            name = row->name.c_str();
            level = row->lev;
            hp = std::max(1, row->hp);
            damage = std::max(0, row->dam);
            if (row->movSpeed > 0) npc->GetAttr().Speed = {row->movSpeed, 0, 100};
        }
        if (row->modelId != 0 && !npc->SetModel(row->modelId)) {
            m_server.Warn("scenario: NPC class " + std::to_string(classId) + " names model " +
                          std::to_string(row->modelId) + ", which no row holds");
        }
    }
    npc->SetName(name);
    npc->GetAttr().Name = name;
    npc->GetAttr().Level = int16_t(std::clamp(level, 1, 200));
    npc->GetAttr().MaxHp = {hp, 0, 100};
    npc->GetAttr().Hp = hp;
    npc->SetPos({x, y, 0.0f});
    SQvCreature& creature = m_creatures[npc->GetId()];
    m_bTickOrderStale = true;
    creature.m_nDamage = damage;
    creature.m_bScripted = scripted;
    creature.m_pNpc = npc;
    creature.m_nOwner = owner;
    creature.m_fX = creature.m_fHomeX = x;
    creature.m_fY = creature.m_fHomeY = y;
    if (m_pPets) m_pPets->OnSpawn(npc);
    for (auto& [connection, user] : m_users) {
        if (InView(user, creature)) SendInView(connection, creature);
    }
    if (m_pAi) m_pAi->Adopt(npc);
    return npc->GetId();
}

bool CQvWorld::Impl::Walk(int32_t id, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    auto found = m_creatures.find(id);
    if (found == m_creatures.end() || found->second.m_bDead) return false;
    PlanRoute(found->second, x, y);
    StartLeg(found->second, m_dwNow);
    return true;
}

bool CQvWorld::Impl::Wander(int32_t id, float radius) {
    auto found = m_creatures.find(id);
    if (found == m_creatures.end() || radius <= 0) return false;
    found->second.m_fWanderRadius = radius;
    return true;
}

// The attacker stops and starts a melee action on the target; every view
// gets it as the "action" event with the action's record.
// The skill system plays skill uses on the skill tables; without them the
// server goes on and the clients' skill requests are refused as unknown.
void CQvWorld::Impl::StartSkills(const QvServerOptions& options) {
    m_pSkills = std::make_unique<CQvSkills>(m_dungeonHost);
    std::string why;
    if (!m_pSkills->Start(why)) {
        m_server.Warn("game server: " + why + "; skill uses are refused");
        m_pSkills.reset();
        return;
    }
    m_pSkills->SetHostile(options.hostile == EQvHostile::Release);
}

bool CQvWorld::Impl::Attack(int32_t id, int32_t targetId, int32_t skillId, int32_t damage) {
    auto found = m_creatures.find(id);
    CGameCreature* target = m_world.FindCreature(targetId);
    if (found == m_creatures.end() || found->second.m_bDead || target == nullptr || targetId == id) return false;
    SQvCreature& creature = found->second;
    creature.m_bWalking = false;
    creature.m_route.clear();
    creature.m_dwRestUntil = m_dwNow + ATTACK_REST_MS;
    CObjectAction* actions = creature.m_pNpc->GetObjectAction();
    CAction* made = actions != nullptr ? actions->_CreateAction(ACT_Melee, 0) : nullptr;
    if (made == nullptr) return false;
    CActionMelee* melee = static_cast<CActionMelee*>(made);
    melee->m_cSourceKind = CActionRelease::SOURCE_SKILL;
    melee->m_wId = uint16_t(skillId);
    melee->m_fTargetX = target->GetPos().x;
    melee->m_fTargetY = target->GetPos().y;
    SActionResult hit;
    hit.m_nTargetId = targetId;
    hit.m_cFlags = 1;   // it lands: the client's number keeps its hit
    melee->m_listResults.push_back(hit);
    // The damage entry names this blow, so the number floats as it lands.
    SQvBlow blow;
    blow.m_cKind = uint8_t(CReleaseAction::KIND_SKILL);
    blow.m_cSequence = melee->m_cSequence;
    if (actions->_SetAction(melee) == nullptr) return false;
    m_record.BeginWrite();
    const bool written = actions->Serialize(&m_record);
    actions->Stop();
    if (!written) return false;
    const QvArg args[] = {QvArg(int32_t(id)), QvArg(creature.m_fX), QvArg(creature.m_fY), QvArg(&m_record)};
    for (auto& [connection, user] : m_users) {
        if (InView(user, creature)) SendEvent(connection, g_evaction, 4, args);
    }
    if (damage <= 0) {
        damage = creature.m_nDamage > 0 ? creature.m_nDamage : 10 * std::max<int32_t>(1, creature.m_pNpc->GetAttr().Level);
    }
    Damage(id, target, damage, blow);
    return true;
}

void CQvWorld::Impl::Damage(int32_t attackerId, CGameCreature* target, int32_t damage, SQvBlow blow) {
    const int32_t targetId = target->GetId();
    SQvCreature* npc = FindCreature(targetId);
    auto userAt = m_userIds.find(targetId);
    SQvUser* user = userAt != m_userIds.end() ? &m_users[userAt->second] : nullptr;
    if ((npc != nullptr && npc->m_bDead) || (user != nullptr && user->m_bDead)) return;
    // Neither a creature of the world nor a connected user (a scripted stall
    // holder): nothing to strike, and nobody's view to tell.
    if (npc == nullptr && user == nullptr) return;
    SCreatureAttr& attr = target->GetAttr();
    const int32_t maxHp = std::max<int32_t>(1, attr.MaxHp.m_nBase);
    attr.Hp = std::clamp<int32_t>(attr.Hp - damage, 0, maxHp);
    const uint8_t percent = uint8_t(int64_t(attr.Hp) * 100 / maxHp);
    SDamageInfo entry;
    entry.m_dwTarget = uint32_t(targetId);
    entry.m_cHpPercent = percent;
    entry.m_nAmount = damage;
    entry.m_wFlags = uint16_t(1 + 64 * (blow.m_cKind & 3));
    entry.m_cReserved = blow.m_cSequence;
    // Who sees the target: a creature's views, or every user for a user.
    auto sees = [&](const SQvUser& viewer) { return user != nullptr || InView(viewer, *npc); };
    QvMemPacket& out = m_server.m_out;
    for (auto& [connection, viewer] : m_users) {
        if (!sees(viewer)) continue;
        GsSyncBeginCommand(&out, QVS_SKILL_SYSTEM_ID, QVS_SKILL_DAMAGE_LIST);
        out.WriteValue(uint32_t(attackerId));
        out.WriteValue(uint8_t(0));   // the tag
        out.WriteValue(int8_t(1));
        entry.Serialize(&out);
        m_server.Send(*connection);
        // The HP share for the others; a user's own client takes its life from the damage list.
        if (viewer.m_pUser == target) continue;
        GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_SHOW_ATTRIB_CHANGED);
        GsSyncWriteObjectId(&out, targetId);
        GsPutU8(&out, percent);
        GsPutU8(&out, 100);
        GsPutU8(&out, 0);
        m_server.Send(*connection);
    }
    if (m_pAi) m_pAi->OnDamage(attackerId, target, damage);
    // A user's blow names its fighting pet's target.
    if (m_pPets && user == nullptr) m_pPets->OnStruck(attackerId, targetId);
    if (attr.Hp > 0) return;
    if (npc != nullptr) Kill(targetId, attackerId);
    if (user != nullptr) KillUser(*user, attackerId);
}

bool CQvWorld::Impl::KillUser(SQvUser& user, int32_t killerId) {
    if (user.m_bDead) return false;
    StopWalk(user, m_server.Now());
    user.m_bDead = true;
    user.m_dwReviveAt = m_dwNow + m_dwCorpseMs;
    user.m_pUser->GetAttr().Hp = 0;
    const uint32_t now = uint32_t(std::time(nullptr));
    const QvArg args[] = {QvArg(int32_t(user.m_pUser->GetId())), QvArg(int32_t(killerId)), QvArg(uint8_t(0)),
                          QvArg(int32_t(now)), QvArg(int32_t(now + m_dwCorpseMs / 1000)), QvArg(false), QvArg(false),
                          QvArg(false)};
    for (auto& [connection, viewer] : m_users) SendEvent(connection, g_evdaz_cre_die, 8, args);
    if (m_pDungeons) m_pDungeons->OnUserKilled(user.m_pUser->GetId(), killerId);
    return true;
}

bool CQvWorld::Impl::DeathAndBuffRequest(SQvUser& user, const qv_base::QvEventDef* def,
                                          const qv_base::QvArgWord* words) {
    if (def == &g_evuser_accept_revive) {
        if (user.m_bDead) user.m_dwReviveAt = m_dwNow;   // asked once: a second ask changes nothing
        return true;
    }
    // The answer to a no-death prompt: taken; this server keeps no penalties to spare.
    if (def == &g_evvuv_cre_shadow_die_response) return true;
    if (def != &g_evvuv_skill_effect_remove) return false;
    CSkillContainer* skills = user.m_pUser->GetSkills();
    const uint16_t effect = uint16_t(words[0]);
    if (skills == nullptr || skills->FindEffect(effect) == nullptr) return true;   // nothing to remove
    (void)skills->RemoveEffect(effect);
    for (auto& [connection, viewer] : m_users) {
        QvMemPacket& out = m_server.m_out;
        GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_BUFFER_CHANGED);
        GsSyncWriteObjectId(&out, user.m_pUser->GetId());
        if (skills->SerializeEffects(&out)) (void)m_server.Send(*connection);
    }
    return true;
}

bool CQvWorld::Impl::Kill(int32_t id, int32_t killerId, uint32_t corpseMsWanted) {
    auto found = m_creatures.find(id);
    if (found == m_creatures.end() || found->second.m_bDead) return false;
    SQvCreature& creature = found->second;
    // A creature of a class row lies for its row's corpse time.
    const int32_t classId = creature.m_pNpc->GetNpcId();
    const SNpc* row = m_bHasTables && classId != 0 && !creature.m_bScripted ? GetNpcRes(classId) : nullptr;
    const uint32_t corpseMs = corpseMsWanted > 0                             ? corpseMsWanted
                              : row != nullptr && row->bodyDuration > 0 ? uint32_t(row->bodyDuration)
                                                                        : m_dwCorpseMs;
    creature.m_bDead = true;
    creature.m_dwRemoveAt = m_dwNow + corpseMs;
    if (!m_bAnyCorpse || int32_t(creature.m_dwRemoveAt - m_dwFirstRemoval) < 0) m_dwFirstRemoval = creature.m_dwRemoveAt;
    m_bAnyCorpse = true;
    creature.m_bWalking = false;
    creature.m_route.clear();
    creature.m_fWanderRadius = 0;
    creature.m_pNpc->GetAttr().Hp = 0;
    if (CObjectAction* actions = creature.m_pNpc->GetObjectAction()) {
        actions->Stop();
        actions->_DeleteEndedActions();
    }
    const uint32_t now = uint32_t(std::time(nullptr));
    const QvArg args[] = {QvArg(int32_t(id)), QvArg(int32_t(killerId)), QvArg(uint8_t(0)), QvArg(int32_t(now)),
                          QvArg(int32_t(now + corpseMs / 1000)), QvArg(false), QvArg(false), QvArg(false)};
    for (auto& [connection, user] : m_users) {
        if (InView(user, creature)) SendEvent(connection, g_evdaz_cre_die, 8, args);
    }
    if (row != nullptr) DropLoot(creature, *row, killerId, corpseMs, now);
    SQvUser* killer = FindUser(killerId);
    if (killer != nullptr && !creature.m_bScripted) m_pTasks->OnKill(*killer->m_pUser, *creature.m_pNpc);
    return true;
}

float CQvWorld::Impl::Roll() {
    m_dwRandom = m_dwRandom * 214013u + 2531011u;
    return float((m_dwRandom >> 16) & 0x7FFF) / 32768.0f;
}

void CQvWorld::Impl::DropLoot(SQvCreature& creature, const SNpc& row, int32_t killerId, uint32_t corpseMs,
                              uint32_t deathTime) {
    auto list = std::make_unique<CNpcDropList>();
    list->m_nNpcId = row.id;
    list->m_nBodyDuration = int32_t(corpseMs / 1000);
    list->m_nDeathTime = int32_t(deathTime);
    for (int32_t owner : m_lootRolls.Members(killerId)) {
        if (SQvUser* member = FindUser(owner)) (void)list->AddOwner(uint64_t(member->m_pUser->GetDbId()), owner);
    }
    int32_t dropId = 0;
    if (row.gold > 0 && Roll() < row.goldRate) {
        auto money = std::make_unique<SDropItem>();
        money->m_nId = ++dropId;
        money->m_wKind = SDropItem::KIND_MONEY;
        money->m_nAmount = row.gold;
        (void)list->AddItem(std::move(money));
    }
    // One roll per drop the row allows, over its drop classes in turn: an
    // entry by its weight. An item the item tables lack drops nothing.
    const CGameResTableItemDropClass* classes = GetItemDropClassTable();
    const CGsItem* items = GetItemSystem();
    const int32_t rolls = std::clamp(row.dropItemNum, 0, CNpcDropList::MAX_LOOT - 1);
    for (int32_t n = 0; n < rolls && !row.dropItems.empty() && classes != nullptr; ++n) {
        const SItemDropClass* dropClass = classes->Find(row.dropItems[size_t(n) % row.dropItems.size()]);
        if (dropClass == nullptr || dropClass->dropItems.empty()) continue;
        int64_t total = 0;
        for (const SItemDropEntry& entry : dropClass->dropItems) total += std::max(0, entry.second);
        if (total <= 0) continue;
        int64_t at = int64_t(Roll() * float(total));
        const SItemDropEntry* picked = &dropClass->dropItems.back();
        for (const SItemDropEntry& entry : dropClass->dropItems) {
            at -= std::max(0, entry.second);
            if (at < 0) {
                picked = &entry;
                break;
            }
        }
        if (picked->first <= 0 || picked->first > 0xFFFF || items == nullptr ||
            items->FindItemClass(picked->first) == nullptr) {
            continue;
        }
        auto drop = std::make_unique<SDropItem>();
        drop->m_nId = ++dropId;
        drop->m_wKind = SDropItem::KIND_ITEM;
        drop->m_pItem = std::make_unique<CItemInstance>(uint16_t(picked->first));
        drop->m_pItem->m_Count = 1;
        (void)list->AddItem(std::move(drop));
    }
    m_record.BeginWrite();
    if (!GsSyncWriteDropList(&m_record, *list)) {
        m_server.Warn("world: the drop list of creature " + std::to_string(creature.m_pNpc->GetId()) +
                      " cannot be written");
        return;
    }
    const QvArg args[] = {QvArg(int32_t(creature.m_pNpc->GetId())), QvArg(&m_record)};
    for (auto& [connection, user] : m_users) {
        if (InView(user, creature)) SendEvent(connection, g_evQV_S2C_DropItem, 2, args);
    }
    // Views that meet the corpse later read the list's record with it.
    creature.m_pNpc->SetDropList(std::move(list));
    m_lootRolls.OnDrop(creature.m_pNpc->GetId(), *creature.m_pNpc->GetDropList(), killerId, m_dwNow);
}

bool CQvWorld::Impl::Remove(int32_t id) {
    auto found = m_creatures.find(id);
    if (found == m_creatures.end()) return false;
    RemoveAt(found);
    return true;
}

CQvWorld::Impl::CreatureMap::iterator CQvWorld::Impl::RemoveAt(CreatureMap::iterator found) {
    const int32_t ids[] = {found->first};
    for (auto& [connection, user] : m_users) {
        if (!InView(user, found->second)) continue;
        QvMemPacket& out = m_server.m_out;
        GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_GRID_LEAVE);
        GsSyncWriteGridLeave(&out, ids);
        m_server.Send(*connection);
    }
    m_world.DestroyObject(found->second.m_pNpc, true);
    m_bTickOrderStale = true;
    return m_creatures.erase(found);
}

bool CQvWorld::Impl::Pets(int32_t userId, int32_t combatId, int32_t noncombatId) {
    SQvUser* user = FindUser(userId);
    if (user == nullptr) return false;
    struct SKind {
        int32_t id;
        bool combat;
    };
    const SKind kinds[] = {{combatId, true}, {noncombatId, false}};
    // Every pet named must be a live creature the user sees, and not both kinds at once.
    for (const SKind& kind : kinds) {
        if (kind.id == 0) continue;
        SQvCreature* pet = FindCreature(kind.id);
        if (pet == nullptr || pet->m_bDead || !InView(*user, *pet) || combatId == noncombatId) {
            m_server.Warn("scenario: pets: creature " + std::to_string(kind.id) + " cannot be a pet of user " +
                          std::to_string(userId));
            return false;
        }
    }
    CGameUser* owner = user->m_pUser;
    for (const SKind& kind : kinds) {
        CGameCreature* old = kind.combat ? owner->GetCombatPet() : owner->GetNoncombatPet();
        if (old != nullptr && old->GetId() != kind.id) old->SetMaster(nullptr, 0);
        CGameNpc* pet = kind.id != 0 ? FindCreature(kind.id)->m_pNpc : nullptr;
        if (pet != nullptr) {
            // The views learn the master first: a client reads the data of a
            // pet only once it is the user's (its master known).
            if (pet->GetMaster() != owner) {
                const QvArg args[] = {QvArg(int32_t(kind.id)), QvArg(int32_t(userId))};
                EventToViews(kind.id, g_evQV_NpcBeTamedShow, 2, args);
            }
            pet->SetMaster(owner, 0);
            pet->SetPetKind(kind.combat ? 1 : 2);
            pet->PetFields().m_nPetSlot = kind.combat ? 1 : 2;
            pet->PetFields().m_strMasterName = owner->GetName();
        }
        if (kind.combat) owner->SetCombatPet(pet);
        else owner->SetNoncombatPet(pet);
    }
    return ToUser(userId, GS_SYNC_UPDATE_PET_DATA, [&](QvMemPacket* out) {
        GsSyncWritePetIds(out, SGsPetIds{combatId, noncombatId});
        for (const SKind& kind : kinds) {
            CGameNpc* pet = kind.id != 0 ? FindCreature(kind.id)->m_pNpc : nullptr;
            GsPutU8(out, pet != nullptr ? 1 : 0);
            if (pet != nullptr && !GsSyncWritePetData(out, *pet)) return false;
        }
        return !out->IsError();
    });
}

SQvUser* CQvWorld::Impl::FindUser(int32_t userId) {
    for (auto& [connection, user] : m_users) {
        if (user.m_pUser->GetId() == userId) return &user;
    }
    return nullptr;
}

SQvCreature* CQvWorld::Impl::FindCreature(int32_t id) {
    auto found = m_creatures.find(id);
    return found == m_creatures.end() ? nullptr : &found->second;
}

template <class Write>
bool CQvWorld::Impl::ToViews(int32_t id, uint16_t command, Write write) {
    SQvCreature* creature = FindCreature(id);
    if (creature == nullptr) return false;
    bool sent = true;
    for (auto& [connection, user] : m_users) {
        if (!InView(user, *creature)) continue;
        QvMemPacket& out = m_server.m_out;
        GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, command);
        GsSyncWriteObjectId(&out, id);
        sent = write(&out, creature->m_pNpc) && m_server.Send(*connection) && sent;
    }
    return sent;
}

template <class Write>
bool CQvWorld::Impl::ToUser(int32_t userId, uint16_t command, Write write) {
    SQvUser* user = FindUser(userId);
    if (user == nullptr) return false;
    QvMemPacket& out = m_server.m_out;
    GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, command);
    return write(&out) && m_server.Send(*user->m_pConnection);
}

bool CQvWorld::Impl::EventToViews(int32_t id, const qv_base::QvEventDef& event, int count, const QvArg* args,
                                  uint8_t system) {
    SQvCreature* creature = FindCreature(id);
    if (creature == nullptr) return false;
    bool sent = true;
    for (auto& [connection, user] : m_users) {
        if (InView(user, *creature)) sent = SendEvent(connection, event, count, args, system) && sent;
    }
    return sent;
}

// Every creature of the user's view in one 103 (at most 127 records).
bool CQvWorld::Impl::Grid(int32_t userId) {
    SQvUser* user = FindUser(userId);
    if (user == nullptr) return false;
    std::vector<CGameNpc*> inView;
    for (auto& [id, creature] : m_creatures) {
        if (InView(*user, creature) && inView.size() < size_t(GS_SYNC_GRID_MAX)) inView.push_back(creature.m_pNpc);
    }
    std::sort(inView.begin(), inView.end(), [](CGameNpc* a, CGameNpc* b) { return a->GetId() < b->GetId(); });
    QvMemPacket& out = m_server.m_out;
    GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_GRID_CHANGED);
    GsSyncWriteGridCount(&out, int32_t(inView.size()));
    for (CGameNpc* npc : inView) {
        if (!GsSyncWriteCreatureInView(&out, npc, SYNC_FLAGS, false, false)) return false;
    }
    return m_server.Send(*user->m_pConnection);
}

bool CQvWorld::Impl::LeaveScene(int32_t userId) {
    SQvUser* user = FindUser(userId);
    if (user == nullptr) return false;
    QvMemPacket& out = m_server.m_out;
    GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_USER_LEAVE_SCENE);
    return GsSyncWriteUserLeaveScene(&out, userId) && m_server.Send(*user->m_pConnection);
}

bool CQvWorld::Impl::EnterScene(int32_t userId) {
    SQvUser* user = FindUser(userId);
    if (user == nullptr) return false;
    QvMemPacket& out = m_server.m_out;
    GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_USER_ENTER_SCENE);
    SGsEnterScene scene;
    scene.m_nSceneObjectId = SCENE_OBJECT_ID;
    scene.m_nSceneId = SCENE_ID;
    scene.m_strSceneName = SCENE_FILE;
    scene.m_fX = user->m_pUser->GetPos().x;
    scene.m_fY = user->m_pUser->GetPos().y;
    return GsSyncWriteEnterScene(&out, scene) && m_server.Send(*user->m_pConnection);
}

bool CQvWorld::Impl::Revive(int32_t id, int32_t kind, float x, float y) {
    SQvCreature* creature = FindCreature(id);
    if (creature == nullptr || !creature->m_bDead || !std::isfinite(x) || !std::isfinite(y)) return false;
    creature->m_bDead = false;
    creature->m_pNpc->GetAttr().Hp = creature->m_pNpc->GetAttr().MaxHp.m_nBase;
    creature->m_fX = x;
    creature->m_fY = y;
    creature->m_pNpc->SetPos({x, y, 0.0f});
    const QvArg args[] = {QvArg(int32_t(id)), QvArg(int8_t(kind)), QvArg(x), QvArg(y), QvArg(int32_t(0))};
    return EventToViews(id, g_evrevive, 5, args);
}

bool CQvWorld::Impl::Place(int32_t id, float x, float y, bool stop) {
    SQvCreature* creature = FindCreature(id);
    if (creature == nullptr || !std::isfinite(x) || !std::isfinite(y)) return false;
    creature->m_fX = x;
    creature->m_fY = y;
    creature->m_pNpc->SetPos({x, y, 0.0f});
    if (stop) {
        creature->m_bWalking = false;
        creature->m_route.clear();
    }
    bool sent = true;
    for (auto& [connection, user] : m_users) {
        if (!InView(user, *creature)) continue;
        QvMemPacket& out = m_server.m_out;
        GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_CREATURE_SET_POSITION);
        sent = GsSyncWriteSetPosition(&out, id, x, y, stop ? 1 : 0) && m_server.Send(*connection) && sent;
    }
    return sent;
}

bool CQvWorld::Impl::Enter(QV_NetClientTcp* connection, const SQvRole& role) {
    if (m_users.count(connection) != 0) return false;
    CGameObject* made = m_world.CreateObject(CLASS_USER, 0, 0, 0);
    if (made == nullptr) return false;
    CGameUser* user = static_cast<CGameUser*>(made);
    user->SetName(role.m_strName);
    user->GetAttr().Name = role.m_strName;
    user->GetAttr().Party = int8_t(role.m_nParty);
    user->GetAttr().Sex = int8_t(role.m_cSex);
    user->GetAttr().Appearance0 = int8_t(role.m_cHair);
    user->GetAttr().Appearance1 = int8_t(role.m_cHead);
    user->GetAttr().Level = int16_t(role.m_nLevel);
    {
        // The school's statistics and the damage at the role's level (the
        // character window shows them, the damage as its range, and the base
        // damage the main statistic gives); the health and the rest stay as
        // the scenarios' fights are measured on.
        SCreatureAttr levelled = user->GetAttr();
        levelled.SetLevel(role.m_nLevel);
        user->GetAttr().Dps = levelled.Dps;
        user->GetAttr().Str = levelled.Str;
        user->GetAttr().Dex = levelled.Dex;
        user->GetAttr().Wis = levelled.Wis;
        user->GetAttr().Con = levelled.Con;
    }
    user->GetAttr().MaxHp = {100, 0, 100};
    user->GetAttr().Hp = 100;
    user->SetDbId(role.m_nDbId);
    if (m_bHasTables) {
        // The model of the role's school and sex, as the character creation
        // shows it; without one the client makes no figure for the player.
        int32_t actorId = 0, modelId = 0;
        if (FindUserActor(role.m_nParty, role.m_cSex, &actorId, &modelId) != 1 || !user->SetModel(modelId)) {
            m_server.Warn("game server: no model for school " + std::to_string(role.m_nParty) + " and sex " +
                          std::to_string(role.m_cSex) + " of " + role.m_strName);
        }
    }
    // The server world has no scene: positions are stored as they travel.
    user->SetPos({m_fStartX, m_fStartY, 0.0f});
    if (m_bHasItems) {
        // Every role enters with the sample bags and equipment, as its stored record would carry them.
        qv_base::QvDict record;
        std::string why;
        if (!FillSampleUserItems(&record, &why, role.m_nParty) || !user->GetItems()->Load(&record) ||
            !user->GetEquipments()->Load(&record)) {
            m_server.Warn("game server: the sample items of " + role.m_strName + " cannot be given: " + why);
        }
        if (m_pItems) (void)m_pItems->Restore(*user, role.m_nDbId);
    }

    m_economy.LoadBank(*user, role.m_nDbId);
    m_rules.OnEnter(*user);
    if (m_pSkills) m_pSkills->Prepare(*user);
    m_gods.Prepare(*user);   // the role's god level and power, in the user record

    QvMemPacket& out = m_server.Begin(QVS_MSG_ENTER_GAME);
    SGsUserRecordTail tail;
    tail.m_nDbId = role.m_nDbId;
    tail.m_dwFurther = m_bank.OnEnter(*user, role.m_nDbId);   // the warehouse password's key
    tail.m_dwClockA = uint32_t(std::time(nullptr));
    tail.m_dwClockB = tail.m_dwClockA;
    if (!QvEvent::WriteInitPacket(GetServerClientEventSet(), &out, false) ||
        !GsSyncWriteUserRecord(&out, user, FULL_FLAGS, tail) || !m_server.Send(*connection)) {
        m_world.DestroyObject(user, true);
        return false;
    }
    SQvUser& entry = m_users[connection];
    entry.m_pConnection = connection;
    entry.m_pUser = user;
    entry.m_fDestX = entry.m_fWalkFromX = entry.m_fConfirmedX = m_fStartX;
    entry.m_fDestY = entry.m_fWalkFromY = entry.m_fConfirmedY = m_fStartY;
    m_userIds[user->GetId()] = connection;

    GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_USER_ENTER_SCENE);
    SGsEnterScene scene;
    scene.m_nSceneObjectId = SCENE_OBJECT_ID;
    scene.m_nSceneId = SCENE_ID;
    scene.m_strSceneName = SCENE_FILE;
    scene.m_fX = m_fStartX;
    scene.m_fY = m_fStartY;
    GsSyncWriteEnterScene(&out, scene);
    m_server.Send(*connection);
    m_economy.Entered(connection, *user, role.m_nDbId);
    for (auto& [id, creature] : m_creatures) {
        if (InView(entry, creature)) SendInView(connection, creature);
    }
    // The users already here and the newcomer see each other.
    for (auto& [other, present] : m_users) {
        if (other == connection) continue;
        SendUserInView(connection, present.m_pUser);
        SendUserInView(other, user);
    }
    // The scripted stall holders stand in every user's view.
    for (CGameUser* holder : m_stalls.GetScriptedHolders()) SendUserInView(connection, holder);
    for (CGameUser* trader : m_traders) SendUserInView(connection, trader);   // the scripted trade partners too
    m_pTasks->OnEnter(*user);   // the role's task record
    // The bars the role kept, as the client's shortcut window reads them.
    QvMemPacket& bars = m_server.Begin(QVS_MSG_SHORTCUT);
    if (m_rules.WriteShortcuts(bars, *user)) m_server.Send(*connection);
    // The bags and equipment whole, after the scene and what is in view.
    if (m_pItems) m_pItems->SendAll(*user);
    if (m_pAuctions) m_pAuctions->Enter(*user);   // the role's auction lists
    // A role's first entry (since the server started): the client's help welcomes it.
    if (m_setEnteredRoles.insert(role.m_nDbId).second) (void)SendEvent(connection, g_evQV_FirstEnterWorld, 0, nullptr);
    // A new role's first entry: the client's misc system fills its default bars
    // from the actor row of its school and sex (after the kept bars came).
    if (m_setBornRoles.erase(role.m_nDbId) != 0 && m_demo.GetMiscSystemId() != 0) {
        const QvArg row[] = {QvArg(CQvDemo::BornRow(role.m_nParty, role.m_cSex))};
        QvMemPacket& born = m_server.Begin(QVS_MSG_SYS_EVENT);
        born.WriteValue(m_demo.GetMiscSystemId());
        if (!QvEvent::WriteToPacket(&born, &g_evs2c_user_born, 1, row) || !m_server.Send(*connection))
            m_server.Warn("game server: s2c_user_born cannot be sent to " + role.m_strName);
    }
    if (m_pSkills) m_pSkills->OnEnter(*user);
    m_friends.OnEnter(*user);   // the role's lists; who lists it hears it came
    m_teams.OnEnter(*user);     // its team again, when it has one
    m_gods.OnEnter(*user);      // the stored gains' bars and the god state
    CallScenario("OnEnter", "idd:", user->GetId(), m_fStartX, m_fStartY);
    return true;
}

void CQvWorld::Impl::Leave(QV_NetClientTcp* connection) {
    auto found = m_users.find(connection);
    if (found == m_users.end()) return;
    const int32_t userId = found->second.m_pUser->GetId();
    m_lootRolls.Leave(userId);
    m_stalls.Leave(userId);
    if (m_pPets) m_pPets->OnUserLeft(userId);
    m_demo.Forget(userId);
    if (m_pSkills) m_pSkills->OnLeave(userId);
    for (auto it = m_creatures.begin(); it != m_creatures.end();) {
        if (it->second.m_nOwner == userId) {
            m_world.DestroyObject(it->second.m_pNpc, true);
            it = m_creatures.erase(it);
            m_bTickOrderStale = true;
        } else {
            // A pet seen by every view stays, its own again.
            if (it->second.m_pNpc->GetMaster() == found->second.m_pUser) it->second.m_pNpc->SetMaster(nullptr, 0);
            ++it;
        }
    }
    m_rules.OnLeave(*found->second.m_pUser);
    m_friends.OnLeave(*found->second.m_pUser);
    m_teams.OnLeave(*found->second.m_pUser);
    m_gods.OnLeave(*found->second.m_pUser);
    m_bank.OnLeave(*found->second.m_pUser, found->second.m_pUser->GetDbId());
    if (m_pGuilds) m_pGuilds->OnLeave(*found->second.m_pUser);
    m_trades.OnLeave(userId);   // a trade with the user ends
    m_battle.OnLeave(userId);
    if (m_pItems) m_pItems->Keep(*found->second.m_pUser, found->second.m_pUser->GetDbId());
    m_pTasks->OnLeave(*found->second.m_pUser);
    m_economy.Leave(connection, *found->second.m_pUser, found->second.m_pUser->GetDbId());
    m_dungeonTeams.OnLeave(*found->second.m_pUser);
    if (m_pDungeons) m_pDungeons->OnUserLeft(userId);
    m_teamBuild.Forget(userId);
    m_world.DestroyObject(found->second.m_pUser, true);
    m_users.erase(found);
    m_userIds.erase(userId);
    // The others see the user leave.
    const int32_t ids[] = {userId};
    for (auto& [other, present] : m_users) {
        QvMemPacket& out = m_server.m_out;
        GsSyncBeginCommand(&out, QVS_SYNC_SYSTEM_ID, GS_SYNC_GRID_LEAVE);
        GsSyncWriteGridLeave(&out, ids);
        m_server.Send(*other);
    }
    CallScenario("OnLeave", "i:", userId, 0, 0);
}

bool CQvWorld::Impl::Receive(QV_NetClientTcp* connection, uint16_t id, QvMemPacket& packet) {
    m_strRefusal.clear();
    auto found = m_users.find(connection);
    if (found == m_users.end()) return false;
    SQvUser& user = found->second;
    // The client's events are read, and the answers written, as the server's
    // side of the set, also where a client shares this process and its
    // catalogue and the network turn runs with the client's side.
    qv_base::QvEventSet* set = GetServerClientEventSet();
    struct SSideBack {
        qv_base::QvEventSet* set;
        uint8_t side;
        ~SSideBack() { set->SetSide(side); }
    } sideBack{set, uint8_t(set->GetSide())};
    set->SetSide(1);
    if (id == QVS_MSG_CLIENT_EVENT || id == QVS_MSG_CLIENT_SYS_EVENT) {
        uint8_t system = 0;
        if (id == QVS_MSG_CLIENT_SYS_EVENT && !packet.ReadValue(system)) return false;
        QvEvent* event = QvEvent::ReadFromPacket(&packet, set);
        if (event == nullptr) return false;
        qv_base::QvArgWord words[QvArg::MAX_ARG] = {};
        const qv_base::QvEventDef* def = nullptr;
        const bool read = QvEvent::GetEventArgs(event, words, &def);
        bool ok = read;
        // A user's own actions (its moves above all: every walking client
        // sends one a step) are served first; no system below claims them.
        const bool action = def == &g_evuser_move_to || def == &g_evuser_play_pose || def == &g_evuser_sit ||
                            def == &g_evuser_clear_action;
        if (read && action) {
            ok = UserAction(user, def, words);
        } else if (read && m_chatRelay.OnUserEvent(user.m_pUser->GetId(), def, words)) {
            // A chat line: relayed, or refused with a system line to its speaker.
        } else if (read && (def == &g_evQV_C2S_ViewDropItem || def == &g_evQV_C2S_LootBody_One ||
                            def == &g_evQV_C2S_LootBody_All)) {
            Loot(connection, user, def, words);
        } else if (read && (def == &g_evQV_C2S_CancelViewDropItem || def == &g_evQV_C2S_UserRoll ||
                            def == &g_evQV_C2S_UserCancelRoll || def == &g_evQV_C2S_CaptainAssign)) {
            // The loot window closed or an assignment asked: nothing is kept for them.
            if (def == &g_evQV_C2S_UserRoll || def == &g_evQV_C2S_UserCancelRoll)
                (void)m_lootRolls.Answer(user.m_pUser->GetId(), int32_t(words[0]), int32_t(words[1]),
                                         def == &g_evQV_C2S_UserRoll);
        } else if (read && def == &g_evQV_C2S_Interactive) {
            // A talk opens the NPC's first page and, when the NPC has a task
            // for the speaker to take or hand in, its task dialog beside it.
            (void)m_pTasks->Talk(*user.m_pUser, int32_t(words[0]));
            ok = Talk(user, int32_t(words[0]), 1);
        } else if (read && DeathAndBuffRequest(user, def, words)) {
        } else if (read && DemoRequest(user, def, words)) {
        } else if (read && m_friends.Receive(*user.m_pUser, def, words)) {
        } else if (read && m_teams.Receive(*user.m_pUser, def, words)) {
        } else if (read && m_pGuilds && m_pGuilds->Receive(*user.m_pUser, def, words)) {
            // Invitations between users, leaving, kicks, ranks, households, the guild bank.
            Refused(user, m_pGuilds->GetRefusal());
        } else if (read && GuildRequest(user, def, words)) {
        } else if (read && m_bank.Receive(*user.m_pUser, def, words)) {
            Refused(user, m_bank.GetRefusal());
        } else if (read && m_pItems && m_pItems->Receive(*user.m_pUser, def, words)) {
            Refused(user, m_pItems->GetRefusal());
        } else if (read && m_pSkills && m_pSkills->Receive(*user.m_pUser, def, words)) {
            Refused(user, m_pSkills->GetRefusal());
        } else if (read && m_ranks.Receive(*user.m_pUser, def, words)) {
            Refused(user, m_ranks.GetRefusal());
        } else if (read && m_gods.Receive(*user.m_pUser, def, words)) {
            // The god page's take requests and the practice form's parameters.
        } else if (read && m_school.Receive(*user.m_pUser, def, words)) {
            // The school's requests; a refused one is answered with its error code.
            Refused(user, m_school.GetRefusal());
        } else if (read && m_economy.ReceiveMail(*user.m_pUser, def, words)) {
            // Mail requests: a refused one is answered as failed and logged.
            Refused(user, m_economy.GetMailRefusal());
        } else if (read && m_pShops && m_pShops->Receive(*user.m_pUser, def, words)) {
            Refused(user, m_pShops->GetRefusal());
        } else if (read && m_trades.Receive(*user.m_pUser, def, words)) {
            // Player trade; a refused step is logged and changes nothing.
            Refused(user, m_trades.GetRefusal());
        } else if (read && m_battle.Receive(*user.m_pUser, def, words)) {
            // Duels and PK modes; a refusal is warned by the battle itself.
        } else if (read && m_pPets && m_pPets->Receive(*user.m_pUser, def, words)) {
            // The pet bar's orders to the user's combat pet.
        } else if (read && m_pPets && m_pPets->ReceiveStorage(*user.m_pUser, def, words)) {
            // The pet windows' requests.
        } else if (read && m_dungeonTeams.Receive(*user.m_pUser, def, words)) {
            // Dungeon teams, entering and quitting dungeons.
            Refused(user, m_dungeonTeams.GetRefusal());
        } else if (read && m_pAuctions && m_pAuctions->Receive(*user.m_pUser, def, words)) {
            Refused(user, m_pAuctions->GetRefusal());
        } else if (read && m_stalls.Receive(*user.m_pUser, def, words)) {
            // Stall requests; a refused one changes nothing.
            Refused(user, m_stalls.GetRefusal());
        } else if (read && m_pBounties && m_pBounties->Receive(*user.m_pUser, def, words)) {
            // A bounty window's request; a refused one is answered with 0 and warned.
        } else if (read) {
            ok = UserAction(user, def, words);
        }
        QvEvent::Free(event);
        return ok;
    }
    if (id == QVS_MSG_GAME_SYSTEM) {
        uint8_t system = 0;
        uint16_t command = 0;
        int32_t wanted = 0;
        if (!GsSyncReadCommand(&packet, &system, &command)) return false;
        if (system == QVS_TASK_SYSTEM_ID) return m_pTasks->Command(*user.m_pUser, command, packet);
        if (system == QVS_TEAM_BUILD_SYSTEM_ID) return m_teamBuild.Command(*user.m_pUser, command, packet);
        if (system != QVS_SYNC_SYSTEM_ID || command != GS_SYNC_USER_ENTER_SCENE ||
            !GsSyncReadRequestCreature(&packet, &wanted)) {
            return false;
        }
        auto creature = m_creatures.find(wanted);
        if (creature != m_creatures.end() && InView(user, creature->second)) SendInView(connection, creature->second);
        return true;
    }
    return ReceiveRules(user, id, packet);
}

void CQvWorld::Impl::Refused(SQvUser& user, const std::string& refusal) {
    if (refusal.empty()) return;
    m_server.Warn("game server: " + user.m_pUser->GetName() + " " + refusal);
    // "服务器拒绝了请求: " and the server's own words.
    static const std::string PREFIX = "\xB7\xFE\xCE\xF1\xC6\xF7\xBE\xDC\xBE\xF8\xC1\xCB\xC7\xEB\xC7\xF3: ";
    const std::string text = PREFIX + refusal;
    QvMemPacket& out = m_server.Begin(QVS_MSG_BULLETIN);
    out.WriteString(text.c_str(), text.size());
    out.WriteValue(int16_t(1));
    out.WriteValue(uint32_t(0));   // the bulletins' own colour
    (void)m_server.Send(*user.m_pConnection);
}

bool CQvWorld::Impl::ReceiveRules(SQvUser& user, uint16_t id, QvMemPacket& packet) {
    if (id == QVS_MSG_SAVE_SHORTCUT) {
        std::string why;
        if (m_rules.ReceiveShortcuts(*user.m_pUser, packet, why)) {
            if (!why.empty()) m_server.Warn("game server: " + why);
            return true;
        }
        m_strRefusal = "sends bars that cannot be kept";
        return false;
    }
    if (id != QVS_MSG_GURL) return false;
    const char* text = nullptr;
    if (!packet.ReadString(text)) return false;
    if (m_pShops && m_pShops->Gurl(*user.m_pUser, text)) {
        Refused(user, m_pShops->GetRefusal());
        return true;
    }
    if (m_pTasks->Gurl(*user.m_pUser, text) || TalkGurl(user, text) || m_bank.Gurl(*user.m_pUser, text)) return true;
    // The school NPC's three entries.
    if (m_school.Gurl(*user.m_pUser, text)) {
        Refused(user, m_school.GetRefusal());
        return true;
    }
    float x = 0, y = 0;
    std::string why;
    switch (m_rules.Travel(*user.m_pUser, text, x, y, why)) {
    case CQvSharedRules::ETravel::NotTraffic: return true;   // a Gurl nothing here serves
    case CQvSharedRules::ETravel::Refused: Refused(user, why); return true;
    case CQvSharedRules::ETravel::Travelled: ++m_server.m_stats.m_dwTravels; break;
    }
    // At the station: the walk ends there, the client hears the purse and the
    // place (110, beyond its tolerance it moves), the others see it there.
    return PlaceUser(user, x, y);
}

bool CQvWorld::Impl::DemoRequest(SQvUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    switch (m_demo.Apply(*user.m_pUser, def, words)) {
    case CQvDemo::EResult::NotDemo: return false;
    case CQvDemo::EResult::Done: return true;
    case CQvDemo::EResult::Refused: Refused(user, m_demo.GetRefusal()); return true;
    case CQvDemo::EResult::Move: (void)PlaceUser(user, m_demo.GetX(), m_demo.GetY()); return true;
    case CQvDemo::EResult::Worn:
        // The client's item system hears each slot anew, as an equip brings it.
        for (int32_t slot : m_demo.GetChangedSlots()) {
            QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
            form.BeginWrite();
            CItemInstance* item = user.m_pUser->GetEquipments()->GetEquipment(slot);
            if (item == nullptr || !item->SerializeNet(&form)) continue;
            const QvArg args[] = {QvArg(slot), QvArg(&form)};
            (void)m_dungeonHost.SendSysEvent(user.m_pUser->GetId(), QVS_ITEM_SYSTEM_ID, g_evdaz_equipment_equiped, 2, args);
        }
        return true;
    case CQvDemo::EResult::Answer: break;
    }
    if (m_demo.GetDemoSystemId() == 0) return true;
    const QvArg party[] = {QvArg(m_demo.GetParty())};
    QvMemPacket& out = m_server.Begin(QVS_MSG_SYS_EVENT);
    out.WriteValue(m_demo.GetDemoSystemId());
    if (!QvEvent::WriteToPacket(&out, &g_evs2c_change_user, 1, party) || !m_server.Send(*user.m_pConnection))
        m_server.Warn("game server: s2c_change_user cannot be sent to " + user.m_pUser->GetName());
    return true;
}

bool CQvWorld::Impl::PlaceUser(SQvUser& user, float x, float y) {
    CGameUser* self = user.m_pUser;
    self->SetPos({x, y, 0.0f});
    user.m_bWalking = false;
    user.m_fDestX = user.m_fWalkFromX = x;
    user.m_fDestY = user.m_fWalkFromY = y;
    QvMemPacket& out = m_server.Begin(MSG_DATA_CHANGE);
    (void)self->SerializeAttrChange(&out);
    out.WriteValue(x);
    out.WriteValue(y);
    user.m_fConfirmedX = x;
    user.m_fConfirmedY = y;
    bool sent = m_server.Send(*user.m_pConnection);
    for (auto& [connection, other] : m_users) {
        if (&other == &user) continue;
        QvMemPacket& place = m_server.m_out;
        GsSyncBeginCommand(&place, QVS_SYNC_SYSTEM_ID, GS_SYNC_CREATURE_SET_POSITION);
        sent = GsSyncWriteSetPosition(&place, self->GetId(), x, y, 1) && m_server.Send(*connection) && sent;
    }
    return sent;
}

bool CQvWorld::Impl::Ghttp(int32_t userId, const char* receiver, const char* text) {
    SQvUser* user = FindUser(userId);
    if (user == nullptr) return false;
    QvMemPacket& out = m_server.Begin(QVS_MSG_GHTTP);
    return QvsWriteGhttp(out, receiver, text) && m_server.Send(*user->m_pConnection);
}

bool CQvWorld::Impl::Talk(SQvUser& user, int32_t npcId, int32_t page) {
    SQvCreature* npc = FindCreature(npcId);
    if (npc == nullptr || npc->m_bDead || !InView(user, *npc) || page < 1) {
        m_server.Warn("game server: " + user.m_pUser->GetName() + " talks to no creature " + std::to_string(npcId));
        return true;
    }
    m_bank.Talked(user.m_pUser->GetId(), npcId);   // a keeper's "bank:show" opens at it
    m_school.Talked(user.m_pUser->GetId(), npcId);  // the teach-point exchange's NPC
    CallScenario("OnTalk", "idd:", user.m_pUser->GetId(), npcId, page);
    // A pet keeper opens the user's pet storage window.
    if (page == 1 && npc->m_pNpc != nullptr && npc->m_pNpc->HasFuncKeyword("pet")) {
        const QvArg args[] = {QvArg(npcId)};
        (void)SendEvent(user.m_pConnection, g_evQV_S2C_PetView, 1, args, QVS_PET_SYSTEM_ID);
    }
    // A guild's bank keeper (the "guildbank" keyword) opens the talker's guild bank.
    if (page == 1 && npc->m_pNpc != nullptr && m_pGuilds && npc->m_pNpc->HasFuncKeyword("guildbank"))
        (void)m_pGuilds->OpenBank(*user.m_pUser, npcId);
    // An auctioneer opens the auction window, a keeper of its storage the collection window.
    if (page == 1 && npc->m_pNpc != nullptr && m_pAuctions) {
        if (npc->m_pNpc->HasFuncKeyword("auction")) (void)m_pAuctions->Open(*user.m_pUser, npcId, false);
        if (npc->m_pNpc->HasFuncKeyword("auction_get")) (void)m_pAuctions->Open(*user.m_pUser, npcId, true);
    }
    // A postman opens the mailbox.
    if (page == 1 && npc->m_pNpc != nullptr && npc->m_pNpc->HasFuncKeyword("mail"))
        (void)m_economy.OpenMailbox(user.m_pUser->GetId(), npcId);
    return true;
}

bool CQvWorld::Impl::TalkGurl(SQvUser& user, const char* text) {
    SGurl gurl = MakeEmptyGurl();
    if (text == nullptr || !gurl.Parse(text) || std::strcmp(gurl.szAddress, "npc") != 0) return false;
    if (std::strcmp(gurl.szCommand, "page") != 0) return true;   // "npc:bye" and the like ask nothing
    int32_t npcId = 0, page = 0;
    for (int32_t i = 0; i < gurl.nParamCount && i < SGurl::MAX_PARAMS; ++i) {
        const int32_t value = int32_t(std::strtol(gurl.aParams[i].szValue, nullptr, 10));
        if (std::strcmp(gurl.aParams[i].szKey, "id") == 0) npcId = value;
        if (std::strcmp(gurl.aParams[i].szKey, "n") == 0) page = value;
    }
    return Talk(user, npcId, page);
}

bool CQvWorld::Impl::GhttpNpc(int32_t userId, int32_t npcId, const char* text) {
    SQvUser* user = FindUser(userId);
    if (user == nullptr) return false;
    QvMemPacket& out = m_server.Begin(QVS_MSG_GHTTP);
    return WriteGhttpDataHeader(&out, nullptr, "qvserver") && out.WriteValue(uint32_t(npcId)) &&
           out.WriteString(text) && m_server.Send(*user->m_pConnection);
}

void CQvWorld::Impl::Loot(QV_NetClientTcp* connection, SQvUser& user, const qv_base::QvEventDef* def,
                          const qv_base::QvArgWord* words) {
    const int32_t corpseId = int32_t(words[0]);
    SQvCreature* corpse = FindCreature(corpseId);
    CGameNpc* npc = corpse != nullptr && corpse->m_bDead ? corpse->m_pNpc : nullptr;
    if (def == &g_evQV_C2S_ViewDropItem) {
        if (!QvWriteLootFor(npc, user.m_pUser, &m_record)) return;
        const QvArg args[] = {QvArg(corpseId), QvArg(&m_record)};
        SendEvent(connection, g_evQV_S2C_ViewDropItem, 2, args, m_cDropSystem);
        return;
    }
    std::vector<int32_t> wanted;
    if (def == &g_evQV_C2S_LootBody_One) {
        wanted.push_back(int32_t(words[1]));
    } else if (npc != nullptr && npc->GetDropList() != nullptr) {
        for (const auto& drop : npc->GetDropList()->GetItems()) wanted.push_back(drop->m_nId);
    }
    for (int32_t dropId : wanted) {
        const EQvLoot result = QvTakeLoot(npc, user.m_pUser, dropId);
        if (result == EQvLoot::NotOwner) {
            m_server.Warn("world: user " + std::to_string(user.m_pUser->GetId()) + " may not loot creature " +
                          std::to_string(corpseId));
            return;
        }
        if (result != EQvLoot::Taken) continue;
        (void)m_taskHost.SendAttributes(*user.m_pUser);   // money taken reaches the purse
        const QvArg args[] = {QvArg(corpseId), QvArg(dropId)};
        EventToViews(corpseId, g_evQV_S2C_LootBody_One, 2, args, m_cDropSystem);
    }
}

bool CQvWorld::Impl::UserAction(SQvUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    CGameUser* self = user.m_pUser;
    CObjectAction* actions = self->GetObjectAction();
    if (actions == nullptr) return false;
    if (def == &g_evuser_move_to) {
        float x = 0, y = 0;
        std::memcpy(&x, &words[0], sizeof(x));
        std::memcpy(&y, &words[1], sizeof(y));
        const uint8_t sequence = uint8_t(words[2]);
        if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x > QVS_WORLD_EXTENT || y > QVS_WORLD_EXTENT) {
            m_strRefusal = "asks to walk off the world";
            return false;
        }
        // From where its last move ended; the others see it in the tick's batch.
        self->SetPos({user.m_fDestX, user.m_fDestY, 0.0f});
        if (!SetMoveAction(self, x, y, sequence)) return true;   // the user cannot move now
        user.m_fDestX = x;
        user.m_fDestY = y;
        MarkMoved(self->GetId(), user.m_bMoved);
        // The new walk starts where the old one has taken the user; that
        // point is confirmed, so the client goes on sending its moves.
        const uint32_t now = m_server.Now();
        StopWalk(user, now);
        user.m_dwWalkStart = now;
        user.m_bWalking = true;
        if (Distance(user.m_fWalkFromX, user.m_fWalkFromY, user.m_fConfirmedX, user.m_fConfirmedY) > CONFIRM_MIN)
            Confirm(user, user.m_fWalkFromX, user.m_fWalkFromY);
        return true;
    }
    const bool pose = def == &g_evuser_play_pose, sit = def == &g_evuser_sit, clear = def == &g_evuser_clear_action;
    if (!pose && !sit && !clear) return false;   // an event the world does not serve
    const uint8_t sequence = uint8_t(words[pose ? 2 : 0]);
    if (pose && (uint16_t(words[0]) < 1 || uint16_t(words[0]) >= QVS_POSE_LIMIT)) {
        m_strRefusal = "asks for pose " + std::to_string(uint16_t(words[0]));
        return false;
    }
    StopWalk(user, m_server.Now());   // the client stops where it stands
    actions->Stop();
    CAction* set = pose  ? actions->PlayPose(uint16_t(words[0]), uint8_t(words[1]), sequence)
                   : sit ? actions->Set(ACT_Sit, sequence)
                         : actions->Set(ACT_Clear, sequence);
    actions->_DeleteEndedActions();
    if (set != nullptr) RelayAction(self, self->GetId());
    return true;
}

void CQvWorld::Impl::Tick(uint32_t now) {
    m_dwNow = now;
    m_lootRolls.Tick(now);
    m_teams.Tick(now);
    m_battle.Tick(now);
    m_dungeonTeams.Tick(now);
    if (m_pChat != nullptr) m_pChat->Advance(now);
    if (m_pShops) {
        if (m_dwShopTick != 0) m_pShops->Tick(int32_t(now - m_dwShopTick));
        m_dwShopTick = now;
    }
    if (m_pItems) m_pItems->Tick(now);
    if (m_pAuctions) m_pAuctions->Tick(now / 1000);
    m_stalls.Tick(now);
    if (m_pSkills) m_pSkills->Tick(now);
    if (m_bTickOrderStale) {
        m_tickOrder.clear();
        for (auto& [id, creature] : m_creatures) m_tickOrder.push_back(&creature);
        m_bTickOrderStale = false;
    }
    for (SQvCreature* walker : m_tickOrder) {
        SQvCreature& creature = *walker;
        if (creature.m_bDead) continue;
        if (creature.m_bWalking) {
            if (int32_t(now - creature.m_dwLegEnd) < 0) continue;
            creature.m_fX = creature.m_fDestX;
            creature.m_fY = creature.m_fDestY;
            creature.m_pNpc->SetPos({creature.m_fX, creature.m_fY, 0.0f});
        } else if (creature.m_fWanderRadius <= 0 || int32_t(now - creature.m_dwRestUntil) < 0) {
            continue;
        }
        if (creature.m_route.empty() && creature.m_fWanderRadius > 0) {
            // A fixed-seed walk: the same scenario makes the same rounds.
            m_dwRandom = m_dwRandom * 214013u + 2531011u;
            const float angle = float((m_dwRandom >> 16) & 0x7FFF) / 32768.0f * 6.2831853f;
            PlanRoute(creature, creature.m_fHomeX + std::cos(angle) * creature.m_fWanderRadius,
                      creature.m_fHomeY + std::sin(angle) * creature.m_fWanderRadius);
        }
        StartLeg(creature, now);
    }
    if (m_pScenario && int32_t(now - m_dwNextScenarioTick) >= 0) {
        m_dwNextScenarioTick = now + SCENARIO_TICK_MS;
        CallScenario("OnTick", "i:", int32_t(SCENARIO_TICK_MS), 0, 0);
    }
    // The dead: a creature's corpse leaves, a user stands up where it fell.
    // Looked for only once the first is due; the corpses that stay give the next time.
    if (m_bAnyCorpse && int32_t(now - m_dwFirstRemoval) >= 0) {
        m_bAnyCorpse = false;
        for (auto it = m_creatures.begin(); it != m_creatures.end();) {
            const SQvCreature& creature = it->second;
            if (!creature.m_bDead) {
                ++it;
            } else if (int32_t(now - creature.m_dwRemoveAt) >= 0) {
                it = RemoveAt(it);
            } else {
                if (!m_bAnyCorpse || int32_t(creature.m_dwRemoveAt - m_dwFirstRemoval) < 0)
                    m_dwFirstRemoval = creature.m_dwRemoveAt;
                m_bAnyCorpse = true;
                ++it;
            }
        }
    }
    for (auto& [connection, user] : m_users) {
        if (!user.m_bDead || int32_t(now - user.m_dwReviveAt) < 0) continue;
        user.m_bDead = false;
        SCreatureAttr& attr = user.m_pUser->GetAttr();
        attr.Hp = attr.MaxHp.m_nBase;
        // In a dungeon against the environment it stands up at its side's revive cell.
        float reviveX = 0, reviveY = 0;
        if (m_pDungeons && m_pDungeons->RevivePoint(user.m_pUser->GetId(), &reviveX, &reviveY)) {
            user.m_fDestX = reviveX;
            user.m_fDestY = reviveY;
            user.m_pUser->SetPos({reviveX, reviveY, 0.0f});
        }
        const QvArg args[] = {QvArg(int32_t(user.m_pUser->GetId())), QvArg(int8_t(0)), QvArg(user.m_fDestX),
                              QvArg(user.m_fDestY), QvArg(int32_t(0))};
        for (auto& [other, viewer] : m_users) SendEvent(other, g_evrevive, 5, args);
        // It stands up where its last move ended.
        user.m_fWalkFromX = user.m_fDestX;
        user.m_fWalkFromY = user.m_fDestY;
        Confirm(user, user.m_fDestX, user.m_fDestY);
        if (m_pDungeons) m_pDungeons->OnUserRevived(user.m_pUser->GetId());
    }
    if (m_pAi) TickNpcAi(now);
    if (m_pPets) m_pPets->Tick(now);
    ConfirmWalks(now);
    FlushMoves();
    m_world.FlushDestroyed();
}

void CQvWorld::Impl::StartNpcAi(const std::string& dataDir) {
    CQvNpcAi::SHost host;
    host.walk = [this](int32_t id, float x, float y) { return Walk(id, x, y); };
    host.isWalking = [this](int32_t id) {
        const SQvCreature* creature = FindCreature(id);
        return creature != nullptr && creature->m_bWalking;
    };
    host.attack = [this](int32_t id, int32_t targetId, int32_t skillId) { return Attack(id, targetId, skillId, 0); };
    std::string why;
    m_pAi = CQvNpcAi::Create(m_world, dataDir, std::move(host), why);
    if (!m_pAi && !why.empty()) m_server.Warn("game server: " + why + "; the NPCs have no AI");
}

void CQvWorld::Impl::TickNpcAi(uint32_t now) {
    for (auto& [connection, user] : m_users) {
        float x = 0, y = 0;
        WalkPosition(user, now, x, y);
        m_pAi->PlaceUser(user.m_pUser, x, y, user.m_bDead);
    }
    m_pAi->Tick(now);
}

void CQvWorld::Impl::WalkPosition(const SQvUser& user, uint32_t now, float& x, float& y) const {
    x = user.m_fWalkFromX;
    y = user.m_fWalkFromY;
    if (!user.m_bWalking) return;
    const float length = Distance(x, y, user.m_fDestX, user.m_fDestY);
    const float covered = user.m_pUser->GetMoveSpeed() * float(int32_t(now - user.m_dwWalkStart));
    if (covered >= length) {
        x = user.m_fDestX;
        y = user.m_fDestY;
    } else if (covered > 0 && length > 0) {
        x += (user.m_fDestX - x) * covered / length;
        y += (user.m_fDestY - y) * covered / length;
    }
}

void CQvWorld::Impl::StopWalk(SQvUser& user, uint32_t now) {
    WalkPosition(user, now, user.m_fWalkFromX, user.m_fWalkFromY);
    user.m_bWalking = false;
}

bool CQvWorld::Impl::Confirm(SQvUser& user, float x, float y) {
    QvMemPacket& out = m_server.Begin(MSG_DATA_CHANGE);
    uint32_t changed = 0;   // no attribute change: its changes travel in their own messages
    out.SerializeBits(&changed, 1);
    out.WriteValue(x);
    out.WriteValue(y);
    user.m_fConfirmedX = x;
    user.m_fConfirmedY = y;
    return m_server.Send(*user.m_pConnection);
}

void CQvWorld::Impl::ConfirmWalks(uint32_t now) {
    for (auto& [connection, user] : m_users) {
        if (!user.m_bWalking) continue;
        float x = 0, y = 0;
        WalkPosition(user, now, x, y);
        const bool arrived = x == user.m_fDestX && y == user.m_fDestY;
        if (arrived) StopWalk(user, now);
        if (arrived ? (x != user.m_fConfirmedX || y != user.m_fConfirmedY)
                    : Distance(x, y, user.m_fConfirmedX, user.m_fConfirmedY) >= CONFIRM_STEP) {
            Confirm(user, x, y);
        }
    }
}

// Public face ---------------------------------------------------------------------

CQvWorld::CQvWorld(void* server)
    : m_pImpl(std::make_unique<Impl>(*static_cast<CQvServer::Impl*>(server))) {}
CQvWorld::~CQvWorld() = default;
bool CQvWorld::Init(const QvServerOptions& options, std::string& error) { return m_pImpl->Init(options, error); }
bool CQvWorld::Enter(QV_NetClientTcp* connection, const SQvRole& role) { return m_pImpl->Enter(connection, role); }
void CQvWorld::MarkBorn(int64_t dbId) { m_pImpl->m_setBornRoles.insert(dbId); }
void CQvWorld::Leave(QV_NetClientTcp* connection) { m_pImpl->Leave(connection); }
bool CQvWorld::Receive(QV_NetClientTcp* connection, uint16_t id, QvMemPacket& packet) {
    return m_pImpl->Receive(connection, id, packet);
}
void CQvWorld::Tick(uint32_t now) { m_pImpl->Tick(now); }

int32_t CQvWorld::GetWaitMs(uint32_t now) const {
    int32_t wait = int32_t(SCENARIO_TICK_MS);
    for (const auto& [connection, user] : m_pImpl->m_users) {
        if (user.m_bWalking) wait = std::min(wait, int32_t(WALK_CONFIRM_POLL_MS));
    }
    for (const auto& [id, creature] : m_pImpl->m_creatures) {
        if (creature.m_bWalking) wait = std::min(wait, std::max(0, int32_t(creature.m_dwLegEnd - now)));
    }
    return wait;
}

int32_t CQvWorld::GetUserId(QV_NetClientTcp* connection) const {
    auto found = m_pImpl->m_users.find(connection);
    return found == m_pImpl->m_users.end() ? 0 : found->second.m_pUser->GetId();
}

const std::string& CQvWorld::GetRefusal() const { return m_pImpl->m_strRefusal; }

size_t CQvWorld::GetCreatureCount() const { return m_pImpl->m_creatures.size(); }

void CQvWorld::ForgetRole(int64_t dbId) {
    m_pImpl->m_economy.Forget(dbId);
    m_pImpl->m_rules.Forget(dbId);
}

void CQvWorld::Flood(QV_NetClientTcp* connection, int32_t movesPerCreature) {
    auto found = m_pImpl->m_users.find(connection);
    if (found == m_pImpl->m_users.end()) return;
    for (auto& [id, creature] : m_pImpl->m_creatures) {
        if (!m_pImpl->InView(found->second, creature)) continue;
        for (int32_t i = 0; i < movesPerCreature; ++i) {
            const float step = float(i % 50) * 4.0f;
            const QvArg args[] = {QvArg(int32_t(id)), QvArg(creature.m_fX), QvArg(creature.m_fY),
                                  QvArg(creature.m_fX + step), QvArg(creature.m_fY - step), QvArg(uint8_t(0))};
            if (!m_pImpl->SendEvent(connection, g_evaction_move_to, 6, args)) return;
        }
    }
}

void CQvWorld::HostileItems(QV_NetClientTcp* connection) {
    auto found = m_pImpl->m_users.find(connection);
    if (found != m_pImpl->m_users.end() && m_pImpl->m_pItems) m_pImpl->m_pItems->SendHostile(*found->second.m_pUser);
}
