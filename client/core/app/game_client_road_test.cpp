// The client core on the whole road against the scripted server on
// 127.0.0.1, in this process: list server, login with the sample login
// script, world list, world choice and redirect, the ticket, the role list,
// creation, entry and the world stage. The interface is a recording hook that
// plays the windows' part (it calls the stages as the windows would). Then
// the refusals as the player sees them, and every hostile mode of the server
// with the client staying up and naming what went wrong.
#include "game_client.h"

#include "client_globals.h"
#include "game_stage.h"
#include "game_stage_create_char.h"
#include "game_stage_select_char.h"
#include "game_creature.h"
#include "game_world.h"
#include "gs_sync_formats.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_decl_client_events.h"
#include "qv_declarations.h"
#include "qv_event_broadcast.h"
#include "qv_event_remote.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_net_device.h"
#include "qv_test_log.h"
#include "qvserver_app.h"
#include "qvserver_store.h"
#include "qv_md5.h"
#include "recording_client_ui.h"
#include "recording_scene_engines.h"
#include "res_loader.h"
#include "stage_test_scripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qv_base;

namespace {

// The world stage as far as the road needs it: it is entered and reads the
// user record the entry carried, as the world does.
class CRoadWorldStage final : public CGameStage {
public:
    explicit CRoadWorldStage(CGameClient* client) : CGameStage(client) {}
    void Tick(int32_t) override {}
    void Render(qv_graph::QvgDevice*) override {}
    void Exit() override {}
    void Enter() override { ++m_nEntered; }
    void SetActive(bool) override {}
    const char* GetName() const override { return "gs_game"; }
    int m_nEntered = 0;
};

// What the road raised for the windows, in order.
struct RoadEvents : QvObject {
    void OnLoginFail(int8_t result, void*) { heard.push_back("LoginFail " + std::to_string(result)); }
    void OnCreateRole(int8_t result) { heard.push_back("CreateRole " + std::to_string(result)); }
    void OnCloseReason(const char* reason) { heard.push_back(std::string("SystemCloseReason ") + reason); }
    void OnEnterGame(void* packet) {
        heard.push_back("user_enter_game");
        // The user record follows the event set, as the world reads it: the
        // client's own world lets the server create the user.
        CGameWorld* world = GetGameWorld();
        if (!world || !packet) return;
        SGsUserRecordTail tail;
        if (CGameCreature* user = GsSyncReadUserRecord(world, static_cast<QvMemPacket*>(packet), &tail))
            userName = user->GetAttr().Name;
    }
    std::vector<std::string> heard;
    std::string userName;
};

RecordingEngines* g_pEngines = nullptr;
QvScriptMgr* g_pScripts = nullptr;

CGameStage* MakeRoadStage(const char* name, CGameClient* client) {
    const std::string stage = name;
    if (stage == "gs_start") return new CGameStageStart(client, g_pEngines, g_pScripts);
    if (stage == "gs_select_char") return new CGameStageSelectChar(client, g_pEngines, g_pScripts);
    if (stage == "gs_create_char") return new CGameStageCreateChar(client, g_pEngines, g_pScripts);
    if (stage == "gs_game") return new CRoadWorldStage(client);
    return nullptr;
}

std::string Md5Hex(const std::string& text) {
    QvDigest digest{};
    qvMD5Buffer(text.data(), text.size(), digest.data());
    return qvDigestHex(digest);
}

class ClientRoadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_scripts.IsReady());
        ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
        m_pRecorder = new qv_test::LogRecorder();
        GetLogger()->AddOutput(SmartPtr<QvLogOutput>(m_pRecorder));
        m_dir = fs::temp_directory_path() /
                ("client_road_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                 std::to_string(std::random_device{}()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The creation stage reads its table from the common resource folder.
        std::string common = GetCommonDir();
        for (char& c : common)
            if (c == '\\') c = '/';
        fs::create_directories(m_dir / common / "table");
        fs::copy_file(fs::path(QV_DATA_DIR) / "local/common/table/new_role_model.csv",
                      m_dir / common / "table/new_role_model.csv");
        m_oldDir = fs::current_path();
        fs::current_path(m_dir);
        std::ofstream(m_dir / "accounts.txt") << "hero " << Md5Hex("secret") << " -\n";
        m_options.accountsFile = (m_dir / "accounts.txt").string();
        m_options.rolesFile = (m_dir / "roles.txt").string();
        ASSERT_TRUE(m_device.Init(nullptr));

        QvEventBroadcast* broadcast = qvGetEngineBroadcast();
        broadcast->AddListener(&g_evLoginFail, &m_events, &RoadEvents::OnLoginFail);
        broadcast->AddListener(&g_evCreateRole, &m_events, &RoadEvents::OnCreateRole);
        broadcast->AddListener(&g_evSystemCloseReason, &m_events, &RoadEvents::OnCloseReason);
        broadcast->AddListener(&g_evuser_enter_game, &m_events, &RoadEvents::OnEnterGame);
        g_pEngines = &m_engines;
        g_pScripts = &m_scripts.Mgr();
    }
    void TearDown() override {
        if (m_pClient) m_pClient->Disconnect();
        m_device.Update(0);
        m_pClient.reset();
        SetEntryObjects(nullptr, nullptr, nullptr);
        if (CGameWorld* world = GetGameWorld()) {
            world->Shutdown();
            delete world;
            SetGameWorld(nullptr);
        }
        m_pServer.reset();
        m_device.Update(0);
        m_device.Shutdown();
        g_pEngines = nullptr;
        g_pScripts = nullptr;
        qvBaseShutdown();
        fs::current_path(m_oldDir);
        fs::remove_all(m_dir);
    }

    // The server with the options, and a client whose list server it is.
    void Start() {
        m_pServer = std::make_unique<CQvServer>(m_device, [this](const std::string& line) { m_printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(m_pServer->Start(m_options, error)) << error;
        m_pClient = std::make_unique<CGameClient>();
        m_pClient->SetNetEngine(&m_device);
        m_pClient->InstallUi(std::make_unique<RecordingClientUi>());
        m_pClient->SetStageFactory(&MakeRoadStage);
        ASSERT_TRUE(m_pClient->GetSpecialConfig().LoadFromString("[create_party]\nermei=1\nfomen=1\n"));
        m_pClient->SetConfiguredServer("127.0.0.1", uint16_t(m_pServer->GetListPort()));
        SetEntryObjects(&m_packet, m_pClient.get(), &m_scripts.Mgr());
        ASSERT_TRUE(m_pClient->CreateStages());
        m_pClient->SetStage("gs_start");
    }
    // Steps the network, the server and the client's stage until done() or
    // the time is up; false then.
    bool Until(const std::function<bool()>& done, int seconds = 5) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            m_device.Update(0);
            m_pServer->Update();
            if (CGameStage* stage = m_pClient->GetCurrentStage()) stage->Tick(5);
            m_device.Wait(2);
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
    RecordingClientUi& Ui() { return *static_cast<RecordingClientUi*>(m_pClient->GetUi()); }
    bool Heard(const std::string& text) const {
        return std::find(m_events.heard.begin(), m_events.heard.end(), text) != m_events.heard.end();
    }

    // The login window: the password into the stage's slot, then its event.
    bool Login(const std::string& account, const std::string& password) {
        auto* start = Stage<CGameStageStart>("gs_start");
        if (!start || !Until([&] { return !start->GetGateHost().empty(); })) return false;
        const int32_t key = start->IssueSecretKey();
        if (!start->PutSecret(key, password.data(), password.size())) return false;
        qvGetEngineBroadcast()->SendEvent(&g_evEnterBtnConnectServer, key, account.c_str());
        return true;
    }
    // The character window after a redirect: the ticket once connected.
    bool ChooseWorldAndSendTicket() {
        auto* select = Stage<CGameStageSelectChar>("gs_select_char");
        if (!select || select->GetWorlds().empty() || !select->SelectWorld(0)) return false;
        if (!Until([&] { return select->GetRedirect().wPort != 0 && m_pClient->IsConnected(); })) return false;
        return select->SendTicket();
    }

    StageTestScripts m_scripts;
    RecordingEngines m_engines;
    RoadEvents m_events;
    fs::path m_dir;
    fs::path m_oldDir;
    QvServerOptions m_options;
    QV_NetDeviceStd m_device;
    QvMemPacket m_packet{64000, 2040};
    std::unique_ptr<CQvServer> m_pServer;
    std::unique_ptr<CGameClient> m_pClient;
    std::string m_printed;
    qv_test::LogRecorder* m_pRecorder = nullptr;   // owned by the root logger
};

}  // namespace

