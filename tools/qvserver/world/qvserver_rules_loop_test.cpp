// The shared rules a starting client installs, answered on loopback with the
// scripted server: one client's world in this process (its sync, skill,
// team, guild, task and drop systems, reading what the server sends) beside
// a second user, Bob, who only answers invitations. In PK mode 2 a team mate,
// and in mode 3 a guild mate, is a friend: the client's own checks let a
// heal on him go to the server, which plays it without striking him, and
// refuse an attack on him with the client's own message, sending nothing;
// before he is a mate the same heal is refused. A gather object of a task
// (the herb of NPC row 26, class 1009) is offered to the player's right click
// only while the server's task record holds its task unfinished.
#include "qvserver_app.h"
#include "qvserver_battle.h"
#include "qvserver_guild.h"
#include "qvserver_task.h"
#include "qvserver_team.h"
#include "qvserver_loop_client.h"
#include "qvserver_test_util.h"
#include "qvserver_world.h"

#include "game_scene_test_util.h"
#include "game_user.h"
#include "gs_guild_clt.h"
#include "gs_npc.h"
#include "gs_npc_drop_clt.h"
#include "gs_npc_pick.h"
#include "gs_npc_rules_shared.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_operator_clt.h"
#include "gs_sync_clt.h"
#include "gs_sync_formats.h"
#include "gs_task_clt.h"
#include "gs_team_clt.h"
#include "gs_user_rules.h"
#include "guild.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_event_remote.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>

using qv_base::QvArg;
using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

[[gnu::used]] const qv_base::QvClassType* const RULES_NPC_CLASS = &CGameNpc::s_classType;
[[gnu::used]] const qv_base::QvClassType* const RULES_PICK_CLASS = &CGamePickNpc::s_classType;

constexpr int32_t HEAL = 104;     // a sample heal of a creature (benefit 1, range 250)
constexpr int32_t STRIKE = 102;   // a sample attack of a creature (benefit 0, range 300)
constexpr int32_t GATHER_TASK = 2;     // its item (2102) comes from the herb
constexpr int32_t HERB_ROW = 26;       // the herb: rebirth and NPC row 26, its RelatedTask 2
constexpr int32_t TASK_GIVER = 2;      // the NPC class that gives and takes task 2
constexpr int32_t OPEN_SKILL = 2, OPEN_TARGET = 4;   // the drop system's gathering of an object without a resource type

// The player's chat lines of every system land here.
struct SRulesChats {
    std::vector<std::string> lines;
};

class CRulesSkillHost : public CSkillClientStandaloneHost {
public:
    explicit CRulesSkillHost(SRulesChats& chats) : m_chats(chats) {}
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return *now; }
    void SystemChat(const std::string& text) override { m_chats.lines.push_back(text); }
    CGameUser* user = nullptr;
    uint32_t* now = nullptr;

private:
    SRulesChats& m_chats;
};

class CRulesTaskHost : public ITaskClientHost {
public:
    CGameUser* GetUser() override { return user; }
    void PlaySound(const char*) override {}
    void SystemChat(const std::string&) override {}
    int32_t GetCursor() override { return TASK_CURSOR_NORMAL; }
    void SetCursor(int32_t) override {}
    bool ShowBox(const std::string&, bool, std::function<void()>) override { return false; }
    CGameUser* user = nullptr;
};

// The drop system's hands: the skill uses it asks for are kept.
class CRulesDropHost : public IDropClientHost {
public:
    CGameUser* GetUser() override { return user; }
    bool IsShiftHeld() override { return false; }
    int32_t GetCursor() override { return 0; }
    void SetCursor(int32_t) override {}
    bool HasSkill(int32_t) override { return true; }
    void UseSkill(int32_t skillId, int32_t targetKind, int32_t creatureId) override {
        uses.push_back({skillId, targetKind, creatureId});
    }
    std::string GetSkillName(int32_t) override { return {}; }
    void SystemChat(const std::string&) override {}
    bool ShowBox(const std::string&, std::function<void()>) override { return false; }
    ui::QvUiDesktop* GetDesktop() override { return nullptr; }
    CGameUser* user = nullptr;
    std::vector<std::array<int32_t, 3>> uses;   // skill, target kind, creature
};

// The tables are the server's: both sides share the process's skill system.
class CRulesSkillClt : public CGsSkillClt {
protected:
    bool LoadTables() override { return true; }
};

class CRulesDamages : public qv_base::QvObject {
public:
    void OnList(int32_t, CGameCreature*, void*) { ++lists; }
    int lists = 0;
};

