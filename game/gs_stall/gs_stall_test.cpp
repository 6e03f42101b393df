/*
 * Tests the shared stall code against a real world, item system and script manager. Packets are
 * written, loaded into a second packet and read back, whole or with bytes cut off, to show that a
 * refused record ends up empty. Settings and message texts come from files written to a scratch
 * directory. The fixture connects these parts in SetUp and takes them apart in TearDown.
 */
#include "gs_stall.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_config_test_util.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_ini.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using qv_base::QvMemPacket;

namespace {

// Two classes that differ just in whether their items may be traded.
constexpr int32_t STALL_GOODS = 3001;
constexpr int32_t STALL_BOUND = 3002;

// Loads what was written into a fresh packet, leaving out the last `cut` bytes. The bit buffer is
// passed on whole, so a cut shortens the byte data alone.
std::unique_ptr<QvMemPacket> StallReread(const QvMemPacket& written, int32_t cut = 0) {
    auto in = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in->LoadData(written.GetBuffer(), written.GetContentBytes() - cut, written.GetBitBuffer(),
                             written.GetContentBits()));
    return in;
}

// Adds nothing, so the tests run the shared code as it stands.
struct StallSystem final : CGSStall {};

struct StallTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        SetItemSystem(&items);
        for (int32_t id : {STALL_GOODS, STALL_BOUND}) {
            auto row = std::make_unique<CItemClass>();
            row->ID = id;
            row->m_Type = 1;
            row->m_bCanTrade = id == STALL_GOODS;
            row->m_ItemLevel = 10;
            row->m_ItemMaxLevel = 99;
            (void)items.AddItemClass(std::move(row));
        }
        // Attached before the tests run, so that they can look for the failure lines the stall
        // code logs.
        stallLog = std::make_unique<qv_test::ScopedLogRecorder>(*gs_config::SystemLog(CGSStall::LOG_NAME, nullptr));
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n"));
        ASSERT_TRUE(scripts.Init(&ini));
        stalls.SetScriptMgr(&scripts);
        stalls.SetDirs(Dir() + "cn/", Dir() + "common/");
    }
    void TearDown() override {
        // Comes first, while the script manager and the item system are still there to take things
        // back.
        stalls.Shutdown();
        stallLog.reset();
        ReleaseLanguageTables();
        SetItemSystem(nullptr);
        GameTest::TearDown();
    }
    std::string Dir() const { return dir.Path().string() + "/"; }
    // An item of the class in the user's bags; its runtime id.
    uint32_t Give(CGameUser* user, int32_t classId) {
        std::unique_ptr<CItemInstance> item = items.CreateItem(classId);
        // Read before AddItem, which gets the pointer by reference and may take the item over.
        const uint32_t id = item->m_RuntimeId;
        if (user->GetItems()->GetBagCount() == 0) user->GetItems()->AddBag(0, 30);
        EXPECT_TRUE(user->GetItems()->AddItem(item, nullptr, nullptr, nullptr, false, 0));
        return id;
    }
    void Offer(SStall& stall, uint32_t key, uint32_t itemId, uint32_t price) {
        // pItemIns stays null here: writing finds the instance in the owner's bags by its id.
        SStallItem& item = stall.items[key];
        item.dwKey = key;
        item.dwItemId = itemId;
        item.dwPrice = price;
    }

    // Members are destroyed in reverse order, so the items outlive the world, and the script
    // manager outlives the stall system whose destructor unloads its script.
    CGsItem items;
    CGameWorld world;
    qv_test::ScratchDir dir{"qv_game_gs_stall"};
    qv_base::QvScriptMgr scripts;
    StallSystem stalls;
    std::unique_ptr<qv_test::ScopedLogRecorder> stallLog;
};

