/*
 * Pins down the behaviour of the team roster, its member records and the lookup from a creature to
 * its team. The fixture tests put hand-filled records into a CTeam and install a fake as the
 * global team system, which the lookup functions then consult. The record tests push packed
 * updates through ReadUpdate, from typed writes and from raw bytes, and compare the fields
 * afterwards. The roster tests follow slot order as members leave, go offline or become captain,
 * slot 0 being the captain's. One world test goes the whole way, from an ini entry naming a system
 * class to the team of a user in that world.
 */
#include "gs_team.h"

#include "game_user.h"
#include "game_world.h"
#include "object_ai.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace {

// A team system of one team, as the team client would answer.
class CFakeTeamSystem final : public CGameSystemTeamShared {
public:
    // Null until a test sets it, so at first the fake knows no team for anybody. Once set, it
    // gives the same team for whichever creature or id is asked about, so a refusal after that
    // comes from the lookup's own checks.
    CTeam* team = nullptr;
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    CTeam* GetTeamOf(const CGameCreature*) override { return team; }
    CTeam* GetTeamOfMember(int64_t) override { return team; }
};

// The fake is installed globally for the length of one test and taken out again in TearDown,
// before the fixture destroys it; otherwise the global pointer would outlive the object.
class TeamTest : public testing::Test {
protected:
    void SetUp() override { SetTeamSystem(&system); }
    void TearDown() override { SetTeamSystem(nullptr); }

    // Members 11, 12, 13 with creatures 101, 102, 103 at grid (10 x i, 20 x i).
    void Fill(CTeam& t) {
        // Members fill the slots in the order they are added, so id - 11 is the slot: 11 goes to
        // 0, 13 to 2. A failed ASSERT leaves this helper only, not the test that called it.
        for (int64_t id = 11; id <= 13; ++id) {
            ASSERT_TRUE(t.AddMember(id));
            CKyvoTeamData* r = t.GetRecord(int32_t(id - 11));
            ASSERT_NE(r, nullptr);
            r->m_strName = "m" + std::to_string(id);
            // Member 11 gets creature 101 at (10, 20), member 13 gets creature 103 at (30, 60).
            r->m_nObjectId = int32_t(90 + id);
            r->m_nGridX = int32_t(10 * (id - 10)), r->m_nGridY = int32_t(20 * (id - 10));
        }
    }

    // Declared before the team, which holds its address: members are destroyed in reverse order,
    // so the world outlives the team.
    CGameWorld world;
    CTeam team{&world};
    CFakeTeamSystem system;
};

TEST_F(TeamTest, WalksOnlyTheMembersInUse) {
    Fill(team);
    // Slot 1 is member 12; the record stays in its slot and only the flag changes.
    team.GetRecord(1)->m_byInUse = 0;
    std::vector<int32_t> visited;
    for (CTeam::Iterator it = team.Begin(); it != team.End(); it.Next()) visited.push_back(it.GetIndex());
    EXPECT_EQ(visited, (std::vector<int32_t>{0, 2}));

    // Index 0 not in use: Begin stays on it; Next skips it.
    team.GetRecord(0)->m_byInUse = 0;
    EXPECT_EQ(team.Begin().GetIndex(), 0);
    EXPECT_EQ(CTeam::Iterator(team.Begin()).Next().GetIndex(), 2);
    // Stepping on from the last slot has to give End itself, or the loop above would not stop.
    EXPECT_EQ(CTeam::Iterator(2, &team).Next(), team.End());

    EXPECT_EQ(team.Find(13).GetIndex(), 2);
    EXPECT_EQ(team.Find(12), team.End()) << "a member not in use is not found";
    EXPECT_EQ(team.Find(99), team.End());
    EXPECT_EQ(team.FindIndex(12), 1) << "the index of an id ignores the in-use flag";
    // An unknown id gives the member count, here 3, which is one past the last valid index.
    EXPECT_EQ(team.FindIndex(99), 3);
}

