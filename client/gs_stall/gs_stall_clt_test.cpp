// The stall client in the client-system harness: the two copies filled from
// the server's stall and page events, the requests on the wire with their
// refusals (closed stalls, the player's own id, locked slots, an open own
// stall), the bag slot locks, the slogan's wire limit and the cost of a part
// of a stack.
#include "gs_harness.h"
#include "gs_stall_clt.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_config.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"
#include "res_language.h"
#include "res_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace stall_client_test {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGSStallClt::s_classType};

using qv_base::QvArg;
using qv_base::QvMemPacket;

constexpr int32_t HERB = 101;    // countable, tradable
constexpr int32_t BLADE = 102;   // tradable
constexpr int32_t BOUND = 103;   // not tradable
constexpr int32_t SELLER = 7001;
constexpr int32_t CLOSED = 7002;

// One record of a stall as the server writes it.
struct SWireItem {
    uint32_t key;
    uint32_t runtimeId;
    uint32_t price;
    int32_t classId;
    int32_t count = 1;
};

// A packet's content: its bytes and its bits (items carry flags as bits).
struct SWire {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> bits;
    int32_t bitCount = 0;
};

SWire ContentOf(const QvMemPacket& out) {
    SWire wire;
    wire.bytes.assign(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    wire.bitCount = out.GetContentBits();
    wire.bits.assign(out.GetBitBuffer(), out.GetBitBuffer() + (wire.bitCount + 7) / 8);
    return wire;
}

// The first keep bytes of a content (all its bits).
SWire Cut(SWire wire, size_t keep) {
    wire.bytes.resize(std::min(keep, wire.bytes.size()));
    return wire;
}

struct RefreshCounter : qv_base::QvObject {
    void OnStall() { events.push_back("RefreshStall"); }
    void OnOther() { events.push_back("RefreshOtherStall"); }
    void OnTalk() { events.push_back("RefreshStallTalk"); }
    void OnOtherTalk() { events.push_back("RefreshOtherStallTalk"); }
    std::vector<std::string> events;
};

struct StallClientTest : gs_harness::GsHarnessTest {
    CGSStallClt* stall = nullptr;
    CGsItemClt* items = nullptr;
    CGsItem lender;
    RefreshCounter counter;
    int32_t nextRuntime = 5000;
    std::unique_ptr<qv_test::ScopedLogRecorder> stallLog;

    virtual bool WithDesktop() const { return false; }
    virtual std::string StallScript() const { return "OpenFlag = 1\nMinStallLevel = 10\nMaxSloganTextSize = 128\n"; }
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (WithDesktop()) {
            ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        } else {
            m_pDir = std::make_unique<qv_test::ScratchDir>("stall_client");
            m_cwd.emplace(m_pDir->Path());
        }
        const std::filesystem::path script = std::filesystem::path(GetCommonDir()) / "config" / "stall.lua";
        std::filesystem::create_directories(script.parent_path());
        std::ofstream(script) << StallScript();
        std::ofstream("stall_lan.csv") << "STRID,LAN\nmsg_stall15,level %d needed\nmsg_stall17,dead\n"
                                          "msg_stall12,not open\n";
        ASSERT_TRUE(AddLanguageTable("stall_lan.csv", nullptr));
        SetItemSystem(&lender);
        AddClass(HERB, true, true);
        AddClass(BLADE, false, true);
        AddClass(BOUND, false, false);
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nitem = CGsItemClt\nstall = CGSStallClt")) << logText;
        stall = dynamic_cast<CGSStallClt*>(System("stall"));
        if (qv_base::QvLog* log = gs_config::SystemLog(CGSStall::LOG_NAME, nullptr))
            stallLog = std::make_unique<qv_test::ScopedLogRecorder>(*log);
        items = GetItemClt(&world);
        ASSERT_NE(stall, nullptr);
        ASSERT_NE(items, nullptr);
        ASSERT_EQ(CGSStallClt::GetClient(), stall);
        user->SetName("Hero");
        CItemContainer* bags = user->GetItems();
        bags->RemoveAllBags();
        bags->AddBag(0, 36);
        using R = RefreshCounter;
        (void)broadcast.AddListener(&g_evRefreshStall, &counter, &R::OnStall);
        (void)broadcast.AddListener(&g_evRefreshOtherStall, &counter, &R::OnOther);
        (void)broadcast.AddListener(&g_evRefreshStallTalk, &counter, &R::OnTalk);
        (void)broadcast.AddListener(&g_evRefreshOtherStallTalk, &counter, &R::OnOtherTalk);
        sentRead = sent.size();
        chatsRead = chats.size();
    }
    void TearDown() override {
        stallLog.reset();
        GsHarnessTest::TearDown();
        SetItemSystem(nullptr);
        ReleaseLanguageTables();
    }
    void AddClass(int32_t id, bool countable, bool tradable) {
        auto row = std::make_unique<CItemClass>();
        row->ID = uint16_t(id);
        row->Name = "item" + std::to_string(id);
        row->Icon = "icon/head_" + std::to_string(id - 100) + ".tga";
        row->m_Value = 10;
        row->m_Type = 20;
        row->m_bCountable = countable;
        row->m_bCanTrade = tradable;
        row->m_InitCount = 1;
        row->m_MaxCount = countable ? 20 : 1;
        ASSERT_NE(lender.AddItemClass(std::move(row)), nullptr);
    }
    // An item in the first bag at the cell; answers its runtime id.
    uint32_t Give(int32_t classId, int32_t row, int32_t column) {
        std::unique_ptr<CItemInstance> item = items->CreateItem(classId);
        EXPECT_NE(item, nullptr);
        if (!item) return 0;
        item->m_RuntimeId = uint32_t(++nextRuntime);
        const uint32_t id = item->m_RuntimeId;
        EXPECT_TRUE(user->GetItems()->GetBag(0)->AddItemAt(item, row, column));
        return id;
    }
    // Another player in view.
    CGameUser* Other(int32_t id, const char* name, bool stalling, float x = 1100.0f) {
        auto* other = static_cast<CGameUser*>(world.CreateObject(1005, id, 0, 0));
        EXPECT_NE(other, nullptr);
        if (other == nullptr) return nullptr;
        other->SetName(name);
        other->EnterScene(scene, x, 1000.0f, 0.0f);
        world.AddUser(id, id, other);
        other->SetStallState(stalling);
        return other;
    }
    SWire StallBytes(uint32_t owner, const std::vector<SWireItem>& list, int32_t count = -1) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        int32_t n = count < 0 ? int32_t(list.size()) : count;
        out.Serialize(owner);
        out.Serialize(n);
        for (const SWireItem& w : list) {
            uint32_t key = w.key, id = w.runtimeId, price = w.price;
            out.Serialize(key);
            out.Serialize(id);
            out.Serialize(price);
            std::unique_ptr<CItemInstance> item = items->CreateItem(w.classId);
            EXPECT_NE(item, nullptr);
            item->m_RuntimeId = w.runtimeId;
            item->m_Count = uint8_t(w.count);
            EXPECT_TRUE(item->SerializeNet(&out));
            items->DeleteItem(item);
        }
        return ContentOf(out);
    }
    void Refresh(uint32_t holder, const SWire& wire, const char* event = "daz_refresh_stall") {
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        ASSERT_TRUE(wire.bytes.empty() || packet.WriteData(wire.bytes.data(), int32_t(wire.bytes.size())));
        for (int32_t i = 0; i < wire.bitCount; ++i) {
            uint32_t bit = (wire.bits[size_t(i / 8)] >> (i % 8)) & 1;
            packet.SerializeBits(&bit, 1);
        }
        const QvArg args[] = {QvArg(holder), QvArg(&packet)};
        ASSERT_TRUE(ServerEvent("stall", event, 2, args));
    }
    SWire PageBytes(const std::vector<std::pair<std::string, std::string>>& lines) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        SStallTalkPage page;
        for (const auto& [author, text] : lines) page.items.push_back({author, text, 0});
        page.nCount = int32_t(lines.size());
        EXPECT_EQ(page.Serialize(&out), 1);
        return ContentOf(out);
    }
    // The events sent since the last call, each "EVENT hex-of-arguments".
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (; sentRead < sent.size(); ++sentRead) {
            const gs_harness::SSentMessage& m = sent[sentRead];
            if (m.id != 1017 || m.bytes.size() < 5) {
                out.push_back("message " + std::to_string(m.id));
                continue;
            }
            const uint16_t id = uint16_t(m.bytes[3] | m.bytes[4] << 8);
            std::string name = "event " + std::to_string(id);
            for (const qv_base::QvEventDef* e :
                 {&g_evvuv_open_stall, &g_evvuv_close_stall, &g_evvuv_clear_stall, &g_evvuv_set_slogan,
                  &g_evvuv_add_stall_item, &g_evvuv_del_stall_item, &g_evvuv_view_other_stall, &g_evvuv_buy_stall_item,
                  &g_evvuv_view_stall_talk, &g_evvuv_add_stall_talk_page_item, &g_evvuv_clear_stall_talk})
                if (e->GetRemoteID() == id) name = e->GetName();
            EXPECT_EQ(m.bytes[2], uint8_t(stall->GetIndex())) << name;
            const std::string args = gs_harness::ToHex(m.bytes.data() + 5, m.bytes.size() - 5);
            out.push_back(args.empty() ? name : name + " " + args);
        }
        return out;
    }
    std::vector<std::string> Chats() {
        std::vector<std::string> out;
        for (; chatsRead < chats.size(); ++chatsRead) {
            const std::string& line = chats[chatsRead];
            EXPECT_EQ(line.rfind("7 18 ", 0), 0u) << line;
            out.push_back(line.substr(5));
        }
        return out;
    }
    static std::string Hex32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return gs_harness::ToHex(b, 4);
    }
    bool Locked(uint32_t runtimeId) {
        const SItemPos pos = user->GetItems()->FindItemPos(runtimeId);
        return items->GetOperator()->IsSlotLocked(pos.bag, pos.row, pos.column);
    }
    std::vector<uint32_t> OwnKeys() {
        std::vector<uint32_t> keys;
        for (uint32_t k = stall->GetFirstStallItem(); k != 0; k = stall->GetNextStallItem()) keys.push_back(k);
        return keys;
    }
    std::vector<uint32_t> OtherKeys() {
        std::vector<uint32_t> keys;
        for (uint32_t k = stall->GetFirstOtherStallItem(); k != 0; k = stall->GetNextOtherStallItem()) keys.push_back(k);
        return keys;
    }
};

