// The login through the login stage against a login server on 127.0.0.1: the
// nonce goes to the script, "OnL" asks the client for the values by the
// secret's key, and 5001 goes out only with all seven; the replies.
#include "game_client.h"

#include "client_globals.h"
#include "game_stage.h"
#include "game_stage_select_char.h"
#include "game_world.h"
#include "login_messages.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_server_tcp.h"
#include "qv_script.h"
#include "qv_test_log.h"
#include "recording_client_ui.h"
#include "stage_test_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv_base;
using Bytes = std::vector<uint8_t>;

namespace {

// The server end of the login, on the same device as the client. Connections are listed in the
// order they are accepted and dropped when they close, so Send answers on the newest one still
// open and returns false when there is none. The tests poll the two vectors from inside Pump.
struct LoginServer final : QV_NetServerNotify {
    bool Start(QV_NetDeviceStd& device) {
        // Port 0 lets the system pick a free port, so a test never depends on a fixed one being
        // unused. Port() gives the real number, which SetUp hands to the stage as its gate.
        m_pServer = device.CreateServer(2);
        return m_pServer && m_pServer->Listen("127.0.0.1", 0, this);
    }
    int Port() const { return m_pServer->GetPort(); }
    void OnAccept(QV_NetServerTcp&, QV_NetClientTcp& connection) override { connections.push_back(&connection); }
    void OnDisconnect(QV_NetServerTcp&, QV_NetClientTcp& connection, int) override {
        std::erase(connections, &connection);
    }
    void OnReceive(QV_NetServerTcp&, QV_NetClientTcp&, QvMemPacket& packet) override {
        // The bytes are copied out, so a test can compare them after the callback has returned.
        messages.emplace_back(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
    }
    void OnError(QV_NetServerTcp&, QV_NetClientTcp&) override {}
    bool Send(QvMemPacket& packet) { return !connections.empty() && connections.back()->Send(packet); }

    QV_NetServerTcp* m_pServer = nullptr;   // owned by the engine
    std::vector<QV_NetClientTcp*> connections;
    std::vector<Bytes> messages;
};

// Records each login failure event. Only the pointer to the reply is stored, not its bytes, so a
// test that reads it later also checks that the reply lives on after the event.
struct FailLog : QvObject {
    void OnLoginFail(int8_t result, void* reply) {
        results.push_back(result);
        replies.push_back(static_cast<QvMemPacket*>(reply));
    }
    std::vector<int> results;
    std::vector<QvMemPacket*> replies;
};

// KEY is a global that Confirm sets before each login. The assert turns a nonce that could not be
// kept into a failed call of OnS. OnL passes on whatever the client's function returned, so when
// that gives nothing, OnL returns fewer than seven values and no login goes out.
constexpr char LOGIN_SCRIPT[] =
    "function OnS(packet) assert(qv_login_nonce(packet)) end\n"
    "function OnL() return qv_login_values(KEY) end\n";

class LoginStageTest : public testing::Test {
protected:
    // The order matters: the logger and the broadcast are used right after the base engine has
    // started, the server must listen before its port can become the stage's gate, and the stage
    // can be fetched only once it is the current one.
    void SetUp() override {
        ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
        m_pRecorder = new qv_test::LogRecorder();
        GetLogger()->AddOutput(SmartPtr<QvLogOutput>(m_pRecorder));
        ASSERT_TRUE(m_device.Init(nullptr));
        ASSERT_TRUE(m_server.Start(m_device));
        qvGetEngineBroadcast()->AddListener(&g_evLoginFail, &m_fails, &FailLog::OnLoginFail);
        m_pClient = std::make_unique<CGameClient>();
        m_pClient->SetNetEngine(&m_device);
        m_pClient->InstallUi(std::make_unique<RecordingClientUi>());
        SetEntryObjects(&m_packet, m_pClient.get(), &m_scripts.Mgr());
        ASSERT_TRUE(m_pClient->CreateStage("gs_start", nullptr));
        m_pClient->SetStage("gs_start");
        m_pStage = dynamic_cast<CGameStageStart*>(m_pClient->GetCurrentStage());
        ASSERT_NE(m_pStage, nullptr);
        // The stage gets a pointer to this same script state, so code a test runs in it later, a
        // new KEY or another OnL, is what the next login uses.
        ASSERT_TRUE(m_script.DoString(LOGIN_SCRIPT));
        ASSERT_TRUE(m_pStage->SetLoginScript(&m_script));
        m_pStage->SetGate("127.0.0.1", uint16_t(m_server.Port()));
    }
    // Takes things down in the reverse direction: the global entry pointers are cleared before the
    // client they point to goes, the client goes before the device it uses, and the base engine is
    // last. A world still registered by then is shut down and deleted here, so the next test
    // starts without one.
    void TearDown() override {
        SetEntryObjects(nullptr, nullptr, nullptr);
        m_pClient.reset();
        if (CGameWorld* world = GetGameWorld()) {
            world->Shutdown();
            delete world;
            SetGameWorld(nullptr);
        }
        m_device.Shutdown();
        qvBaseShutdown();
    }
    // Drives client and server together, since both live on the one device. The condition is
    // checked after every Update, so it may already hold in the first round; after 400 rounds
    // without it the result is false.
    template <class Done>
    bool Pump(Done done) {
        for (int i = 0; i < 400; ++i) {
            m_device.Update(0);
            if (done()) return true;
            m_device.Wait(5);
        }
        return false;
    }
    // The player confirms the login window with the password.
    void Confirm(const std::string& password) {
        // The key has to come first, because issuing one wipes the slot and Put accepts only the
        // key issued last. The script learns the key before the connection starts, as OnL may be
        // called as soon as the nonce is in.
        const int32_t key = m_pStage->IssueSecretKey();
        ASSERT_TRUE(m_script.DoString(("KEY = " + std::to_string(key)).c_str()));
        ASSERT_TRUE(m_pStage->PutSecret(key, password.data(), password.size()));
        ASSERT_TRUE(m_pStage->ConnectLogin(key, "li"));
        // Both ends are awaited: the client can count as connected before the server has listed
        // the connection, and SendNonce needs an entry in that list.
        ASSERT_TRUE(Pump([&] { return m_pClient->IsConnected() && !m_server.connections.empty(); }));
    }
    void SendNonce(const LoginNonce& nonce) {
        QvMemPacket out;
        ASSERT_TRUE(WriteLoginStart(&out, nonce));
        ASSERT_TRUE(m_server.Send(out));
    }