TEST_F(TeamTest, AnswersEveryIndexWithARecord) {
    Fill(team);
    // One below the range, the first free slot, the first index beyond the capacity of five, and
    // one far outside. Each must give an empty member, not a bad access.
    for (int32_t index : {-1, 3, 5, 1000}) {
        SCOPED_TRACE(index);
        const CTeamMember member = team.GetMember(index);
        EXPECT_EQ(member.GetDbId(), 0);
        EXPECT_EQ(member.GetName(), "");
        EXPECT_EQ(member.GetUser(), nullptr);
    }
    const CTeamMember second = team.GetMember(1);
    EXPECT_EQ(second.GetName(), "m12");
    // Member 12 stands at grid (20, 40), so 20 x 20 = 400 and 40 x 20 = 800.
    EXPECT_FLOAT_EQ(second.GetPosX(), 400.0f) << "grid cells of 20 units";
    EXPECT_FLOAT_EQ(second.GetPosY(), 800.0f);

    // Members 14 and 15 take the last two of five slots, so 16 is refused. GetRecord then answers
    // null for index 5, where GetMember gives an empty member.
    ASSERT_TRUE(team.AddMember(14));
    ASSERT_TRUE(team.AddMember(15));
    EXPECT_TRUE(team.IsFull());
    EXPECT_FALSE(team.AddMember(16));
    EXPECT_EQ(team.GetRecord(5), nullptr);
}

TEST_F(TeamTest, TellsMembersByTheirCreature) {
    Fill(team);
    team.GetRecord(2)->m_byInUse = 0;
    EXPECT_TRUE(team.IsMemberValid(101));
    EXPECT_FALSE(team.IsMemberValid(103)) << "not in use";
    EXPECT_FALSE(team.IsMemberValid(555));
    // A null literal picks the overload that takes a creature pointer, not the one that takes an
    // object id.
    EXPECT_FALSE(team.IsMemberValid(nullptr));

    // GetUser finds the member's user in the team's world by database id.
    CGameUser user;
    user.SetId(101);
    user.SetDbId(11);
    world.AddUser(101, 11, &user);
    EXPECT_EQ(team.GetMember(0).GetUser(), &user);
    EXPECT_EQ(team.GetMember(1).GetUser(), nullptr) << "not in view";
    // The user is a local and dies before the fixture's world, so it is taken out first; the world
    // would otherwise keep a pointer to a dead object.
    world.RemoveUser(101, 11);
}

TEST_F(TeamTest, GivesACreatureItsTeamOnlyWhenItsOwnRecordIsInUse) {
    Fill(team);
    CGameUser user;
    user.SetDbId(12);
    CTeam* out = nullptr;
    // The fake's team is still null here, although member 12 is already in the fixture's team.
    EXPECT_FALSE(GetCreatureTeam(&user, out)) << "the system knows no team";
    system.team = &team;
    ASSERT_TRUE(GetCreatureTeam(&user, out));
    EXPECT_EQ(out, &team);
    EXPECT_TRUE(FindTeamByUserId(12, out));

    // A second team serves as a marker: if a failing call cleared or replaced the output, the
    // comparisons with kept would show it.
    CTeam other;
    CTeam* const kept = &other;   // what the caller had: must stay untouched
    out = kept;
    team.GetRecord(1)->m_byInUse = 0;
    EXPECT_FALSE(GetCreatureTeam(&user, out));
    EXPECT_EQ(out, kept);
    user.SetDbId(77);
    // Slot 1 is put back in use, so the unknown id 77 is the only reason left for the refusal.
    team.GetRecord(1)->m_byInUse = 1;
    EXPECT_FALSE(GetCreatureTeam(&user, out)) << "no record of the user";
    EXPECT_FALSE(FindTeamByUserId(77, out));
    CGameCreature creature;
    EXPECT_FALSE(GetCreatureTeam(&creature, out)) << "only users are in teams";
    EXPECT_FALSE(GetCreatureTeam(nullptr, out));
    SetTeamSystem(nullptr);
    // Id 12 has a record in use again, which leaves the missing system as the only reason to
    // refuse.
    user.SetDbId(12);
    EXPECT_FALSE(GetCreatureTeam(&user, out)) << "no team system";
    // No call since the last comparison may write the output, so this one check covers all the
    // refusals in between.
    EXPECT_EQ(out, kept);
}

