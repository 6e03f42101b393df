// Two players on loopback ask the scripted server for the rankings: the
// level ranking by index and by name, the errors of a name it does not know,
// a page past the players and an item the asker does not hold, and an
// equipment ranking nobody has entered. Then the team search: one publishes
// a wish, the other finds him, and a withdrawal takes him off the list.
#include "qvserver_app.h"
#include "qvserver_rank.h"
#include "qvserver_team_build.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "gs_rank.h"
#include "qv_decl_shared_events.h"
#include "qv_event_queue.h"

#include <gtest/gtest.h>

#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// Runs the server and its clients in one process on one network device, so nothing moves unless
// the test pumps it. Ask sends a rank event, and Answer pumps until the reply arrives and decodes
// it for LevPage and ErrorCode.
struct RankLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        // The random suffix keeps runs from sharing account and role files.
        dir = std::filesystem::temp_directory_path() / ("qvserver_rank_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the accounts are on disk
        // before the server starts.
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        // Clients and server go before the device they work on is shut down, and the directory
        // goes after the server that was given paths in it.
        ann.reset();
        bob.reset();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    // Each wait gets eight seconds, so a missing answer becomes a test failure instead of an
    // endless loop.
    Pump Pumping() {
        return [this](const std::function<bool()>& done) { return PumpUntil(device, *server, done, std::chrono::seconds(8)); };
    }
    // A rank event from the client's rank system.
    void Ask(RoadClient& client, const qv_base::QvEventDef& event, const Out& arguments) {
        Out out;
        // The header is five bytes: message id, system id and the event's remote id. The arguments
        // follow unchecked, so the caller must give them in the event's order and widths.
        out.U16(1017).U8(QVS_RANK_SYSTEM_ID).U16(event.GetRemoteID());
        out.bytes.insert(out.bytes.end(), arguments.bytes.begin(), arguments.bytes.end());
        ASSERT_TRUE(client.Send(out));
    }
    // The next answer of the rank system: its event, and its packet argument
    // read by `read` or its integer argument.
    const qv_base::QvEventDef* Answer(RoadClient& client, const std::function<void(QvMemPacket*)>& read,
                                      int32_t* code = nullptr) {
        // Bytes 0 and 1 hold the message id and byte 2 the system; the size test guards that third
        // byte. Messages for other systems do not match.
        std::optional<Message> m = NextOf(client, [](const Message& candidate) {
            return candidate.Id() == 1014 && candidate.bytes.size() > 2 && candidate.bytes[2] == QVS_RANK_SYSTEM_ID;
        }, Pumping());
        if (!m) return nullptr;
        QvMemPacket in = m->Reader();
        uint8_t system = 0;
        // The system byte has to be consumed first, since the event begins right after it.
        in.ReadValue(system);
        qv_base::QvEventSet* set = GetServerClientEventSet();
        // The event set is shared with the server in this process, so it is switched to side 0
        // just for this read. Side 1 is set again before the null check, so the early return
        // cannot leave it switched.
        set->SetSide(0);
        qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
        set->SetSide(1);
        if (event == nullptr) return nullptr;
        qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
        const qv_base::QvEventDef* def = nullptr;
        if (qv_base::QvEvent::GetEventArgs(event, words, &def) && def != nullptr) {
            if (def->HasPacket()) {
                // The callback must copy what it needs now, while the event is still alive; it is
                // freed below.
                read(reinterpret_cast<QvMemPacket*>(words[0]));
            } else if (code != nullptr) {
                *code = int32_t(uint32_t(words[0]));
            }
        }
        qv_base::QvEvent::Free(event);
        // Callers compare this address with the global event definitions. It is null when the
        // arguments could not be extracted.
        return def;
    }
    std::vector<std::string> LevPage(RoadClient& client, int32_t* pageId = nullptr) {
        std::vector<std::string> names;
        SRankLevPage page;
        const qv_base::QvEventDef* def = Answer(client, [&](QvMemPacket* packet) { EXPECT_TRUE(page.Serialize(packet)); });
        EXPECT_EQ(def, &g_evdaz_lev_rank_page_ret);
        for (int32_t i = 0; i < page.nLineCount; ++i) names.push_back(page.lines[i].szName);
        if (pageId != nullptr) *pageId = page.nPageId;
        return names;
    }
    // Returns 0 when no code arrives, a value none of the cases below expects. A packet answer is
    // reported as a failure by the callback.
    int32_t ErrorCode(RoadClient& client) {
        int32_t code = 0;
        const qv_base::QvEventDef* def = Answer(client, [](QvMemPacket*) { ADD_FAILURE() << "a page, not an error"; }, &code);
        EXPECT_EQ(def, &g_evdaz_rank_error_code);
        return code;
    }

    // Collects the server's log lines, which the assertions print when they fail.
    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    // Declared before the server and the clients, so it is destroyed after them even if TearDown
    // did not reset them.
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> ann, bob;
};