TEST(StallPartCost, IsTheCeilingOfTheShareInSinglePrecision) {
    struct Case {
        uint32_t n, c, p, cost;
    };
    const Case cases[] = {
        {1, 3, 10, 4},
        {3, 3, 10, 10},
        {1, 5, 101, 21},
        {9, 11, 77, 63},
        {2, 3, 4000000000u, 2666666752u},
        {0, 3, 10, 0},
        {5, 5, 0, 0},
        {3, 3, 4294967295u, 4294967295u},   // the whole stack at the top price: saturated, not wrapped
        {1, 0, 10, 10},                      // no stack count: the whole price, never a division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " of " + std::to_string(c.c) + " at " + std::to_string(c.p));
        EXPECT_EQ(StallPartCost(c.n, c.c, c.p), c.cost);
    }
}

TEST(StallSloganCut, NeverSplitsADoubleByteCharacter) {
    EXPECT_EQ(CGSStallClt::CutText("abc", 3), "abc");
    EXPECT_EQ(CGSStallClt::CutText("abcd", 3), "abc");
    // "a" then two double-byte characters: at 4 bytes the second would be split.
    EXPECT_EQ(CGSStallClt::CutText("a\xC4\xE3\xBA\xC3", 4), "a\xC4\xE3");
    EXPECT_EQ(CGSStallClt::CutText("a\xC4\xE3\xBA\xC3", 5), "a\xC4\xE3\xBA\xC3");
    // A lead byte at the very end counts alone.
    EXPECT_EQ(CGSStallClt::CutText("ab\xC4", 2), "ab");
}