TEST(TeamRecord, ResetKeepsTheIdentity) {
    CKyvoTeamData record;
    record.m_nDbId = 5, record.m_strName = "a", record.m_byInUse = 0;
    record.m_nObjectId = 7, record.m_nGridX = 1, record.m_nGridY = 2, record.m_nAreaValue = 3, record.m_wSceneId = 4;
    record.Reset();
    EXPECT_EQ(record.m_nDbId, 5);
    EXPECT_EQ(record.m_strName, "a");
    EXPECT_EQ(record.m_byInUse, 0);
    // The five fields added up to 17 before the reset.
    EXPECT_EQ(record.m_nObjectId + record.m_nGridX + record.m_nGridY + record.m_nAreaValue + record.m_wSceneId, 0);
}

}  // namespace

namespace {

// A member update: the mask, then the fields its bits name.
qv_base::QvMemPacket Update(const std::function<void(qv_base::QvMemPacket&)>& fill) {
    // Writes into one packet and loads its bytes into a second, so that the reader starts at the
    // first byte. The load is checked with EXPECT because ASSERT can't be used in a function that
    // returns a value.
    qv_base::QvMemPacket written, packet;
    written.BeginWrite();
    fill(written);
    EXPECT_TRUE(packet.LoadData(written.GetBuffer(), written.GetBytePos(), nullptr, 0));
    return packet;
}

}  // namespace

TEST(TeamRecord, AppliesMemberUpdatesWholeOrNotAtAll) {
    CKyvoTeamData record;
    record.m_nGridX = 10, record.m_nGridY = 10;
    // Signed steps are added to the cell the record already has: 10 - 1 = 9 and 10 + 2 = 12.
    auto steps = Update([](qv_base::QvMemPacket& p) {
        p.WriteValue(uint16_t(TEAM_UPDATE_STEP));
        p.WriteValue(int8_t(-1));
        p.WriteValue(int8_t(2));
    });
    ASSERT_TRUE(record.ReadUpdate(steps));
    EXPECT_EQ(record.m_nGridX, 9);
    EXPECT_EQ(record.m_nGridY, 12);
    // The record keeps the mask of the last update it applied.
    EXPECT_EQ(record.m_wUpdateMask, TEAM_UPDATE_STEP);

    auto full = Update([](qv_base::QvMemPacket& p) {
        // Bits 0 to 14 are set except bit 2. The reader takes fields by position, so the writes
        // below must stay in this order and keep these exact widths.
        p.WriteValue(uint16_t(0x7FFB));
        p.WriteValue(uint8_t(0));              // not in use
        p.WriteString("lead");
        p.WriteValue(int32_t(77));             // object id
        p.WriteValue(int32_t(1000));           // max HP, then its fraction
        p.WriteValue(uint8_t(128));
        p.WriteValue(int32_t(2000000000));
        p.WriteValue(uint8_t(255));
        p.WriteValue(uint16_t(45));
        // The effect list is a count byte followed by that many 32-bit ids, here two.
        p.WriteValue(uint8_t(2));
        p.WriteValue(uint32_t(901));
        p.WriteValue(uint32_t(902));
        p.WriteValue(uint16_t(3));             // model
        // The absolute cell comes first and the steps after it are added: 100 + 1 = 101 and 200 -
        // 1 = 199, which at 20 units a cell gives the 2020 and 3980 expected below.
        p.WriteValue(int32_t(100));
        p.WriteValue(int32_t(200));
        p.WriteValue(int8_t(1));
        p.WriteValue(int8_t(-1));
        p.WriteValue(int32_t(6));              // area value
        p.WriteValue(uint16_t(8));             // scene
        p.WriteValue(uint8_t(1));              // bar kind
    });
    ASSERT_TRUE(record.ReadUpdate(full));
    EXPECT_EQ(record.m_byInUse, 0);
    EXPECT_EQ(record.m_strName, "lead");
    EXPECT_EQ(record.m_nObjectId, 77);
    // The fraction is in 255ths and the division drops the rest: 128000 / 255 is 501.96, so 501.
    EXPECT_EQ(record.GetHp(), 501) << "1000 x 128 / 255";
    // 2000000000 x 255 is far beyond 32 bits, so the product has to be formed in 64 bits before
    // dividing.
    EXPECT_EQ(record.GetMp(), 2000000000) << "computed in 64 bits";
    EXPECT_EQ(record.GetLevel(), 45);
    EXPECT_EQ(record.m_vecEffects, (std::vector<uint32_t>{901, 902}));
    EXPECT_EQ(record.m_wModelId, 3);
    EXPECT_FLOAT_EQ(record.GetPosX(), 2020.0f);
    EXPECT_FLOAT_EQ(record.GetPosY(), 3980.0f);
    EXPECT_EQ(record.GetAreaValue(), 6);
    EXPECT_EQ(record.GetSceneId(), 8);
    EXPECT_EQ(record.m_byBarKind, 1);

    // Cut short: nothing changes.
    const CKyvoTeamData before = record;
    // The list announces three effects but carries one. The level 50 before it can be read in
    // full, yet the record must still show 45, so no field may be stored until the whole update
    // has been read.
    auto shortUpdate = Update([](qv_base::QvMemPacket& p) {
        p.WriteValue(uint16_t(TEAM_UPDATE_LEVEL | TEAM_UPDATE_EFFECTS));
        p.WriteValue(uint16_t(50));
        p.WriteValue(uint8_t(3));
        p.WriteValue(uint32_t(1));
    });
    EXPECT_FALSE(record.ReadUpdate(shortUpdate));
    EXPECT_EQ(record.GetLevel(), before.GetLevel());
    EXPECT_EQ(record.m_vecEffects, before.m_vecEffects);

    record.Reset();
    // Reset leaves this field at 2, not at zero like the numbers around it.
    EXPECT_EQ(record.m_byReserved, 2);
    EXPECT_TRUE(record.m_vecEffects.empty());
    EXPECT_EQ(record.GetMaxHp(), 0);
    EXPECT_EQ(record.m_strName, "lead") << "the identity stays";
}

