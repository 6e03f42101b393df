/*
 * Checks dungeon teams in memory and in both stored forms against exact bytes, numbers, events and
 * log texts. Tests on DungeonTest use its fixture for the dungeon system, users and log, while
 * raised events are collected as lines of text. Those lines build up across steps, so a test
 * clears them just before the step it judges. Refused input gets as much attention as accepted
 * input: short packets, false counts, full teams and mismatched blocks.
 */
#include "gs_dungeon_test_util.h"

#include "qv_clock.h"
#include "qv_dict.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

namespace {

using dungeon_test::DungeonTest;
using dungeon_test::EventLines;
using dungeon_test::Written;

// Allocated with new because a team deletes what it stores. Callers keep the result in a variable,
// since AddMember takes the pointer by reference and may set it to null.
SDungeonTeamMember* Record(uint64_t id, uint8_t official = 0, const char* name = "m") {
    auto* member = new SDungeonTeamMember;
    member->m_qwId = id;
    member->m_byOfficial = official;
    member->m_strName = name;
    return member;
}

TEST(DungeonTeamLevel, ScoresToLevels) {
    // The cases sit on both sides of each step. At the score cap, 249998999 / 500 rounds down to
    // 499997, and adding 1 gives 499998.
    const std::pair<uint32_t, int32_t> cases[] = {{0, 1},    {1000, 1}, {1001, 1},       {1499, 1},
                                                  {1500, 2}, {2000, 3}, {249999999, 499998}};
    for (const auto& [score, level] : cases) EXPECT_EQ(DungeonTeamScoreToLevel(score), level) << score;
}

TEST(DungeonTeamForms, MemberFormBothWays) {
    SDungeonTeamMember member;
    member.m_qwId = 0x1122334455667788ull;
    member.m_strName = "ab";
    member.m_dwPvpScore = 10;
    member.m_dwPveScore = 20;
    member.m_byLevel = 30;
    member.m_byOnline = 1;
    member.m_byParty = 2;
    member.m_byOfficial = 20;
    member.m_byJoinState = 0;
    member.m_wJoinCount = 5;
    // 28 bytes in all: the 26 of DUNGEON_TEAM_MEMBER_MIN_BYTES plus the two letters of the name.
    // Comparing them exactly catches a change of field order that a mere write and read back would
    // miss.
    const std::vector<uint8_t> expected = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x03, 0x00,
                                           0x61, 0x62, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00,
                                           0x00, 0x1e, 0x01, 0x02, 0x14, 0x00, 0x05, 0x00};
    qv_base::QvMemPacket packet;
    packet.BeginWrite();
    ASSERT_TRUE(member.Serialize(&packet));
    EXPECT_EQ(Written(packet), expected);

    qv_base::QvMemPacket in;
    ASSERT_TRUE(in.LoadData(expected.data(), int32_t(expected.size()), nullptr, 0));
    SDungeonTeamMember read;
    ASSERT_TRUE(read.Serialize(&in));
    EXPECT_EQ(read.m_qwId, member.m_qwId);
    EXPECT_EQ(read.m_strName, "ab");
    EXPECT_EQ(read.m_byLevel, 30);
    EXPECT_EQ(read.m_byOnline, 1);
    EXPECT_EQ(read.m_byOfficial, 20);
    EXPECT_EQ(read.m_wJoinCount, 5);
    // One byte short: the read fails.
    qv_base::QvMemPacket shortPacket;
    // The cut goes through the two-byte join count, the last field, so everything before it still
    // reads and only the final error test can report the failure.
    ASSERT_TRUE(shortPacket.LoadData(expected.data(), int32_t(expected.size()) - 1, nullptr, 0));
    EXPECT_FALSE(read.Serialize(&shortPacket));
}

