/*
 * Tests the rank data on the wire, the rank settings and the NPC entry for registering equipment.
 * Wire tests fill a packet, through Serialize or value by value where the bytes must be too long
 * or contradict each other, then load its content into a second packet and read that back. The
 * settings test works on files in a scratch folder and depends on its order, as each Init reads
 * what is on disk at that moment.
 */
#include "gs_rank.h"

#include "gs_config_test_util.h"
#include "gs_item_test_util.h"
#include "gs_npc_entry_registry.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using qv_base::QvMemPacket;

namespace {

constexpr int32_t RANK_SWORD = 2001;

// Copies the written bytes and bits into a new packet that is ready for reading. The check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value.
std::unique_ptr<QvMemPacket> RankReread(const QvMemPacket& written) {
    auto in = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in->LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(),
                             written.GetContentBits()));
    return in;
}

// Serialize takes its direction from the packet's mode, so BeginWrite has to come before a line,
// page or group is passed in.
std::unique_ptr<QvMemPacket> RankWriter() {
    auto out = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out->BeginWrite();
    return out;
}

// A level page on the wire: id, the count as sent, then `lines` lines.
std::unique_ptr<QvMemPacket> LevPageBytes(int32_t count, int32_t lines) {
    // Written by hand, since the count must be free to differ from the lines that follow, such as
    // 20 claimed and 2 sent.
    auto out = RankWriter();
    out->WriteValue(int32_t(7));
    out->WriteValue(count);
    for (int32_t i = 0; i < lines; ++i) {
        out->WriteString(("p" + std::to_string(i)).c_str());
        out->WriteValue(int32_t(100 - i));
        out->WriteValue(int32_t(i % 5));
    }
    return RankReread(*out);
}

struct RankTest : ItemSystemTest {
    void SetUp() override {
        ItemSystemTest::SetUp();
        AddClass(RANK_SWORD, 1)->Name = "sword";
    }
    gs_config_test::SystemLogCapture log{CGSRank::LOG_NAME};
};