// A request as a client's system writes it: message 1017, the system's id, the event.
bool Request(RoadClient& connection, uint8_t system, const qv_base::QvEventDef& event, std::vector<QvArg> args) {
    QvMemPacket body(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    body.BeginWrite();
    qv_base::QvEventSet* set = GetServerClientEventSet();
    const uint8_t side = uint8_t(set->GetSide());
    set->SetSide(0);
    const bool written = qv_base::QvEvent::WriteToPacket(&body, &event, int(args.size()), args.data());
    set->SetSide(side);
    return written && connection.Send(Out().U16(1017).U8(system).Raw(body.GetBuffer(), size_t(body.GetContentBytes())));
}

// The event a server's 1014 carries after its system byte, with its words; null when it does not read.
const qv_base::QvEventDef* PeekEvent(const Message& m, qv_base::QvArgWord* words) {
    QvMemPacket in = m.Reader();
    uint8_t system = 0;
    in.ReadValue(system);
    qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, GetServerClientEventSet());
    const qv_base::QvEventDef* def = nullptr;
    if (event == nullptr) return nullptr;
    if (!qv_base::QvEvent::GetEventArgs(event, words, &def)) def = nullptr;
    qv_base::QvEvent::Free(event);
    return def;
}

struct RulesLoopTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        for (uint16_t id = 1005; id <= 1012; ++id) world.AllowWireClass(id);
        syncHost.scene = scene;
        sync.SetWorld(&world);
        sync.SetHost(&syncHost);
        ASSERT_TRUE(sync.Init(nullptr));
        dir = std::filesystem::temp_directory_path() / ("qvserver_rules_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.itemDataDir = QV_DATA_DIR;
        ASSERT_TRUE(device.Init(nullptr));
        broadcast.AddListener(&g_evrelease_damage_list, &damages, &CRulesDamages::OnList);
        // What the client installs at its start.
        SetUserRules(&userRules);
        SetNpcRules(&npcRules);
        CGamePickNpc::SetTaskCheck(&IsTaskInProgress);
    }
    // The server on the scenario, and the client's systems in its world.
    void Start(const std::string& scenario) {
        std::ofstream(dir / "rules.lua") << scenario;
        options.scenarioFile = (dir / "rules.lua").string();
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        auto madeSkills = std::make_unique<CRulesSkillClt>();
        skills = madeSkills.get();
        skillHost.now = &syncHost.now;
        skills->SetHost(&skillHost);
        skills->SetRemoteSender(&skillOut);
        ASSERT_NE(world.AddGameSystem("skill", std::move(madeSkills)), nullptr);
        ASSERT_TRUE(skills->Init(nullptr));
        auto madeTeam = std::make_unique<CGameSystemTeamClt>();
        team = madeTeam.get();
        team->SetRemoteSender(&teamOut);
        ASSERT_NE(world.AddGameSystem(CGameSystemTeamShared::SYSTEM_NAME, std::move(madeTeam)), nullptr);
        auto madeTasks = std::make_unique<CGameSystemTaskClt>();
        tasks = madeTasks.get();
        tasks->SetHost(&taskHost);
        ASSERT_NE(world.AddGameSystem("task", std::move(madeTasks)), nullptr);
        SetTaskSystem(tasks);
        guilds.SetRemoteSender(&guildOut);
        drops.SetHost(&dropHost);
    }
    void TearDown() override {
        SetUserRules(nullptr);
        SetNpcRules(nullptr);
        CGamePickNpc::SetTaskCheck(nullptr);
        if (GetTaskSystem() == tasks) SetTaskSystem(nullptr);
        guilds.SetRemoteSender(nullptr);
        for (CLoopSender* out : {&skillOut, &teamOut, &guildOut}) out->connection = nullptr;
        bob.reset();
        ann.reset();
        server.reset();
        device.Update(0);
        device.Shutdown();
        if (skills != nullptr) skills->Shutdown();
        sync.Shutdown();
        std::filesystem::remove_all(dir);
        SceneTest::TearDown();
    }
    // Runs the network, the server and the client's clock (the release and
    // the skill system tick on the real milliseconds that pass) until done.
    bool Until(const std::function<bool()>& done, int seconds = 8) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        auto last = std::chrono::steady_clock::now();
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (now > end) return false;
            const int32_t ms = int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
            last = now;
            syncHost.now += uint32_t(ms);
            device.Update(0);
            server->Update();
            Read();
            if (CGameUser* user = sync.GetUser(); user != nullptr && user->GetSkills() != nullptr) {
                GetServerClientEventSet()->SetSide(0);   // the client's side of the set writes its requests
                user->GetSkills()->TickRelease(ms);
                skills->Tick(ms);
                GetServerClientEventSet()->SetSide(1);
            }
            device.Wait(2);
        }
        return true;
    }
    Pump Pumping() {
        return [this](const std::function<bool()>& done) { return Until(done); };
    }
    // The client's side of what Ann's connection got; Bob's invitations noted.
    void Read() {
        ReadBob();
        if (!ann || !entered) return;
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!ann->messages.empty()) {
            Message m = std::move(ann->messages.front());
            ann->messages.pop_front();
            set->SetSide(0);
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            if (m.Id() == 1003) {
                EXPECT_TRUE(qv_base::QvEvent::ReadInitPacket(&in, false));
                sync.OnUserEnterGame(&in);
                skillHost.user = taskHost.user = dropHost.user = sync.GetUser();
            } else if (m.Id() == QVS_MSG_BULLETIN) {
                const char* text = nullptr;
                if (in.ReadString(text) && text != nullptr) bulletins += std::string(text) + "\n";
            } else if (m.Id() == QVS_MSG_UPDATE_TEAM) {
                EXPECT_TRUE(team->UpdateTeam(&in));
            } else if (m.Id() == 1014 && in.ReadValue(system)) {
                ReadEvent(m, in, system);
            } else if (m.Id() == 1 && GsSyncReadCommand(&in, &system, &command)) {
                if (system == QVS_SYNC_SYSTEM_ID) {
                    (void)sync.DispatchCmd(command, &in);
                    if (command == GS_SYNC_GRID_ENTER && m.bytes.size() > 11)
                        seen.push_back(int32_t(m.bytes[7] | m.bytes[8] << 8 | m.bytes[9] << 16 | m.bytes[10] << 24));
                } else if (system == QVS_SKILL_SYSTEM_ID) {
                    EXPECT_TRUE(skills->DispatchCmd(command, &in)) << command;
                } else if (system == QVS_TASK_SYSTEM_ID) {
                    ReadTaskCommand(command, in);
                }
            }
            set->SetSide(1);
        }
    }
    void ReadEvent(const Message& m, QvMemPacket& in, uint8_t system) {
        qv_base::QvArgWord words[QvArg::MAX_ARG] = {};
        const qv_base::QvEventDef* def = PeekEvent(m, words);
        if (system == QVS_SKILL_SYSTEM_ID) {
            if (def == &g_evdaz_skill_use_begin) ++useBegins;
            if (def == &g_evdaz_skill_use_end) useEnds.push_back(int8_t(words[1]));
            EXPECT_TRUE(skillOut.ReceiveEvent(&in, skills));
        } else if (system == QVS_TEAM_SYSTEM_ID) {
            EXPECT_TRUE(teamOut.ReceiveEvent(&in, team));
        } else if (system == QVS_GUILD_SYSTEM_ID) {
            EXPECT_TRUE(guildOut.ReceiveEvent(&in, &guilds));
        } else if (system == QVS_BATTLE_SYSTEM_ID && def == &g_evdaz_pkmode_changed && sync.GetUser() != nullptr) {
            // The server's grant sets the mode, as the PK window does for the stage's user.
            sync.GetUser()->SetPkMode(int8_t(words[0]));
        }
    }
    void ReadTaskCommand(uint16_t command, QvMemPacket& in) {
        switch (command) {
        case TASK_CMD_UPDATE: EXPECT_EQ(tasks->OnRecvTaskUpdate(&in), 0); ++taskRecords; break;
        case TASK_CMD_ACCEPT: EXPECT_EQ(tasks->OnRecvAcceptTask(&in), 0); break;
        case TASK_CMD_FINISH: EXPECT_EQ(tasks->OnRecvFinishTask(&in), 0); break;
        case TASK_CMD_CANCEL: EXPECT_EQ(tasks->OnRecvCancelTask(&in), 0); break;
        default: break;
        }
    }
    // Bob's client only notes an invitation of his team or guild system.
    void ReadBob() {
        if (!bob) return;
        while (!bob->messages.empty()) {
            const Message& m = bob->messages.front();
            if (m.Id() == 1014 && m.bytes.size() > 2) {
                if (m.bytes[2] == QVS_TEAM_SYSTEM_ID) ++bobTeamEvents;
                if (m.bytes[2] == QVS_GUILD_SYSTEM_ID) ++bobGuildEvents;
            }
            bob->messages.pop_front();
        }
    }
    // Ann enters with her skills; Bob enters beside her and is in her view.
    void EnterBoth(uint8_t annSchool = 0) {
        InWorld in = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "ann", "secret",
                               "Ann", annSchool);
        ASSERT_NE(in.userId, 0) << printed;
        ann = std::move(in.client);
        ann->messages.push_front(std::move(in.entry));
        for (CLoopSender* out : {&skillOut, &teamOut, &guildOut}) out->connection = ann.get();
        entered = true;
        ASSERT_TRUE(Until([&] {
            CGameUser* user = sync.GetUser();
            return user != nullptr && user->GetSkills() != nullptr && user->GetSkills()->GetSkill(HEAL) != nullptr &&
                   user->GetSkills()->GetSkill(STRIKE) != nullptr;
        })) << printed;
        InWorld other = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "bob", "secret", "Bob");
        ASSERT_NE(other.userId, 0) << printed;
        bob = std::move(other.client);
        bobId = other.userId;
        ASSERT_TRUE(Until([&] { return world.FindCreature(bobId) != nullptr; })) << printed;
    }
    void AskPkMode(uint8_t mode) {
        ASSERT_TRUE(Request(*ann, QVS_BATTLE_SYSTEM_ID, g_evvuv_pkmode_change, {QvArg(mode)}));
        ASSERT_TRUE(Until([&] { return sync.GetUser()->GetPkMode() == mode; })) << printed;
    }
    CGameUser* Bob() { return dynamic_cast<CGameUser*>(world.FindCreature(bobId)); }
    // The skill on Bob as the player's release takes it, with the client's
    // own check first (a refusal is said in the chat and nothing is sent).
    void CastOnBob(int32_t skill) {
        SReleaseTarget target;
        target.m_nKind = 1;
        target.m_pCreature = Bob();
        GetServerClientEventSet()->SetSide(0);
        EXPECT_TRUE(skills->GetOperator()->ReleaseSkill(sync.GetUser(), skill, target, true, 0));
        GetServerClientEventSet()->SetSide(1);
    }
    size_t Uses() const { return size_t(std::count(skillOut.names.begin(), skillOut.names.end(), "vuv_use_a_skill")); }
    bool UseEnded() {
        CReleaseAction* release = sync.GetUser()->GetSkills()->GetRunningRelease();
        return !useEnds.empty() && !skills->IsUseInProgress() && (release == nullptr || !release->IsRunning());
    }

    // Before Bob is a mate the heal is refused; once he is, the heal goes to
    // the server and is played to its end without a blow, and the attack is
    // refused with the client's own message, nothing sent.
    void HealNotStrikeTheMate(const std::function<void()>& makeMate) {
        const std::string refused = GetMessageText("MSG_USESKILL_ERROR8");
        ASSERT_FALSE(refused.empty());
        ASSERT_NE(Bob(), nullptr);
        EXPECT_EQ(sync.GetUser()->GetRelation(bobId), 1) << "not yet a mate";
        chats.lines.clear();
        CastOnBob(HEAL);
        EXPECT_EQ(chats.lines, std::vector<std::string>{refused}) << "a heal of an enemy";
        EXPECT_EQ(Uses(), 0u);

        makeMate();
        if (testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(sync.GetUser()->GetRelation(bobId), 2) << "a mate is a friend";

        chats.lines.clear();
        CastOnBob(STRIKE);
        EXPECT_EQ(chats.lines, std::vector<std::string>{refused}) << "an attack on a mate";
        EXPECT_EQ(Uses(), 0u);
        EXPECT_FALSE(skills->IsUseInProgress());

        chats.lines.clear();
        const int32_t hp = Bob()->GetAttr().Hp;
        CastOnBob(HEAL);
        EXPECT_TRUE(chats.lines.empty()) << chats.lines.front();
        ASSERT_TRUE(Until([&] { return UseEnded(); }, 10)) << printed << " uses " << Uses() << " ends " << useEnds.size();
        EXPECT_EQ(Uses(), 1u);
        EXPECT_EQ(useBegins, 1) << "the server began the heal";
        EXPECT_EQ(useEnds, std::vector<int8_t>{1}) << "and ended it done, not refused";
        EXPECT_EQ(damages.lists, 0) << "a heal strikes nobody";
        ASSERT_NE(Bob(), nullptr);
        EXPECT_EQ(Bob()->GetAttr().Hp, hp);
    }
    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> ann, bob;
    int32_t bobId = 0;
    bool entered = false;
    CGameUserRules userRules;
    CGameNpcRules npcRules;
    SRulesChats chats;
    CLoopSyncHost syncHost;
    CRulesSkillHost skillHost{chats};
    CRulesTaskHost taskHost;
    CRulesDropHost dropHost;
    CLoopSender skillOut{QVS_SKILL_SYSTEM_ID}, teamOut{QVS_TEAM_SYSTEM_ID}, guildOut{QVS_GUILD_SYSTEM_ID};
    CGameSystemSyncClt sync;
    CRulesSkillClt* skills = nullptr;
    CGameSystemTeamClt* team = nullptr;
    CGameSystemTaskClt* tasks = nullptr;
    CGsGuildClt guilds;
    CGsNpcDropClt drops;
    CRulesDamages damages;
    std::vector<int32_t> seen;   // creatures that came into view, by id
    int useBegins = 0;
    std::vector<int8_t> useEnds;   // the end reasons heard
    int taskRecords = 0;
    std::string bulletins;   // the server's refusals, as its bulletins tell the player
    int bobTeamEvents = 0, bobGuildEvents = 0;
};

