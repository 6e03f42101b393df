// The client in the world against the scripted server on 127.0.0.1, in this
// process: the real world stage, the world's "sync" system with the client's
// sync host, and the presentation behind the client's presentation hook. After
// the server's scene and creature traffic the presentation shows the scene
// and one presentation creature per creature in view; they follow the
// server's moves and go when the server takes them out of the view. The login
// screens are played by a recording interface, the scene engine makes
// presentation scenes over recording actors, and the view's clocks are
// stepped by the test.
#include "client_classes.h"
#include "client_item_host.h"
#include "client_minimap_host.h"
#include "client_present.h"
#include "client_skill_host.h"
#include "client_sync_host.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_creature.h"
#include "game_user.h"
#include "kbx_scene_render_drawer.h"
#include "game_scene.h"
#include "game_stage.h"
#include "game_stage_create_char.h"
#include "game_stage_game.h"
#include "game_stage_select_char.h"
#include "game_world.h"
#include "gs_chat_clt.h"
#include "gs_dungeon_clt.h"
#include "gs_friend_clt.h"
#include "gs_murder_clt.h"
#include "gs_task_clt.h"
#include "object_action.h"
#include "float_number.h"
#include "gs_auction_clt.h"
#include "gs_bank_clt.h"
#include "gs_battle_clt.h"
#include "gs_business_clt.h"
#include "gs_trade_clt.h"
#include "gs_dungeon_clt.h"
#include "gs_item_bank.h"
#include "gs_item_clt.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "gs_god_clt.h"
#include "gs_insult_clt.h"
#include "gs_mail_clt.h"
#include "gs_murder_clt.h"
#include "gs_pet_clt.h"
#include "gs_rank_clt.h"
#include "gs_npc_drop_clt.h"
#include "qvserver_loot_roll.h"
#include "gs_demo_clt.h"
#include "gs_misc_clt.h"
#include "gs_npc_drop.h"
#include "ui_loot_body.h"
#include "gs_school_clt.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_operator_clt.h"
#include "gs_stall_clt.h"
#include "gs_sync_formats.h"
#include "gs_task_clt.h"
#include "gs_team_build_clt.h"
#include "gs_team_clt.h"
#include "gs_war_clt.h"
#include "gs_inherence_clt.h"
#include "gs_world_event_clt.h"
#include "gs_sync_clt.h"
#include "gs_npc.h"
#include "gs_pet_clt.h"
#include "gs_task_clt.h"
#include "gs_task_text.h"
#include "user_task.h"
#include "qvserver_task.h"
#include "pk_area_mgr.h"
#include "plain_creatures.h"
#include "present.h"
#include "present_area_host.h"
#include "present_engine_actor.h"
#include "present_scene.h"
#include "present_user_operation.h"
#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_base_error.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_actor_instance.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_declarations.h"
#include "qv_engine_actor.h"
#include "qv_event_broadcast.h"
#include "qv_event_remote.h"
#include "qv_file_ansi.h"
#include "qv_framework.h"
#include "qv_log.h"
#include "qv_md5.h"
#include "qv_mem_packet.h"
#include "qv_net_device.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvui_richtext.h"
#include "qvui_richtext_dump.h"
#include "qvg_device_null.h"
#include "qvg_texture_fake.h"
#include "qv_skin.h"
#include "qv_skin_instance.h"
#include "qvserver_app.h"
#include "qvserver_economy.h"
#include "qvserver_test_util.h"
#include "qvserver_world.h"
#include "scene_minimap.h"
#include "recording_actors.h"
#include "recording_client_ui.h"
#include "recording_scene_engines.h"
#include "stage_test_scripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qv_base;

// The recording actors of the newest scene (owned by it).
present_harness::CRecordingActors* g_pSceneActors = nullptr;
// Scenes are made over the engine's own actors (the actor engine runs, the
// data copy's models are read) instead of recording ones.
bool g_bJoinEngineActors = false;

// The test's scene engine: presentation scenes over recording actors (any
// actor name builds), or over the actor engine's, the scene's own blocks as
// their ground.
class CJoinTestSceneMgr : public KbxSceneGraphMgr {
    QV_OBJECT_DECLARE(CJoinTestSceneMgr)
public:
    KbxScene* NewScene() override {
        QvEngineActor* engine = QvEngineActor::GetInstance();
        if (g_bJoinEngineActors && engine != nullptr) {
            auto* scene =
                new CPresentScene(std::make_unique<CPresentEngineActors>(*engine, qv_graph::QvgDevice::GetDevice()));
            scene->SetDrawer(std::make_unique<KbxSceneRenderDrawer>());
            return scene;
        }
        auto actors = std::make_unique<present_harness::CRecordingActors>();
        g_pSceneActors = actors.get();
        auto* scene = new CPresentScene(std::move(actors));
        scene->SetDrawer(std::make_unique<KbxSceneRenderDrawer>());
        return scene;
    }
};
QV_EVENT_MAP_NONE(CJoinTestSceneMgr)
QV_OBJECT_IMPLEMENT(CJoinTestSceneMgr, KbxSceneGraphMgr, 0);

