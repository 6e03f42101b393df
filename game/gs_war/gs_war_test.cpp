/*
 * Tests the city war code from its saved record to the packet of area details. SampleWar feeds the
 * record tests, which pass it through Save, a dictionary and Load, or damage one saved list to see
 * where Load stops. SampleArea feeds the packet tests, which write it, hand the bytes to a second
 * packet through Reading and compare what Read makes of them. Byte offsets are spelled out in both
 * groups, so a reordered field fails a test even when writer and reader still agree with each
 * other.
 */
#include "gs_war.h"
#include "gs_war_info.h"

#include "gs_npc_entry_registry.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// The values expose a narrowed or swapped field: 4000000000 is above the int32_t maximum of
// 2147483647, egid is negative, and the array slots set are the last of their arrays. Later tests
// count on two attackers and one defender.
SWarInfo SampleWar() {
    SWarInfo war;
    war.id = 3;
    war.egid = -9;
    war.dwstart = 4000000000u;
    war.dwlaststart = 5;
    war.istate = 2;
    war.AddAttacker(100);
    war.AddAttacker(101);
    war.attackers[0].nValue[2] = 7;
    war.attackers[0].nBlock[5] = 8;
    war.attackers[1].nLast = 9;
    war.AddDefender(200);
    war.AddDefender(200);   // listed already: unchanged
    return war;
}