TEST_F(ClientRoadTest, FromTheListServerToTheWorld) {
    Start();
    // The list server names the login server; the query is done and closed.
    auto* start = Stage<CGameStageStart>("gs_start");
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(Login("hero", "secret"));
    EXPECT_EQ(start->GetGatePort(), m_pServer->GetLoginPort());

    // The sample login script answers the nonce; the world list arrives with
    // the accepted login and the selection stage holds it.
    ASSERT_TRUE(Until([&] { return Current() == "gs_select_char"; })) << m_pRecorder->Text("\n");
    auto* select = Stage<CGameStageSelectChar>("gs_select_char");
    ASSERT_TRUE(Until([&] { return !select->GetWorlds().empty(); }));
    EXPECT_EQ(select->GetWorlds()[0].strName, "Sample");
    EXPECT_TRUE(start->GetSecret().IsEmpty());
    EXPECT_FALSE(m_pRecorder->Contains("secret"));

    // The world, the redirect to the game server and the ticket: no roles yet.
    ASSERT_TRUE(ChooseWorldAndSendTicket());
    ASSERT_TRUE(Until([&] { return m_pServer->GetConnectionCount() > 0 && m_pClient->GetServerCalendarTime() != 0; }));
    EXPECT_TRUE(m_pClient->GetRoles().empty());
    EXPECT_EQ(m_pClient->GetWorldName(), "Sample");

    // The creation window: a school, a sex, hair and head; a name the
    // server refuses, then a good one, which brings the list again.
    m_pClient->SetStage("gs_create_char");
    auto* create = Stage<CGameStageCreateChar>("gs_create_char");
    ASSERT_NE(create, nullptr);
    (void)create->SelectParty(1);
    (void)create->SelectSex(0);
    (void)create->SetHair(3);
    (void)create->SetHead(2);
    ASSERT_TRUE(create->SendCreateRole("a/b"));
    ASSERT_TRUE(Until([&] { return Heard("CreateRole " + std::to_string(QVS_CREATE_BAD_NAME)); }));
    EXPECT_EQ(Current(), "gs_create_char");
    ASSERT_TRUE(create->SendCreateRole("Blade"));
    ASSERT_TRUE(Until([&] { return !m_pClient->GetRoles().empty(); })) << m_pRecorder->Text("\n");
    EXPECT_EQ(Current(), "gs_select_char");
    const SRoleInfo& role = m_pClient->GetRoles()[0];
    EXPECT_EQ(role.strName, "Blade");
    EXPECT_EQ(role.nParty, 1);
    EXPECT_EQ(int(role.cHair), 3);
    EXPECT_EQ(int(role.cHead), 2);
    EXPECT_EQ(select->GetSelectedIndex(), 0);

    // The same name again: taken; the creation stage stays.
    m_pClient->SetStage("gs_create_char");
    (void)create->SelectParty(0);
    (void)create->SelectSex(1);
    ASSERT_TRUE(create->SendCreateRole("Blade"));
    ASSERT_TRUE(Until([&] { return Heard("CreateRole " + std::to_string(QVS_CREATE_NAME_TAKEN)); }));
    EXPECT_EQ(Current(), "gs_create_char");
    m_pClient->SetStage("gs_select_char");
    EXPECT_EQ(select->GetSelectedIndex(), 0);

    // Entry: the event set, then the world stage with the user's record.
    ASSERT_TRUE(select->EnterGame());
    ASSERT_TRUE(Until([&] { return Current() == "gs_game"; })) << m_pRecorder->Text("\n");
    // The server's own side of the one event catalogue both share here.
    GetServerClientEventSet()->SetSide(1);
    EXPECT_EQ(m_pClient->GetRoleName(), "Blade");
    EXPECT_EQ(m_events.userName, "Blade");
    EXPECT_EQ(m_events.heard, (std::vector<std::string>{"CreateRole " + std::to_string(QVS_CREATE_BAD_NAME),
                                                        "CreateRole 0",
                                                        "CreateRole " + std::to_string(QVS_CREATE_NAME_TAKEN),
                                                        "user_enter_game"}));
    EXPECT_EQ(Ui().calls, (std::vector<std::string>{"show 1", "hide 1", "show 2", "hide 2", "show 3", "hide 3",
                                                    "show 2", "hide 2", "show 3", "hide 3", "show 2", "hide 2"}));
    EXPECT_EQ(m_pServer->GetStats().m_dwEntered, 1u);
}

