// The scripted server's stalls in a world of their own, their answers read
// back as a client reads them: the scripted holder's stall seen and bought
// from (a part of a stack, then the rest), a purchase refused when it is not
// what the buyer was last shown, a user's stall set up, opened and visited
// by the scripted buyer (a purchase and a message), and the requests a
// client may not make.
#include "qvserver_app.h"
#include "qvserver_stall.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "gs_sync_formats.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <map>
#include <string>
#include <vector>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

constexpr int32_t PILL = 2001;    // countable
constexpr int32_t BLADE = 1002;   // a single piece

// What the stalls sent, read back as the client reads it.
struct SSent {
    // Which of the other fields are filled depends on the event: a stall refresh sets holder and
    // stall, a message page sets holder and page, and a sale report sets texts and money and
    // leaves holder at 0.
    int32_t to = 0;
    std::string event;
    uint32_t holder = 0;
    std::map<uint32_t, std::pair<uint32_t, int32_t>> stall;   // key -> price, count
    std::vector<std::string> page;                            // "author: text"
    std::vector<std::string> texts;                           // a sale report's names
    std::vector<int32_t> money;                               // its gold, silver, copper
};

// Stands in for the running server. It records what the stalls send and moves no goods or money
// itself, so a test checks the purses on the users and the deliveries in the given list.
class CFakeHost final : public IQvStallHost {
public:
    // The map holds just the users made by the fixture's User helper. The pedlar is never put in
    // it, so looking up its id gives null, which is how a holder without a client appears to the
    // stalls.
    CGameUser* FindUser(int32_t id) override {
        const auto found = users.find(id);
        return found != users.end() ? found->second : nullptr;
    }
    std::vector<int32_t> UserIds() override {
        std::vector<int32_t> ids;
        for (const auto& [id, user] : users) ids.push_back(id);
        return ids;
    }
    bool SendSysEvent(int32_t userId, uint8_t systemId, const qv_base::QvEventDef& event, int count,
                      const QvArg* args) override {
        EXPECT_EQ(systemId, QVS_STALL_SYSTEM_ID);
        SSent out;
        out.to = userId;
        out.event = event.GetName();
        // Through the wire form, read back as the client's event reader does.
        QvMemPacket wire(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        wire.BeginWrite();
        EXPECT_TRUE(qv_base::QvEvent::WriteToPacket(&wire, &event, count, args));
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        EXPECT_TRUE(in.LoadData(wire.GetBuffer(), wire.GetContentBytes(), wire.GetBitBuffer(), wire.GetContentBits()));
        qv_base::QvEventSet* set = GetServerClientEventSet();
        // The event set is shared and reads or writes according to its side. It is switched to the
        // client's side for this one read and back before the null check, so a failed read cannot
        // leave later server events on the wrong side.
        set->SetSide(0);
        qv_base::QvEvent* read = qv_base::QvEvent::ReadFromPacket(&in, set);
        set->SetSide(1);
        EXPECT_NE(read, nullptr);
        if (read == nullptr) return false;
        qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
        const qv_base::QvEventDef* def = nullptr;
        EXPECT_TRUE(qv_base::QvEvent::GetEventArgs(read, words, &def));
        EXPECT_EQ(def, &event);
        if (&event == &g_evdaz_stall_trade_history) {
            // The names arrive as pointers held in argument words. They are copied into strings
            // here because the event they were read from is freed below.
            for (int i = 0; i < 3; ++i) out.texts.push_back(reinterpret_cast<const char*>(words[i]));
            // Each word is 64 bits wide. The amount is taken from its low 32 bits and then made
            // signed.
            for (int i = 3; i < 6; ++i) out.money.push_back(int32_t(uint32_t(words[i])));
        } else {
            // The other two events share one layout: the holder's id in the first word and a
            // nested packet in the second, which holds either the stall or its message page.
            out.holder = uint32_t(words[0]);
            auto* packet = reinterpret_cast<QvMemPacket*>(words[1]);
            if (&event == &g_evdaz_refresh_stall) {
                SStall stall;
                EXPECT_EQ(stall.Serialize(packet), 1);
                // The holder's id travels twice, in the event and inside the packed stall. Both
                // must agree, or a client could file the goods under another holder.
                EXPECT_EQ(stall.dwOwner, out.holder);
                // A stack reports its real count, while an uncountable item is recorded as 1
                // whatever its count field holds. That is why the blade is expected as (25000, 1).
                for (const auto& [key, item] : stall.items)
                    out.stall[key] = {item.dwPrice, item.pItemIns->GetItemClass()->m_bCountable ? item.pItemIns->m_Count : 1};
            } else {
                SStallTalkPage page;
                EXPECT_EQ(page.Serialize(packet), 1);
                for (const SStallTalkPageItem& line : page.items) out.page.push_back(line.strFirst + ": " + line.strSecond);
            }
        }
        qv_base::QvEvent::Free(read);
        sent.push_back(std::move(out));
        return true;
    }
    void SendStallState(CGameUser& holder) override {
        // Flag and slogan are joined into one line, such as "Ann open fair prices", so that one
        // comparison checks both as they stood at the moment of the call.
        states.push_back(holder.GetName() + (holder.IsStall() ? " open " : " closed ") + holder.GetStallSlogan());
    }
    void SendCell(CGameUser& user, int32_t bag, int32_t row, int32_t column) override {
        cells.push_back(user.GetName() + " " + std::to_string(bag) + "," + std::to_string(row) + "," +
                        std::to_string(column));
    }
    bool SendAttributes(CGameUser& user) override {
        purses.push_back(user.GetName() + " " + std::to_string(user.GetMoney()));
        return true;
    }
    bool GiveItem(int32_t userId, int32_t classId, int32_t count) override {
        given.push_back(std::to_string(userId) + " " + std::to_string(classId) + "x" + std::to_string(count));
        return true;
    }

    std::map<int32_t, CGameUser*> users;
    std::vector<SSent> sent;
    std::vector<std::string> states, cells, purses, given;
};

struct StallServerTest : game_test::GameTest {
    // Members are destroyed in reverse order, so the item system declared first outlives the
    // world, the host and the stalls, which all deal with its items.
    CGsItem items;
    CGameWorld world;
    CFakeHost host;
    std::unique_ptr<CQvStalls> stalls;
    int32_t pedlar = 0;
    CGameUser* ann = nullptr;
    CGameUser* bob = nullptr;