namespace {

// The accounts of the other players a test brings into the world; their
// password is "friend".
constexpr const char* OTHER_ACCOUNTS[] = {"em", "em_f", "fm", "qc", "bh", "xq"};

// Item classes of the sample tables: a pill the user may eat (AddHp), the
// home stone (type 97) whose tooltip names the user's home and the return
// scroll (type 95) whose tooltip names a dungeon's way out.
constexpr int32_t POTION_CLASS = 2001;
constexpr int32_t HOME_STONE_CLASS = 2602;
constexpr int32_t RETURN_SCROLL_CLASS = 2601;

// The floating numbers the presentation hands on.
class CRecordingNumbers final : public IFloatNumberSink {
public:
    bool AddNumber(SFloatNumber& number) override {
        numbers.push_back(number);
        return true;
    }
    bool Has(const std::string& text) const {
        for (const SFloatNumber& n : numbers)
            if (n.strText == text) return true;
        return false;
    }
    std::vector<SFloatNumber> numbers;
};

uint32_t g_dwNow = 0xFFFFF000u;   // the view's clock, started just before its wrap
uint32_t FakeNow() { return g_dwNow; }
// The network engine's clock when a test runs the server's world on frame
// time: each frame 50 ms, however long it takes.
uint32_t g_dwNetNow = 1000;
uint32_t NetNow() { return g_dwNetNow; }

RecordingEngines* g_pEngines = nullptr;
QvScriptMgr* g_pScripts = nullptr;

CGameStage* MakeJoinStage(const char* name, CGameClient* client) {
    const std::string stage = name;
    if (stage == "gs_start") return new CGameStageStart(client, g_pEngines, g_pScripts);
    if (stage == "gs_select_char") return new CGameStageSelectChar(client, g_pEngines, g_pScripts);
    if (stage == "gs_create_char") return new CGameStageCreateChar(client, g_pEngines, g_pScripts);
    if (stage == "gs_game") return new CGameStageGame(client);
    return nullptr;
}

std::string Md5Hex(const std::string& text) {
    QvDigest digest{};
    qvMD5Buffer(text.data(), text.size(), digest.data());
    return qvDigestHex(digest);
}

class ClientWorldJoinTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_scripts.IsReady());
        m_dir = fs::temp_directory_path() / ("client_world_join_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::copy(QV_DATA_DIR, m_dir, fs::copy_options::recursive);
        m_oldDir = fs::current_path();
        fs::current_path(m_dir);
        // The scene engine goes first at shut-down, with the scenes that hold actors.
        const std::string engines = std::string("+[base.engine]\nKestrilon = local,CJoinTestSceneMgr\n") +
                                    (g_bJoinEngineActors ? "actor = local,QvEngineActor\n" : "");
        ASSERT_TRUE(qvBaseInit(engines.c_str(), &QvFileAnsi::GetInstance(), 0)) << qvGetLastError();
        // The engines and systems the sample configuration names, as the program has them.
        ASSERT_EQ(ClientClassesMissing(), 0);
        m_pRecorder = new qv_test::LogRecorder();
        GetLogger()->AddOutput(SmartPtr<QvLogOutput>(m_pRecorder));
        std::ofstream accounts(m_dir / "accounts.txt");
        accounts << "hero " << Md5Hex("secret") << " -\n";
        for (const char* other : OTHER_ACCOUNTS) accounts << other << " " << Md5Hex("friend") << " -\n";
        accounts.close();
        m_options.accountsFile = (m_dir / "accounts.txt").string();
        m_options.rolesFile = (m_dir / "roles.txt").string();
        m_options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/world_join.lua";
        ASSERT_TRUE(m_device.Init(nullptr));
        // The floating numbers make their atlas on the device as the presentation starts.
        m_graph.SetTextureManager(std::make_unique<qv_test::FakeTexture>());
        qv_graph::QvgDevice::SetDevice(&m_graph);
        g_pEngines = &m_engines;
        g_pScripts = &m_scripts.Mgr();
        m_plain.emplace(present_harness::CPlainCreatures::EPlace::FollowGame);
    }
    void TearDown() override {
        // One item system runs per process, and the client's started last: a
        // server whose roles wear items of the client's classes goes before
        // the client releases them.
        if (m_bServerFirst) m_pServer.reset();
        if (m_pClient) {
            m_pClient->Disconnect();
            if (m_bPresentStarted) m_pClient->GetPresent()->Shutdown();
        }
        m_device.Update(0);
        SetEntryObjects(nullptr, nullptr, nullptr);
        if (CGameWorld* world = GetGameWorld()) {
            world->Shutdown();
            delete world;
            SetGameWorld(nullptr);
        }
        m_pClient.reset();
        m_pServer.reset();
        m_device.Update(0);
        m_device.Shutdown();
        m_plain.reset();
        g_pEngines = nullptr;
        g_pScripts = nullptr;
        if (qv_graph::QvgDevice::GetDevice() == &m_graph) qv_graph::QvgDevice::SetDevice(nullptr);
        qvBaseShutdown();
        fs::current_path(m_oldDir);
        fs::remove_all(m_dir);
    }

    // The server, then the client as the entry makes it: its configuration
    // and tables from the data, the presentation hook, the first stage.
    void Start() {
        m_pServer = std::make_unique<CQvServer>(m_device, [this](const std::string& line) { m_printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(m_pServer->Start(m_options, error)) << error << "\n" << m_pRecorder->Text("\n");
        // A server with the data set's items installs its own item system for
        // the whole process: the client must run on the one it starts itself.
        SetItemSystem(nullptr);
        m_pClient = std::make_unique<CGameClient>();
        m_pClient->SetNetEngine(&m_device);
        m_pClient->InstallUi(std::make_unique<RecordingClientUi>());
        m_pClient->InstallPresent(std::make_unique<CClientPresent>(*m_pClient, g_Present));
        m_pClient->SetStageFactory(&MakeJoinStage);
        ASSERT_TRUE(m_pClient->LoadConfig()) << m_pRecorder->Text("\n");
        ASSERT_TRUE(m_pClient->GetSpecialConfig().LoadFromString("[create_party]\nermei=1\nfomen=1\n"));
        m_pClient->SetConfiguredServer("127.0.0.1", uint16_t(m_pServer->GetListPort()));
        SetEntryObjects(&m_packet, m_pClient.get(), &m_scripts.Mgr());
        ASSERT_TRUE(m_pClient->StartItemSystem()) << m_pRecorder->Text("\n");
        ASSERT_TRUE(m_pClient->CreateStages());
        m_pClient->SetStage("gs_start");
        ASSERT_TRUE(m_pClient->GetPresent()->Init()) << m_pRecorder->Text("\n");
        m_bPresentStarted = true;
        Present().GetSyncHost().SetClock(&FakeNow);
    }
    CClientPresent& Present() { return *static_cast<CClientPresent*>(m_pClient->GetPresent()); }
    // One frame: the network, the server, the world stage and the
    // presentation, the view's clock and the creatures' timers.
    void Step() {
        constexpr int32_t FRAME_MS = 50;
        // Client and server share one event catalogue here, whose side says
        // which way events travel: the server's own turn writes them.
        m_device.Update(0);
        GetServerClientEventSet()->SetSide(1);
        m_pServer->Update();
        GetServerClientEventSet()->SetSide(0);
        g_dwNow += FRAME_MS;
        if (m_bFrameClock) g_dwNetNow += FRAME_MS;
        if (CGameStage* stage = m_pClient->GetCurrentStage()) stage->Tick(FRAME_MS);
        m_pClient->GetPresent()->Tick(FRAME_MS);
        m_plain->Advance(FRAME_MS);
        m_device.Wait(2);
    }
    bool Until(const std::function<bool()>& done, int seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Step();
        }
        return true;
    }
    std::string Current() const {
        const CGameStage* stage = m_pClient->GetCurrentStage();
        return stage ? stage->GetName() : "";
    }
    template <class T>
    T* Stage(const char* name) const {
        return dynamic_cast<T*>(m_pClient->FindStage(name));
    }

    // The road to the world: login, world, ticket, a new role, entry.
    void EnterWorld() {
        ASSERT_NO_FATAL_FAILURE(AskToEnter());
        ASSERT_TRUE(Until([&] { return Current() == "gs_game"; })) << m_pRecorder->Text("\n");
    }
    // The login screen as far as the ticket sent to the game server of the
    // chosen world (each server reached is told by the client's target).
    void LogInAndSendTicket() {
        auto* start = Stage<CGameStageStart>("gs_start");
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(Until([&] { return !start->GetGateHost().empty(); }));
        const int32_t key = start->IssueSecretKey();
        const std::string password = "secret";
        ASSERT_TRUE(start->PutSecret(key, password.data(), password.size()));
        qvGetEngineBroadcast()->SendEvent(&g_evEnterBtnConnectServer, key, "hero");
        ASSERT_TRUE(Until([&] { return Current() == "gs_select_char"; })) << m_pRecorder->Text("\n");
        auto* select = Stage<CGameStageSelectChar>("gs_select_char");
        ASSERT_TRUE(Until([&] { return !select->GetWorlds().empty(); }));
        ASSERT_TRUE(Until([&] { return m_pClient->GetTargetPort() == uint16_t(m_pServer->GetLoginPort()); }));
        ASSERT_TRUE(select->SelectWorld(0));
        ASSERT_TRUE(Until([&] {
            return m_pClient->GetTargetPort() == uint16_t(m_pServer->GetGamePort()) && m_pClient->IsConnected();
        }));
        ASSERT_TRUE(select->SendTicket());
    }
    // The road as far as the request to enter the world with a new role.
    void AskToEnter() {
        ASSERT_NO_FATAL_FAILURE(LogInAndSendTicket());
        auto* select = Stage<CGameStageSelectChar>("gs_select_char");
        ASSERT_TRUE(Until([&] { return m_pClient->GetServerCalendarTime() != 0; }));
        m_pClient->SetStage("gs_create_char");
        auto* create = Stage<CGameStageCreateChar>("gs_create_char");
        (void)create->SelectParty(1);
        (void)create->SelectSex(0);
        ASSERT_TRUE(create->SendCreateRole("Blade"));
        ASSERT_TRUE(Until([&] { return !m_pClient->GetRoles().empty(); })) << m_pRecorder->Text("\n");
        ASSERT_TRUE(select->EnterGame());
    }

    // The role enters wearing the server's sample equipment, with the
    // client's item system on the data set's item tables, and is presented.
    void EnterWearingSampleItems() {
        m_options.itemDataDir = ".";   // the copy the test runs in (the engine's files are relative)
        m_plain.reset();               // the creatures read their own looks, equipment too
        m_bServerFirst = true;
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_NO_FATAL_FAILURE(EnterWorld());
        ASSERT_TRUE(Until([&] {
            return GetUser() != nullptr && g_Present.GetPresentCreature(uint32_t(GetUser()->GetId()));
        })) << m_pRecorder->Text("\n");
    }

    // Enters the role in the task scenario of that file (testdata) and waits
    // for the world's task client and the merchant.
    void EnterTaskScenario(const char* scenario, CGameSystemTaskClt*& tasks, CGameNpc*& merchant) {
        m_options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/" + scenario;
        ASSERT_NO_FATAL_FAILURE(EnterWearingSampleItems());
        tasks = GetTaskClt(GetGameWorld());
        ASSERT_NE(tasks, nullptr);
        merchant = WaitForMerchant(*tasks);
        ASSERT_NE(merchant, nullptr) << m_pRecorder->Text("\n");
    }
    // The task scenario's merchant (NPC row 1) once he is in view and the
    // user's task data has come; null when they do not come.
    CGameNpc* WaitForMerchant(CGameSystemTaskClt& tasks) {
        CGameNpc* merchant = nullptr;
        const bool came = Until([&] {
            for (const auto& [id, cre] : g_Present.GetCreatures()) {
                auto* npc = dynamic_cast<CGameNpc*>(cre->GetGameCreature());
                if (npc != nullptr && npc->GetNpcId() == 1) merchant = npc;
            }
            return merchant != nullptr && tasks.FindUserTask(GetUser()) != nullptr;
        });
        return came ? merchant : nullptr;
    }
    // The creature of the client's world with that name, or null.
    CGameCreature* FindByName(const std::string& name) const {
        for (const auto& [id, cre] : g_Present.GetCreatures()) {
            CGameCreature* creature = cre->GetGameCreature();
            if (creature != nullptr && creature->GetAttr().Name == name) return creature;
        }
        return nullptr;
    }
    // Whether every creature of the sync system's scene has its presentation
    // creature, and the presentation holds no other.
    bool PresentMatchesScene(int expected) const {
        CGameSystemSyncClt* sync = GetSyncSystem(GetGameWorld());
        CGameScene* scene = sync != nullptr ? sync->GetScene() : nullptr;
        if (scene == nullptr || scene->GetCreatureCount() != expected) return false;
        if (int(g_Present.GetCreatures().size()) != expected) return false;
        for (const auto& [id, cre] : g_Present.GetCreatures()) {
            if (scene->FindCreature(int32_t(id)) != cre->GetGameCreature()) return false;
        }
        return true;
    }

    StageTestScripts m_scripts;
    RecordingEngines m_engines;
    fs::path m_dir;
    fs::path m_oldDir;
    QvServerOptions m_options;
    QV_NetDeviceStd m_device;
    qv_graph::QvgDeviceNull m_graph;
    // Every creature reads one plain model row and stands where its game creature does.
    std::optional<present_harness::CPlainCreatures> m_plain;
    QvMemPacket m_packet{64000, 2040};
    std::unique_ptr<CQvServer> m_pServer;
    std::unique_ptr<CGameClient> m_pClient;
    std::string m_printed;
    bool m_bPresentStarted = false;
    bool m_bServerFirst = false;   // the server goes before the client at tear-down
    bool m_bFrameClock = false;    // the network engine (the server's world) runs on frame time
    qv_test::LogRecorder* m_pRecorder = nullptr;   // owned by the root logger
};