TEST_F(StallClientTest, ARefreshFillsTheCopyOfItsHolderAndRaisesOnlyItsEvent) {
    const uint32_t me = uint32_t(user->GetId());
    Refresh(me, StallBytes(me, {{9, 501, 300, BLADE}, {4, 502, 20, HERB, 5}}));
    EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshStall"});
    EXPECT_EQ(OwnKeys(), (std::vector<uint32_t>{4, 9})) << logText;
    EXPECT_EQ(stall->GetStallItemPrice(9), 300u);
    ASSERT_NE(stall->GetStallItem(4), nullptr);
    EXPECT_EQ(stall->GetStallItem(4)->m_Count, 5);
    EXPECT_TRUE(OtherKeys().empty());

    counter.events.clear();
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 99, HERB, 2}}));
    EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshOtherStall"});
    EXPECT_EQ(stall->GetOtherStallOwnerId(), uint32_t(SELLER));
    EXPECT_EQ(OtherKeys(), std::vector<uint32_t>{3});
    EXPECT_EQ(stall->GetOtherStallItemPrice(3), 99u);
    EXPECT_EQ(stall->GetOtherStallItemPrice(4), 0u);
    EXPECT_EQ(stall->GetOtherStallItem(9), nullptr);
    EXPECT_EQ(OwnKeys(), (std::vector<uint32_t>{4, 9}));

    // A key of 0 is kept but ends the walk at once.
    Refresh(SELLER, StallBytes(SELLER, {{0, 700, 1, BLADE}, {2, 701, 1, BLADE}}));
    EXPECT_TRUE(OtherKeys().empty());

    // ClearOtherStall releases the items and keeps the owner.
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 99, HERB, 2}}));
    EXPECT_TRUE(stall->ClearOtherStall());
    EXPECT_TRUE(OtherKeys().empty());
    EXPECT_EQ(stall->GetOtherStallOwnerId(), uint32_t(SELLER));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StallClientTest, ALyingOrCutStallIsReadAsEmptyAndStillRaisesItsRefresh) {
    const SWire whole = StallBytes(SELLER, {{3, 700, 99, HERB, 2}, {5, 701, 7, BLADE}});
    Refresh(SELLER, whole);
    ASSERT_EQ(OtherKeys().size(), 2u);
    for (size_t keep : {size_t(0), size_t(4), size_t(10), whole.bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        counter.events.clear();
        Refresh(SELLER, Cut(whole, keep));
        EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshOtherStall"});
        EXPECT_TRUE(OtherKeys().empty());
        Refresh(SELLER, whole);
    }
    // A count far past the bytes left is refused before anything is read.
    counter.events.clear();
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 99, HERB, 2}}, 0x7FFFFFFF));
    EXPECT_TRUE(OtherKeys().empty());
    EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshOtherStall"});
    // A key twice: refused whole.
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 99, HERB}, {3, 701, 1, BLADE}}));
    EXPECT_TRUE(OtherKeys().empty());
}