    void SetUp() override {
        GameTest::SetUp();
        GetServerClientEventSet()->SetSide(1);   // the server writes its events
        // The global item system must be set and hold its classes before the stalls are made,
        // since the pedlar's goods are created from these classes.
        SetItemSystem(&items);
        for (const auto& [id, countable] : {std::pair{PILL, true}, std::pair{BLADE, false}}) {
            auto row = std::make_unique<CItemClass>();
            row->ID = uint16_t(id);
            row->Name = countable ? "pill" : "blade";
            row->m_Type = countable ? 20 : 1;
            row->m_bCountable = countable;
            row->m_bCanTrade = true;
            row->m_MaxCount = countable ? 20 : 1;
            row->m_InitCount = 1;
            ASSERT_NE(items.AddItemClass(std::move(row)), nullptr);
        }
        stalls = std::make_unique<CQvStalls>(host);
        // The order of the goods matters to the tests: the pills become key 1 and the blade key 2.
        // An id of 0 would mean that the goods could not be made.
        pedlar = stalls->AddScriptedHolder(world, "Pedlar", 1060.0f, 1020.0f, "fair prices",
                                           {{PILL, 5, 101}, {BLADE, 1, 25000}});
        ASSERT_NE(pedlar, 0);
        ann = User("Ann", 1000.0f);
        bob = User("Bob", 1010.0f);
    }
    void TearDown() override {
        // The stalls go first because they let their goods and the scripted holder go, which has
        // to happen before the world shuts down. The global item system is cleared last, before
        // the member it points to is destroyed.
        stalls.reset();
        for (auto& [id, user] : host.users) world.DestroyObject(user, true);
        host.users.clear();
        world.Shutdown();
        SetItemSystem(nullptr);
        GameTest::TearDown();
    }
    // The world owns the user and the host's map just points to it. Level 20 is enough to open a
    // stall, and the purse of 1000 is the base of the sums in the tests.
    CGameUser* User(const char* name, float x) {
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        EXPECT_NE(user, nullptr);
        user->SetName(name);
        user->GetAttr().Name = name;
        user->GetAttr().Level = 20;
        user->GetAttr().MaxHp = {100, 0, 100};
        user->GetAttr().Hp = 100;
        user->SetPos({x, 1000.0f, 0.0f});
        user->SetMoney(1000);
        user->GetItems()->InitDefaultBags();
        host.users[user->GetId()] = user;
        return user;
    }
    uint32_t Give(CGameUser* user, int32_t classId, int32_t count) {
        std::unique_ptr<CItemInstance> item = items.CreateItem(classId);
        if (item->GetItemClass()->m_bCountable) item->m_Count = uint8_t(count);
        // An item that came without a runtime id gets one here. The id is what a client names when
        // it puts a bag item on show, so it must not stay 0.
        if (item->m_RuntimeId == 0) item->m_RuntimeId = items.NextRuntimeId();
        // Read before the item is handed to the bags, because the pointer may be empty afterwards.
        const uint32_t id = item->m_RuntimeId;
        EXPECT_TRUE(user->GetItems()->AddItem(item));
        return id;
    }
    // A client request of the user with its event's words.
    bool Ask(CGameUser* user, const qv_base::QvEventDef& event, std::vector<uint64_t> words) {
        // Padding to eight words gives a request with fewer arguments zeros for the rest, so the
        // receiver never reads past the end. String arguments are passed as addresses and must
        // stay alive during the call.
        words.resize(8);
        const bool mine = stalls->Receive(*user, &event, words.data());
        EXPECT_TRUE(mine) << event.GetName();
        // Receive returns true for a refused stall request too, so success is told by an empty
        // refusal text.
        return stalls->GetRefusal().empty();
    }
    std::vector<SSent> Take() {
        // Swapping empties the host's list, so each call returns what was sent since the last one
        // and the sizes checked after it count new events.
        std::vector<SSent> out;
        out.swap(host.sent);
        return out;
    }
};

TEST_F(StallServerTest, TheScriptedStallIsShownAndBoughtFromAtThePricesShown) {
    // Bob looks at the pedlar's stall: two items, the stack of five.
    ASSERT_TRUE(Ask(bob, g_evvuv_view_other_stall, {uint64_t(pedlar)}));
    std::vector<SSent> sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "daz_refresh_stall");
    EXPECT_EQ(sent[0].to, bob->GetId());
    // Each entry is key, then price and count. The price is that of the whole stack, not of one
    // pill: 101 for all five.
    const std::map<uint32_t, std::pair<uint32_t, int32_t>> first = {{1, {101, 5}}, {2, {25000, 1}}};
    EXPECT_EQ(sent[0].stall, first);