TEST_F(ClientWorldJoinTest, CreaturesInViewArePresentedMoveAndGo) {
    Start();
    ASSERT_NO_FATAL_FAILURE(EnterWorld());

    // 101 made the scene and loaded its file; the presentation shows it, with
    // the local user and the two creatures the scenario spawned.
    ASSERT_TRUE(Until([&] { return PresentMatchesScene(3); })) << m_pRecorder->Text("\n");
    CGameSystemSyncClt* sync = GetSyncSystem(GetGameWorld());
    ASSERT_NE(sync, nullptr);
    ASSERT_NE(sync->GetScene()->GetKbxScenePtr(), nullptr);
    EXPECT_EQ(static_cast<KbxScene*>(g_Present.GetScene()), sync->GetScene()->GetKbxScenePtr());
    EXPECT_EQ(g_Present.GetUser(), static_cast<CGameCreature*>(GetUser()));
    ASSERT_NE(GetUser(), nullptr);
    EXPECT_NE(g_Present.GetPresentCreature(uint32_t(GetUser()->GetId())), nullptr);

    // The server puts the walker 300 units east; its presentation creature
    // stands where the game creature now stands.
    CGameCreature* walker = FindByName("Walker");
    ASSERT_NE(walker, nullptr);
    const float startX = GetUser()->GetPos().x + 150.0f;
    ASSERT_TRUE(Until([&] { return walker->GetPos().x > startX + 250.0f; })) << m_pRecorder->Text("\n");
    Step();
    const CPresentCreature* shown = g_Present.GetPresentCreature(uint32_t(walker->GetId()));
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(shown->GetPos()[0], walker->GetPos().x, 1.0f);
    EXPECT_NEAR(shown->GetPos()[1], walker->GetPos().y, 1.0f);

    // The leaver leaves the view: it stays while the view waits, then goes
    // from the world and, once faded out, from the presentation.
    CGameCreature* leaver = FindByName("Leaver");
    ASSERT_NE(leaver, nullptr);
    const int32_t leaverId = leaver->GetId();
    ASSERT_TRUE(Until([&] { return sync->GetWaitDeleteList().count(leaverId) != 0; })) << m_pRecorder->Text("\n");
    EXPECT_NE(g_Present.GetPresentCreature(uint32_t(leaverId)), nullptr);
    ASSERT_TRUE(Until([&] { return g_Present.GetPresentCreature(uint32_t(leaverId)) == nullptr; }))
        << m_pRecorder->Text("\n");
    EXPECT_EQ(GetGameWorld()->FindCreature(leaverId), nullptr);
    EXPECT_TRUE(PresentMatchesScene(2));
}

// The server's fight reaches the world's "skill" system as its damage lists:
// the user loses what the list says, another creature shows its life share,
// and the presentation floats the user's loss.
TEST_F(ClientWorldJoinTest, ServerDamageListsLowerLifeAndFloatTheHit) {
    m_options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/world_fight.lua";
    Start();
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    CGsSkillClt* skills = GetSkillClt(GetGameWorld());
    ASSERT_NE(skills, nullptr) << m_pRecorder->Text("\n");
    // The client numbers its systems as the server does.
    EXPECT_EQ(skills->GetIndex(), int32_t(QVS_SKILL_SYSTEM_ID));
    EXPECT_EQ(GetSyncSystem(GetGameWorld())->GetIndex(), int32_t(QVS_SYNC_SYSTEM_ID));
    // Its queued uses go to the user operation's action cache.
    ASSERT_NE(dynamic_cast<CClientSkillHost*>(&skills->GetHost()), nullptr);
    ASSERT_NE(g_Present.GetUserOperation(), nullptr);
    SSkillActionEntry queued;
    queued.nType = 3;
    queued.nSkillId = 11;
    queued.fX = 12.0f;
    skills->GetHost().PushAction(queued);
    ASSERT_EQ(g_Present.GetUserOperation()->GetActionCache().size(), 1u);
    EXPECT_EQ(g_Present.GetUserOperation()->GetActionCache()[0].nSkillId, 11);
    g_Present.GetUserOperation()->ClearActionCache();
    CRecordingNumbers numbers;
    struct SSinkGuard {
        IFloatNumberSink* old = g_Present.GetFloatNumberSink();
        ~SSinkGuard() { g_Present.SetFloatNumberSink(old); }
    } guard;
    g_Present.SetFloatNumberSink(&numbers);

    ASSERT_TRUE(Until([&] { return PresentMatchesScene(3); })) << m_pRecorder->Text("\n");
    CGameCreature* deer = FindByName("Deer");
    ASSERT_NE(deer, nullptr);
    ASSERT_NE(GetUser(), nullptr);
    const int32_t before = GetUser()->GetAttr().Hp;
    ASSERT_GT(before, 25);
    ASSERT_TRUE(Until([&] { return GetUser()->GetAttr().Hp != before; })) << m_pRecorder->Text("\n");
    EXPECT_EQ(GetUser()->GetAttr().Hp, before - 25);
    ASSERT_TRUE(Until([&] { return numbers.Has("-25"); })) << m_pRecorder->Text("\n");
    for (const SFloatNumber& n : numbers.numbers) {
        if (n.strText != "-25") continue;
        EXPECT_EQ(n.dwColor, 0xFFFF0000u);   // the user's own loss
    }
    ASSERT_TRUE(Until([&] { return deer->GetAttr().Hp < 100; })) << m_pRecorder->Text("\n");
    EXPECT_EQ(deer->GetAttr().MaxHp.Get(), 100);
}

// A beast strikes the user with skill 1 (the sample scenario's blow and the
// sample sword's normal attack): the skill table the client loads from the
// data set gives its release parameters, so the beast's attack is
// presented (a melee presentation action playing "attack", the hit effect
// "eff_hit" on the user) and the user's loss floats.
TEST_F(ClientWorldJoinTest, ABeastsStrikeIsPresentedWithItsReleaseAndFloatsTheLoss) {
    m_options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/world_beast.lua";
    Start();
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    CRecordingNumbers numbers;
    struct SSinkGuard {
        IFloatNumberSink* old = g_Present.GetFloatNumberSink();
        ~SSinkGuard() { g_Present.SetFloatNumberSink(old); }
    } guard;
    g_Present.SetFloatNumberSink(&numbers);
    ASSERT_TRUE(Until([&] { return PresentMatchesScene(2); })) << m_pRecorder->Text("\n");
    ASSERT_NE(GetUser(), nullptr);
    const CPresentCreature* beast = nullptr;
    for (const auto& [id, cre] : g_Present.GetCreatures()) {
        if (id != uint32_t(GetUser()->GetId())) beast = cre.get();
    }
    ASSERT_NE(beast, nullptr);
    ASSERT_NE(g_pSceneActors, nullptr);
    g_pSceneActors->lines.clear();

    bool acted = false;
    ASSERT_TRUE(Until([&] {
        acted = acted || beast->GetActionType() == ACT_Melee;
        return acted && numbers.Has("-7");
    }, 15)) << m_pRecorder->Text("\n");
    // The user's own loss is red.
    for (const SFloatNumber& n : numbers.numbers) EXPECT_TRUE(n.strText != "-7" || n.dwColor == 0xFFFF0000u);
    const std::string log = m_pRecorder->Text("\n");
    EXPECT_EQ(log.find("Can not find the skill"), std::string::npos) << log;
    EXPECT_EQ(log.find("m_pReleaseParam"), std::string::npos) << log;
    // "pose ACTOR POSE[ loop][ in N ms]": the pose is the third word.
    bool attackPose = false, hitEffect = false;
    for (const std::string& line : g_pSceneActors->lines) {
        std::istringstream words(line);
        std::string verb, actor, pose;
        words >> verb >> actor >> pose;
        attackPose = attackPose || (verb == "pose" && pose == "attack");
        hitEffect = hitEffect || line == "create eff_hit";
    }
    EXPECT_TRUE(attackPose);
    EXPECT_TRUE(hitEffect);
}

// The user's combat pet strikes a beast, the blow the sample scenario's
// pets deal beside their master: the damage list names the pet's melee
// action, so the number floats as that blow lands, in the pet's colour, and
// the fight logs no error. The presentation's clock does not run here: a
// number waiting for a hit that never came would never float.
TEST_F(ClientWorldJoinTest, APetsBlowFloatsItsNumberAsItLandsAndLogsNoError) {
    m_options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/world_pet_blow.lua";
    ASSERT_NO_FATAL_FAILURE(EnterWearingSampleItems());
    CRecordingNumbers numbers;
    struct SSinkGuard {
        IFloatNumberSink* old = g_Present.GetFloatNumberSink();
        ~SSinkGuard() { g_Present.SetFloatNumberSink(old); }
    } guard;
    g_Present.SetFloatNumberSink(&numbers);
    const size_t before = m_pRecorder->Records().size();
    const uint32_t tick = qv_base::qvNowTick;
    const CPresentCreature* pet = nullptr;
    ASSERT_TRUE(Until([&] {
        const int32_t petId = GetUser()->GetCombatPetId();
        pet = petId != 0 ? g_Present.GetPresentCreature(uint32_t(petId)) : nullptr;
        return pet != nullptr;
    })) << m_pRecorder->Text("\n");
    bool acted = false;
    ASSERT_TRUE(Until([&] {
        acted = acted || pet->GetActionType() == ACT_Melee;
        return numbers.Has("9");
    }, 15)) << m_pRecorder->Text("\n");
    EXPECT_TRUE(acted);
    EXPECT_EQ(qv_base::qvNowTick, tick);
    for (const SFloatNumber& n : numbers.numbers) {
        if (n.strText != "9") continue;
        EXPECT_EQ(n.dwColor, 0xFFF26521u);   // a pet's blow
        EXPECT_EQ(n.dwKind, 0x1000u);
    }
    std::string errors;
    const std::vector<QvLogRecord> records = m_pRecorder->Records();
    for (size_t i = before; i < records.size(); ++i)
        if (records[i].m_iPriority <= QV_LOG_ERRO) errors += records[i].m_strMessage;
    EXPECT_EQ(errors, "");
}