TEST(WarInfo, SaveThenLoadKeepsTheListsInOrder) {
    qv_test::ScopedLogCapture log;
    const SWarInfo war = SampleWar();
    EXPECT_EQ(war.defenders.size(), 1u);
    qv_base::QvDict dict;
    ASSERT_TRUE(war.Save(&dict));
    EXPECT_EQ(dict.Find("lsaid")->GetType(), qv_base::QvDictValue::TYPE_BLOB);
    // The attacker's last value travels before its block of six.
    const void* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(dict.GetBinary("lsaid", &data, &length));
    // The dictionary holds the packet's flat form, so LoadFromBuffer unpacks it first; the offsets
    // below count from the start of the unpacked content.
    QvMemPacket flat(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(flat.LoadFromBuffer(data, length));
    const uint8_t* bytes = flat.GetBuffer();
    EXPECT_EQ(bytes[0], 2);              // count
    EXPECT_EQ(bytes[4], 1);              // version
    // Offset 21: the count takes 4 bytes, the version 1, the id 8 and the two values in front 4
    // each. Only the lowest byte is compared, which comes first.
    EXPECT_EQ(bytes[4 + 1 + 8 + 8], 7);  // the third of the first three values
    // Offset 49: nLast fills bytes 25 to 28, so the block starts at 29 and its sixth value lies 20
    // bytes further on.
    EXPECT_EQ(bytes[4 + 1 + 8 + 12 + 4 + 20], 8);   // the block's sixth value, after the last value
    SWarInfo read;
    ASSERT_TRUE(read.Load(&dict));
    EXPECT_EQ(read.id, 3);
    EXPECT_EQ(read.egid, -9);
    EXPECT_EQ(read.dwstart, 4000000000u);
    EXPECT_EQ(read.istate, 2);
    ASSERT_EQ(read.attackers.size(), 2u);
    EXPECT_EQ(read.attackers[0].llId, 100);
    EXPECT_EQ(read.attackers[0].nValue[2], 7);
    EXPECT_EQ(read.attackers[0].nBlock[5], 8);
    EXPECT_EQ(read.attackers[1].nLast, 9);
    ASSERT_EQ(read.defenders.size(), 1u);
    EXPECT_EQ(read.defenders[0].llId, 200);
    EXPECT_TRUE(read.rids.empty());
}

// With only "lsrid" gone, the attackers and defenders are still there after the failure, which
// fixes the order: Load reads the rids after both other lists and does not roll back.
TEST(WarInfo, LoadStopsAtAMissingListOrALyingCount) {
    qv_test::ScopedLogCapture log;
    qv_base::QvDict dict;
    ASSERT_TRUE(SampleWar().Save(&dict));
    dict.Remove("lsrid");
    SWarInfo read;
    EXPECT_FALSE(read.Load(&dict));
    EXPECT_EQ(read.attackers.size(), 2u);
    EXPECT_EQ(read.defenders.size(), 1u);
    EXPECT_TRUE(log.Recorder().Contains("\"lsrid\" is missing or empty"));

    // A count of a billion in a block of a few bytes.
    QvMemPacket lie(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    lie.BeginWrite();
    lie.WriteValue(int32_t(1000000000));
    lie.WriteValue(int64_t(1));
    std::vector<uint8_t> flat(size_t(lie.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    ASSERT_TRUE(lie.SaveToBuffer(flat.data(), size));
    // Replaces the good attacker list. "lsrid" is still missing too, so a false result alone would
    // not tell the cases apart; the log line below shows that the count was the reason.
    dict.SetBinary("lsaid", flat.data(), size);
    SWarInfo lied;
    EXPECT_FALSE(lied.Load(&dict));
    EXPECT_TRUE(lied.attackers.empty());
    EXPECT_TRUE(log.Recorder().Contains("\"lsaid\" holds a count its bytes cannot hold"));
    EXPECT_FALSE(lied.Load(nullptr));
}

TEST(WarInfo, ListOperations) {
    SWarInfo war = SampleWar();
    // The result points into the vector itself, so adding or removing attackers can leave it
    // dangling.
    EXPECT_EQ(war.FindAttacker(101), &war.attackers[1]);
    EXPECT_EQ(war.FindAttacker(5), nullptr);
    war.AddRid(1);
    war.AddRid(2);
    war.AddRid(1);
    EXPECT_EQ(war.rids, (std::vector<int64_t>{1, 2}));
    war.RemoveRid(1);
    // Removing an id that is not listed changes nothing.
    war.RemoveRid(9);
    EXPECT_EQ(war.rids, (std::vector<int64_t>{2}));
    war.RemoveAttacker(100);
    ASSERT_EQ(war.attackers.size(), 1u);
    EXPECT_EQ(war.attackers[0].llId, 101);
    // One call is enough because SampleWar's second add of 200 was ignored.
    war.RemoveDefender(200);
    EXPECT_EQ(war.FindDefender(200), nullptr);
}

TEST(WarInfo, RecordsOfAnotherVersionReadAsZero) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    const uint8_t bytes[] = {2, 0xAA, 0xBB};
    ASSERT_TRUE(packet.LoadData(bytes, 3, nullptr, 0));
    SWarAttacker attacker;
    EXPECT_TRUE(attacker.Serialize(&packet));
    EXPECT_EQ(attacker.llId, 0);
    // Only the version byte was consumed; 0xAA and 0xBB are still unread. A list of such entries
    // therefore moves on by one byte per entry, which the next test relies on.
    EXPECT_EQ(packet.GetBytePos(), 1);
    SWarDefender idle;
    QvMemPacket none;
    EXPECT_TRUE(idle.Serialize(&none));   // neither reading nor writing: left alone
}

// A list of 21 entries whose version bytes are not 1 (zeros and one 0x3F)
// loads 21 zeroed entries, one per byte, into each list it is saved as.
TEST(WarInfo, ListOfAnotherVersionLoadsOneZeroedEntryPerByte) {
    qv_test::ScopedLogCapture log;
    const uint8_t flat[] = {0x1a, 0, 0x15, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0, 0, 0,
                            0,    0, 0,    0, 0, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0};
    static_assert(sizeof flat == 30);
    qv_base::QvDict dict;
    dict.SetBinary("lsaid", flat, int32_t(sizeof flat));
    dict.SetBinary("lsdid", flat, int32_t(sizeof flat));
    SWarInfo none;
    ASSERT_TRUE(none.Save(&dict));
    // Save has put its own empty lists under both names, so the blocks must be set again after it.
    // The rids list stays as Save wrote it: present without entries, which Load accepts, unlike a
    // missing one.
    dict.SetBinary("lsaid", flat, int32_t(sizeof flat));
    dict.SetBinary("lsdid", flat, int32_t(sizeof flat));
    SWarInfo read;
    ASSERT_TRUE(read.Load(&dict));
    ASSERT_EQ(read.attackers.size(), 21u);
    ASSERT_EQ(read.defenders.size(), 21u);
    for (const SWarAttacker& attacker : read.attackers) {
        EXPECT_EQ(attacker.llId, 0);
        EXPECT_EQ(attacker.nLast, 0);
        for (int32_t value : attacker.nValue) EXPECT_EQ(value, 0);
        for (int32_t value : attacker.nBlock) EXPECT_EQ(value, 0);
    }
    for (const SWarDefender& defender : read.defenders) EXPECT_EQ(defender.llId, 0);
    EXPECT_TRUE(read.rids.empty());
}

TEST(WarEntry, TextOfTheCityWarLink) {
    RegisterWarEntries();
    auto entry = CreateNpcEntry("war");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->CanAutoSelect());
    char buffer[256];
    ASSERT_TRUE(entry->GetEntryText(nullptr, 0, buffer, sizeof buffer));
    const std::string text = buffer;
    // rfind with position 0 can match only at the very start, so this is a prefix test. The font
    // name that follows is left open.
    EXPECT_EQ(text.rfind("<Line/><Line><Items> <Item type=\"TEXT\" font=\"", 0), 0u);
    EXPECT_NE(text.find("\" hlink=\"String:war:NA?NA=0\" /> </Items></Line>"), std::string::npos);
    char small[10];
    // The buffer is not initialised, so the empty string below proves that a failed call still
    // writes a terminator.
    EXPECT_FALSE(entry->GetEntryText(nullptr, 0, small, sizeof small));
    EXPECT_STREQ(small, "");
}

}  // namespace

namespace {

// Adds nothing to the base fixture; it gives the test its suite name.
struct CGameSystemWarRegistry : qv_test::EventSystemTest {};

TEST_F(CGameSystemWarRegistry, IsAbstractByName) {
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGameSystemWar"), nullptr);
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CGameSystemWar."));
}

}  // namespace

namespace {

// Each time slot holds 10 plus its index, so a value found in the packet tells which slot it came
// from. The string lengths enter the offset sum of the layout test, so changing a name here means
// changing that sum.
CGameSystemWar::SWarAreaInfo SampleArea() {
    CGameSystemWar::SWarAreaInfo info;
    info.nValue1 = 1;
    info.strCityName = "Lake city";
    info.llMasterGuildId = 77;
    info.strMasterGuildName = "Reeds";
    info.llMasterId = -5;
    info.strMasterName = "Ann";
    info.nValue2 = 2;
    info.nValue3 = 3;
    info.nValue4 = 4;
    for (int32_t i = 0; i < 9; ++i) info.anTime[i] = 10 + i;
    info.vecAttackers = {{1, "a1"}, {2, "a2"}};
    info.vecDefenders = {{77, "Reeds"}};
    info.vecApplicants = {{3, "p3"}};
    return info;
}

// Copies the written bytes into a packet ready for reading, leaving off the last cut bytes to
// imitate a truncated one. The check is an EXPECT because gtest's ASSERT macros cannot be used in
// a function that returns a value.
QvMemPacket Reading(const QvMemPacket& written, int32_t cut = 0) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(written.GetBuffer(), written.GetContentBytes() - cut, nullptr, 0));
    return in;
}