    // One piece of five at 101 costs 21.
    ASSERT_TRUE(Ask(bob, g_evvuv_buy_stall_item, {uint64_t(pedlar), 1, 1}));
    // A share of a stack is rounded up: 101 * 1 / 5 is 20.2, so one pill costs 21 and Bob keeps
    // 979.
    EXPECT_EQ(bob->GetMoney(), 1000u - 21u);
    EXPECT_EQ(host.given, std::vector<std::string>{std::to_string(bob->GetId()) + " 2001x1"});
    sent = Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].event, "daz_stall_trade_history");
    EXPECT_EQ(sent[0].texts, (std::vector<std::string>{"Bob", "Pedlar", "pill"}));
    EXPECT_EQ(sent[0].money, (std::vector<int32_t>{0, 0, 21}));
    EXPECT_EQ(sent[1].event, "daz_refresh_stall");
    // The price stays on what is left of the stack, so four pills now cost 101 together. The
    // refresh also renews what Bob was last shown, which his next purchase is checked against.
    EXPECT_EQ(sent[1].stall.at(1), std::make_pair(101u, 4));
    EXPECT_EQ(stalls->GetSales(), 1);

    // Ann never looked: refused, and shown the stall instead.
    EXPECT_FALSE(Ask(ann, g_evvuv_buy_stall_item, {uint64_t(pedlar), 1, 1}));
    EXPECT_NE(stalls->GetRefusal().find("other than it was shown"), std::string::npos);
    sent = Take();
    // This refresh is more than an answer: it records the stall as shown to Ann, which is why her
    // purchase below goes through without a separate look.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "daz_refresh_stall");
    EXPECT_EQ(ann->GetMoney(), 1000u);
    // The whole rest (count 0) at the price of the whole stack of four.
    ASSERT_TRUE(Ask(ann, g_evvuv_buy_stall_item, {uint64_t(pedlar), 1, 0})) << stalls->GetRefusal();
    EXPECT_EQ(ann->GetMoney(), 1000u - 101u);
    (void)Take();
    // Bob was shown four pieces: the stack is gone now.
    EXPECT_FALSE(Ask(bob, g_evvuv_buy_stall_item, {uint64_t(pedlar), 1, 1}));
    // Too dear, more than the stack, or from nobody's stall.
    EXPECT_FALSE(Ask(bob, g_evvuv_buy_stall_item, {uint64_t(pedlar), 2, 0}));
    // Bob has 979 left and the blade costs 25000. He was shown it at that price, so the purse is
    // the reason checked here.
    EXPECT_NE(stalls->GetRefusal().find("money"), std::string::npos);
    EXPECT_FALSE(Ask(bob, g_evvuv_buy_stall_item, {uint64_t(ann->GetId()), 1, 0}));
    // None of the refused purchases took money: the purse still holds 979, as after the first
    // sale.
    EXPECT_EQ(bob->GetMoney(), 1000u - 21u);
}