// A Gurl the player clicks goes through the client's dispatcher to the server
// (1019), which carries the paying user to the station.
TEST_F(ClientRoadTest, ATrafficGurlCarriesTheUserToTheStation) {
    m_options.trafficDataDir = QV_DATA_DIR;
    Start();
    ASSERT_TRUE(Login("hero", "secret"));
    ASSERT_TRUE(Until([&] { return Current() == "gs_select_char"; })) << m_pRecorder->Text("\n");
    auto* select = Stage<CGameStageSelectChar>("gs_select_char");
    ASSERT_TRUE(Until([&] { return !select->GetWorlds().empty(); }));
    ASSERT_TRUE(ChooseWorldAndSendTicket());
    ASSERT_TRUE(Until([&] { return m_pClient->GetServerCalendarTime() != 0; }));
    m_pClient->SetStage("gs_create_char");
    auto* create = Stage<CGameStageCreateChar>("gs_create_char");
    ASSERT_NE(create, nullptr);
    (void)create->SelectParty(1);
    (void)create->SelectSex(0);
    ASSERT_TRUE(create->SendCreateRole("Blade"));
    ASSERT_TRUE(Until([&] { return !m_pClient->GetRoles().empty(); })) << m_pRecorder->Text("\n");
    ASSERT_TRUE(select->EnterGame());
    ASSERT_TRUE(Until([&] { return Current() == "gs_game"; })) << m_pRecorder->Text("\n");
    GetServerClientEventSet()->SetSide(1);

    m_pClient->GetGhttpClient().SetDefaultHandler(m_pClient.get());
    ASSERT_TRUE(m_pClient->GetGhttpClient().Go("traffic:Station?from=1&to=3"));   // levels 30-60: refused
    ASSERT_TRUE(m_pClient->GetGhttpClient().Go("traffic:Station?from=1&to=2"));
    ASSERT_TRUE(Until([&] { return m_pServer->GetStats().m_dwTravels == 1; })) << m_printed;
    EXPECT_NE(m_printed.find("Blade is outside the route's levels"), std::string::npos) << m_printed;
    EXPECT_EQ(m_pServer->GetStats().m_dwBadMessages, 0u);
}