TEST_F(RankTest, LevelPageClampsTheCountItReads) {
    struct Case { int32_t count; int32_t sent; int32_t kept; };
    // A count out of range is corrected and not refused: 30 lines give 22, the last being p21 with
    // level 79, and -1 gives 0, both with result 1.
    const Case cases[] = {{30, 30, 22}, {22, 22, 22}, {3, 3, 3}, {0, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        auto in = LevPageBytes(c.count, c.sent);
        SRankLevPage page;
        EXPECT_EQ(page.Serialize(in.get()), 1);
        EXPECT_EQ(page.nPageId, 7);
        EXPECT_EQ(page.nLineCount, c.kept);
        if (c.kept > 0) {
            EXPECT_STREQ(page.lines[c.kept - 1].szName, ("p" + std::to_string(c.kept - 1)).c_str());
            EXPECT_EQ(page.lines[c.kept - 1].nLevel, 100 - (c.kept - 1));
        }
    }
}

TEST_F(RankTest, LevelPageRefusesACountTheBytesCannotHold) {
    auto in = LevPageBytes(20, 2);   // claims 20 lines, carries 2
    SRankLevPage page;
    EXPECT_EQ(page.Serialize(in.get()), 0);
    // Even the two lines that are there are not kept, unlike in a page cut short inside its last
    // line.
    EXPECT_EQ(page.nLineCount, 0);
    EXPECT_TRUE(log.Contains("in SRankLevPage::Serialize"));
}

TEST_F(RankTest, WriterSendsTheCountItWrites) {
    SRankLevPage page;
    page.nPageId = 2;
    page.nLineCount = 30;
    auto out = RankWriter();
    ASSERT_EQ(page.Serialize(out.get()), 1);
    auto in = RankReread(*out);
    // The two values are read directly, since the page reader would clamp a sent 30 to 22 itself
    // and hide the difference.
    int32_t id = 0, count = 0;
    ASSERT_TRUE(in->ReadValue(id));
    ASSERT_TRUE(in->ReadValue(count));
    EXPECT_EQ(count, 22);
}

TEST_F(RankTest, NamesAreCutAt31BytesNeverInsideACharacter) {
    const std::string ascii(40, 'n');
    // 15 double-byte characters and one more: the 16th would need bytes 31 and 32.
    std::string gbk;
    for (int i = 0; i < 16; ++i) gbk += "\xC4\xE3";
    const std::string mixed = "a" + gbk;   // "a" then 15 whole characters fill 31 bytes
    struct Case { std::string name; std::string stored; };
    const Case cases[] = {{ascii, std::string(31, 'n')}, {gbk, gbk.substr(0, 30)}, {mixed, mixed.substr(0, 31)}};
    for (const Case& c : cases) {
        auto out = RankWriter();
        // The names go in as raw strings because szName could not hold them uncut; level and party
        // follow in the line's order.
        out->WriteString(c.name.c_str());
        out->WriteValue(int32_t(1));
        out->WriteValue(int32_t(2));
        auto in = RankReread(*out);
        SRankLevLine line;
        ASSERT_EQ(line.Serialize(in.get()), 1);
        EXPECT_EQ(std::string(line.szName), c.stored);
    }
}

TEST_F(RankTest, EquipmentGroupRoundTripAndPageLimit) {
    SRankEquipGroup group;
    group.nPageCount = 12;   // more than a group holds: 10 are sent
    for (int32_t p = 0; p < RANK_GROUP_PAGES; ++p) {
        group.pages[p].nPageId = p;
        group.pages[p].nLineCount = 1;
        SRankEquipLine& line = group.pages[p].lines[0];
        std::strcpy(line.szOwnerName, "owner");
        // Differs by page, so the 90 read from page 9 shows that the pages keep their order.
        line.nPoint = p * 10;
        line.llValue = -5;
        line.pItemIns = system.CreateItem(RANK_SWORD);
    }
    group.nOwnPageId = 4;
    auto out = RankWriter();
    ASSERT_EQ(group.Serialize(out.get()), 1);
    auto in = RankReread(*out);
    SRankEquipGroup read;
    ASSERT_EQ(read.Serialize(in.get()), 1);
    EXPECT_EQ(read.nPageCount, 10);
    EXPECT_EQ(read.nOwnPageId, 4);
    EXPECT_EQ(read.pages[9].lines[0].nPoint, 90);
    EXPECT_EQ(read.pages[9].lines[0].nSecond, -1);
    EXPECT_EQ(read.pages[9].lines[0].llValue, -5);
    // The writer's line left this name empty; the reader fills it from the class of the item it
    // received.
    EXPECT_STREQ(read.pages[9].lines[0].szItemName, "sword");
    ASSERT_TRUE(read.pages[9].lines[0].pItemIns);
    read.Clear();
    EXPECT_EQ(read.nPageCount, 0);
    EXPECT_FALSE(read.pages[9].lines[0].pItemIns);
}

TEST_F(RankTest, EquipmentLineWithoutItemIsNotWritten) {
    SRankEquipLine line;
    std::strcpy(line.szOwnerName, "owner");
    auto out = RankWriter();
    EXPECT_EQ(line.Serialize(out.get()), 0);
    EXPECT_TRUE(log.Contains("LOG_PROCESS_ERROR(pItemIns)"));
    // The owner name goes out before the item is checked, so a refused line leaves the packet
    // partly written.
    EXPECT_EQ(out->GetBytePos(), 2 + 6);   // the owner name alone
}

TEST_F(RankTest, TruncatedEquipmentPageKeepsWhatItRead) {
    SRankEquipPage page;
    page.nLineCount = 2;
    for (int i = 0; i < 2; ++i) {
        std::strcpy(page.lines[i].szOwnerName, "o");
        page.lines[i].pItemIns = system.CreateItem(RANK_SWORD);
    }
    auto out = RankWriter();
    ASSERT_EQ(page.Serialize(out.get()), 1);
    auto in = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // The three missing bytes belong to the second line, so the first is complete and counted
    // while the second fails with no item held.
    ASSERT_TRUE(in->LoadData(out->GetBuffer(), out->GetContentBytes() - 3, out->GetBitBuffer(), out->GetContentBits()));
    SRankEquipPage read;
    EXPECT_EQ(read.Serialize(in.get()), 0);
    EXPECT_EQ(read.nLineCount, 1);
    EXPECT_TRUE(read.lines[0].pItemIns);
    EXPECT_FALSE(read.lines[1].pItemIns);
}

TEST(RankGroup, CacheServesTheLinesOfItsPages) {
    SRankEquipGroup group;
    EXPECT_EQ(group.GetLastPageId(), 0);
    EXPECT_FALSE(group.HoldsLine(0));
    group.pages[0].nPageId = 3;
    EXPECT_EQ(group.GetFirstPageId(), 3);
    EXPECT_EQ(group.GetLastPageId(), 0);
    group.nPageCount = 3;
    group.pages[1].nPageId = 4;
    group.pages[2].nPageId = 5;
    EXPECT_EQ(group.GetLastPageId(), 5);
    // Pages 3 to 5 at 22 lines each cover 3 * 22 = 66 up to 5 * 22 + 21 = 131; 65 and 132 lie just
    // outside.
    for (int32_t line : {65, 66, 100, 131, 132, -1}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(group.HoldsLine(line), line >= 66 && line <= 131);
    }
}

struct RankSystem final : CGSRank {};

TEST(RankSystemTest, SettingsFromTheCommonFolderAndThePointerClears) {
    qv_test::ScopedLogCapture log;
    qv_test::ScratchDir dir{"qv_game_gs_rank"};
    const std::string root = dir.Path().string() + "/";
    qv_test::WriteFile(dir / "common/config/rank.ini", "[rank]\nmaxlevrank = 50\nmaxgodlevrank = 60\n");
    {
        RankSystem rank;
        EXPECT_EQ(CGSRank::GetMaxLevRank(), 3000);
        rank.SetDirs(root + "cn/", root + "common/");
        ASSERT_TRUE(rank.Init(nullptr));
        EXPECT_EQ(rank.MaxLevRank(), 50);
        EXPECT_EQ(CGSRank::GetMaxGodLevRank(), 60);
        EXPECT_EQ(rank.GetMaxGuildRank(), 100);
        EXPECT_EQ(rank.GetMaxLastOnlineTimeInterval(), 3110400);
        // The locale folder now has the file too, and the next Init takes its 70 over the common
        // folder's 50.
        qv_test::WriteFile(dir / "cn/config/rank.ini", "[rank]\nmaxlevrank = 70\n");
        ASSERT_TRUE(rank.Init(nullptr));
        EXPECT_EQ(rank.MaxLevRank(), 70);
    }
    EXPECT_EQ(CGSRank::GetInstance(), nullptr);
    EXPECT_EQ(CGSRank::GetMaxLevRank(), 0);
    EXPECT_FALSE(log.Recorder().Contains("GS Rank (Build"));   // its own logger, which keeps it
    RankSystem missing;
    missing.SetDirs(root + "none/", root + "none2/");
    EXPECT_FALSE(missing.Init(nullptr));
}

TEST(RankEntry, TextLinksTheCommandAndRespectsTheBuffer) {
    RegisterRankEntries();
    auto entry = CreateNpcEntry("registerequip");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->CanAutoSelect());
    char buffer[512];
    ASSERT_TRUE(entry->GetEntryText(nullptr, 0, buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer),
              "<Line/><Line><Items> <Item type=\"TEXT\" font=\"ERROR\" fontsize=\"ERROR\" text=\"ERROR\" "
              "hlink=\"String:registerequip:NA?NA=0\" /> </Items></Line>");
    // Too short for the text: the call fails and leaves an empty string, not a cut one.
    char small[8] = "unset";
    EXPECT_FALSE(entry->GetEntryText(nullptr, 0, small, sizeof small));
    EXPECT_STREQ(small, "");
    // With size 0 there is no room even for a terminating zero, so the buffer must stay untouched.
    char none[1] = {'x'};
    EXPECT_FALSE(entry->GetEntryText(nullptr, 0, none, 0));
    EXPECT_EQ(none[0], 'x');
}

}  // namespace

namespace {

struct CGSRankRegistry : qv_test::EventSystemTest {};

TEST_F(CGSRankRegistry, IsAbstractByName) {
    // Asking for the class by name yields null and a log line in place of an object.
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGSRank"), nullptr);
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CGSRank."));
}

}  // namespace