// Covers the three outcomes of reading a team: a good packet replaces the members, a negative
// count empties the team, and a count beyond the bytes fails.
TEST_F(DungeonTest, TeamFormReplacesMembersQuietlyAndTrustsNoHugeCount) {
    CDungeonTeam team;
    team.m_qwId = 9;
    team.m_strName = "red";
    team.m_qwBoss = 1;
    team.m_dwPvpScore = 1500;
    SDungeonTeamMember* a = Record(1, 20, "lead");
    SDungeonTeamMember* b = Record(2, 0, "mass");
    team.AddMember(a, false);
    team.AddMember(b, false);
    qv_base::QvMemPacket packet;
    packet.BeginWrite();
    ASSERT_TRUE(team.Serialize(&packet));
    const std::vector<uint8_t> bytes = Written(packet);

    EventLines().clear();
    CDungeonTeam copy;
    // A member that is not in the packet, there to show that reading replaces the list and does
    // not merge into it.
    SDungeonTeamMember* old = Record(77);
    copy.AddMember(old, false);
    // AddMember has just raised a joined event for the old record; without this the check for
    // silence below would fail.
    EventLines().clear();
    qv_base::QvMemPacket in;
    ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    ASSERT_TRUE(copy.Serialize(&in));
    EXPECT_TRUE(EventLines().empty());   // reading raises no join events
    EXPECT_EQ(copy.m_strName, "red");
    EXPECT_EQ(copy.m_dwPvpScore, 1500u);
    EXPECT_EQ(copy.GetMemberCount(), 2);
    EXPECT_EQ(copy.FindMember(77), nullptr);
    ASSERT_NE(copy.FindMemberByName("lead"), nullptr);
    // The owner is not part of the packet, so this shows that reading sets it to the new team.
    EXPECT_EQ(copy.FindMemberByName("lead")->m_pTeam, &copy);

    // A count of 0x8000 is negative as a signed count: no members, success.
    std::vector<uint8_t> huge(bytes.begin(), bytes.begin() + int32_t(bytes.size()));
    const size_t countAt = 8 + 2 + 4 + 8 + 24;   // id, name "red", boss, six attributes
    // The first 46 bytes are the fields before the member count. Cutting there lets the test
    // append a count of its own with no records behind it.
    huge.resize(countAt);
    huge.push_back(0x00);
    huge.push_back(0x80);
    qv_base::QvMemPacket hugePacket;
    ASSERT_TRUE(hugePacket.LoadData(huge.data(), int32_t(huge.size()), nullptr, 0));
    // As a signed number the count is -32768, so both the size check and the loop are passed over.
    // The two members read before are already freed by then.
    EXPECT_TRUE(copy.Serialize(&hugePacket));
    EXPECT_EQ(copy.GetMemberCount(), 0);
    // A count that lies about what follows fails the read.
    huge.back() = 0x00;
    // The count is now 5 with no bytes left, and 5 * 26 = 130 is more than 0, so the read is
    // refused before any record is made.
    huge[countAt] = 0x05;
    qv_base::QvMemPacket lying;
    ASSERT_TRUE(lying.LoadData(huge.data(), int32_t(huge.size()), nullptr, 0));
    EXPECT_FALSE(copy.Serialize(&lying));
}

// Builds a list of two lines by hand, count first, and reads it into one of the dungeon system's
// lists.
TEST_F(DungeonTest, RankListsAreReplacedAndTheirCountsHeldToTheBytes) {
    qv_base::QvMemPacket out;
    out.BeginWrite();
    out.WriteValue(uint16_t(2));
    for (const char* team : {"red", "blue"}) {
        SDungeonTeamRankLine line;
        line.m_strTeamName = team;
        line.m_strLeaderName = "lead";
        line.m_dwScore = 1500;
        line.m_byAverageLevel = 30;
        ASSERT_TRUE(line.Serialize(&out));
    }
    const std::vector<uint8_t> bytes = Written(out);
    // Five stale lines put there beforehand: a read that appended would end with seven, not two.
    dungeons.GetRankList(1).resize(5);
    qv_base::QvMemPacket in;
    ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    ASSERT_TRUE(dungeons.ReadRankList(1, &in));
    ASSERT_EQ(dungeons.GetRankList(1).size(), 2u);
    EXPECT_EQ(dungeons.GetRankList(1)[1].m_strTeamName, "blue");
    EXPECT_EQ(dungeons.GetRankList(1)[1].m_dwScore, 1500u);
    EXPECT_TRUE(dungeons.GetRankList(0).empty());
    std::vector<uint8_t> lying(bytes);
    // The count becomes 65535, which at 11 bytes a line would need at least 720885 bytes, far more
    // than the packet holds.
    lying[0] = 0xFF;
    lying[1] = 0xFF;
    ASSERT_TRUE(in.LoadData(lying.data(), int32_t(lying.size()), nullptr, 0));
    EXPECT_FALSE(dungeons.ReadRankList(0, &in));
    EXPECT_TRUE(dungeons.GetRankList(0).empty());
    ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    // The bytes are the good ones again, so the index 2 is the only reason left for a refusal.
    EXPECT_FALSE(dungeons.ReadRankList(2, &in));
}

