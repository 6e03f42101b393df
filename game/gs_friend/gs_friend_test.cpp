/*
 * Exercises the friend data and the lookup of the "friend" system with a small stand-alone system
 * class that keeps the data of one user. The system tests run on a fixture that declares the
 * classes, build worlds from ini text and ask for data through the free functions. The data tests
 * need no world: they write records into a packet, load its bytes into a second packet and read
 * them back through ReadAll or Serialize. Packets with too high a count check which records stay
 * when the bytes run out.
 */
#include "gs_friend.h"

#include "game_user.h"
#include "game_world.h"
#include "object_ai.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The client's side as the tests need it: the data of one user.
class CTestFriendSystem final : public CGameSystemFriendShared {
    QV_OBJECT_DECLARE(CTestFriendSystem)

public:
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    CFriendData* GetFriendData(uint32_t idLow, uint32_t idHigh) override {
        // The high word is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. Low 7 and high 5 join to 0x500000007, the one id that has data; low 8 with
        // high 5 answers null.
        return (uint64_t(idHigh) << 32 | idLow) == 0x500000007ull ? &data : nullptr;
    }
    // Public, so that a test can compare its address with the pointer the lookup functions answer.
    CFriendData data;
};

// Answers a priority for whatever id is asked, so the tests depend on no loaded priority table.
bool AnyAiPriority(int32_t id, SAiCmdPriority* out) {
    *out = {id, 1, 1, false};
    return true;
}

struct FriendTest : qv_test::EventSystemTest {
    void SetUp() override {
        // The classes are declared before the base fixture starts. A failed ASSERT leaves SetUp at
        // once, so the lookup is then not installed.
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        SetAiPriorityLookup(&AnyAiPriority);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the lookup is global and would otherwise stay set
        // for tests that follow.
        SetAiPriorityLookup(nullptr);
        EventSystemTest::TearDown();
    }
};

}  // namespace

QV_EVENT_MAP_NONE(CTestFriendSystem);
// Registers the class under its name, which is how the ini line "friend = CTestFriendSystem" can
// lead to an instance of it.
QV_OBJECT_IMPLEMENT(CTestFriendSystem, CGameSystemFriendShared, 0);

TEST_F(FriendTest, TheSharedSystemRefusesCreationByName) {
    // The capture has to exist before the creation attempt, because the refusal is checked by the
    // line it logs as well as by the null answer.
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGameSystemFriendShared"), nullptr);
    EXPECT_EQ(capture.Count("Cannot instanciate abstract class CGameSystemFriendShared."), 1);
    EXPECT_EQ(capture.Count("Cannot instanciate"), 1) << "exactly one line";
    const qv_base::QvClassType* client = &CTestFriendSystem::s_classType;
    EXPECT_TRUE(client->IsDerivedFrom(&CGameSystemFriendShared::s_classType));
    EXPECT_TRUE(client->IsDerivedFrom(&CGameSystemImp::s_classType));
}

// The order matters here: the failing lookups in a world without the system come first, so that
// the later success shows that a failure is not remembered.
TEST_F(FriendTest, UserFriendDataLooksTheSystemUpUntilThereIsOne) {
    qv_base::QvIni none, with;
    ASSERT_TRUE(none.LoadFromString("[game system]\n"));
    ASSERT_TRUE(with.LoadFromString("[game system]\nfriend = CTestFriendSystem\n"));
    CGameWorld bare;
    ASSERT_TRUE(bare.Init(&none));
    auto* lonely = static_cast<CGameUser*>(bare.CreateObject(1005, 0, 0, 0));
    lonely->SetDbId(0x500000007ll);
    EXPECT_EQ(GetUserFriendData(lonely), nullptr);
    EXPECT_EQ(GetUserFriendData(nullptr), nullptr);
    // The two-word form has no world to search and relies on the system found last; up to here
    // none was found.
    EXPECT_EQ(GetFriendData(7, 5), nullptr);

    CGameWorld world;
    ASSERT_TRUE(world.Init(&with));
    auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    user->SetDbId(0x500000007ll);
    auto* system = dynamic_cast<CTestFriendSystem*>(world.GetGameSystem("friend"));
    ASSERT_NE(system, nullptr);
    // This call passes through the user's world and finds the system, which the two-word calls
    // below then depend on.
    EXPECT_EQ(GetUserFriendData(user), &system->data) << "looked up again after the failure";
    EXPECT_EQ(GetFriendData(7, 5), &system->data);
    EXPECT_EQ(GetFriendData(8, 5), nullptr);
    world.Shutdown();
    // The world is shut down while the test still holds its objects, so a pointer kept past the
    // system's end would show up here as a non-null answer.
    EXPECT_EQ(GetFriendData(7, 5), nullptr) << "the system went, and the kept pointer with it";
    bare.Shutdown();
}