TEST_F(RankLoopTest, TheLevelRankingListsThePlayersAndRefusesWhatItCannotAnswer) {
    ann = EnterKeepingEntry(device, *server, Pumping(), "ann", "Ann");
    bob = EnterKeepingEntry(device, *server, Pumping(), "bob", "Bob");
    ASSERT_TRUE(ann && bob) << printed;

    // Both at level 1: by name.
    Ask(*ann, g_evvuv_get_lev_rank_page_by_rank, Out().U32(0));
    // Starts at -1, so the 0 expected below has to come from the answer.
    int32_t pageId = -1;
    EXPECT_EQ(LevPage(*ann, &pageId), (std::vector<std::string>{"Ann", "Bob"})) << printed;
    EXPECT_EQ(pageId, 0);
    // Bob is at index 1, yet the answer is his whole page from its first line, so Ann is listed
    // too.
    Ask(*bob, g_evvuv_get_lev_rank_page_by_name, Out().Str("Bob"));
    EXPECT_EQ(LevPage(*bob), (std::vector<std::string>{"Ann", "Bob"}));

    struct Case {
        const qv_base::QvEventDef* event;
        Out arguments;
        int32_t code;
    };
    // Traced through the server: 5 * RANK_PAGE_LINES is page 5, whose first index lies past two
    // players, giving 5. Index 3000 equals the limit and gives 6. The unsigned -1 turns back into
    // a negative index and, asked of the god ranking, gives 7.
    const Case cases[] = {
        {&g_evvuv_get_lev_rank_page_by_name, Out().Str("Nobody"), 3},
        {&g_evvuv_get_lev_rank_page_by_rank, Out().U32(5 * RANK_PAGE_LINES), 5},   // past the players
        {&g_evvuv_get_lev_rank_page_by_rank, Out().U32(CQvRanks::MAX_LEV_RANK), 6},
        {&g_evvuv_get_god_lev_rank_page_by_rank, Out().U32(uint32_t(-1)), 7},
        {&g_evvuv_register_equipment, Out().U32(12345).U8(0).U8(0), 4},   // an item Ann does not hold
    };
    // Each answer is read before the next request goes out, so a code cannot be credited to the
    // wrong case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event->GetName());
        Ask(*ann, *c.event, c.arguments);
        EXPECT_EQ(ErrorCode(*ann), c.code);
    }
}

// With no entries even page 0 starts at the ranking's end (0 < 0 is false), so no page is added
// and the own page is -1. The group is still sent.
TEST_F(RankLoopTest, AnEmptyEquipmentRankingAnswersWithoutTheAskedPage) {
    ann = EnterKeepingEntry(device, *server, Pumping(), "ann", "Ann");
    ASSERT_TRUE(ann) << printed;
    Ask(*ann, g_evvuv_get_main_trump_rank, Out().U32(0));
    SRankEquipGroup group;
    const qv_base::QvEventDef* def = Answer(*ann, [&](QvMemPacket* packet) { EXPECT_TRUE(group.Serialize(packet)); });
    EXPECT_EQ(def, &g_evdaz_main_trump_rank_group_ret);
    EXPECT_EQ(group.nPageCount, 0);
    EXPECT_EQ(group.nOwnPageId, -1);
}

// A team search command of the client's team-build system (message 1).
Out TeamCommand(uint16_t command) { return Out().U16(1).U8(QVS_TEAM_BUILD_SYSTEM_ID).U16(command); }

TEST_F(RankLoopTest, ASearchFindsWhoPublishedTheWishUntilHeWithdrawsIt) {
    ann = EnterKeepingEntry(device, *server, Pumping(), "ann", "Ann");
    bob = EnterKeepingEntry(device, *server, Pumping(), "bob", "Bob");
    ASSERT_TRUE(ann && bob) << printed;
    // The command id is little-endian in bytes 3 and 4, so 101 arrives as 101, 0. The size test
    // keeps those reads inside the message.
    auto command = [this](RoadClient& client, uint16_t id) {
        return NextOf(client, [id](const Message& m) {
            return m.Id() == 1 && m.bytes.size() >= 5 && m.bytes[2] == QVS_TEAM_BUILD_SYSTEM_ID &&
                   uint16_t(m.bytes[3] | m.bytes[4] << 8) == id;
        }, Pumping());
    };
    // Ann wishes for dungeon 7 in her second row.
    ASSERT_TRUE(ann->Send(TeamCommand(101)));
    // The six values form three rows of two; the second row holds 1 and 7, the same pair Bob
    // searches for next.
    ASSERT_TRUE(ann->Send(TeamCommand(103).U32(0).U32(0).U32(1).U32(7).U32(0).U32(0)));
    ASSERT_TRUE(bob->Send(TeamCommand(104).U32(1).U32(7)));
    std::optional<Message> list = command(*bob, 101);
    ASSERT_TRUE(list) << printed;
    QvMemPacket in = list->Reader();
    uint8_t system = 0;
    uint16_t id = 0;
    // System and command id come before the records and must be read first. The reads below follow
    // the record's field order, and the chain stops at the first one that fails.
    ASSERT_TRUE(in.ReadValue(system) && in.ReadValue(id));
    uint32_t player = 0;
    int64_t value = 0;
    const char* name = nullptr;
    const char* area = nullptr;
    int16_t level = 0;
    uint8_t party = 0;
    ASSERT_TRUE(in.ReadValue(player) && in.ReadValue(value) && in.ReadString(name) && in.ReadString(area) &&
                in.ReadValue(level) && in.ReadValue(party));
    EXPECT_STREQ(name, "Ann");
    EXPECT_EQ(level, 1);
    EXPECT_EQ(in.GetBytePos(), in.GetContentBytes());   // one record only

    // Another case finds nobody; after the withdrawal neither does this one.
    ASSERT_TRUE(bob->Send(TeamCommand(104).U32(1).U32(8)));
    list = command(*bob, 101);
    ASSERT_TRUE(list);
    // Five bytes are the bare header (2 + 1 + 2), which means a list without records.
    EXPECT_EQ(list->bytes.size(), 5u);
    ASSERT_TRUE(ann->Send(TeamCommand(105)));
    // Waits for command 102 to reach Ann before Bob searches again, which keeps the messages of
    // the two clients in step.
    EXPECT_TRUE(command(*ann, 102));
    ASSERT_TRUE(bob->Send(TeamCommand(104).U32(1).U32(7)));
    list = command(*bob, 101);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->bytes.size(), 5u);
}

}  // namespace