TEST_F(DungeonTest, ScoreChangesCapAndRaiseOnlyWhenSomethingHappens) {
    CDungeonTeam team;
    // Starts at the cap; the event and the dirty flag from this call are cleared so the next step
    // is judged alone.
    team.SetPvpScore(249999999);
    EventLines().clear();
    team.ClearDirty();
    // The score cannot rise, yet an amount above 0 still counts as a change: one event and a dirty
    // team.
    team.AddPvpScore(1);
    EXPECT_EQ(team.m_dwPvpScore, 249999999u);
    EXPECT_EQ(EventLines(), std::vector<std::string>{"attrib"});
    EXPECT_TRUE(team.IsDirty());
    // Neither call does anything: the amount is 0, and the value equals the score. The event count
    // stays at 1.
    team.AddPvpScore(0);
    team.SetPvpScore(249999999);
    EXPECT_EQ(EventLines().size(), 1u);
    team.SetPveScore(3);
    // 3 less 5 stops at 0 and does not wrap round to a huge unsigned score.
    team.SubPveScore(5);
    EXPECT_EQ(team.m_dwPveScore, 0u);
    team.SetPveScore(300000000);
    EXPECT_EQ(team.m_dwPveScore, 249999999u);
}

// Follows one team through the outcomes of adding: not taken, stored, refused and replaced. The
// order of the steps matters, as later ones rely on how many members are in.
TEST_F(DungeonTest, MembersAreCheckedAddedReplacedAndRemoved) {
    // A small limit lets three records fill the team.
    GetDungeonSettings().DungeonTeamMaxMemberCount = 3;
    CDungeonTeam team;
    SDungeonTeamMember* zero = Record(0);
    EXPECT_EQ(team.AddMember(zero, true), nullptr);   // id 0 is never stored; the record stays the caller's
    delete zero;
    SDungeonTeamMember* first = Record(1);
    EXPECT_EQ(team.AddMember(first, true), first);
    // Same id as the stored member, so the check refuses it while there is still room.
    SDungeonTeamMember* again = Record(1);
    EXPECT_EQ(team.AddMember(again, true), nullptr);
    EXPECT_EQ(again, nullptr);   // refused and freed
    EXPECT_EQ(team.GetErrorText(), "dteam_add_err_alreadyin");
    SDungeonTeamMember* replacement = Record(1, 10);
    EXPECT_EQ(team.AddMember(replacement, false), replacement);   // unchecked: replaces (the old one is freed)
    EXPECT_EQ(team.FindMember(1)->m_byOfficial, 10);
    SDungeonTeamMember* two = Record(2);
    SDungeonTeamMember* three = Record(3);
    team.AddMember(two, true);
    team.AddMember(three, true);
    // Id 2 is already in and the team is also full, so both reasons apply and the text shows which
    // is tested first.
    SDungeonTeamMember* repeated = Record(2);
    EXPECT_EQ(team.AddMember(repeated, true), nullptr);
    EXPECT_EQ(team.GetErrorText(), "dteam_add_err_full");   // full comes first
    EventLines().clear();
    // 99 is not a member, so it must add no line; the single line expected below belongs to id 2
    // with reason 1.
    team.RemoveMember(99, 0);
    team.RemoveMember(2, 1);
    EXPECT_EQ(EventLines(), std::vector<std::string>{"left 2 1"});
    EXPECT_EQ(team.GetMemberCount(), 2);

    // No database id is set on this user, so the record is not taken. AddUser frees it itself, and
    // the test has nothing to delete.
    CGameUser* noId = User(0, 255);
    EXPECT_EQ(team.AddUser(noId, false), nullptr);
    CGameUser* user = User(0, 255);
    user->SetDbId(44);
    user->SetName("hero");
    user->SetDScores(7, 8);
    // Wider than a byte on purpose: 0x123 & 0xFF leaves 0x23, that is 35.
    user->GetAttr().Level = 0x123;
    SDungeonTeamMember* made = team.AddUser(user, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_strName, "hero");
    EXPECT_EQ(made->m_byLevel, 0x23);
    EXPECT_EQ(made->m_dwPveScore, 8u);
    EXPECT_EQ(made->m_byOnline, 1);
}