TEST_F(StallClientTest, MessagePagesGoToTheCopyOfTheirHolder) {
    const uint32_t me = uint32_t(user->GetId());
    Refresh(me, PageBytes({{"Ann", "hello"}, {"Bob", "cheaper?"}}), "daz_view_stall_talk");
    EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshStallTalk"});
    ASSERT_EQ(stall->GetStallTalkPage().items.size(), 2u);
    EXPECT_EQ(stall->GetStallTalkPage().items[1].strFirst, "Bob");
    counter.events.clear();
    Refresh(SELLER, PageBytes({{"Cid", "hi"}}), "daz_view_stall_talk");
    EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshOtherStallTalk"});
    EXPECT_EQ(stall->GetOtherStallTalkPage().items.size(), 1u);
    EXPECT_EQ(stall->GetStallTalkPage().items.size(), 2u);
    // A page that says more messages than its bytes hold is read as empty.
    SWire lying = PageBytes({{"Cid", "hi"}});
    lying.bytes[0] = 0xFF, lying.bytes[1] = 0xFF, lying.bytes[2] = 0xFF, lying.bytes[3] = 0x7F;
    Refresh(SELLER, lying, "daz_view_stall_talk");
    EXPECT_TRUE(stall->GetOtherStallTalkPage().items.empty());
    EXPECT_EQ(stall->GetOtherStallTalkPage().nCount, 0);
}