// Joins the names with commas. Guilds with empty names add nothing at the front, so "" can mean an
// empty list or nameless guilds.
std::string Names(const std::vector<CGameSystemWar::SWarGuild>& guilds) {
    std::string names;
    for (const auto& guild : guilds) names += (names.empty() ? "" : ",") + guild.strName;
    return names;
}

}  // namespace

TEST(WarAreaInfo, ReadsWhatItWroteWithTheTimeFieldsInTheirWireOrder) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(SampleArea().Write(out));
    // The time fields after the third value: years, day of the year, day of
    // the week, second, month, minute, day of the month, daylight saving, hour.
    const uint8_t* bytes = static_cast<const uint8_t*>(out.GetBuffer());
    // Comes to 54: nValue1 4, "Lake city" 2+9+1, the guild id 8, "Reeds" 2+5+1, the master id 8,
    // "Ann" 2+3+1, then nValue2 and nValue3. nValue4 is not in the sum, as it travels after the
    // times.
    const size_t timeAt = 4 + 12 + 8 + 8 + 8 + 6 + 4 + 4;   // a string: 2 + text + zero
    // Less 10, these are the anTime slots in wire order: 5, 7, 6, 0, 4, 1, 3, 8, 2.
    const int32_t expected[] = {15, 17, 16, 10, 14, 11, 13, 18, 12};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(bytes[timeAt + 4 * i], expected[i]) << i;
    QvMemPacket in = Reading(out);
    CGameSystemWar::SWarAreaInfo read;
    // A leftover entry shows that Read replaces the lists, where SWarInfo::Load appends to them.
    read.vecAttackers = {{9, "old"}};
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.strCityName, "Lake city");
    EXPECT_EQ(read.llMasterId, -5);
    EXPECT_EQ(read.nValue4, 4);
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(read.anTime[i], 10 + i);
    EXPECT_EQ(Names(read.vecAttackers), "a1,a2");
    EXPECT_EQ(Names(read.vecDefenders), "Reeds");
    EXPECT_EQ(Names(read.vecApplicants), "p3");
}