TEST_F(TeamTest, FindsMembersByNameAndKeepsTheTeamsValues) {
    Fill(team);
    team.GetRecord(0)->m_byInUse = 0;
    EXPECT_EQ(team.GetFirstValidMember().GetDbId(), 12);
    EXPECT_FALSE(team.IsMemberValidByName("m11"));
    EXPECT_TRUE(team.IsMemberValidByName("m13"));
    EXPECT_FALSE(team.IsMemberValidByName("nobody"));
    EXPECT_EQ(team.IndexOfName("m13"), 2);
    // By name, a member not in use counts as missing and gives 3, the member count; FindIndex by
    // id would still give its slot, 0.
    EXPECT_EQ(team.IndexOfName("m11"), 3) << "not in use: the member count";
    EXPECT_EQ(team.GetMemberName(13), "m13");
    EXPECT_EQ(team.GetMemberName(11), "");
    EXPECT_TRUE(team.IsMemberValidByDbId(12));
    EXPECT_FALSE(team.IsMemberValidByDbId(11));
    for (int32_t i = 0; i < 3; ++i) team.GetRecord(i)->m_byInUse = 0;
    EXPECT_EQ(team.GetFirstValidMember().GetDbId(), 0) << "the shared empty record";

    EXPECT_TRUE(team.IsTeamValueZero());
    team.SetTeamValue(4);
    EXPECT_EQ(team.GetTeamValue(), 4);
    // A property never set gives a null pointer, so it can be told from a stored zero.
    // GetProperty2 returns a plain value and answers 0 instead.
    EXPECT_EQ(team.GetProperty(1), nullptr);
    team.SetProperty(1, 10);
    // Setting the same key again replaces the value: 11 is read back, not 10.
    team.SetProperty(1, 11);
    ASSERT_NE(team.GetProperty(1), nullptr);
    EXPECT_EQ(*team.GetProperty(1), 11);
    EXPECT_EQ(team.GetProperty2(1), 0);
    team.SetProperty2(1, -3);
    EXPECT_EQ(team.GetProperty2(1), -3);
}

TEST_F(TeamTest, TheSharedSystemRefusesCreationByName) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGameSystemTeamShared"), nullptr);
    EXPECT_EQ(capture.Count("Cannot instanciate abstract class CGameSystemTeamShared."), 1);
    // The shorter text would also match a refusal naming another class, so a count of 1 proves
    // that the message above was the only one.
    EXPECT_EQ(capture.Count("Cannot instanciate"), 1);
    EXPECT_TRUE(CGameSystemTeamShared::s_classType.IsDerivedFrom(&CGameSystemImp::s_classType));
}