    // The cast holds because SetUp installs a RecordingClientUi.
    RecordingClientUi& Ui() { return *static_cast<RecordingClientUi*>(m_pClient->GetUi()); }

    StageTestScripts m_scripts;
    QV_NetDeviceStd m_device{[] { return uint32_t(5000); }};
    QvMemPacket m_packet{64000, 2040};
    LoginServer m_server;
    FailLog m_fails;
    QvLuaScript m_script;
    std::unique_ptr<CGameClient> m_pClient;
    // Borrowed from the client, so it is valid only until TearDown resets m_pClient.
    CGameStageStart* m_pStage = nullptr;
    qv_test::LogRecorder* m_pRecorder = nullptr;   // owned by the root logger
};

// Every byte differs from its neighbour (A0, A1, A2 and so on), so a shifted or swapped nonce
// would change the computed values.
LoginNonce TestNonce() {
    LoginNonce nonce;
    for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = uint8_t(0xA0 + i);
    return nonce;
}

}  // namespace

TEST_F(LoginStageTest, TheNonceAndThePasswordMakeTheLoginAndTheSecretIsWiped) {
    Confirm("secret");
    const LoginNonce nonce = TestNonce();
    SendNonce(nonce);
    ASSERT_TRUE(Pump([&] { return !m_server.messages.empty(); }));

    uint32_t values[LOGIN_VALUE_COUNT];
    // The expected packet is built apart from the stage, from the same nonce, the six password
    // bytes without a terminator, and the same account. Comparing whole buffers then checks the
    // id, the values and the account at once.
    ComputeLoginValues(nonce, "secret", 6, values);
    QvMemPacket expected;
    ASSERT_TRUE(WriteLogin(&expected, values, "li"));
    ASSERT_EQ(m_server.messages.size(), 1u);
    EXPECT_EQ(m_server.messages[0], Bytes(expected.GetBuffer(), expected.GetBuffer() + expected.GetBytePos()));
    EXPECT_TRUE(m_pStage->GetSecret().IsEmpty());
    EXPECT_EQ(m_pClient->GetAccount(), "li");
    EXPECT_FALSE(m_pRecorder->Contains("secret"));

    // The same nonce cannot make a second login from the wiped slot.
    EXPECT_FALSE(m_pStage->SendLogin());
}

TEST_F(LoginStageTest, NoLoginGoesOutUnlessOnLGivesSevenWholeNumbers) {
    // One case for each way to fail: too few values, a seventh that is no number, a seventh below
    // the range, and a script error.
    for (const char* body : {"return 1, 2, 3, 4, 5, 6", "return 1, 2, 3, 4, 5, 6, 'x'", "return 1, 2, 3, 4, 5, 6, -1",
                             "error('no')"}) {
        SCOPED_TRACE(body);
        // Only OnL is replaced. OnS stays as SetUp loaded it, so the nonce is still kept and the
        // failure comes from OnL alone.
        ASSERT_TRUE(m_script.DoString((std::string("function OnL() ") + body + " end").c_str()));
        Confirm("secret");
        SendNonce(TestNonce());
        ASSERT_TRUE(Pump([&] { return m_pRecorder->Contains("login_connect_failed"); }));
        // Cleared so that the next round waits for its own log line and is not satisfied by this
        // one.
        m_pRecorder->Clear();
        EXPECT_TRUE(m_pStage->GetSecret().IsEmpty());
        // The player sees why: every other box closed, then the text with Cancel alone.
        ASSERT_GE(Ui().calls.size(), 2u);
        EXPECT_EQ(Ui().calls[Ui().calls.size() - 2], "close boxes");
        EXPECT_EQ(Ui().calls.back(), "box login_connect_failed cancel");
    }
    // A condition that is never true uses up all the rounds, which gives a login sent by mistake
    // time to arrive before the check that there is none.
    Pump([] { return false; });
    EXPECT_TRUE(m_server.messages.empty());
}

TEST_F(LoginStageTest, ARefusalDisconnectsAndRaisesLoginFailWithACopyOfTheReply) {
    Confirm("wrong");
    QvMemPacket refusal;
    refusal.BeginWrite();
    refusal.WriteValue(uint16_t(MSG_LOGIN));
    refusal.WriteValue(uint8_t(2));
    // A marker behind the result byte: finding it in the copy shows that the bytes after the
    // result were copied too.
    refusal.WriteValue(uint8_t(0x77));
    ASSERT_TRUE(m_server.Send(refusal));
    ASSERT_TRUE(Pump([&] { return !m_fails.results.empty(); }));
    EXPECT_EQ(m_fails.results, std::vector<int>{2});
    ASSERT_NE(m_fails.replies[0], nullptr);
    // The copy outlives the connection and holds the whole reply.
    const QvMemPacket& copy = *m_fails.replies[0];
    // The bytes are checked from the end, 0x77 last and the result 2 before it, so it does not
    // matter whether the copy starts with the message id. The size check keeps both indexes inside
    // the buffer.
    ASSERT_GE(copy.GetContentBytes(), 2);
    EXPECT_EQ(copy.GetBuffer()[copy.GetContentBytes() - 1], 0x77);
    EXPECT_EQ(copy.GetBuffer()[copy.GetContentBytes() - 2], 2);
    EXPECT_FALSE(m_pClient->IsConnected());
    // No nonce was sent here, so OnL never computed anything; the password must be wiped by the
    // refusal itself.
    EXPECT_TRUE(m_pStage->GetSecret().IsEmpty());
}

TEST_F(LoginStageTest, RepliesThatCannotBeReadChangeNothing) {
    // Cut short at three places: no result at all, an accepting 0 with nothing behind it, and a 0
    // with its two-byte block (5, 0) but no kind byte. Each must return 1 and leave the login
    // stage current.
    for (const Bytes& rest : {Bytes{}, Bytes{0}, Bytes{0, 5, 0}}) {
        QvMemPacket packet;
        Bytes bytes = rest;
        ASSERT_TRUE(packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        packet.BeginRead();
        EXPECT_EQ(m_pStage->OnRecvLoginRet(&packet), 1);
        EXPECT_STREQ(m_pClient->GetCurrentStage()->GetName(), "gs_start");
    }
    EXPECT_TRUE(m_fails.results.empty());
}

TEST_F(LoginStageTest, LoginBeforeTheGateIsKnownAsksForTheServerList) {
    // A new stage is needed because SetUp has already given m_pStage its gate.
    CGameStageStart fresh(m_pClient.get());
    EXPECT_FALSE(fresh.ConnectLogin(fresh.IssueSecretKey(), "li"));
    EXPECT_FALSE(m_pClient->IsConnected());
}

TEST_F(LoginStageTest, TheLoginWindowsEventLogsInWithTheSampleScriptAndAnAcceptedLoginReadsTheWorlds) {
    // The login as the program ships it: the scene's own script makes the values.
    ASSERT_TRUE(m_pStage->SetLoginScript(m_pStage->GetScene().GetScript()));
    CClientGlobals globals;
    SetClientGlobals(&globals);
    const int32_t key = m_pStage->IssueSecretKey();
    ASSERT_TRUE(m_pStage->PutSecret(key, "pass", 4));
    // Forty characters are more than the thirty the crash report keeps, so the cut shows.
    const std::string account(40, 'a');
    // The event carries only the key and the account; the password is already waiting in the slot.
    qvGetEngineBroadcast()->SendEvent(&g_evEnterBtnConnectServer, key, account.c_str());
    ASSERT_TRUE(Pump([&] { return m_pClient->IsConnected() && !m_server.connections.empty(); }));
    SendNonce(TestNonce());
    ASSERT_TRUE(Pump([&] { return !m_server.messages.empty(); }));
    uint32_t values[LOGIN_VALUE_COUNT];
    ComputeLoginValues(TestNonce(), "pass", 4, values);
    QvMemPacket expected;
    ASSERT_TRUE(WriteLogin(&expected, values, account.c_str()));
    EXPECT_EQ(m_server.messages[0], Bytes(expected.GetBuffer(), expected.GetBuffer() + expected.GetBytePos()));

    // Accepted, with the world list: the selection stage is current and has read it.
    ASSERT_TRUE(m_pClient->CreateStage("gs_select_char", nullptr));
    QvMemPacket reply;
    reply.BeginWrite();
    reply.WriteValue(uint16_t(MSG_LOGIN));
    reply.WriteValue(uint8_t(0));
    reply.WriteValue(uint16_t(0));   // the block the client does not use
    reply.WriteValue(uint8_t(LOGIN_KIND_WORLDS));
    ASSERT_TRUE(WriteWorldList(&reply, {{"east", "new", 1, 2, true, 3}}));
    ASSERT_TRUE(m_server.Send(reply));
    ASSERT_TRUE(Pump([&] { return std::string(m_pClient->GetCurrentStage()->GetName()) == "gs_select_char"; }));
    auto* selection = dynamic_cast<CGameStageSelectChar*>(m_pClient->GetCurrentStage());
    ASSERT_NE(selection, nullptr);
    ASSERT_EQ(selection->GetWorlds().size(), 1u);
    EXPECT_EQ(selection->GetWorlds()[0].strName, "east");
    // The crash report names the first 30 characters of the account.
    EXPECT_EQ(std::string(globals.m_szReportAccount), account.substr(0, 30));
    // "show 1" comes from SetUp entering the login stage, the other two from the switch to the
    // selection. The exact match also shows that no box was opened.
    EXPECT_EQ(Ui().calls, (std::vector<std::string>{"show 1", "hide 1", "show 2"}));
    SetClientGlobals(nullptr);
}

TEST_F(LoginStageTest, AnAcceptedLoginThatCannotBeReadReturnsToTheLoginSayingWhy) {
    // An unknown kind, and a world list whose "another follows" bit lies.
    const std::vector<Bytes> replies = {{0, 0, 0, 9}, {0, 0, 0, LOGIN_KIND_WORLDS, 1}};
    ASSERT_TRUE(m_pClient->CreateStage("gs_select_char", nullptr));
    for (const Bytes& bytes : replies) {
        Confirm("pass");
        // Cleared after Confirm, so the comparison below covers only what the reply caused.
        Ui().calls.clear();
        QvMemPacket packet;
        ASSERT_TRUE(packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        EXPECT_EQ(m_pStage->OnRecvLoginRet(&packet), 1);
        EXPECT_STREQ(m_pClient->GetCurrentStage()->GetName(), "gs_start");
        EXPECT_FALSE(m_pClient->IsConnected());
        // The first two calls are the move to the selection stage and the next two the way back:
        // the switch happens before the rest of the reply turns out to be unreadable. The message
        // comes last, so it appears over the login window.
        EXPECT_EQ(Ui().calls, (std::vector<std::string>{"hide 1", "show 2", "hide 2", "show 1", "close boxes",
                                                        "box msg_login4 ok"}));
    }
}

TEST_F(LoginStageTest, TheStageCannotStartWithoutItsScript) {
    StageTestScripts::Overrides()[CGameStageStart::SCENE_SCRIPT] = "this is not lua";
    CGameStageStart stage(m_pClient.get(), nullptr, &m_scripts.Mgr());
    EXPECT_FALSE(stage.Init(nullptr));
    // "载入[登录]脚本失败"
    EXPECT_TRUE(m_pRecorder->Contains("\xD4\xD8\xC8\xEB[\xB5\xC7\xC2\xBC]\xBD\xC5\xB1\xBE\xCA\xA7\xB0\xDC"));
}