TEST_F(StallServerTest, AUsersOpenStallIsVisitedBoughtFromAndWrittenOn) {
    // Two kinds of number are in use from here: runtime ids name the items in Ann's bags when she
    // puts them on show, and the stall's own keys name them for removal and purchase.
    const uint32_t pills = Give(ann, PILL, 6);
    const uint32_t blade = Give(ann, BLADE, 1);
    ASSERT_TRUE(Ask(ann, g_evvuv_add_stall_item, {pills, 600}));
    ASSERT_TRUE(Ask(ann, g_evvuv_add_stall_item, {blade, 9000}));
    EXPECT_FALSE(Ask(ann, g_evvuv_add_stall_item, {blade, 1}));   // twice
    const std::string slogan(200, 'x');
    ASSERT_TRUE(Ask(ann, g_evvuv_set_slogan, {uint64_t(reinterpret_cast<uintptr_t>(slogan.c_str()))}));
    // The slogan of 200 characters is accepted and cut to 127, not refused.
    EXPECT_EQ(ann->GetStallSlogan().size(), CQvStalls::MAX_SLOGAN);
    (void)Take();
    // Sets the stalls' clock to 100 before the stall opens, so the visit is timed from there: the
    // look falls at 2100 and the purchase at 4100.
    stalls->Tick(100);
    ASSERT_TRUE(Ask(ann, g_evvuv_open_stall, {}));
    EXPECT_TRUE(ann->IsStall());
    EXPECT_EQ(host.states.back(), "Ann open " + std::string(127, 'x'));
    // An open stall does not change.
    EXPECT_FALSE(Ask(ann, g_evvuv_del_stall_item, {1}));

    // The scripted visit: a look, then one piece of the first item and a message.
    stalls->Tick(100 + CQvStalls::VISIT_LOOK_MS);
    // The look sends nothing, because the visitor has no client to show the stall to. What it saw
    // still counts for its purchase.
    EXPECT_TRUE(Take().empty());
    stalls->Tick(100 + CQvStalls::VISIT_BUY_MS);
    EXPECT_EQ(stalls->GetSales(), 1);
    EXPECT_EQ(ann->GetMoney(), 1000u + 100u);   // one of six at 600
    // The sale takes one pill out of the stack in Ann's own bags, leaving five of six, and its
    // cell is sent to her once.
    EXPECT_EQ(ann->GetItems()->FindItem(pills)->m_Count, 5);
    EXPECT_EQ(host.cells.size(), 1u);
    const std::vector<SSent> sent = Take();
    std::vector<std::string> events;
    for (const SSent& s : sent) events.push_back(s.event + " to " + std::to_string(s.to));
    const std::string to = " to " + std::to_string(ann->GetId());
    // The order is part of the check: the sale report, the stall with its new count, then the page
    // with the message. All three go to Ann, since the buyer has no client.
    EXPECT_EQ(events, (std::vector<std::string>{"daz_stall_trade_history" + to, "daz_refresh_stall" + to,
                                                "daz_view_stall_talk" + to}));
    EXPECT_EQ(sent[0].texts, (std::vector<std::string>{"Pedlar", "Ann", "pill"}));
    // Five pills remain on show at the unchanged stack price of 600.
    EXPECT_EQ(sent[1].stall.at(1), std::make_pair(600u, 5));
    ASSERT_EQ(sent[2].page.size(), 1u);
    // Searching from position 0 tests just the start of the line, so the author is checked and the
    // wording of the message is left free.
    EXPECT_EQ(sent[2].page[0].rfind("Pedlar: ", 0), 0u);

    // Bob looks, the price changes (the stall closed, cleared and set up
    // again), and his purchase at the old sight is refused.
    ASSERT_TRUE(Ask(bob, g_evvuv_view_other_stall, {uint64_t(ann->GetId())}));
    // Clearing also closes the stall, as the next check shows. That is needed here, because goods
    // cannot be changed while it is open.
    ASSERT_TRUE(Ask(ann, g_evvuv_clear_stall, {}));
    EXPECT_FALSE(ann->IsStall());
    ASSERT_TRUE(Ask(ann, g_evvuv_add_stall_item, {pills, 5000}));
    ASSERT_TRUE(Ask(ann, g_evvuv_open_stall, {}));
    (void)Take();
    // Bob was shown the goods before the clear, under keys 1 and 2, so key 3 is nothing he has
    // seen. Money is not the reason: one of five pills at 5000 would cost 1000, exactly what he
    // has.
    EXPECT_FALSE(Ask(bob, g_evvuv_buy_stall_item, {uint64_t(ann->GetId()), 3, 1}));
    EXPECT_EQ(bob->GetMoney(), 1000u);
    // Bob writes; the page keeps its last 32 messages.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Ask(bob, g_evvuv_add_stall_talk_page_item,
                        {uint64_t(ann->GetId()), uint64_t(reinterpret_cast<uintptr_t>("hello"))}));
    ASSERT_NE(stalls->GetPage(ann->GetId()), nullptr);
    // Forty messages from Bob exceed the limit of 32, so the page stops growing there and drops
    // the oldest lines.
    EXPECT_EQ(stalls->GetPage(ann->GetId())->items.size(), CQvStalls::MAX_MESSAGES);
    // Leaving closes and forgets the stall.
    stalls->Leave(ann->GetId());
    EXPECT_EQ(stalls->GetPage(ann->GetId()), nullptr);
    // Ann is still in the host's map, so the look is refused because her stall is gone and not
    // because her id is unknown.
    EXPECT_FALSE(Ask(bob, g_evvuv_view_other_stall, {uint64_t(ann->GetId())}));
}