TEST(CFriendData, KeepsUsersInIdOrderAndReadsWholeRecordsOnly) {
    qv_base::QvMemPacket written;
    written.BeginWrite();
    written.WriteValue(uint32_t(1000));   // a count far beyond the records
    // Id 9 is written twice and out of order: three records are read, but the map keeps two, 3
    // before 9.
    for (uint64_t id : {9ull, 3ull, 9ull}) {
        SFriendUser user;
        user.id = id;
        user.name = "n" + std::to_string(id);
        user.relation = id == 3 ? SFriendUser::RELATION_BLOCK : SFriendUser::RELATION_FRIEND;
        user.vavudi = 1;
        user.Serialize(written);
    }
    qv_base::QvMemPacket packet;
    // The length is the write position, so the packet ends right after the third record although
    // the count says 1000.
    ASSERT_TRUE(packet.LoadData(written.GetBuffer(), written.GetBytePos(), nullptr, 0));
    CFriendData data;
    // A record from before the read, there to show that ReadAll replaces the data even when it
    // answers false.
    data.Insert(77);
    EXPECT_FALSE(data.ReadAll(packet));
    EXPECT_EQ(data.GetCount(), 2u) << "the old record went, the two ids read stay";
    ASSERT_NE(data.FindById(3), nullptr);
    EXPECT_EQ(data.FindById(3)->name, "n3");
    EXPECT_EQ(data.FindById(77), nullptr);
    std::vector<SFriendUser*> found;
    // The mask is 1 | 2 = 3, so the blocked user 3 and the friend 9 both share a bit with it.
    EXPECT_EQ(data.CollectByGroup(SFriendUser::RELATION_FRIEND | SFriendUser::RELATION_BLOCK, found), 2u);
    EXPECT_EQ(found[0]->id, 3u);
    EXPECT_EQ(found[1]->id, 9u);
    SFriendUser& fresh = data.Insert(12);
    EXPECT_EQ(fresh.id, 12u);
    EXPECT_EQ(fresh.party, SFriendUser::PARTY_NONE);
    // The first call changes the record through the reference; the second must find that same
    // record and not reset it to a default one.
    data.Insert(12).name = "kept";
    EXPECT_EQ(data.Insert(12).name, "kept") << "an existing record is left as it is";
}

namespace {

// The first record of a name decides, whether or not a later one of the same
// name would be in the group.
TEST(CFriendData, FindsAUserByNameInAGroup) {
    CFriendData data;
    const struct {
        uint64_t id;
        const char* name;
        uint16_t relation;
    } rows[] = {{4, "Bo", SFriendUser::RELATION_FRIEND}, {7, "Bo", SFriendUser::RELATION_BLOCK},
                {9, "Cy", SFriendUser::RELATION_BLOCK | SFriendUser::RELATION_ENEMY}};
    for (const auto& row : rows) {
        SFriendUser& user = data.Insert(row.id);
        user.name = row.name;
        user.relation = row.relation;
    }
    // The search stops at id 4, whose relation 1 shares no bit with 2. The blocked "Bo" under id 7
    // is not reached.
    EXPECT_FALSE(data.IsUserInGroup(SFriendUser::RELATION_BLOCK, "Bo"));
    EXPECT_TRUE(data.IsUserInGroup(SFriendUser::RELATION_FRIEND, "Bo"));
    // The relation of "Cy" is 2 | 4 = 6, and one shared bit is enough: 6 & 2 = 2.
    ASSERT_NE(data.FindUserByName(SFriendUser::RELATION_BLOCK, "Cy"), nullptr);
    EXPECT_EQ(data.FindUserByName(SFriendUser::RELATION_BLOCK, "Cy")->id, 9u);
    // Names are compared with their case, so "cy" does not find "Cy".
    EXPECT_FALSE(data.IsUserInGroup(SFriendUser::RELATION_BLOCK, "cy"));
    EXPECT_FALSE(data.IsUserInGroup(SFriendUser::RELATION_BLOCK, "Nobody"));
}

}  // namespace