// A role enters the world wearing the server's sample equipment (its school's trump, a
// robe and boots, sent in its record): with the client's item system on the
// data set's item tables every piece has its class, so the presentation
// hangs the trump on the figure and puts the robe on its body, and nothing
// logs a missing item class.
TEST_F(ClientWorldJoinTest, EquipmentSentWithTheRoleIsShownOnItsFigure) {
    ASSERT_NO_FATAL_FAILURE(EnterWearingSampleItems());
    const CPresentCreature* user = g_Present.GetPresentCreature(uint32_t(GetUser()->GetId()));
    ASSERT_NE(GetUser()->GetEquipments(), nullptr);
    const CItemInstance* worn = GetUser()->GetEquipments()->GetEquipment(0);   // the main weapon's slot
    ASSERT_NE(worn, nullptr);
    EXPECT_NE(worn->GetItemClass(), nullptr);
    ASSERT_TRUE(Until([&] { return user->GetWeapon(0) != nullptr; })) << m_pRecorder->Text("\n");
    // The Buddhist gate's man wears the plain robe of item 1201 in the body slot.
    EXPECT_EQ(user->GetPartSkin(2), "robe01");
    // The weapon's figure is its class's first model (the school's trump the
    // role wears).
    const std::string weapon = "create " + worn->GetItemClass()->GetModel(0, false);
    bool weaponMade = false;
    std::string made;
    for (const std::string& line : g_pSceneActors->lines) {
        weaponMade = weaponMade || line == weapon;
        if (line.rfind("create ", 0) == 0) made += line + "\n";
    }
    EXPECT_TRUE(weaponMade) << weapon << " among\n" << made;
    const std::string log = m_pRecorder->Text("\n");
    EXPECT_EQ(log.find("pItemClass"), std::string::npos) << log;
    EXPECT_EQ(log.find("can not be equipped"), std::string::npos) << log;
    EXPECT_EQ(log.find("model error"), std::string::npos) << log;
}

// The world's chat system as the client makes it from the data's game
// configuration: the hostile server's chat lines (six or unreadable items,
// channels no table has, 60,000 bytes, a listened line) leave the client in
// the world; only the long line and the listened one are shown. (Lines the
// player says go through the server in qvserver.chat, with two clients.)
TEST_F(ClientWorldJoinTest, HostileChatLinesLeaveTheClientInTheWorld) {
    // The world makes its systems by class name and numbers them in the
    // configuration's order, as the server does: every one must be there.
    for (const qv_base::QvClassType* type : {&CGameSystemTaskClt::s_classType, &CGsMurderClt::s_classType,
                                             &CGsDungeonClt::s_classType, &CGameSystemChatClt::s_classType})
        static_cast<void>(type);
    m_options.hostile = EQvHostile::Chat;
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    CGameSystemChatClt* chat = GetChatClt();
    ASSERT_NE(chat, nullptr) << m_pRecorder->Text("\n");
    ASSERT_TRUE(Until([&] { return m_pRecorder->Contains("chat: [near] Mallory: @Bob: listened"); }))
        << m_pRecorder->Text("\n");
    EXPECT_EQ(Current(), "gs_game");
    const std::string log = m_pRecorder->Text("\n");
    for (const char* dropped : {"six items", "unreadable items", "no channel"})
        EXPECT_EQ(log.find(dropped), std::string::npos) << dropped;
    // The 60,000 bytes were cut before they were parsed: a bounded number of lines.
    size_t lines = 0;
    for (size_t at = log.find("chat: "); at != std::string::npos; at = log.find("chat: ", at + 1)) ++lines;
    EXPECT_LT(lines, CHAT_PARSE_MAX_BYTES);
}

// The world join with the actor engine running and the scenes over its own
// actors: the creatures are made from the data copy's models and skins.
class ClientWorldEngineActorsTest : public ClientWorldJoinTest {
protected:
    ClientWorldEngineActorsTest() { g_bJoinEngineActors = true; }
    ~ClientWorldEngineActorsTest() override { g_bJoinEngineActors = false; }
};

// Players of every school enter beside the client's own role, one of its own
// school and both sexes of the Emei school among them, all wearing the
// server's sample equipment: each shows the sample robe (the Emei woman hers)
// with the one skin file bound to its own body's bones, and no wearer's link
// is refused.
TEST_F(ClientWorldEngineActorsTest, EveryWearerOfTheSampleRobeWearsItOnItsOwnBody) {
    ASSERT_NO_FATAL_FAILURE(EnterWearingSampleItems());

    const struct {
        const char* account;
        const char* role;
        uint8_t party, sex;
        const char* robe;
    } others[] = {
        {"em", "Sword", 0, 0, "robe01"}, {"em_f", "Lotus", 0, 1, "robe01f"}, {"fm", "Staff", 1, 0, "robe01"},
        {"qc", "Bell", 2, 0, "robe01"},  {"bh", "Mirror", 3, 0, "robe01"},   {"xq", "Bow", 4, 0, "robe01"},
    };
    static_assert(std::size(others) == std::size(OTHER_ACCOUNTS));
    const qvserver_test::Pump pump = [this](const std::function<bool()>& done) { return Until(done); };
    std::vector<qvserver_test::InWorld> users;
    std::vector<std::pair<int32_t, std::string>> wearers = {{GetUser()->GetId(), "robe01"}};
    for (const auto& other : others) {
        users.push_back(qvserver_test::EnterRoad(m_device, m_pServer->GetLoginPort(), m_pServer->GetGamePort(), pump,
                                                 other.account, "friend", other.role, other.party, other.sex));
        ASSERT_NE(users.back().userId, 0) << other.account << "\n" << m_pRecorder->Text("\n");
        wearers.emplace_back(users.back().userId, other.robe);
    }
    auto shown = [&] {
        for (const auto& [id, robe] : wearers) {
            const CPresentCreature* creature = g_Present.GetPresentCreature(uint32_t(id));
            if (creature == nullptr || creature->GetPartSkin(2) != robe) return false;
        }
        return true;
    };
    ASSERT_TRUE(Until(shown)) << m_pRecorder->Text("\n");

    for (const auto& [id, robe] : wearers) {
        SCOPED_TRACE(std::to_string(id) + " " + robe);
        const auto* actor = dynamic_cast<const CPresentEngineActor*>(g_Present.GetPresentCreature(uint32_t(id))->GetActor());
        ASSERT_NE(actor, nullptr);
        const QV_ActorInstance& instance = actor->GetInstance();
        const QV_SkinInstance* worn = nullptr;
        for (const QV_SkinInstance* skin : instance.GetSkins()) {
            if (skin->GetSkin() != nullptr && skin->GetSkin()->m_strPoolKey == robe + ".qvs") worn = skin;
        }
        ASSERT_NE(worn, nullptr);
        const auto* body = dynamic_cast<const QV_SkelSkin*>(worn->GetBodySkin());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->m_pLinkedActor, instance.GetActor());
    }
    const std::string log = m_pRecorder->Text("\n");
    EXPECT_EQ(log.find("multi link actor error"), std::string::npos) << log;
}

// An entry the client cannot take (an event table of another count, a user
// record of a class no one may create) leaves no one in a world with nothing
// on the screen: the client goes back to the login, disconnected, and a
// message box gives the reason.
TEST_F(ClientWorldJoinTest, AnEntryTheClientCannotReadReturnsToTheLoginWithTheReason) {
    const struct {
        EQvHostile mode;
        const char* box;
    } cases[] = {{EQvHostile::Events, "msg_enter_game_events"}, {EQvHostile::Record, "msg_enter_game_record"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qvServerHostileName(c.mode));
        m_options.hostile = c.mode;
        m_options.rolesFile = (m_dir / (std::string("roles_") + qvServerHostileName(c.mode) + ".txt")).string();
        Start();
        ASSERT_NO_FATAL_FAILURE(AskToEnter());
        ASSERT_TRUE(Until([&] { return Current() == "gs_start"; })) << m_pRecorder->Text("\n");
        auto& ui = *static_cast<RecordingClientUi*>(m_pClient->GetUi());
        EXPECT_EQ(ui.Boxes(), std::vector<std::string>{c.box});
        EXPECT_EQ(ui.calls.back(), std::string("box ") + c.box + " ok");
        EXPECT_FALSE(m_pClient->IsConnected());
        EXPECT_TRUE(m_pRecorder->Contains("s2c_enter_game refused")) << m_pRecorder->Text("\n");
        // The login screen stays: nothing takes the client anywhere else.
        for (int frame = 0; frame < 20; ++frame) Step();
        EXPECT_EQ(Current(), "gs_start");
        TearDown();
        SetUp();
    }
}