// Of four offers, keys 5 and 2 are sent; key 7 is not in the bags and key 9 may not be traded, so
// the count on the wire is 2.
TEST_F(StallTest, WritesOnlyWhatTheOwnerStillHoldsAndReadsItBack) {
    auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    ASSERT_NE(user, nullptr);
    ASSERT_NE(user->GetItems(), nullptr);
    SStall stall;
    // Writing looks the owner up in the world by id, so the user has to be entered there first.
    world.AddUser(user->GetId(), 1, user);
    stall.dwOwner = uint32_t(user->GetId());
    Offer(stall, 5, Give(user, STALL_GOODS), 100);
    Offer(stall, 2, Give(user, STALL_GOODS), 200);
    Offer(stall, 7, 987654, 300);                     // sold or moved since
    Offer(stall, 9, Give(user, STALL_BOUND), 400);    // may not be traded
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_EQ(stall.Serialize(&out, &world), 1) << stallLog->Text() << logText;
    auto in = StallReread(out);
    SStall read;
    ASSERT_EQ(read.Serialize(in.get()), 1) << stallLog->Text() << logText;
    EXPECT_EQ(read.dwOwner, stall.dwOwner);
    ASSERT_EQ(read.items.size(), 2u);
    // Key 2 comes first although it was offered second, because the map is ordered by key.
    EXPECT_EQ(read.items.begin()->first, 2u);
    EXPECT_EQ(read.items.begin()->second.dwPrice, 200u);
    ASSERT_TRUE(read.items.at(5).pItemIns);
    EXPECT_EQ(read.items.at(5).pItemIns->GetClassId(), STALL_GOODS);

    // The missing byte belongs to the last item, key 5. Key 2 still reads whole, yet it must go
    // too, along with what `read` held from before.
    auto cut = StallReread(out, 1);
    EXPECT_EQ(read.Serialize(cut.get()), 0);
    EXPECT_TRUE(read.items.empty());

    // No user has id 4242, so the write fails at the owner lookup.
    SStall nobody;
    nobody.dwOwner = 4242;
    QvMemPacket none(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    none.BeginWrite();
    EXPECT_EQ(nobody.Serialize(&none, &world), 0);
    EXPECT_TRUE(stallLog->Contains("LOG_PROCESS_ERROR(pUser)"));
}

TEST_F(StallTest, RepeatedKeyAndLyingCountLeaveTheStallEmpty) {
    std::unique_ptr<CItemInstance> item = items.CreateItem(STALL_GOODS);
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    out.WriteValue(uint32_t(1));
    // The count of 2 matches the entries that follow, which leaves the repeated key as the reason
    // for the failure.
    out.WriteValue(int32_t(2));
    for (int i = 0; i < 2; ++i) {
        // Key 3, item id 4 and price 5, the same in both rounds, each followed by the item's own
        // data.
        for (uint32_t v : {3u, 4u, 5u}) out.WriteValue(v);
        ASSERT_TRUE(item->SerializeNet(&out));
    }
    auto in = StallReread(out);
    SStall read;
    EXPECT_EQ(read.Serialize(in.get()), 0);
    EXPECT_TRUE(read.items.empty());
    EXPECT_TRUE(stallLog->Contains("LOG_PROCESS_ERROR(pairRet.second)"));

    QvMemPacket lying(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    lying.BeginWrite();
    lying.WriteValue(uint32_t(1));
    // Claims 2147483647 entries with no bytes behind them, so the read has to fail at the count.
    lying.WriteValue(int32_t(0x7FFFFFFF));
    auto lie = StallReread(lying);
    EXPECT_EQ(read.Serialize(lie.get()), 0);
    EXPECT_TRUE(read.items.empty());
}

TEST_F(StallTest, TalkPageRoundTripAndCutItem) {
    SStallTalkPage page;
    for (int i = 0; i < 3; ++i) page.items.push_back({"who" + std::to_string(i), "hello", 100 + i});
    page.nCount = 5;   // more than it holds: three are sent, and the count says three
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_EQ(page.Serialize(&out), 1);
    auto in = StallReread(out);
    SStallTalkPage read;
    ASSERT_EQ(read.Serialize(in.get()), 1);
    EXPECT_EQ(read.nCount, 3);
    ASSERT_EQ(read.items.size(), 3u);
    EXPECT_EQ(read.items[2].strFirst, "who2");
    EXPECT_EQ(read.items[2].nValue, 102);
    // The two lost bytes come from the third item's nValue, which is written last. The count of 3
    // still passes, since 3 * 10 = 30 bytes are left, so the failure comes from the item, and the
    // two good ones are dropped with it.
    auto cut = StallReread(out, 2);   // the third item is cut short
    EXPECT_EQ(read.Serialize(cut.get()), 0);
    EXPECT_EQ(read.nCount, 0);
    EXPECT_TRUE(read.items.empty());
}

TEST_F(StallTest, SettingsAndAreas) {
    // Written under the common directory alone, so the script has to be found there and not under
    // cn/. The quoted 64 is text, which leaves the default of 128; the second 5 merges with the
    // first, and "x" is skipped.
    qv_test::WriteFile(dir / "common/config/stall.lua",
                       "MinStallLevel = 12\nMaxSloganTextSize = \"64\"\nStallArea = { 3, 5, 5, \"x\" }\n");
    ASSERT_TRUE(stalls.Init(nullptr));
    EXPECT_EQ(stalls.GetMinStallLevel(), 12);
    EXPECT_EQ(stalls.GetMaxSloganTextSize(), 128);
    EXPECT_EQ(stalls.GetStallAreas(), (std::set<int32_t>{3, 5}));
    EXPECT_EQ(CGSStall::GetInstance(), &stalls);
    stalls.Shutdown();
    EXPECT_TRUE(stalls.GetStallAreas().empty());
    // The script manager holds no script any more, which shows that Shutdown unloaded it.
    EXPECT_EQ(scripts.GetScriptCount(), 0);
}

// Init is not called, so the minimum level is the member default of 10. Levels 9 and 10 test both
// sides of it, and the refusal shows the number formatted into the table's text.
TEST_F(StallTest, CanStallGivesItsReason) {
    qv_test::WriteFile(dir / "cn/language/message.csv", "STRID,LAN\r\nmsg_stall15,need level %d\r\nmsg_stall17,dead\r\n");
    ASSERT_TRUE(AddLanguageTable((Dir() + "cn/language/message.csv").c_str(), nullptr));
    auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    EXPECT_FALSE(stalls.CanStall(nullptr));
    EXPECT_EQ(stalls.GetReason(), "unknown_error");
    user->GetAttr().Level = 9;
    EXPECT_FALSE(stalls.CanStall(user));
    EXPECT_EQ(stalls.GetReason(), "need level 10");
    user->GetAttr().Level = 10;
    EXPECT_TRUE(stalls.CanStall(user));
    EXPECT_EQ(stalls.GetReason(), "no_error");
}

}  // namespace

namespace {

struct CGSStallRegistry : qv_test::EventSystemTest {};

// CGSStall is registered as abstract, so asking for it by name must give null and a log line. The
// expected text copies that line's spelling.
TEST_F(CGSStallRegistry, IsAbstractByName) {
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGSStall"), nullptr);
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CGSStall."));
}

}  // namespace