TEST_F(StallServerTest, RequestsAClientMayNotMakeAreRefusedAndChangeNothing) {
    const uint32_t blade = Give(ann, BLADE, 1);
    struct Case {
        const char* what;
        const qv_base::QvEventDef* event;
        std::vector<uint64_t> words;
    };
    const Case cases[] = {
        {"an item it does not hold", &g_evvuv_add_stall_item, {4242, 1}},
        {"a key not on show", &g_evvuv_del_stall_item, {9}},
        {"its own stall", &g_evvuv_view_other_stall, {uint64_t(ann->GetId())}},
        {"a closed stall", &g_evvuv_view_other_stall, {uint64_t(bob->GetId())}},
        {"an unknown holder", &g_evvuv_view_other_stall, {777777}},
        {"the page of a closed stall", &g_evvuv_view_stall_talk, {uint64_t(bob->GetId())}},
        {"an empty message", &g_evvuv_add_stall_talk_page_item, {uint64_t(pedlar), uint64_t(reinterpret_cast<uintptr_t>(""))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Ask(ann, *c.event, c.words));
    }
    // None of these refusals sends anything. A refused purchase is not among the cases, since that
    // one can answer with a fresh view of the stall.
    EXPECT_TRUE(Take().empty());
    // Below level 10 no stall opens.
    ann->GetAttr().Level = 9;
    EXPECT_FALSE(Ask(ann, g_evvuv_open_stall, {}));
    EXPECT_FALSE(ann->IsStall());
    // Other events are not the stalls'.
    std::vector<uint64_t> words(8);
    // Receive is called directly because Ask expects true. False means that the event is not a
    // stall request at all, which differs from a stall request that was refused.
    EXPECT_FALSE(stalls->Receive(*ann, &g_evvuv_get_lev_rank_page_by_rank, words.data()));
    (void)blade;
}

// The scripted server on loopback with the sample data: a player sees the
// scripted holder come into view, looks at its stall and buys two pills of
// its stack of five; the answers are those its client's stall system reads.
struct StallLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        // The random suffix keeps runs at the same time apart, and the directory is cleared before
        // use so nothing left behind is read.
        dir = std::filesystem::temp_directory_path() / ("qvserver_stall_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The unnamed stream is closed at the end of the statement, so the file is complete on
        // disk before the server starts and reads it.
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(qvserver_test::Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        std::ofstream(dir / "roles.txt") << "ann 1 Ann 0 0 0 0 20\n";
        options.itemDataDir = QV_DATA_DIR;
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/stall.lua";
        ASSERT_TRUE(device.Init(nullptr));
        // The server's lines are collected in printed, which the checks show on failure, so a
        // broken start or request can be explained.
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        // The client goes before the server and the server before the device it was built on. The
        // files are removed last, when the server no longer uses them.
        ann.reset();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    qvserver_test::Pump Pumping() {
        // Server and device run on the test's own thread, so nothing arrives unless they are
        // pumped. Each wait ends when its condition holds or after eight seconds.
        return [this](const std::function<bool()>& done) {
            return qvserver_test::PumpUntil(device, *server, done, std::chrono::seconds(8));
        };
    }
    void Ask(const qv_base::QvEventDef& event, const qvserver_test::Out& arguments) {
        qvserver_test::Out out;
        // The request is laid out as the message id 1017, the stall system's id in one byte and
        // the event's remote id, followed by its arguments in the order the event declares them.
        out.U16(1017).U8(QVS_STALL_SYSTEM_ID).U16(event.GetRemoteID());
        out.bytes.insert(out.bytes.end(), arguments.bytes.begin(), arguments.bytes.end());
        ASSERT_TRUE(ann->Send(out));
    }
    // The next answer of the stall system, handed to read with its words.
    const qv_base::QvEventDef* Answer(const std::function<void(const qv_base::QvArgWord*)>& read) {
        // Other traffic is passed over: an answer has message id 1014 and, after the two bytes of
        // that id, the stall system's id at index 2. The size is tested first so that index
        // exists.
        std::optional<qvserver_test::Message> m = qvserver_test::NextOf(*ann, [](const qvserver_test::Message& c) {
            return c.Id() == 1014 && c.bytes.size() > 2 && c.bytes[2] == QVS_STALL_SYSTEM_ID;
        }, Pumping());
        if (!m) return nullptr;
        QvMemPacket in = m->Reader();
        uint8_t system = 0;
        // The system byte stands before the event and must be consumed, or the event would be read
        // one byte too early.
        in.ReadValue(system);
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);
        qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
        set->SetSide(1);
        if (event == nullptr) return nullptr;
        qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
        const qv_base::QvEventDef* def = nullptr;
        // The callback runs while the event is alive and has to copy what it needs, because the
        // words may point into the event freed next. The returned definition is one of the global
        // ones and stays valid.
        if (qv_base::QvEvent::GetEventArgs(event, words, &def) && def != nullptr) read(words);
        qv_base::QvEvent::Free(event);
        return def;
    }
    // The stall of a refresh: key -> (price, count).
    std::map<uint32_t, std::pair<uint32_t, int32_t>> Stall(uint32_t* owner) {
        std::map<uint32_t, std::pair<uint32_t, int32_t>> out;
        const qv_base::QvEventDef* def = Answer([&](const qv_base::QvArgWord* words) {
            SStall stall;
            EXPECT_EQ(stall.Serialize(reinterpret_cast<QvMemPacket*>(words[1])), 1);
            *owner = stall.dwOwner;
            for (const auto& [key, item] : stall.items)
                out[key] = {item.dwPrice, item.pItemIns->GetItemClass()->m_bCountable ? item.pItemIns->m_Count : 1};
        });
        // If no answer came in time the definition is null, so this fails and the returned map is
        // empty.
        EXPECT_EQ(def, &g_evdaz_refresh_stall);
        return out;
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<qvserver_test::RoadClient> ann;
};

TEST_F(StallLoopTest, APlayerSeesTheScriptedStallAndBuysPartOfAStack) {
    ann = qvserver_test::EnterKeepingEntry(device, *server, Pumping(), "ann", "Ann");
    ASSERT_TRUE(ann) << printed;
    // The scripted holder comes into view as a user (class 1005).
    int32_t pedlarId = 0;
    std::optional<qvserver_test::Message> seen = qvserver_test::NextOf(*ann, [&](const qvserver_test::Message& m) {
        if (m.Id() != 1 || m.bytes.size() <= 11 || m.bytes[3] != (GS_SYNC_GRID_ENTER & 0xFF) ||
            (m.bytes[5] | m.bytes[6] << 8) != 1005)
            return false;
        // The id is put together from four bytes, lowest first, like the class before it: bytes
        // 0xED and 0x03 give 237 + 3 * 256 = 1005.
        pedlarId = int32_t(m.bytes[7] | m.bytes[8] << 8 | m.bytes[9] << 16 | m.bytes[10] << 24);
        return true;
    }, Pumping());
    ASSERT_TRUE(seen.has_value()) << printed;

    Ask(g_evvuv_view_other_stall, qvserver_test::Out().U32(uint32_t(pedlarId)));
    uint32_t owner = 0;
    const auto shown = Stall(&owner);
    EXPECT_EQ(owner, uint32_t(pedlarId));
    // The three items come from the scenario file stall.lua, so a change to its goods has to be
    // matched here.
    ASSERT_EQ(shown.size(), 3u) << printed;
    EXPECT_EQ(shown.at(1), std::make_pair(500u, 5));

    // Two of five at 500: 200 copper, reported as 0 gold 2 silver 0 copper.
    Ask(g_evvuv_buy_stall_item, qvserver_test::Out().U32(uint32_t(pedlarId)).U32(1).U32(2));
    std::vector<std::string> names;
    std::vector<int32_t> money;
    const qv_base::QvEventDef* def = Answer([&](const qv_base::QvArgWord* words) {
        for (int i = 0; i < 3; ++i) names.push_back(reinterpret_cast<const char*>(words[i]));
        for (int i = 3; i < 6; ++i) money.push_back(int32_t(uint32_t(words[i])));
    });
    ASSERT_EQ(def, &g_evdaz_stall_trade_history) << printed;
    EXPECT_EQ(names[0], "Ann");
    EXPECT_EQ(names[1], "Pedlar");
    EXPECT_EQ(money, (std::vector<int32_t>{0, 2, 0}));
    // The refreshed stall follows the sale report as the next answer, so the two must be read in
    // this order. Three of five pills remain, still at 500 for the stack.
    EXPECT_EQ(Stall(&owner).at(1), std::make_pair(500u, 3));
    EXPECT_EQ(printed.find("a client buys"), std::string::npos) << printed;
}

}  // namespace