TEST_F(ClientRoadTest, RefusalsReachThePlayer) {
    Start();
    // A wrong password: "LoginFail" with the server's result (11, which the
    // login layer words as a wrong account or password), back at the login.
    ASSERT_TRUE(Login("hero", "wrong"));
    ASSERT_TRUE(Until([&] { return Heard("LoginFail 11"); }));
    EXPECT_EQ(Current(), "gs_start");
    EXPECT_TRUE(Stage<CGameStageStart>("gs_start")->GetSecret().IsEmpty());

    // The right one; then a world the server does not know, and a ticket
    // that has been used already.
    ASSERT_TRUE(Login("hero", "secret"));
    ASSERT_TRUE(Until([&] { return Current() == "gs_select_char"; }));
    auto* select = Stage<CGameStageSelectChar>("gs_select_char");
    ASSERT_TRUE(Until([&] { return !select->GetWorlds().empty(); }));
    SWorldEntry unknown = select->GetWorlds()[0];
    unknown.dwIdA += 7;
    QvMemPacket* packet = GetMemPacket();
    ASSERT_TRUE(WriteSelectWorld(packet, unknown.dwIdA, unknown.dwIdB));
    ASSERT_TRUE(m_pClient->Send(packet));
    ASSERT_TRUE(Until([&] { return !Ui().Boxes().empty(); }));
    EXPECT_EQ(Ui().Boxes(), std::vector<std::string>{"server_maintenance"});

    ASSERT_TRUE(ChooseWorldAndSendTicket());
    ASSERT_TRUE(Until([&] { return m_pClient->GetServerCalendarTime() != 0; }));
    m_pClient->Disconnect();
    ASSERT_TRUE(m_pClient->Connect());
    ASSERT_TRUE(Until([&] { return m_pClient->IsConnected(); }));
    ASSERT_TRUE(select->SendTicket());
    ASSERT_TRUE(Until([&] { return Heard("SystemCloseReason ticket refused"); }));
    EXPECT_NE(m_pClient->GetCurrentStage(), nullptr);
}