TEST_F(StallClientTest, AddingLocksTheSlotAfterTheSendAndOnlyWhileTheStallIsClosed) {
    const uint32_t blade = Give(BLADE, 0, 0);
    const uint32_t bound = Give(BOUND, 0, 1);
    const uint32_t herb = Give(HERB, 1, 0);
    EXPECT_FALSE(stall->AddStallItem(bound, 10));      // may not be traded
    EXPECT_FALSE(stall->AddStallItem(4242, 10));       // no such item
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Locked(blade));
    EXPECT_TRUE(stall->AddStallItem(blade, 10203));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_add_stall_item " + Hex32(blade) + " " + Hex32(10203)});
    EXPECT_TRUE(Locked(blade));
    // Its slot is locked now: a second add is refused.
    EXPECT_FALSE(stall->AddStallItem(blade, 1));
    EXPECT_TRUE(Sent().empty());

    // While the stall is open neither adding nor taking off sends.
    const uint32_t me = uint32_t(user->GetId());
    Refresh(me, StallBytes(me, {{1, blade, 10203, BLADE}}));
    user->SetStallState(true);
    EXPECT_FALSE(stall->AddStallItem(herb, 5));
    EXPECT_FALSE(stall->DelStallItem(1));
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Locked(herb));
    user->SetStallState(false);

    // Taking off sends the key and frees the slot; an unknown key is only logged.
    EXPECT_FALSE(stall->DelStallItem(77));
    ASSERT_NE(stallLog, nullptr);
    EXPECT_TRUE(stallLog->Contains("pItemIns"));
    EXPECT_TRUE(stall->DelStallItem(1));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_del_stall_item " + Hex32(1)});
    EXPECT_FALSE(Locked(blade));
}

TEST_F(StallClientTest, ClearingUnlocksEveryShownSlotAndAlwaysSends) {
    const uint32_t a = Give(BLADE, 0, 0), b = Give(HERB, 0, 1);
    ASSERT_TRUE(stall->AddStallItem(a, 1));
    ASSERT_TRUE(stall->AddStallItem(b, 2));
    const uint32_t me = uint32_t(user->GetId());
    Refresh(me, StallBytes(me, {{1, a, 1, BLADE}, {2, b, 2, HERB}}));
    (void)Sent();
    // Also while the stall is open.
    user->SetStallState(true);
    EXPECT_TRUE(stall->ClearStall());
    EXPECT_FALSE(Locked(a));
    EXPECT_FALSE(Locked(b));
    EXPECT_TRUE(OwnKeys().empty());
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_clear_stall"});
    EXPECT_TRUE(stall->ClearStall());
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_clear_stall"});
}