namespace {

// One record's wire form, field by field, and back.
TEST(SFriendUser, WireFormIsFieldByFieldLittleEndian) {
    // In field order: one byte, the empty text (length 1 and its terminator), the relation, eight
    // id bytes, "ab" with length 3 counting the terminator, infoValue and party. That is 1 + 3 + 2
    // + 8 + 5 + 2 + 1 = 22, two more than MIN_WIRE_BYTES for the two letters.
    const std::vector<uint8_t> bytes = {0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x03, 0x00, 0x61, 0x62, 0x00, 0x00, 0x00, 0xff};
    ASSERT_EQ(bytes.size(), 22u);
    SFriendUser user;
    user.vavudi = 1;
    user.relation = SFriendUser::RELATION_FRIEND;
    user.id = 5;
    user.name = "ab";
    qv_base::QvMemPacket written;
    written.BeginWrite();
    user.Serialize(written);
    ASSERT_FALSE(written.IsError());
    EXPECT_EQ(std::vector<uint8_t>(written.GetBuffer(), written.GetBuffer() + written.GetBytePos()), bytes);

    qv_base::QvMemPacket packet;
    ASSERT_TRUE(packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    SFriendUser read;
    // Set to something other than the default, so that the 255 expected below must come from the
    // packet.
    read.party = 7;
    read.Serialize(packet);
    ASSERT_FALSE(packet.IsError());
    EXPECT_EQ(read.vavudi, 1);
    EXPECT_EQ(read.extraText, "");
    EXPECT_EQ(read.relation, 1);
    EXPECT_EQ(read.id, 5u);
    EXPECT_EQ(read.name, "ab");
    EXPECT_EQ(read.infoValue, 0);
    EXPECT_EQ(read.party, SFriendUser::PARTY_NONE);
    EXPECT_EQ(packet.GetBytePos(), 22);

    // The id keeps all eight bytes, low first.
    user.id = 0x0102030405060708ull;
    written.BeginWrite();
    user.Serialize(written);
    // The id starts at offset 1 + 3 + 2 = 6 and its last byte is at 6 + 7 = 13.
    EXPECT_EQ(written.GetBuffer()[6], 0x08);
    EXPECT_EQ(written.GetBuffer()[13], 0x01);
}

// A count the packet cannot hold: the whole records before the end stay,
// nothing is stored under id 0, and the read costs what the bytes allow.
TEST(CFriendData, ALyingCountStopsWhereTheBytesEnd) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::Root);
    // One count is too high by a single record, the other is the largest a uint32_t holds; both
    // must end with the same one record.
    for (uint32_t count : {2u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        qv_base::QvMemPacket written;
        written.BeginWrite();
        written.WriteValue(count);
        SFriendUser user;
        user.id = 8;
        user.name = "Al";
        user.Serialize(written);
        // One byte is far below the 20 a record needs, so the second record cannot be read whole.
        written.WriteValue(uint8_t(1));   // the start of a second record
        qv_base::QvMemPacket packet;
        ASSERT_TRUE(packet.LoadData(written.GetBuffer(), written.GetBytePos(), nullptr, 0));
        CFriendData data;
        EXPECT_FALSE(data.ReadAll(packet));
        EXPECT_EQ(data.GetCount(), 1u);
        EXPECT_NE(data.FindById(8), nullptr);
        EXPECT_EQ(data.FindById(0), nullptr) << "no default record from the cut one";
    }
    // A count of 0 empties the data and succeeds.
    qv_base::QvMemPacket written;
    written.BeginWrite();
    written.WriteValue(uint32_t(0));
    qv_base::QvMemPacket packet;
    ASSERT_TRUE(packet.LoadData(written.GetBuffer(), written.GetBytePos(), nullptr, 0));
    CFriendData data;
    data.Insert(3);
    EXPECT_TRUE(data.ReadAll(packet));
    EXPECT_EQ(data.GetCount(), 0u);
    // One capture spans the whole test, so both short lists of the loop add to this count.
    EXPECT_GE(capture.Count("friend list:"), 2);
}

}  // namespace