// The link of the command in the NPC's task entry for the local user, as
// the dialogue dispatches it ("String:" dropped, "&amp;" read as "&"); empty
// when the entry offers none.
std::string TaskLink(CGameNpc& npc, const std::string& command, int32_t taskId) {
    CTaskEntry entry;
    char text[8192] = {};
    if (GetUser() == nullptr || !entry.GetEntryText(&npc, GetUser()->GetId(), text, sizeof text)) return "";
    const std::string wanted = "hlink=\"String:task:" + command + "?id=" + std::to_string(taskId) + "&amp;";
    const std::string all = text;
    const size_t at = all.find(wanted);
    if (at == std::string::npos) return "";
    const size_t begin = at + std::strlen("hlink=\"String:");
    std::string link = all.substr(begin, all.find('"', begin) - begin);
    link.replace(link.find("&amp;"), 5, "&");
    return link;
}

// The first merchant's errand (task 15, two beasts to fell) played by the
// client against the scripted server: the merchant's accept link makes the
// task held on both sides (the server's record reaches the client's task
// system), a hand-in before the beasts fall brings the refusal as a bulletin,
// the kills reach the client's counters, and the hand-in link then finishes
// the task and pays its reward. The server's store keeps it finished for the role.
TEST_F(ClientWorldJoinTest, TheMerchantsErrandIsTakenRefusedAsABulletinAndFinished) {
    m_options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/world_task.lua";
    ASSERT_NO_FATAL_FAILURE(EnterWearingSampleItems());
    CGameSystemTaskClt* tasks = GetTaskClt(GetGameWorld());
    ASSERT_NE(tasks, nullptr);
    EXPECT_EQ(tasks->GetIndex(), int32_t(QVS_TASK_SYSTEM_ID));   // numbered as the server numbers it
    CGameUser* user = GetUser();
    CGameNpc* merchant = WaitForMerchant(*tasks);
    ASSERT_NE(merchant, nullptr) << m_pRecorder->Text("\n");
    EXPECT_EQ(user->GetSystemData(tasks->GetIndex()), tasks->FindUserTask(user));

    // Gurls go to the server, as the client's start sets it.
    m_pClient->GetGhttpClient().SetDefaultHandler(m_pClient.get());
    const std::string accept = TaskLink(*merchant, "TryAccept", 15);
    ASSERT_EQ(accept, "task:TryAccept?id=15&npc=" + std::to_string(merchant->GetId()));
    ASSERT_TRUE(m_pClient->GetGhttpClient().Go(accept.c_str()));
    ASSERT_TRUE(Until([&] { return tasks->HoldsTask(user, 15); })) << m_printed << m_pRecorder->Text("\n");
    CUserTask* data = tasks->FindUserTask(user);
    EXPECT_EQ(data->GetTracked(), std::vector<int32_t>{15});   // announced by the server
    EXPECT_EQ(TaskLink(*merchant, "TryAccept", 15), "");        // held: offered no more
    EXPECT_EQ(TaskLink(*merchant, "Doing", 15).rfind("task:Doing?id=15", 0), 0u);

    // Handed in too soon: the refusal text comes as a bulletin, the task stays held.
    auto& ui = *static_cast<RecordingClientUi*>(m_pClient->GetUi());
    ASSERT_TRUE(m_pClient->GetGhttpClient().Go(("task:TryFinish?id=15&npc=" + std::to_string(merchant->GetId())).c_str()));
    const std::string refusal = std::string("bulletin ") + "\xC9\xD0\xCE\xB4\xCD\xEA\xB3\xC9";   // msg_task_finish_check_fail
    ASSERT_TRUE(Until([&] { return std::find(ui.calls.begin(), ui.calls.end(), refusal) != ui.calls.end(); }))
        << m_printed << m_pRecorder->Text("\n");
    EXPECT_TRUE(tasks->HoldsTask(user, 15));

    // The scenario fells both beasts for the user: the server's counts reach the client.
    ASSERT_TRUE(Until([&] {
        const STaskSlot* slot = data->GetTask(15);
        return slot != nullptr && slot->m_KillCounters == std::vector<uint16_t>{2};
    })) << m_printed << m_pRecorder->Text("\n");
    const std::string finish = TaskLink(*merchant, "TryFinish", 15);
    ASSERT_EQ(finish, "task:TryFinish?id=15&npc=" + std::to_string(merchant->GetId()));
    const int32_t purse = user->GetAttr().Money;
    ASSERT_TRUE(m_pClient->GetGhttpClient().Go(finish.c_str()));
    ASSERT_TRUE(Until([&] { return tasks->IsTaskFinished(15, user); })) << m_printed << m_pRecorder->Text("\n");
    EXPECT_FALSE(tasks->HoldsTask(user, 15));
    // The row's reward, AddMoney(100), reaches the client's purse.
    ASSERT_TRUE(Until([&] { return user->GetAttr().Money == purse + 100; }))
        << purse << " " << user->GetAttr().Money << m_printed << m_pRecorder->Text("\n");
    EXPECT_EQ(TaskLink(*merchant, "TryAccept", 15), "");   // once: never again
    // Asked again all the same (and of an NPC that is not there): the server
    // refuses the first with its accept refusal and ignores the second.
    ASSERT_TRUE(m_pClient->GetGhttpClient().Go("task:TryAccept?id=15&npc=999999"));
    ASSERT_TRUE(m_pClient->GetGhttpClient().Go(accept.c_str()));
    const std::string again = std::string("bulletin ") + "\xCE\xDE\xB7\xA8\xBD\xD3\xCA\xDC";   // msg_task_accept_check_fail
    ASSERT_TRUE(Until([&] { return std::find(ui.calls.begin(), ui.calls.end(), again) != ui.calls.end(); }))
        << m_printed << m_pRecorder->Text("\n");
    EXPECT_FALSE(tasks->HoldsTask(user, 15));
    EXPECT_EQ(std::count_if(ui.calls.begin(), ui.calls.end(), [](const std::string& c) { return c.rfind("bulletin", 0) == 0; }), 2);

    // The role's record in the server's store says finished.
    CQvTaskStore store;
    std::string error;
    ASSERT_TRUE(store.Load(m_options.rolesFile + ".tasks", error)) << error;
    ASSERT_NE(store.Find(user->GetDbId()), nullptr);
    QvMemPacket kept(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(kept.LoadData(store.Find(user->GetDbId())->data(), int32_t(store.Find(user->GetDbId())->size()), nullptr, 0));
    CUserTask reread;
    ASSERT_TRUE(reread.Load(kept));
    EXPECT_TRUE(reread.IsFinished(15));
    EXPECT_EQ(reread.GetTask(15), nullptr);
}

// An NPC whose dialogue offers the merchant's errand is marked on the
// minimap in the colour of a task to take (the world's task client answers
// the client's minimap host); once the user holds the errand and the
// scenario has felled both beasts, the mark takes the colour and size of a
// task to hand in. (The marked NPC is one of the merchant's class made on the
// client, whose row's Func list names the task entry.)
TEST_F(ClientWorldJoinTest, AnNpcOfferingTheErrandIsMarkedOnTheMinimap) {
    CGameSystemTaskClt* tasks = nullptr;
    CGameNpc* merchant = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterTaskScenario("world_task.lua", tasks, merchant));
    CGameUser* user = GetUser();
    auto* giver = dynamic_cast<CGameNpc*>(
        GetGameWorld()->CreateObject(int32_t(CGameNpc::s_classType.GetClassTypeID()), 900001, 0, 0));
    ASSERT_NE(giver, nullptr);
    // Bound to the merchant's row (name, faction, dialogue of its Func list,
    // the task entry among it: the task client registers the entry).
    ASSERT_TRUE(giver->InitFromClass(merchant->GetNpcId(), 0)) << m_pRecorder->Text("\n");
    ASSERT_TRUE(giver->GetInteractive(false) != nullptr && giver->GetInteractive(false)->HasEntry(CTaskEntry::KEYWORD));
    const QvVector3& at = user->GetPos();
    giver->EnterScene(user->GetScene(), at.x + 50.0f, at.y, at.z);

    CClientMinimapHost host(g_Present);
    CSceneMinimap minimap(host);
    const uint32_t* colors = CSceneMinimap::s_adwColors;
    const auto mark = [&] { return minimap.InitFromCreature(*giver, nullptr, false, false); };
    EXPECT_EQ(mark().dwColor, colors[11]) << "an errand to take";
    EXPECT_NE(minimap.InitFromCreature(*merchant, nullptr, false, false).dwColor, colors[8])
        << "the server's merchant carries his row's entries: more than a friendly NPC of talk only";

    m_pClient->GetGhttpClient().SetDefaultHandler(m_pClient.get());
    ASSERT_TRUE(m_pClient->GetGhttpClient().Go(TaskLink(*merchant, "TryAccept", 15).c_str()));
    ASSERT_TRUE(Until([&] { return tasks->HoldsTask(user, 15); })) << m_printed << m_pRecorder->Text("\n");
    EXPECT_NE(mark().dwColor, colors[11]) << "held: offered no more";
    // Handed in too soon: the scenario then fells both beasts for the user.
    ASSERT_TRUE(m_pClient->GetGhttpClient().Go(("task:TryFinish?id=15&npc=" + std::to_string(merchant->GetId())).c_str()));
    ASSERT_TRUE(Until([&] { return tasks->CanFinishTask(15, user, 1); })) << m_printed << m_pRecorder->Text("\n");
    EXPECT_EQ(mark().dwColor, colors[10]) << "an errand to hand in";
    EXPECT_EQ(mark().fWidth, 12.0f);
    giver->LeaveScene();
    GetGameWorld()->DestroyObject(giver, true);
}