TEST_F(RulesLoopTest, InTeamPkATeamMateIsHealedAndNotStruck) {
    Start("function OnEnter(user, x, y) end\n");
    EnterBoth();
    ASSERT_FALSE(HasFatalFailure());
    AskPkMode(2);
    ASSERT_FALSE(HasFatalFailure());
    HealNotStrikeTheMate([&] {
        // Ann invites Bob; his client agrees once the invitation reached it.
        ASSERT_TRUE(Request(*ann, QVS_TEAM_SYSTEM_ID, g_evc2s_team_invite_by_name, {QvArg::Text("Bob")}));
        ASSERT_TRUE(Until([&] { return bobTeamEvents > 0; })) << printed;
        const int64_t annDbId = sync.GetUser()->GetDbId();
        ASSERT_NE(annDbId, 0);
        ASSERT_TRUE(Request(*bob, QVS_TEAM_SYSTEM_ID, g_evc2s_team_agree_invite, {QvArg(&annDbId)}));
        ASSERT_TRUE(Until([&] { return userRules.IsTeamMember(sync.GetUser(), Bob()); })) << printed;
    });
}

TEST_F(RulesLoopTest, InGuildPkAGuildMateIsHealedAndNotStruck) {
    // Ann, the first to enter, leads a guild of her own.
    Start("local leader = nil\n"
          "function OnEnter(user, x, y)\n"
          "  if leader ~= nil then return end\n"
          "  leader = user\n"
          "  if guild('Lotus', user, 1) == 0 then error('the guild was not founded') end\n"
          "end\n");
    EnterBoth();
    ASSERT_FALSE(HasFatalFailure());
    AskPkMode(3);
    ASSERT_FALSE(HasFatalFailure());
    HealNotStrikeTheMate([&] {
        // Ann invites Bob into her guild; he agrees; her client asks for the
        // guild's data and, as the guild system does for the stage's user,
        // her record points at it.
        ASSERT_TRUE(Request(*ann, QVS_GUILD_SYSTEM_ID, g_evvuv_guild_invite_by_name, {QvArg::Text("Bob")}));
        ASSERT_TRUE(Until([&] { return bobGuildEvents > 0; })) << printed;
        ASSERT_TRUE(Request(*bob, QVS_GUILD_SYSTEM_ID, g_evvuv_guild_response, {QvArg::Text("Ann"), QvArg(true)}));
        // Joined, Bob's client hears the guild's data.
        ASSERT_TRUE(Until([&] { return bobGuildEvents > 1; })) << printed;
        ASSERT_TRUE(Request(*ann, QVS_GUILD_SYSTEM_ID, g_evvuv_guild_data_query, {}));
        ASSERT_TRUE(Until([&] {
            const CGuild* lotus = guilds.FindGuildByName("Lotus");
            return lotus != nullptr && lotus->GetMemberCount() == 2;
        })) << printed << logText << " bob heard " << bobGuildEvents << " guilds "
            << (guilds.FindGuildByName("Lotus") ? guilds.FindGuildByName("Lotus")->GetMemberCount() : -1);
        CGuild* lotus = guilds.FindGuildByName("Lotus");
        CGameUser* user = sync.GetUser();
        user->SetGuildId(lotus->GetId());
        user->SetGuild(lotus, lotus->FindMemberById(user->GetDbId()));
        ASSERT_NE(user->GetGuildMember(), nullptr);
        EXPECT_TRUE(userRules.IsGuildMember(user, "Bob"));
    });
}