TEST_F(ClientRoadTest, EveryHostileModeLeavesTheClientUpAndSaysWhy) {
    for (EQvHostile mode : qvServerHostileModes()) {
        SCOPED_TRACE(qvServerHostileName(mode));
        m_options.hostile = mode;
        fs::remove(m_dir / "roles.txt");
        Start();
        m_pRecorder->Clear();
        m_events.heard.clear();
        // The road as far as the server lets it go; every step has a short wait.
        if (Login("hero", "secret") && Until([&] { return Current() == "gs_select_char"; }, 2)) {
            auto* select = Stage<CGameStageSelectChar>("gs_select_char");
            if (Until([&] { return !select->GetWorlds().empty(); }, 2) && ChooseWorldAndSendTicket() &&
                Until([&] { return m_pClient->GetServerCalendarTime() != 0; }, 2)) {
                m_pClient->SetStage("gs_create_char");
                auto* create = Stage<CGameStageCreateChar>("gs_create_char");
                (void)create->SelectParty(0);
                (void)create->SelectSex(1);
                if (create->SendCreateRole("Blade") && Until([&] { return !m_pClient->GetRoles().empty(); }, 2) &&
                    select->EnterGame()) {
                    (void)Until([&] { return Current() == "gs_game"; }, 2);
                    GetServerClientEventSet()->SetSide(1);
                    (void)Until([] { return false; }, 1);   // what the world sends
                }
            }
        } else {
            (void)Until([] { return false; }, 1);
        }
        // Still here, in a stage, and the log names the trouble.
        EXPECT_NE(m_pClient->GetCurrentStage(), nullptr);
        if (mode == EQvHostile::Worlds) {
            // A closed world beside the open one is no trouble: the road goes on.
            EXPECT_EQ(Current(), "gs_game");
        } else if (mode == EQvHostile::Events) {
            // An event table of another count: back to the login with the reason.
            EXPECT_EQ(Current(), "gs_start");
            EXPECT_EQ(Ui().Boxes(), std::vector<std::string>{"msg_enter_game_events"});
        }
        const std::string log = m_pRecorder->Text("\n");
        const std::vector<QvLogRecord> records = m_pRecorder->Records();
        const bool logged = std::any_of(records.begin(), records.end(), [](const QvLogRecord& record) {
            return record.m_iPriority <= QV_LOG_WARN;
        });
        const bool named = logged || m_pRecorder->Contains("Unknow cmd") || !Ui().Boxes().empty() ||
                           std::any_of(m_events.heard.begin(), m_events.heard.end(), [](const std::string& heard) {
                               return heard.rfind("SystemCloseReason", 0) == 0 || heard.rfind("LoginFail", 0) == 0;
                           });
        // Without the world's "sync" system here no one reads the user record
        // (the client's world test has it refused).
        if (mode != EQvHostile::Worlds && mode != EQvHostile::Record) {
            EXPECT_TRUE(named) << log;
        }
        m_pClient->Disconnect();
        m_device.Update(0);
        m_pClient.reset();
        SetEntryObjects(nullptr, nullptr, nullptr);
        if (CGameWorld* world = GetGameWorld()) {
            world->Shutdown();
            delete world;
            SetGameWorld(nullptr);
        }
        m_pServer.reset();
        m_device.Update(0);
    }
}