// Beasts felled by the user on loopback: a right click on a corpse within
// reach asks the scripted server for its drops, the loot window shows them,
// and a click on the money takes it into the user's purse; the window marks
// it taken when the server says so.
TEST_F(ClientWorldJoinTest, AFelledBeastsMoneyIsLootedThroughTheLootWindow) {
    m_options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/world_loot.lua";
    ASSERT_NO_FATAL_FAILURE(EnterWearingSampleItems());
    CGsNpcDropClt* drop = GetDropClt(GetGameWorld());
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->GetIndex(), int32_t(QvFindDropSystemId(".")));   // numbered as the server numbers it
    CGameUser* user = GetUser();
    std::vector<CGameNpc*> corpses;
    ASSERT_TRUE(Until([&] {
        corpses.clear();
        for (const auto& [id, cre] : g_Present.GetCreatures()) {
            auto* npc = dynamic_cast<CGameNpc*>(cre->GetGameCreature());
            if (npc != nullptr && npc->IsDead() && npc->HasDropList()) corpses.push_back(npc);
        }
        return corpses.size() == 4;
    })) << [&] {
        std::string seen;
        for (const auto& [id, cre] : g_Present.GetCreatures()) {
            auto* npc = dynamic_cast<CGameNpc*>(cre->GetGameCreature());
            if (npc != nullptr)
                seen += std::to_string(npc->GetId()) + (npc->IsDead() ? " dead" : " alive") +
                        (npc->HasDropList() ? " list; " : "; ");
        }
        return seen;
    }() << m_printed;
    // The corpses' lists come one at a time, as the player right-clicks them.
    CUiLootBody& loot = *drop->GetLootBody();
    const SLootEntry* money = nullptr;
    int32_t corpseId = 0;
    for (CGameNpc* corpse : corpses) {
        ASSERT_TRUE(drop->OnMouse(CGsNpcDropClt::MOUSE_RIGHT_UP, CGsNpcDropClt::MOUSE_TARGET_CREATURE, corpse));
        ASSERT_TRUE(Until([&] { return loot.IsShown() && loot.GetCorpseId() == corpse->GetId(); }))
            << m_printed << m_pRecorder->Text("\n");
        for (const SLootEntry& entry : loot.GetEntries())
            if (entry.wKind == SDropItem::KIND_MONEY) money = &entry;
        if (money != nullptr) {
            corpseId = corpse->GetId();
            break;
        }
        loot.Hide();
    }
    ASSERT_NE(money, nullptr) << "no wolf dropped money";
    const int32_t purse = user->GetAttr().Money, amount = money->nAmount;
    const int32_t slot = money->nOrder - 1;
    ASSERT_LT(slot, CUiLootBody::SLOTS);
    loot.OnClickItem(slot);
    // The server's answer marks it taken (or closes a window it emptied).
    ASSERT_TRUE(Until([&] { return !loot.IsShown() || loot.GetEntries()[size_t(slot)].bTaken; }))
        << m_printed << m_pRecorder->Text("\n");
    if (loot.IsShown()) {
        EXPECT_EQ(loot.GetCorpseId(), corpseId);
    }
    ASSERT_TRUE(Until([&] { return user->GetAttr().Money > purse; }))
        << purse << " " << amount << " " << user->GetAttr().Money << m_printed;
    EXPECT_LE(user->GetAttr().Money, purse + amount);   // the user's gold rate may take a share
}

// The same errand through the task dialog: talking to the merchant opens it
// (command 86, accept), its action button sends 84, the server's record and
// announcement make the task held and tracked; abandoned (81) it goes on
// both sides and is taken again; the beasts' falls reach the
// tracker's text, talking again opens the hand-in (finish) and its button
// sends 82 without a reward to choose; the reward reaches the purse.
TEST_F(ClientWorldJoinTest, TheMerchantsErrandIsPlayedThroughTheTaskDialog) {
    CGameSystemTaskClt* tasks = nullptr;
    CGameNpc* merchant = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterTaskScenario("world_task_dialog.lua", tasks, merchant));
    CGameUser* user = GetUser();
    ITaskWindows& windows = tasks->GetWindows();
    ASSERT_TRUE(m_pClient->SendRemoteEvent(0, &g_evQV_C2S_Interactive, int32_t(merchant->GetId())));
    ASSERT_TRUE(Until([&] { return windows.IsDialogShown(); })) << m_printed << m_pRecorder->Text("\n");
    EXPECT_EQ(tasks->GetDialogKind(), 1);
    EXPECT_EQ(tasks->GetDialogTaskId(), 15);
    EXPECT_EQ(tasks->GetDialogNpcId(), merchant->GetId());
    tasks->OnClickAction();
    EXPECT_FALSE(windows.IsDialogShown());
    ASSERT_TRUE(Until([&] { return tasks->HoldsTask(user, 15); })) << m_printed << m_pRecorder->Text("\n");
    EXPECT_TRUE(tasks->IsTracked(15));
    // Abandoned (the box's OK): the server drops it and says so (84); taken again.
    tasks->OnConfirmCancelTask(15);
    ASSERT_TRUE(Until([&] { return !tasks->HoldsTask(user, 15); })) << m_printed << m_pRecorder->Text("\n");
    EXPECT_FALSE(tasks->IsTracked(15));
    ASSERT_TRUE(m_pClient->SendRemoteEvent(0, &g_evQV_C2S_Interactive, int32_t(merchant->GetId())));
    ASSERT_TRUE(Until([&] { return windows.IsDialogShown(); })) << m_printed << m_pRecorder->Text("\n");
    EXPECT_EQ(tasks->GetDialogKind(), 1);
    tasks->OnClickAction();
    ASSERT_TRUE(Until([&] { return tasks->HoldsTask(user, 15); })) << m_printed << m_pRecorder->Text("\n");
    // The falls reach the counters and the tracker's text (refreshed each second).
    ASSERT_TRUE(Until([&] {
        const STaskSlot* slot = tasks->FindUserTask(user)->GetTask(15);
        return slot != nullptr && slot->m_KillCounters == std::vector<uint16_t>{2};
    })) << m_printed << m_pRecorder->Text("\n");
    tasks->RefreshTracker();
    auto& model = dynamic_cast<CTaskWindowsModel&>(windows);
    EXPECT_TRUE(model.trackerShown);
    EXPECT_NE(model.trackerText.find("2/2"), std::string::npos) << model.trackerText;

    const int32_t purse = user->GetAttr().Money;
    ASSERT_TRUE(m_pClient->SendRemoteEvent(0, &g_evQV_C2S_Interactive, int32_t(merchant->GetId())));
    ASSERT_TRUE(Until([&] { return windows.IsDialogShown() && tasks->GetDialogKind() == 3; }))
        << m_printed << m_pRecorder->Text("\n");
    tasks->OnClickAction();
    ASSERT_TRUE(Until([&] { return tasks->IsTaskFinished(15, user); })) << m_printed << m_pRecorder->Text("\n");
    EXPECT_FALSE(tasks->IsTracked(15));   // pruned by the record that came with the hand-in
    ASSERT_TRUE(Until([&] { return user->GetAttr().Money == purse + 100; })) << m_printed << m_pRecorder->Text("\n");
}

// Counts the creatures that enter the client's scene, by id. The server of
// this process raises the same engine event when its NPC AI places creatures
// on its own walk grid: those are not the client's.
struct SEnterCounter : QvObject {
    void OnEnterScene(CGameCreature* creature, CGameScene* scene) {
        if (creature != nullptr && scene != nullptr && scene->GetWorld() == GetGameWorld()) ++entered[creature->GetId()];
    }
    std::map<int32_t, int> entered;
};

// A minute in the world of the sample scenario (a merchant and four beasts
// that wander the path map, strike each other, fall and come back), the
// server's world and the client on frame time: every creature enters the
// view once however often it walks, and the minute logs no error.
TEST_F(ClientWorldJoinTest, AMinuteWithTheSampleScenarioEntersEachCreatureOnceAndLogsNoError) {
    m_options.scenarioFile = std::string(QV_DATA_DIR) + "/server/sample_scenario.lua";
    m_options.pathMapFile = std::string(QV_DATA_DIR) + "/scene/sample/path.dat";
    // From the engine's own time on, so that nothing set before is due at once.
    g_dwNetNow = m_device.GetTickMs();
    m_device.SetTickFunction(&NetNow);
    m_bFrameClock = true;
    SEnterCounter counter;
    QvEventListener* listener = qvGetEngineBroadcast()->AddListener(&g_evcre_enter_scene, &counter,
                                                                    &SEnterCounter::OnEnterScene);
    struct SListenerGuard {
        QvEventListener* listener;
        ~SListenerGuard() { qvGetEngineBroadcast()->RemoveListener(listener); }
    } guard{listener};
    ASSERT_NO_FATAL_FAILURE(EnterWearingSampleItems());
    const int32_t userId = GetUser()->GetId();
    // Errors count from here: two games' tables in one process meet at start-up.
    const size_t before = m_pRecorder->Records().size();
    for (int frame = 0; frame < 60 * 20; ++frame) Step();

    counter.entered.erase(userId);
    size_t enterLines = 0;
    for (const std::string& line : m_pRecorder->Messages())
        enterLines += line.find("\xBD\xF8\xC8\xEB\xCA\xD3\xD2\xB0") != std::string::npos;   // "enters the view"
    // The merchant and the beasts, and the beasts that came back after falling.
    EXPECT_GE(counter.entered.size(), 5u);
    for (const auto& [id, times] : counter.entered) EXPECT_EQ(times, 1) << "creature " << id;
    EXPECT_EQ(enterLines, counter.entered.size());
    std::string errors;
    const std::vector<QvLogRecord> records = m_pRecorder->Records();
    for (size_t i = before; i < records.size(); ++i)
        if (records[i].m_iPriority <= QV_LOG_ERRO) errors += records[i].m_strMessage;
    EXPECT_EQ(errors, "");
    // The world started every configured system on the sample data.
    for (const char* name : {"rank", "school", "stall", "god", "insult", "world_event", "team_build", "friend", "drop", "team"})
        EXPECT_NE(GetGameWorld()->GetGameSystem(name), nullptr) << name;
    // The friend system is the server's number 24 and keeps the player's data.
    CGameSystemImp* friends = GetGameWorld()->GetGameSystem("friend");
    ASSERT_NE(friends, nullptr);
    EXPECT_EQ(friends->GetIndex(), 24);
    EXPECT_NE(GetUserFriendData(GetUser()), nullptr);
}