// The team client's side the world makes by name.
class CTestTeamSystem final : public CGameSystemTeamShared {
    // Together with the implement macro below, this gives the class a type entry under its name,
    // which is what lets the ini text in the world test name it.
    QV_OBJECT_DECLARE(CTestTeamSystem)

public:
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    CTeam* GetTeamOf(const CGameCreature*) override { return &team; }
    CTeam* GetTeamOfMember(int64_t) override { return &team; }
    CTeam team;
};
QV_EVENT_MAP_NONE(CTestTeamSystem);
QV_OBJECT_IMPLEMENT(CTestTeamSystem, CGameSystemTeamShared, 0);

namespace {

// Reports the same priority row for whichever command is asked about, so that the AI's lookup
// succeeds without loaded resources.
bool AnyAiPriority(int32_t id, SAiCmdPriority* out) {
    *out = {id, 1, 1, false};
    return true;
}

// The classes are declared before the event system starts, and the lookup is removed before the
// base tears down, in the reverse order of SetUp.
struct TeamWorldTest : qv_test::EventSystemTest {
    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        SetAiPriorityLookup(&AnyAiPriority);
    }
    void TearDown() override {
        SetAiPriorityLookup(nullptr);
        EventSystemTest::TearDown();
    }
};

}  // namespace

TEST_F(TeamWorldTest, TheTeamSystemIsFoundByNameInTheUsersWorld) {
    qv_base::QvIni ini;
    // The key is the name GetGameSystem is asked for; the value is the class the world creates for
    // it.
    ASSERT_TRUE(ini.LoadFromString("[game system]\nteam = CTestTeamSystem\n"));
    CGameWorld world;
    ASSERT_TRUE(world.Init(&ini));
    auto* system = dynamic_cast<CTestTeamSystem*>(world.GetGameSystem("team"));
    ASSERT_NE(system, nullptr);
    // The cast is unchecked, so 1005 must be an id for which the world makes a CGameUser.
    auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    user->SetDbId(21);
    ASSERT_TRUE(system->team.AddMember(21));
    CTeam* out = nullptr;
    // SetTeamSystem is not called in this test: the lookup has to reach the system through the
    // user's world.
    ASSERT_TRUE(GetCreatureTeam(user, out));
    EXPECT_EQ(out, &system->team);
    EXPECT_EQ(GetTeamSystem(), system) << "kept for later calls";
    world.Shutdown();
    // The world's systems are gone after Shutdown, so a pointer still kept here would dangle.
    EXPECT_EQ(GetTeamSystem(), nullptr) << "and forgotten when it goes";
}

namespace {

// Feeds exact wire bytes to the reader, so that field widths and byte order are tested apart from
// the packet's own writing code.
qv_base::QvMemPacket Bytes(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> data(bytes);
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    EXPECT_TRUE(packet.LoadData(data.data(), data.size(), nullptr, 0));
    return packet;
}

// Members 1..n, all online.
CTeam TeamOf(int32_t n) {
    CTeam team;
    for (int32_t id = 1; id <= n; ++id) EXPECT_TRUE(team.AddMember(id));
    return team;
}

// The database ids in slot order, offline members included, so one comparison shows both who is in
// the team and who is captain.
std::vector<int64_t> Slots(const CTeam& team) {
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < team.GetMemberCount(); ++i) ids.push_back(team.GetMember(i).GetDbId());
    return ids;
}

}  // namespace

