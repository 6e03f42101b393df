/*
 * Checks how stages take messages and how the client switches between them. TableStage registers
 * the message table's rows for its name and writes each switch call into a global trace, while
 * MakeTableStage lets the client build its stages from it. The fixture adds a log recorder and a
 * close reason listener, so a refusal is seen as a log line and a reason as a broadcast. The trace
 * outlives a test and is therefore cleared in SetUp.
 */
#include "game_stage.h"

#include "game_client.h"
#include "game_stage_messages.h"
#include "game_world.h"
#include "stage_test_scripts.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

// Global because the client makes the stages through a plain function, which has no way to pass a
// test's own vector along.
std::vector<std::string> g_stageTrace;

// A stage under one of the four names that takes every message of its row
// (message 3 comes with every stage) and records the stage switch's calls.
struct TableStage final : CGameStage {
    explicit TableStage(const char* name, CGameClient* client = nullptr) : CGameStage(client), m_name(name) {}
    // Registers one handler for each table row under this stage's name and stops at the first
    // refusal.
    bool Init(QvIni*) override {
        for (const SStageMessage& message : GetStageMessages()) {
            // The close reason is left to the base class, whose own handler broadcasts the text
            // that the listener collects.
            if (m_name != message.szStage || message.nId == MSG_SYS_CLOSE_REASON) continue;
            if (!RegisterCmd(message.nId, this, &TableStage::OnMessage, message.szName)) return false;
        }
        return true;
    }
    // Returns 0, which Dispatch reports as true.
    int OnMessage(QvMemPacket*) {
        ++m_iHandled;
        return 0;
    }
    void Tick(int32_t) override {}
    void Render(qv_graph::QvgDevice*) override {}
    void Exit() override { g_stageTrace.push_back(m_name + ":Exit"); }
    // Notes whether a world exists at the moment of entering; this is how the switch test sees
    // that the world is made first.
    void Enter() override { g_stageTrace.push_back(m_name + ":Enter" + (GetGameWorld() ? " (world)" : "")); }
    void Leave() override { g_stageTrace.push_back(m_name + ":Leave"); }
    void SetActive(bool active) override { g_stageTrace.push_back(m_name + ":SetActive " + (active ? "1" : "0")); }
    const char* GetName() const override { return m_name.c_str(); }

    // An own copy, so the pointer from GetName holds as long as the stage does and the name is not
    // changed.
    std::string m_name;
    int m_iHandled = 0;
};

CGameStage* MakeTableStage(const char* name, CGameClient* client) { return new TableStage(name, client); }

struct ReasonListener : QvObject {
    // A null text is recorded as a visible word, since building a string from a null pointer is
    // undefined.
    void OnReason(const char* text) { reasons.emplace_back(text ? text : "(null)"); }
    std::vector<std::string> reasons;
};

// A packet as a stage receives it: the bytes behind the message id.
void LoadBehindId(QvMemPacket& packet, const std::vector<uint8_t>& bytes) {
    // A failed assertion here leaves only this helper; the test that called it runs on.
    ASSERT_TRUE(packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
}

// Builds a string as the packet reader expects it: a 16-bit length, low byte first, that counts
// the closing zero, then the text with that zero. "ab" becomes 03 00 'a' 'b' 00.
std::vector<uint8_t> StringBytes(const char* text) {
    const uint16_t length = uint16_t(std::strlen(text) + 1);
    std::vector<uint8_t> bytes = {uint8_t(length & 0xFF), uint8_t(length >> 8)};
    bytes.insert(bytes.end(), text, text + length);
    return bytes;
}

class GameStageTest : public testing::Test {
protected:
    // The logger takes over the recorder, and the raw pointer is kept only to query it, so it must
    // not be used after the base library has shut down.
    void SetUp() override {
        ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
        m_pRecorder = new qv_test::LogRecorder();
        GetLogger()->AddOutput(SmartPtr<QvLogOutput>(m_pRecorder));
        qvGetEngineBroadcast()->AddListener(&g_evSystemCloseReason, &m_listener, &ReasonListener::OnReason);
        g_stageTrace.clear();
    }
    // A world left by the test goes before the base library does. The global pointer is cleared
    // after the delete, so the next test does not find a dead world.
    void TearDown() override {
        if (CGameWorld* world = GetGameWorld()) {
            world->Shutdown();
            delete world;
            SetGameWorld(nullptr);
        }
        qvBaseShutdown();
    }
    bool Logged(const std::string& text) const { return m_pRecorder->Contains(text); }

    qv_test::LogRecorder* m_pRecorder = nullptr;   // owned by the root logger
    ReasonListener m_listener;
};

}  // namespace

// Sends every id to every stage and takes the table itself as the expected answer: a listed
// message is handled, another one is refused with a log line.
TEST_F(GameStageTest, EachStageTakesItsOwnMessagesAndTheCloseReason) {
    // The set merges ids that several stages share, so each id is dispatched once per stage.
    std::set<int32_t> ids = {2, 9999};
    for (const SStageMessage& message : GetStageMessages()) ids.insert(message.nId);
    for (const char* name : CGameClient::STAGE_NAMES) {
        TableStage stage(name);
        ASSERT_TRUE(stage.Init(nullptr));
        for (int32_t id : ids) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(id));
            m_pRecorder->Clear();
            m_listener.reasons.clear();
            QvMemPacket packet;
            // All ids get the same readable string. Only the close reason handler looks at it;
            // OnMessage ignores its packet.
            LoadBehindId(packet, StringBytes("server maintenance"));
            const bool takes = FindStageMessage(name, id) != nullptr;
            EXPECT_EQ(stage.Dispatch(id, &packet), takes);
            // Checked in both directions: the line must appear for a refused id and must be absent
            // for a handled one.
            EXPECT_EQ(Logged("CCmdChannel: channel '' : Unknow cmd = '" + std::to_string(id) + "'\n"), !takes);
            if (id == MSG_SYS_CLOSE_REASON) {
                EXPECT_EQ(m_listener.reasons, std::vector<std::string>{"server maintenance"});
            } else {
                EXPECT_TRUE(m_listener.reasons.empty());
            }
        }
        // The handler count must equal the stage's table rows, so a handler registered beyond the
        // table would show up as well.
        EXPECT_EQ(stage.GetChannel().GetCount(), int32_t(std::count_if(
            GetStageMessages().begin(), GetStageMessages().end(),
            [&](const SStageMessage& m) { return std::strcmp(m.szStage, name) == 0; })));
    }
}