// The hosts the running client installs on its world answer from the
// systems that exist: while a duel counts down (the battle client's
// announcements) the skill client refuses a skill and the item client an
// item, both come back when the count-down ends; the main window's Alt makes
// a skill self-cast; the presented scene's PK areas give the kind; the tooltip of
// a home stone names the user's home and the one of a return scroll the
// scene a dungeon's exit leads to.
TEST_F(ClientWorldJoinTest, TheWorldsHostsAnswerFromTheBattlePkAreasWindowAndHome) {
    ASSERT_NO_FATAL_FAILURE(EnterWearingSampleItems());
    CGameUser* user = GetUser();
    CGsBattleClt* battle = GetBattleSystem();
    CGsSkillClt* skills = GetSkillClt(GetGameWorld());
    CGsItemClt* items = GetItemClt(GetGameWorld());
    ASSERT_NE(battle, nullptr);
    ASSERT_NE(skills, nullptr);
    ASSERT_NE(items, nullptr);
    ASSERT_NE(dynamic_cast<CClientSkillHost*>(&skills->GetHost()), nullptr) << "the client's own host";
    ASSERT_NE(dynamic_cast<CClientItemHost*>(&items->GetHost()), nullptr);

    // A skill and an item the user may use outside a duel.
    CSkillInstance* skill = nullptr;
    for (const auto& [id, instance] : user->GetSkills()->GetSkills())
        if (skill == nullptr && skills->GetOperator()->CheckPrecondition(instance.get())) skill = instance.get();
    ASSERT_NE(skill, nullptr) << "no skill of the role passes outside a duel";
    std::unique_ptr<CItemInstance> potion = GetItemSystem()->CreateItem(POTION_CLASS);
    ASSERT_NE(potion, nullptr);
    ASSERT_TRUE(items->GetOperator()->CanUseItem(potion.get()));

    battle->OnDuelBegin(user->GetId(), 0);
    EXPECT_EQ(skills->GetHost().GetBattleCountdown(), CGsBattleClt::COUNTDOWN_START);
    EXPECT_EQ(items->GetHost().GetBattleCountdown(), CGsBattleClt::COUNTDOWN_START);
    EXPECT_FALSE(skills->GetOperator()->CheckPrecondition(skill)) << "3-2-1: no skill";
    EXPECT_FALSE(items->GetOperator()->CanUseItem(potion.get())) << "3-2-1: no item";
    // Entering a world ends a count-down at once.
    skills->GetHost().ResetBattleCountdown();
    EXPECT_EQ(battle->GetDuelCountdown(), 0);
    EXPECT_TRUE(skills->GetOperator()->CheckPrecondition(skill));
    EXPECT_TRUE(items->GetOperator()->CanUseItem(potion.get()));

    // Alt as the main window holds it.
    qv_graph::QvWin32Window window;   // no platform window: its key table is what counts
    qv_graph::QvWindow* const before = m_pClient->m_pWindow;
    m_pClient->m_pWindow = &window;
    EXPECT_FALSE(skills->GetHost().IsAltDown());
    window.m_aKeyDown[CClientSkillHost::VK_ALT] = true;
    EXPECT_TRUE(skills->GetHost().IsAltDown());
    m_pClient->m_pWindow = before;

    // The presented scene's PK table: kind 1 over walk cells -250 to -70,
    // kind 2 over 300 to 500, none between.
    CPresentScene* presented = g_Present.GetScene();
    ASSERT_NE(presented, nullptr);
    if (presented->GetPkArea() == nullptr) {
        // The test's scene engine gives its scenes no area tables: the
        // client's own would, from the same folder.
        SPresentAreaEnv areas;
        areas.strCommonDir = "local/common/";
        areas.pHost = &PresentAreaEngineHost();
        areas.pBroadcast = qvGetEngineBroadcast();
        presented->InitAreas(areas);
    }
    ASSERT_NE(presented->GetPkArea(), nullptr);
    ASSERT_TRUE(presented->GetPkArea()->IsLoaded());
    const auto kindAtCell = [&](int32_t cell) {
        float x = 0, y = 0;
        presented->CellToWorld(cell, cell, &x, &y);
        return skills->GetHost().GetPkAreaKind(user, x, y);
    };
    EXPECT_EQ(kindAtCell(-100), 1);
    EXPECT_EQ(kindAtCell(100), 0);
    EXPECT_EQ(kindAtCell(400), 2);
    float x = 0, y = 0;
    presented->CellToWorld(400, 400, &x, &y);
    EXPECT_EQ(skills->GetHost().GetPkAreaKind(nullptr, x, y), 0) << "no creature, no scene";

    // The home stone's tooltip names the user's home.
    user->SetHome("Lotus Ford");
    std::unique_ptr<CItemInstance> stone = GetItemSystem()->CreateItem(HOME_STONE_CLASS);
    ASSERT_NE(stone, nullptr);
    ui::QvUiRichText tip;
    items->BuildItemTip(tip, user, stone.get(), nullptr, nullptr, false);
    EXPECT_NE(ui::DumpRichText(tip).find("Lotus Ford"), std::string::npos) << ui::DumpRichText(tip);
    EXPECT_EQ(items->GetHost().GetTeleportDestName(), "Lotus Ford");
    EXPECT_EQ(items->GetHost().GetSceneReturnName(user), "") << "outside a dungeon";
    // Inside dungeon 1 a return scroll names the scene its exit leads to
    // (the dungeon row's exit scene 1, "town" in the scene table).
    user->SetDungeon(1, 0);
    std::unique_ptr<CItemInstance> scroll = GetItemSystem()->CreateItem(RETURN_SCROLL_CLASS);
    ASSERT_NE(scroll, nullptr);
    tip = ui::QvUiRichText();
    items->BuildItemTip(tip, user, scroll.get(), nullptr, nullptr, false);
    EXPECT_EQ(items->GetHost().GetSceneReturnName(user), "town");
    EXPECT_NE(ui::DumpRichText(tip).find("town"), std::string::npos) << ui::DumpRichText(tip);
    user->SetDungeon(0, 0);
}

// Scene file names come from the server: only names inside the game
// directory are opened, and a refusal is logged, never asserted.
TEST(ClientSyncHost, RefusesSceneFilesOutsideTheGameDirectory) {
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
    auto* recorder = new qv_test::LogRecorder();
    GetLogger()->AddOutput(SmartPtr<QvLogOutput>(recorder));
    {
        CGameClient client;
        CPresent present;
        CClientSyncHost host(client, present);
        const char* const names[] = {"", "../scene/sample/sample.scn", "/etc/passwd", "c:\\scene.scn",
                                     "scene/../../x.scn"};
        for (const char* name : names) {
            SCOPED_TRACE(name);
            CGameScene scene;
            scene.SetName(name);
            recorder->Clear();
            EXPECT_FALSE(host.LoadSceneFile(&scene));
            EXPECT_TRUE(recorder->Contains("refused")) << recorder->Text("\n");
            EXPECT_EQ(scene.GetKbxScenePtr(), nullptr);
        }
        // Without a minimap window the presentation has no minimap: false, logged once.
        recorder->Clear();
        EXPECT_FALSE(host.LoadMinimap("scene/sample/sample.xml"));
        EXPECT_FALSE(host.LoadMinimap("scene/sample/sample.xml"));
        EXPECT_EQ(recorder->Records().size(), 1u);

        // The user record's clocks become the client's server and calendar time.
        host.SyncServerClocks(86400, 1700000000);
        EXPECT_EQ(client.GetServerTime(), 86400u);
        EXPECT_EQ(client.GetServerCalendarTime(), 1700000000u);
    }
    qvBaseShutdown();
}

}  // namespace