TEST(TeamRecord, ReadsTheWireBytesInFieldOrder) {
    CKyvoTeamData record;
    record.m_byInUse = 0;
    // The mask 0x0019 has bits 0, 3 and 4: the in-use flag 1, max HP e8 03 00 00 = 1000 with the
    // low byte first, and the fraction 0x80 = 128.
    auto hp = Bytes({0x19, 0x00, 0x01, 0xe8, 0x03, 0x00, 0x00, 0x80});
    ASSERT_TRUE(record.ReadUpdate(hp));
    EXPECT_EQ(record.m_byInUse, 1);
    EXPECT_EQ(record.GetMaxHp(), 1000);
    EXPECT_EQ(record.m_byHpRatio, 128);
    EXPECT_EQ(record.GetHp(), 501);

    // The mask 0x4400 has bits 10 and 14: the cell (10, 20), then the steps 0xff = -1 and 2,
    // giving (9, 22).
    auto move = Bytes({0x00, 0x44, 0x0a, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0xff, 0x02});
    ASSERT_TRUE(record.ReadUpdate(move));
    EXPECT_EQ(record.m_nGridX, 9);
    EXPECT_EQ(record.m_nGridY, 22);
    EXPECT_EQ(record.GetMaxHp(), 1000) << "fields without their bit stay";

    // The effects bit with a count of 0 empties the list; without the bit the list would stay.
    auto noEffects = Bytes({0x00, 0x01, 0x00});
    record.m_vecEffects = {1, 2};
    ASSERT_TRUE(record.ReadUpdate(noEffects));
    EXPECT_TRUE(record.m_vecEffects.empty());
}

TEST(TeamRoster, AddRemoveAndTheCaptainRules) {
    CTeam full = TeamOf(5);
    EXPECT_FALSE(full.AddMember(6));
    EXPECT_EQ(full.GetMemberCount(), 5);
    EXPECT_EQ(full.GetOnlineCount(), 5);

    ASSERT_TRUE(full.RemoveMember(2));
    // The members behind the gap move up one slot and keep their order.
    EXPECT_EQ(Slots(full), (std::vector<int64_t>{1, 3, 4, 5}));
    EXPECT_FALSE(full.RemoveMember(42));
    EXPECT_EQ(full.GetMemberCount(), 4);

    // The captain (slot 0) goes offline while slot 1 is offline and slot 2 online.
    CTeam team = TeamOf(3);
    team.GetRecord(2)->m_strName = "third";
    ASSERT_TRUE(team.SetOffline(2));
    ASSERT_TRUE(team.SetOffline(1));
    // The captain trades places with the first member online, slot 2. Moving everybody down
    // instead would have given 3, 1, 2.
    EXPECT_EQ(Slots(team), (std::vector<int64_t>{3, 2, 1}));
    EXPECT_EQ(team.GetCaptainId(), 3);
    EXPECT_EQ(team.GetMember(0).GetName(), "third") << "whole records move";
    // Repeated flag changes do not drift the count.
    EXPECT_TRUE(team.SetVavudi(1));
    EXPECT_TRUE(team.SetVavudi(1));
    EXPECT_TRUE(team.SetOffline(2));
    // Members 3 and 1 are online. Setting 1 online twice counts once, and setting 2 offline again
    // takes nothing away.
    EXPECT_EQ(team.GetOnlineCount(), 2);
    EXPECT_EQ(team.GetCaptainId(), 3) << "coming back online takes no slot back";

    ASSERT_TRUE(team.SetOffline(3));
    ASSERT_TRUE(team.SetOffline(1));
    // With nobody online there is no captain, which is answered as id 0, although slot 0 still
    // holds a record.
    EXPECT_EQ(team.GetCaptainId(), 0);
    EXPECT_FALSE(team.ElevateCaptain(2)) << "nobody online";
}

TEST(TeamRoster, ElevationTable) {
    struct Case {
        const char* what;
        int32_t members;
        int64_t offline;   // 0: everybody online
        int64_t target;
        bool ok;
        std::vector<int64_t> slots;
    };
    // Elevation swaps target and captain, so 1, 2, 3 becomes 3, 2, 1. The captain may be elevated
    // again without effect, but a team of one refuses even that, and each refusal leaves the slots
    // as they were.
    const Case cases[] = {
        {"moves the member to slot 0", 3, 0, 3, true, {3, 2, 1}},
        {"the captain already", 3, 0, 1, true, {1, 2, 3}},
        {"alone", 1, 0, 1, false, {1}},
        {"no member", 3, 0, 9, false, {1, 2, 3}},
        {"offline member", 3, 2, 2, false, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        CTeam team = TeamOf(c.members);
        // The flag is cleared directly, because SetOffline could itself reorder the slots before
        // the elevation is tried.
        if (c.offline != 0) team.GetRecord(team.FindIndex(c.offline))->m_byInUse = 0;
        EXPECT_EQ(team.ElevateCaptain(c.target), c.ok) << c.what;
        EXPECT_EQ(Slots(team), c.slots) << c.what;
    }
}