// The check sits in RegisterCmd: 5001 is refused for the creation stage while its own 1006 is
// accepted. After the refusal no handler is left behind, so dispatching 5001 fails too.
TEST_F(GameStageTest, AStageRefusesAHandlerForAnotherStagesMessage) {
    TableStage stage("gs_create_char");
    EXPECT_FALSE(stage.RegisterCmd(5001, &stage, &TableStage::OnMessage, "a2c_login_ret"));
    EXPECT_TRUE(Logged("stage 'gs_create_char' does not take message 5001 ('a2c_login_ret')"));
    EXPECT_TRUE(stage.RegisterCmd(1006, &stage, &TableStage::OnMessage, "s2c_create_char_ret"));
    QvMemPacket packet;
    EXPECT_FALSE(stage.Dispatch(5001, &packet));
}

TEST_F(GameStageTest, AnUnreadableCloseReasonIsRefused) {
    // Three broken strings: no bytes at all, half of the 16-bit length, and a length of 9 followed
    // by only two bytes.
    const std::vector<std::vector<uint8_t>> bodies = {{}, {0x05}, {0x09, 0x00, 'a', 'b'}};
    StageTestScripts scripts;
    // The real first stage is used here. The scripts are declared before it and so outlive it.
    CGameStageStart stage(nullptr, nullptr, &scripts.Mgr());
    ASSERT_TRUE(stage.Init(nullptr));
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.size());
        QvMemPacket packet;
        // For the empty body nothing is loaded, and the packet stays as constructed.
        if (!body.empty()) LoadBehindId(packet, body);
        EXPECT_FALSE(stage.Dispatch(MSG_SYS_CLOSE_REASON, &packet));
    }
    EXPECT_TRUE(m_listener.reasons.empty());
}

TEST_F(GameStageTest, TheSwitchLeavesTheOldStageThenEntersTheNewOne) {
    CGameClient client;
    // Must come before CreateStages, which builds the four stages through this factory.
    client.SetStageFactory(&MakeTableStage);
    ASSERT_TRUE(client.CreateStages());
    ASSERT_EQ(client.GetStages().size(), 4u);

    client.SetStage("gs_start");
    // There is no old stage on the first switch, so the trace starts with Enter, and the world
    // already exists by then.
    EXPECT_EQ(g_stageTrace, (std::vector<std::string>{"gs_start:Enter (world)", "gs_start:SetActive 1"}));
    g_stageTrace.clear();
    client.SetStage("gs_start");   // the current one: nothing
    EXPECT_TRUE(g_stageTrace.empty());
    client.SetStage("gs_nowhere");   // not a stage: refused, the stage stays
    EXPECT_TRUE(g_stageTrace.empty());
    EXPECT_STREQ(client.GetCurrentStage()->GetName(), "gs_start");
    EXPECT_TRUE(Logged("no stage 'gs_nowhere'"));

    // The world stage deletes the world when it is left: the next switch
    // makes a new one before the new stage enters.
    CGameWorld* world = GetGameWorld();
    ASSERT_NE(world, nullptr);
    world->Shutdown();
    delete world;
    SetGameWorld(nullptr);
    client.SetStage("gs_game");
    // The old stage is deactivated and left before the new one is entered and activated. The mark
    // behind Enter shows that the deleted world was replaced in between.
    EXPECT_EQ(g_stageTrace, (std::vector<std::string>{"gs_start:SetActive 0", "gs_start:Leave", "gs_game:Enter (world)",
                                                 "gs_game:SetActive 1"}));
    EXPECT_NE(GetGameWorld(), nullptr);

    // Removal at exit, last made first; a stage not in the list is skipped.
    g_stageTrace.clear();
    client.RemoveStage("gs_nowhere");
    // Walks the names backwards. The current stage, gs_game, gets Exit without a preceding
    // SetActive 0 or Leave.
    for (int i = 3; i >= 0; --i) client.RemoveStage(CGameClient::STAGE_NAMES[i]);
    EXPECT_EQ(g_stageTrace, (std::vector<std::string>{"gs_game:Exit", "gs_create_char:Exit", "gs_select_char:Exit",
                                                 "gs_start:Exit"}));
    // Removing the current stage also clears the client's pointer to it.
    EXPECT_EQ(client.GetCurrentStage(), nullptr);
}

TEST_F(GameStageTest, TheStageBaseCannotBeMadeByName) {
    EXPECT_EQ(QvClassType::CreateObjectByName("CGameStage"), nullptr);
    // The text has to match the logged message letter for letter, spelling included.
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CGameStage."));
    // A concrete stage can be made by name; the test owns the object and deletes it.
    QvObject* start = QvClassType::CreateObjectByName("CGameStageStart");
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->IsKindOf(&CGameStage::s_classType));
    delete start;
}