// The herb of a task: a right click on it asks for the gathering skill only
// while the server's record holds the task unfinished; before the task is
// taken, after it is abandoned, and without the client's task check it is
// refused (nothing asked).
TEST_F(RulesLoopTest, AGatherObjectIsPickedOnlyWhileItsTaskIsHeld) {
    // The task's school (2) and level (10) for Ann; its giver and the herb beside her.
    Start("function OnEnter(user, x, y)\n"
          "  user_level(user, 20)\n"
          "  if spawn_class(2, x + 80, y, user) == 0 then error('no task giver') end\n"
          "  if spawn_rebirth(26, x - 80, y, user) == 0 then error('no herb') end\n"
          "end\n");
    InWorld in = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "ann", "secret", "Ann", 2);
    ASSERT_NE(in.userId, 0) << printed;
    ann = std::move(in.client);
    ann->messages.push_front(std::move(in.entry));
    entered = true;
    const auto find = [&](int32_t npcRow) -> CGameCreature* {
        for (int32_t id : seen)
            if (CGameCreature* creature = world.FindCreature(id); creature != nullptr && creature->GetNpcId() == npcRow)
                return creature;
        return nullptr;
    };
    ASSERT_TRUE(Until([&] {
        return sync.GetUser() != nullptr && taskRecords > 0 && find(HERB_ROW) != nullptr && find(TASK_GIVER) != nullptr;
    })) << printed;
    auto* herb = dynamic_cast<CGamePickNpc*>(find(HERB_ROW));
    ASSERT_NE(herb, nullptr) << "the herb is a pick-up NPC in the client's world";
    const int32_t giver = find(TASK_GIVER)->GetId();
    CGameUser* user = sync.GetUser();
    const auto rightClick = [&] {
        dropHost.uses.clear();
        EXPECT_TRUE(drops.OnMouse(CGsNpcDropClt::MOUSE_RIGHT_UP, CGsNpcDropClt::MOUSE_TARGET_CREATURE, herb));
        return dropHost.uses;
    };
    using Uses = std::vector<std::array<int32_t, 3>>;
    const Uses gather = {{OPEN_SKILL, OPEN_TARGET, herb->GetId()}};

    EXPECT_EQ(herb->GetInteractiveFlags(user->GetId()), CGamePickNpc::NO_INTERACTION) << "no task yet";
    EXPECT_EQ(rightClick(), Uses{});

    // Taken from its giver: the server's record holds it.
    const int before = taskRecords;
    ASSERT_TRUE(ann->Send(Out().U16(1).U8(QVS_TASK_SYSTEM_ID).U16(TASK_REQ_ACCEPT).U32(GATHER_TASK).U32(uint32_t(giver))));
    ASSERT_TRUE(Until([&] { return taskRecords > before && tasks->HoldsTask(user, GATHER_TASK); }))
        << printed << bulletins << " records " << taskRecords << " level " << user->GetAttr().Level << " school "
        << int(user->GetAttr().Party);
    EXPECT_FALSE(tasks->CanFinishTask(GATHER_TASK, user, 1)) << "its item is not gathered yet";
    EXPECT_EQ(herb->GetInteractiveFlags(user->GetId()), CGamePickNpc::PICKABLE);
    EXPECT_EQ(rightClick(), gather);

    // Without the check the client installs, no player has task data.
    CGamePickNpc::SetTaskCheck(nullptr);
    EXPECT_EQ(rightClick(), Uses{});
    CGamePickNpc::SetTaskCheck(&IsTaskInProgress);

    // Abandoned: the server's next record holds no task, and the herb is refused again.
    const int held = taskRecords;
    ASSERT_TRUE(ann->Send(Out().U16(1).U8(QVS_TASK_SYSTEM_ID).U16(TASK_REQ_ABANDON).U32(GATHER_TASK)));
    ASSERT_TRUE(Until([&] { return taskRecords > held && !tasks->HoldsTask(user, GATHER_TASK); })) << printed;
    EXPECT_EQ(herb->GetInteractiveFlags(user->GetId()), CGamePickNpc::NO_INTERACTION);
    EXPECT_EQ(rightClick(), Uses{});
}

}  // namespace