TEST(WarAreaInfo, AShortPacketOrALyingCountStopsAtTheFirstFailedGuild) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(SampleArea().Write(out));
    // Cut inside the applicants' only guild: the other lists are whole.
    QvMemPacket cut = Reading(out, 2);
    CGameSystemWar::SWarAreaInfo read = SampleArea();
    read.vecApplicants = {{8, "old1"}, {9, "old2"}};
    EXPECT_FALSE(read.Read(cut));
    EXPECT_EQ(Names(read.vecAttackers), "a1,a2");
    EXPECT_EQ(Names(read.vecDefenders), "Reeds");
    EXPECT_EQ(Names(read.vecApplicants), "");

    // A count of a billion after the fixed part: refused before any guild
    // is read (the bytes left cannot hold them), the lists empty.
    CGameSystemWar::SWarAreaInfo head = SampleArea();
    head.vecAttackers.clear();
    head.vecDefenders.clear();
    head.vecApplicants.clear();
    QvMemPacket lie(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    lie.BeginWrite();
    ASSERT_TRUE(head.Write(lie));
    // The three empty lists are written as a 4-byte count each, so dropping 12 bytes leaves just
    // the part in front of them.
    const int32_t fixed = lie.GetContentBytes() - 12;
    QvMemPacket lying(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    lying.BeginWrite();
    ASSERT_TRUE(lying.WriteData(lie.GetBuffer(), fixed));
    lying.WriteValue(uint32_t(1000000000));
    lying.WriteValue(int64_t(1));
    lying.WriteString("x");
    QvMemPacket in = Reading(lying);
    // Starts with filled lists: the defenders end up empty although reading failed at the
    // attackers, so Read must clear the later lists as well.
    CGameSystemWar::SWarAreaInfo lied = SampleArea();
    EXPECT_FALSE(lied.Read(in));
    EXPECT_TRUE(lied.vecAttackers.empty());
    EXPECT_TRUE(lied.vecDefenders.empty());
}

// Years count from 1900 and months from 0, so 108 and 9 give 2008-10. Only the minute is padded to
// two digits. In the last case month 2147483647 becomes 2147483648, which needs a sum wider than
// int32_t.
TEST(WarAreaInfo, TheWarTimeReadsAsYearMonthDayHourAndTwoDigitMinute) {
    struct SCase {
        int32_t year, month, day, hour, minute;
        const char* text;
    };
    for (const SCase& c : {SCase{108, 9, 27, 20, 5, "2008-10-27 20:05"}, SCase{108, 0, 5, 9, 7, "2008-1-5 9:07"},
                           SCase{2147483647, 2147483647, 1, 0, 0, "2147485547-2147483648-1 0:00"}}) {
        CGameSystemWar::SWarAreaInfo info;
        info.anTime[5] = c.year;
        info.anTime[4] = c.month;
        info.anTime[3] = c.day;
        info.anTime[2] = c.hour;
        info.anTime[1] = c.minute;
        EXPECT_EQ(info.FormatWarTime(), c.text);
    }
}