TEST_F(DungeonTest, OfficialRuleJoinRateAndCounters) {
    CDungeonTeam team;
    // These can live on the stack because CanManage and GetMemberJoinRate only read them; a record
    // given to AddMember could not.
    SDungeonTeamMember leader, leader2, deputy, deputy2, mass;
    leader.m_byOfficial = leader2.m_byOfficial = 20;
    deputy.m_byOfficial = deputy2.m_byOfficial = 10;
    struct Case {
        const SDungeonTeamMember *actor, *target;
        bool ok;
    } cases[] = {{&leader, &leader, false}, {&leader, &leader2, true}, {&deputy, &deputy2, true},
                 {&deputy, &leader, false}, {&mass, &mass, false},     {&mass, &deputy, false},
                 {&leader, nullptr, false}};
    // The same team serves all cases, so this also shows that each call clears the text of the one
    // before. A null target is refused without a text.
    for (const Case& c : cases) {
        EXPECT_EQ(team.CanManage(c.actor, c.target), c.ok);
        EXPECT_EQ(team.GetErrorText().empty(), c.ok || !c.target);
    }
    mass.m_wJoinCount = 5;
    // Without runs the rate is 0 even for a member with 5 joins, so nothing is divided by 0.
    EXPECT_EQ(team.GetMemberJoinRate(&mass), 0.0f);
    team.m_dwPvpCount = 2;
    team.m_dwPveCount = 2;
    // 5 joins over 2 + 2 runs would be 1.25 and is held at 1; a single join below gives 1 / 4 =
    // 0.25.
    EXPECT_EQ(team.GetMemberJoinRate(&mass), 1.0f);
    mass.m_wJoinCount = 1;
    EXPECT_FLOAT_EQ(team.GetMemberJoinRate(&mass), 0.25f);
    // Sets the clock by hand so that the time stamp checked below is known.
    qv_base::qvNowSeconds = 1234;
    team.AddJoinCount(6);
    team.AddJoinCount(6);
    EXPECT_EQ(team.GetJoinCount(6), 2);
    EXPECT_EQ(team.GetJoinCount(7), 0);
    EXPECT_EQ(team.m_dwJoinLimitTime, 1234u);
}

// One saved dictionary serves the whole test; the later steps alter or remove single keys and load
// it into new teams.
TEST_F(DungeonTest, DatabaseFormSavesAndLoads) {
    CDungeonTeam team;
    // Does not fit in 32 bits, so a save or load that narrowed the id would be noticed.
    team.m_qwId = 0x100000002ull;
    team.m_strName = "blue";
    team.m_qwBoss = 5;
    team.m_dwCreateTime = 100;
    team.m_dwPvpRank = 3;
    SDungeonTeamMember* a = Record(5, 20, "a");
    a->m_byLevel = 40;
    a->m_wJoinCount = 9;
    SDungeonTeamMember* b = Record(6, 0, "b");
    team.AddMember(a, false);
    team.AddMember(b, false);
    team.AddJoinCount(3);
    // Gives the scores block an entry, so that the empty map checked after loading comes from Load
    // and not from an empty save.
    team.GetScores()[1] = 2;
    qv_base::QvDict dict;
    ASSERT_TRUE(team.Save(&dict));

    EventLines().clear();
    CDungeonTeam loaded;
    ASSERT_TRUE(loaded.Load(&dict));
    // Loading stores the members directly, so no joined lines may appear.
    EXPECT_TRUE(EventLines().empty());
    EXPECT_EQ(loaded.m_qwId, team.m_qwId);
    EXPECT_EQ(loaded.m_strName, "blue");
    EXPECT_EQ(loaded.m_qwBoss, 5u);
    EXPECT_EQ(loaded.m_dwCreateTime, 100u);
    EXPECT_EQ(loaded.m_dwPvpRank, 3u);
    ASSERT_NE(loaded.FindMember(5), nullptr);
    EXPECT_EQ(loaded.FindMember(5)->m_strName, "a");
    EXPECT_EQ(loaded.FindMember(5)->m_byLevel, 40);
    EXPECT_EQ(loaded.FindMember(5)->m_wJoinCount, 9);
    EXPECT_EQ(loaded.FindMember(5)->m_byOnline, 0);
    EXPECT_EQ(loaded.GetJoinCount(3), 1);
    EXPECT_TRUE(loaded.GetScores().empty());   // not read back

    // A 32-bit "dbid" is sign-extended.
    dict.GetOrAdd("dbid")->SetInt(-2);
    CDungeonTeam signedId;
    ASSERT_TRUE(signedId.Load(&dict));
    // Widening with the sign gives 0xFFFFFFFFFFFFFFFE; without it the id would be
    // 0x00000000FFFFFFFE.
    EXPECT_EQ(signedId.m_qwId, uint64_t(-2));
    // Without "joinlimit" the load succeeds with no counters.
    dict.Remove("joinlimit");
    CDungeonTeam noCounters;
    ASSERT_TRUE(noCounters.Load(&dict));
    EXPECT_EQ(noCounters.GetJoinCount(3), 0);
    EXPECT_FALSE(noCounters.Load(nullptr));
}