TEST_F(StallClientTest, LookingBuyingAndWritingNeedAKnownHolderWithAnOpenStall) {
    Other(SELLER, "Seller", true);
    Other(CLOSED, "Closed", false);
    const uint32_t me = uint32_t(user->GetId());
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string sent;   // empty: nothing
        bool notOpen;       // "msg_stall12" posted
    };
    const std::vector<Case> cases = {
        {"own id", [&] { return stall->ViewOtherStall(me); }, "", false},
        {"unknown", [&] { return stall->ViewOtherStall(999); }, "", false},
        {"closed", [&] { return stall->ViewOtherStall(CLOSED); }, "", true},
        {"view", [&] { return stall->ViewOtherStall(SELLER); }, "vuv_view_other_stall " + Hex32(SELLER), false},
        {"talk closed", [&] { return stall->ViewStallTalk(CLOSED); }, "", true},
        {"talk", [&] { return stall->ViewStallTalk(SELLER); }, "vuv_view_stall_talk " + Hex32(SELLER), false},
        {"own page, closed", [&] { return stall->ViewStallTalk(me); }, "", true},
        {"clear page, closed", [&] { return stall->ClearStallTalk(); }, "", true},
        {"write null", [&] { return stall->AddStallTalkPageItem(SELLER, nullptr); }, "", false},
        {"write", [&] { return stall->AddStallTalkPageItem(SELLER, "hi"); },
         "vuv_add_stall_talk_page_item " + Hex32(SELLER) + " 03 00 68 69 00", false},
        {"buy from the box's holder", [&] { return stall->BuyStallItemFrom(SELLER, 3, 2); },
         "vuv_buy_stall_item " + Hex32(SELLER) + " " + Hex32(3) + " " + Hex32(2), false},
        {"buy, no stall looked at", [&] { return stall->BuyStallItem(3, 0); }, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), !c.sent.empty());
        const std::vector<std::string> out = Sent();
        if (c.sent.empty()) {
            EXPECT_TRUE(out.empty());
        } else {
            EXPECT_EQ(out, std::vector<std::string>{c.sent});
        }
        EXPECT_EQ(Chats(), c.notOpen ? std::vector<std::string>{"not open"} : std::vector<std::string>{});
    }
    // The other stall's holder by default.
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 99, HERB, 2}}));
    EXPECT_TRUE(stall->BuyStallItem(3, 0));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_buy_stall_item " + Hex32(SELLER) + " " + Hex32(3) + " " + Hex32(0)});
    // With the own stall open, the own page may be asked for and cleared.
    user->SetStallState(true);
    EXPECT_TRUE(stall->ViewStallTalk(me));
    EXPECT_TRUE(stall->ClearStallTalk());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"vuv_view_stall_talk " + Hex32(me), "vuv_clear_stall_talk"}));
}

TEST_F(StallClientTest, OpeningAsksTheSharedTestAndSaysWhyItRefuses) {
    user->GetAttr().Level = 9;
    EXPECT_FALSE(stall->OpenStall());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Chats(), std::vector<std::string>{"level 10 needed"});
    user->GetAttr().Level = 10;
    EXPECT_TRUE(stall->OpenStall());
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_open_stall"});
    // Opening changes nothing here: the server sets the flag.
    EXPECT_FALSE(user->IsStall());
    EXPECT_TRUE(stall->CloseStall());
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_close_stall"});
    EXPECT_TRUE(Chats().empty());
}

TEST_F(StallClientTest, TheSloganFitsTheWireAndAnEmptyOneSendsNothing) {
    EXPECT_FALSE(stall->SetSlogan(nullptr));
    EXPECT_FALSE(stall->SetSlogan(""));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(stall->GetMaxSloganTextSize(), 127) << "the configured 128 with the terminator would not fit";
    EXPECT_TRUE(stall->SetSlogan("cheap"));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_set_slogan 06 00 63 68 65 61 70 00"});
    // 126 bytes then a double-byte character: the character is left out whole.
    std::string slogan(126, 'a');
    slogan += "\xC4\xE3";
    EXPECT_TRUE(stall->SetSlogan(slogan.c_str()));
    ASSERT_EQ(sent.size(), sentRead + 1);
    const std::vector<uint8_t>& bytes = sent.back().bytes;
    ASSERT_GE(bytes.size(), 7u);
    EXPECT_EQ(bytes[5] | bytes[6] << 8, 127) << "126 bytes and the terminator";
    EXPECT_EQ(bytes.back(), 0);
    EXPECT_EQ(bytes[bytes.size() - 2], 'a');
}

struct ClosedStallTest : StallClientTest {
    std::string StallScript() const override { return "OpenFlag = 0\n"; }
    bool WithDesktop() const override { return true; }
};

TEST_F(ClosedStallTest, AClosedSystemStartsWithoutWindows) {
    EXPECT_EQ(stall->GetOpenFlag(), 0);
    EXPECT_EQ(stall->GetUi(), nullptr);
}

}  // namespace stall_client_test
