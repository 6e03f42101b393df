// A player on loopback with the scripted server's god system: the role
// enters with its god record in the user record and the stored gains' bars
// after it, takes both stored gains, sets the practice parameters before and
// at the start, and finds all of it kept when the role enters again.
#include "qvserver_app.h"
#include "qvserver_god.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_sync_formats.h"
#include "qv_decl_shared_events.h"
#include "qv_event_queue.h"

#include <gtest/gtest.h>

#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// A god answer: its event and arguments (numbers, or the text).
struct SGodAnswer {
    const qv_base::QvEventDef* def = nullptr;
    std::vector<int64_t> numbers;
    std::string text;
};

struct GodLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_god_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        ann.client.reset();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    Pump Pumping() {
        return [this](const std::function<bool()>& done) { return PumpUntil(device, *server, done, std::chrono::seconds(8)); };
    }
    // Enters as Ann; the user record's god values go to attr.
    bool Enter(SCreatureAttr& attr) {
        ann = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "ann", "secret", "Ann");
        if (ann.userId == 0) return false;
        QvMemPacket record = ann.entry.Reader();
        const char* setName = nullptr;
        uint16_t events = 0;
        if (!record.ReadString(setName) || !record.ReadValue(events)) return false;
        CGameWorld clientWorld;
        clientWorld.AllowWireClass(1005);
        SGsUserRecordTail tail;
        CGameCreature* user = GsSyncReadUserRecord(&clientWorld, &record, &tail);
        if (user == nullptr) return false;
        attr = user->GetAttr();
        clientWorld.DestroyObject(user, true);
        return true;
    }
    void Ask(const qv_base::QvEventDef& event, const Out& arguments) {
        Out out;
        out.U16(1017).U8(QVS_GOD_SYSTEM_ID).U16(event.GetRemoteID());
        out.bytes.insert(out.bytes.end(), arguments.bytes.begin(), arguments.bytes.end());
        ASSERT_TRUE(ann.client->Send(out));
    }
    SGodAnswer Answer() {
        SGodAnswer answer;
        std::optional<Message> m = NextOf(*ann.client, [](const Message& candidate) {
            return candidate.Id() == 1014 && candidate.bytes.size() > 2 && candidate.bytes[2] == QVS_GOD_SYSTEM_ID;
        }, Pumping());
        if (!m) return answer;
        QvMemPacket in = m->Reader();
        uint8_t system = 0;
        in.ReadValue(system);
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);
        qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
        set->SetSide(1);
        if (event == nullptr) return answer;
        qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
        if (qv_base::QvEvent::GetEventArgs(event, words, &answer.def) && answer.def != nullptr) {
            for (int i = 0; i < answer.def->GetArgCount(); ++i) {
                if (answer.def->GetArgType(i) == 's') {
                    answer.text = reinterpret_cast<const char*>(words[i]);
                } else {
                    answer.numbers.push_back(int64_t(int32_t(uint32_t(words[i]))));
                }
            }
        }
        qv_base::QvEvent::Free(event);
        return answer;
    }
    void ExpectStored(const std::vector<int64_t>& numbers) {
        const SGodAnswer answer = Answer();
        EXPECT_EQ(answer.def, &g_evdaz_refresh_god_stored_info) << printed;
        EXPECT_EQ(answer.numbers, numbers);
    }
    void ExpectState(int64_t state) {
        const SGodAnswer answer = Answer();
        EXPECT_EQ(answer.def, &g_evdaz_god_state_changed) << printed;
        EXPECT_EQ(answer.numbers, std::vector<int64_t>{state});
    }
    std::string PractiseInfo() {
        const SGodAnswer answer = Answer();
        EXPECT_EQ(answer.def, &g_evdaz_god_practise_info) << printed;
        return answer.text;
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    InWorld ann;
};

TEST_F(GodLoopTest, TheRoleKeepsItsGodRecordStoredGainsAndPracticeAcrossEntries) {
    SCreatureAttr attr;
    ASSERT_TRUE(Enter(attr)) << printed;
    EXPECT_EQ(attr.GodLevel, CQvGods::START_GOD_LEVEL);
    EXPECT_EQ(attr.GodExp, 0);
    EXPECT_EQ(attr.MiscValue, CQvGods::START_GOD_POWER);
    EXPECT_EQ(attr.Misc9.Get(), CQvGods::GOD_POWER_MAX);
    ExpectStored({300, 1000, 50, 200});
    ExpectState(0);

    // Both stored gains taken: the bars empty.
    Ask(g_evvuv_get_god_stored_exp, Out());
    ExpectStored({0, 1000, 50, 200});
    Ask(g_evvuv_get_god_stored_nimbus, Out());
    ExpectStored({0, 1000, 0, 200});
    // Parameters before the start change the settings only; the start sets the
    // practising state and says what is used.
    Ask(g_evvuv_set_practise_param, Out().U8(0).U8(1).U8(0));
    EXPECT_EQ(PractiseInfo(), "\xC9\xF1\xD0\xDE\xC9\xE8\xB6\xA8\xD2\xD1\xB8\xFC\xD0\xC2");
    Ask(g_evvuv_set_practise_param, Out().U8(1).U8(0).U8(1));
    ExpectState(CQvGods::STATE_PRACTISING);
    EXPECT_EQ(PractiseInfo(), "\xC9\xF1\xD0\xDE\xD2\xD1\xBF\xAA\xCA\xBC\xA3\xBA\xD7\xCF\xD0\xFE\xB9\xFB\xD3\xC3\xA3\xAC"
                              "\xD4\xAA\xC1\xE9\xBE\xAB\xBB\xEA\xB2\xBB\xD3\xC3\xA1\xA3");
    // A toggle after the start changes the parameters at once.
    Ask(g_evvuv_set_practise_param, Out().U8(1).U8(1).U8(1));
    EXPECT_EQ(PractiseInfo(), "\xC9\xF1\xD0\xDE\xC9\xE8\xB6\xA8\xD2\xD1\xB8\xFC\xD0\xC2");

    // Out and in again: the experience taken, the bars and the state as left.
    ann.client->Close();
    // The server sees the connection go before the next login.
    (void)PumpUntil(device, *server, [] { return false; }, std::chrono::seconds(1));
    ASSERT_TRUE(Enter(attr)) << printed;
    EXPECT_EQ(attr.GodLevel, CQvGods::START_GOD_LEVEL);
    EXPECT_EQ(attr.GodExp, 300);
    ExpectStored({0, 1000, 0, 200});
    ExpectState(CQvGods::STATE_PRACTISING);
}

}  // namespace