// The role's warehouse and mails come from the scripted server's store: at
// entry the stored bags and money reach the local player, the scenario's
// `mail(user, "gm", "t", "c", 100)` drops a mail the client's mailbox lists,
// and after a relog through the login screen the client's new world lists the
// stored mail again and the warehouse comes back from the store.
TEST_F(ClientWorldJoinTest, TheStoredBankAndADroppedMailReachTheClientAndTheMailStaysAfterARelog) {
    m_options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/world_mail.lua";
    {
        // The first role's warehouse as the store keeps it: two bags and 777 copper.
        CItemBank bank(nullptr);
        bank.GetBags().AddBag(0, 12);
        QvDict record;
        ASSERT_TRUE(bank.Save(&record));
        record.GetOrAdd("bankmoney")->SetInt(777);
        std::string hex;
        ASSERT_TRUE(QvsDictToHex(record, &hex));
        std::ofstream(m_options.rolesFile + ".economy") << "bank 1 " << hex << "\n";
    }
    Start();
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    auto* mail = dynamic_cast<CGameSystemMail_Clt*>(GetMailSystem(GetGameWorld()));
    ASSERT_NE(mail, nullptr) << m_pRecorder->Text("\n");
    EXPECT_EQ(mail->GetIndex(), int32_t(QVS_MAIL_SYSTEM_ID));   // numbered as the server numbers it
    ASSERT_TRUE(Until([&] {
        SUserMail* box = mail->GetLocalMailbox();
        return box != nullptr && box->GetMails().size() == 1;
    })) << m_pRecorder->Text("\n") << m_printed;
    const SMail& got = mail->GetLocalMailbox()->GetMails()[0];
    EXPECT_EQ(got.senderName, "gm");
    EXPECT_EQ(got.receiverName, "Blade");
    EXPECT_EQ(got.title, "t");
    EXPECT_EQ(got.content, "c");
    EXPECT_EQ(got.hasAccessory, 1);
    EXPECT_EQ(got.accessory.money, 100u);
    const uint64_t mailId = got.mailId;
    CGameUser* user = GetUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetBankMoney(), 777u);
    ASSERT_EQ(user->GetBank()->GetBags().GetBagCount(), 2);
    EXPECT_EQ(user->GetBank()->GetBags().GetBag(1)->GetCapacity(), 12);

    // The player leaves for the login screen (the server puts the warehouse
    // back into the store) and enters with the same role: the client's new
    // world lists the stored mail again and the warehouse comes back.
    m_pClient->SetStage("gs_start");
    ASSERT_TRUE(Until([&] { return m_pServer->GetConnectionCount() == 0; }));
    EXPECT_NE(qvserver_test::ReadFile(m_options.rolesFile + ".economy").find("bank 1 "), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(LogInAndSendTicket());
    auto* select = Stage<CGameStageSelectChar>("gs_select_char");
    ASSERT_TRUE(Until([&] { return m_pClient->GetRoles().size() == 1; })) << m_pRecorder->Text("\n");
    ASSERT_TRUE(select->SelectRole(0));
    ASSERT_TRUE(select->EnterGame());
    ASSERT_TRUE(Until([&] { return Current() == "gs_game"; })) << m_pRecorder->Text("\n");
    auto* again = dynamic_cast<CGameSystemMail_Clt*>(GetMailSystem(GetGameWorld()));
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(Until([&] {
        SUserMail* box = again->GetLocalMailbox();
        return GetUser() != nullptr && box != nullptr && box->GetMails().size() == 1;
    })) << m_pRecorder->Text("\n") << m_printed;
    const SMail& stored = again->GetLocalMailbox()->GetMails()[0];
    EXPECT_EQ(stored.mailId, mailId);
    EXPECT_EQ(stored.title, "t");
    EXPECT_EQ(stored.accessory.money, 100u);
    EXPECT_EQ(GetUser()->GetBankMoney(), 777u);
    EXPECT_EQ(GetUser()->GetBank()->GetBags().GetBagCount(), 2);
}

// The player's bags through the in-game console: a role of school 0 at level
// 20 enters with the server's sample bags (five potions in the first cell,
// the level-5 blade further on, trump 1001 worn) and types `item` lines into
// the console as a player does; each line's request changes the server's
// container, whose events change the client's. After a relog through the
// login screen the same role comes back with what it had.
TEST_F(ClientWorldJoinTest, TheItemConsoleCommandChangesBothBagsAndTheChangesSurviveARelog) {
    constexpr int32_t POTION = 2001;
    constexpr int32_t BLADE = 1002;
    constexpr int32_t WORN = 1001;
    std::ofstream(m_dir / "roles.txt") << "hero 1 Blade 0 0 0 0 20\n";
    m_options.itemDataDir = ".";
    m_bServerFirst = true;
    ASSERT_NO_FATAL_FAILURE(Start());
    // The console as the framework keeps it, opened by the player.
    qv_graph::QvFramework framework;
    ASSERT_TRUE(framework.Setup());
    framework.m_bConsoleEnabled = true;
    framework.m_bConsoleOpen = true;
    auto type = [&](const std::string& line) {
        for (char ch : line + "\r") qvGetEngineBroadcast()->SendEvent(&g_evWindowChar, nullptr, ch);
        // The command's answer, then the typed line echoed after it.
        const qv_graph::QvInGameConsole& console = framework.GetConsole();
        const int n = console.GetLineCount();
        std::string lines;
        for (int i = 0; i < n; ++i) lines += std::string(console.GetLine(i)) + "|";
        EXPECT_EQ(n >= 2 ? std::string(console.GetLine(n - 1)) : "", "> " + line) << lines;
        return n >= 2 ? std::string(console.GetLine(n - 2)) : lines;
    };
    auto enter = [&] {
        ASSERT_NO_FATAL_FAILURE(LogInAndSendTicket());
        auto* select = Stage<CGameStageSelectChar>("gs_select_char");
        ASSERT_TRUE(Until([&] { return m_pClient->GetRoles().size() == 1; })) << m_pRecorder->Text("\n");
        ASSERT_TRUE(select->SelectRole(0));
        ASSERT_TRUE(select->EnterGame());
        ASSERT_TRUE(Until([&] { return Current() == "gs_game"; })) << m_pRecorder->Text("\n");
    };
    auto at = [&](int32_t b, int32_t r, int32_t c) -> const CItemInstance* {
        CGameUser* user = GetUser();
        return user != nullptr && user->GetItems() != nullptr ? user->GetItems()->GetItem(b, r, c) : nullptr;
    };
    auto classAt = [&](int32_t b, int32_t r, int32_t c) { return at(b, r, c) ? at(b, r, c)->GetClassId() : 0; };
    auto countAt = [&](int32_t b, int32_t r, int32_t c) { return at(b, r, c) ? int32_t(at(b, r, c)->m_Count) : 0; };
    auto worn = [&] {
        CGameUser* user = GetUser();
        const CItemInstance* item =
            user != nullptr && user->GetEquipments() != nullptr ? user->GetEquipments()->GetEquipment(0) : nullptr;
        return item != nullptr ? item->GetClassId() : 0;
    };
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_TRUE(Until([&] { return classAt(0, 0, 0) == POTION && worn() == WORN; })) << m_pRecorder->Text("\n");
    ASSERT_EQ(countAt(0, 0, 0), 5);

    EXPECT_EQ(type("item move 0 0 0 0 3 3"), "item move: sent");
    ASSERT_TRUE(Until([&] { return classAt(0, 3, 3) == POTION; })) << m_printed;
    EXPECT_EQ(classAt(0, 0, 0), 0);
    EXPECT_EQ(type("item divide 0 3 3 0 4 4 2"), "item divide: sent");
    ASSERT_TRUE(Until([&] { return countAt(0, 4, 4) == 2; })) << m_printed;
    EXPECT_EQ(countAt(0, 3, 3), 3);
    const CItemInstance* blade = GetUser()->GetItems()->FindItemByClassId(BLADE);
    ASSERT_NE(blade, nullptr);
    const SItemPos bladeAt = GetUser()->GetItems()->FindItemPos(blade->m_RuntimeId);
    EXPECT_EQ(type("item equip " + std::to_string(bladeAt.bag) + " " + std::to_string(bladeAt.row) + " " +
                   std::to_string(bladeAt.column)),
              "item equip: sent");
    ASSERT_TRUE(Until([&] { return worn() == BLADE; })) << m_printed;
    EXPECT_EQ(classAt(bladeAt.bag, bladeAt.row, bladeAt.column), WORN);
    EXPECT_EQ(type("item use 0 4 4"), "item use: sent");
    ASSERT_TRUE(Until([&] { return countAt(0, 4, 4) == 1; })) << m_printed << m_pRecorder->Text("\n");
    // The server served each request: none refused, the connection kept.
    EXPECT_EQ(m_printed.find("warning"), std::string::npos) << m_printed;

    // The player leaves for the login screen; the server keeps the bags in
    // the role's record, and the same role enters with them.
    m_pClient->SetStage("gs_start");
    ASSERT_TRUE(Until([&] { return m_pServer->GetConnectionCount() == 0; }));
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_TRUE(Until([&] { return classAt(0, 3, 3) == POTION && worn() == BLADE; }))
        << m_pRecorder->Text("\n") << m_printed;
    EXPECT_EQ(countAt(0, 3, 3), 3);
    EXPECT_EQ(countAt(0, 4, 4), 1);
    EXPECT_EQ(classAt(0, 0, 0), 0);
    EXPECT_EQ(classAt(bladeAt.bag, bladeAt.row, bladeAt.column), WORN);
    // The console's command still reaches the new world's item system.
    EXPECT_EQ(type("item move 0 4 4 0 0 0"), "item move: sent");
    ASSERT_TRUE(Until([&] { return classAt(0, 0, 0) == POTION; })) << m_printed;
}