// Writes a "member" block of the given count and a "memberdata" block of a version.
void WriteBlocks(qv_base::QvDict& dict, uint16_t ids, uint8_t version, uint16_t entries) {
    // Written by hand because Save takes both counts from the same map and so cannot produce lists
    // that disagree. The size has room for the largest case: 2 + 1000 * 8 = 8002 bytes.
    qv_base::QvMemPacket member(8192, 8);
    member.BeginWrite();
    member.WriteValue(ids);
    // Ids run from 1, leaving out 0, which AddMember does not accept.
    for (uint16_t i = 0; i < ids; ++i) member.WriteValue(uint64_t(i + 1));
    qv_base::QvMemPacket data(8192, 8);
    data.BeginWrite();
    data.WriteValue(version);
    data.WriteValue(entries);
    // Each entry has the seven-value sequence of name, ignored zero, level, party, official and
    // join count that the loader expects, so only the count and the version can be at fault.
    for (uint16_t i = 0; i < entries; ++i) {
        data.WriteString("x");
        data.WriteValue(uint32_t(0));
        data.WriteValue(uint8_t(1));
        data.WriteValue(uint8_t(2));
        data.WriteValue(uint8_t(0));
        data.WriteValue(uint16_t(4));
    }
    for (auto [key, packet] : {std::pair{"member", &member}, std::pair{"memberdata", &data}}) {
        std::vector<uint8_t> flat(size_t(packet->GetBufferSize()));
        int32_t size = int32_t(flat.size());
        // A failed ASSERT returns from this helper only, not from the test that called it; it also
        // requires the helper to return void.
        ASSERT_TRUE(packet->SaveToBuffer(flat.data(), size));
        dict.SetBinary(key, flat.data(), size);
    }
}

TEST_F(DungeonTest, DatabaseFormRefusesBadMemberLists) {
    // Each refused row breaks one rule and names the log text of the step that must catch it.
    // Version 2 gets through its own reader and is stopped by comparing 3 ids with 0 entries; 1000
    // ids is one above the limit.
    struct Case {
        const char* name;
        uint16_t ids;
        uint8_t version;
        uint16_t entries;
        bool ok;
        const char* log;
    } cases[] = {
        {"matching", 3, 1, 3, true, nullptr},
        {"version 2 carries nothing", 3, 2, 0, false, "memberSize Error! (size1 = 3, size2 = 0)"},
        {"no ids", 0, 1, 1, false, "_LoadDatabase_Member Error!"},
        {"too many ids", 1000, 1, 1, false, "_LoadDatabase_Member Error!"},
        {"no entries", 1, 1, 0, false, "_LoadDatabase_MemberData Error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_base::QvDict dict;
        WriteBlocks(dict, c.ids, c.version, c.entries);
        // Cleared for each case, so a message left by an earlier row cannot satisfy the check of a
        // later one.
        logText.clear();
        CDungeonTeam team;
        EXPECT_EQ(team.Load(&dict), c.ok);
        if (c.log) {
            EXPECT_TRUE(Logged(c.log)) << logText;
        }
    }
    qv_base::QvDict empty;
    CDungeonTeam team;
    EXPECT_FALSE(team.Load(&empty));   // no "member" block
}

}  // namespace
