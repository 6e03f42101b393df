#include "gs_npc_pet.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_chat_send.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "gs_skill_host.h"
#include "gs_skill_system.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"
#include "res_expr.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A record with slot id 0 counts as empty whatever else it holds, so these two fields are enough
// for the lookup tests.
SPetRecord Pet(int32_t slot, uint8_t state) {
    SPetRecord record;
    record.m_nSlotId = slot;
    record.m_byState = state;
    return record;
}

// Each row is copied into fresh data, so no case sees the records of another.
TEST(SUserPetData, CurrentPetPuppetAndSlots) {
    struct Case {
        const char* name;
        SPetRecord pets[MAX_PET_NUM];
        // 0 means no puppet. The 9 in the last row shows that a puppet's slot id is not bound to
        // 1..3 as a pet's is.
        int32_t puppetSlot;
        int32_t currIndex;   // index of the record GetCurrPet gives, -1 none
        int32_t count;
    };
    const Case cases[] = {
        {"empty", {}, 0, -1, 0},
        {"carried second", {Pet(1, 0), Pet(2, 1), Pet(3, 0)}, 0, 1, 3},
        // A carried flag on an empty record does not make a current pet.
        {"carried but empty", {Pet(0, 1), Pet(0, 0), Pet(3, 1)}, 0, 2, 1},
        {"first carried wins", {Pet(1, 1), Pet(2, 1), Pet(0, 0)}, 9, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SUserPetData data;
        for (int i = 0; i < MAX_PET_NUM; ++i) data.m_Pets[i] = c.pets[i];
        data.m_Puppet.m_nSlotId = c.puppetSlot;
        // The pointers are compared, not the contents: the answer must point into this very data,
        // so that callers can change the record through it.
        EXPECT_EQ(data.GetCurrPet(), c.currIndex < 0 ? nullptr : &data.m_Pets[c.currIndex]);
        EXPECT_EQ(data.GetPuppet(), c.puppetSlot != 0 ? &data.m_Puppet : nullptr);
        EXPECT_EQ(data.GetPetCount(), c.count);
    }
}

// SetCurrPet, FindPet and ClearPet take slot ids, not array indexes: slot 3 here sits in
// m_Pets[2].
TEST(SUserPetData, CarryingAndClearingStayWithinTheThreeRecords) {
    SUserPetData data;
    data.m_Pets[0] = Pet(1, 1);
    data.m_Pets[2] = Pet(3, 0);
    EXPECT_EQ(data.SetCurrPet(3), &data.m_Pets[2]);
    EXPECT_EQ(data.m_Pets[0].m_byState, 0);   // only one carried pet
    EXPECT_EQ(data.GetCurrPet(), &data.m_Pets[2]);
    // A slot without a record must leave the carried pet alone, so the lookup has to succeed
    // before the old pet is put down.
    EXPECT_EQ(data.SetCurrPet(2), nullptr);    // no record of that slot
    EXPECT_EQ(data.GetCurrPet(), &data.m_Pets[2]);
    data.UncarryCurrPet();
    EXPECT_EQ(data.GetCurrPet(), nullptr);

    // The capture must exist before the ClearPet calls below, as it is their messages that are
    // searched.
    qv_test::ScopedLogCapture log(qv_test::ScopedLogCapture::Where::Root);
    // 0 is the mark of an empty record and m_Pets[1] is empty here, so a plain search for id 0
    // would find a match; it has to be refused as out of range, like 4 and -1.
    for (int32_t id : {0, 4, -1}) EXPECT_FALSE(data.ClearPet(id)) << id;
    EXPECT_NE(log.Text().find("no pet record 4"), std::string::npos);
    EXPECT_TRUE(data.ClearPet(1));
    EXPECT_EQ(data.FindPet(1), nullptr);
    EXPECT_EQ(data.GetPetCount(), 1);

    // The fifth and last skill is used, so a search that stopped early would miss it.
    data.m_Pets[2].m_aSkills[4].m_nSkillId = 71;
    EXPECT_EQ(data.m_Pets[2].FindSkill(71), &data.m_Pets[2].m_aSkills[4]);
    EXPECT_EQ(data.m_Pets[2].FindSkill(72), nullptr);
}

// The system keeps a pointer to its data in the user's slot at the given index and checks what it
// finds there before handing it out. Asking for the data does not make it; only CreateUserPetData
// does.
TEST(CGameSystemPet, KeepsEachUsersDataInItsSlot) {
    CGameSystemPet pets;
    pets.SetDataIndex(70);   // beyond 63: every index has a slot
    CGameUser user, other;
    EXPECT_EQ(pets.GetUserPetData(&user), nullptr);
    SUserPetData* data = pets.CreateUserPetData(&user);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(user.GetSystemData(70), data);
    EXPECT_EQ(pets.GetUserPetData(&user), data);
    EXPECT_EQ(pets.CreateUserPetData(&user), data);   // made once
    EXPECT_EQ(pets.GetUserPetData(&other), nullptr);
    EXPECT_EQ(pets.GetUserPetData(nullptr), nullptr);

    // Something else in the slot is never taken for pet data.
    int foreign = 0;
    // The slot now points at a plain int. Treating it as pet data would read past it, so the
    // lookup must tell its own blocks from other pointers.
    ASSERT_TRUE(user.SetSystemData(70, &foreign));
    EXPECT_EQ(pets.GetUserPetData(&user), nullptr);
    // Data the user's slot no longer holds is never handed out again.
    data->m_Pets[0].m_nSlotId = 1;
    // The old block was just marked with slot id 1, so a count of 1 here would mean that it had
    // been handed out again.
    SUserPetData* fresh = pets.CreateUserPetData(&user);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetPetCount(), 0);
    // Releasing also empties the user's slot; otherwise the next lookup would start from a pointer
    // to released data.
    pets.ReleaseUserPetData(&user);
    EXPECT_EQ(user.GetSystemData(70), nullptr);
    EXPECT_EQ(pets.GetUserPetData(&user), nullptr);
}

}  // namespace

// ---------------------------------------------------------------- records, checks and pets as NPCs

namespace {

using qv_base::QvMemPacket;

// Ids of the rows and item classes that the fixture makes. The npc.csv text in SetUp spells 20, 21
// and 22 as digits, so a change here must be made there too.
enum : int32_t {
    kPetWolf = 20,      // tameable (TameType 3), level 5, five pet skills and more
    kPetTitled = 21,    // tameable but titled
    kPetWild = 22,      // TameType 0
    kPetFood = 700,     // item class of type 70, food kind 7
    kPetOtherFood = 701,// type 70, food kind 9 (not the wolf's)
    kPetNotFood = 702,  // type 71
    kPetWhistle = 703,  // type 50: summons a non-combat pet
    kPetPuppetItem = 704, // type 51: the puppet's item
};

// Gives a packet already switched to writing, so a test can serialize into it at once.
QvMemPacket PetWriting() {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}

// The load comes before BeginRead, so reading starts at the first of these bytes. A failed load is
// reported, but the test goes on with the packet as it is.
QvMemPacket PetFromBytes(const std::vector<uint8_t>& bytes) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    in.BeginRead();
    return in;
}

// Takes the bytes written so far, not the whole buffer, so sizes and contents can be compared
// exactly.
std::vector<uint8_t> PetBytes(const QvMemPacket& p) { return {p.GetBuffer(), p.GetBuffer() + p.GetContentBytes()}; }

// Evaluates constant formulas, as the tables compile them without the game's engine.
class CPetConstHost final : public ISkillHost {
public:
    // Target and action are ignored, as constant formulas do not need them. A formula without a
    // value, or with one that is neither float nor int, gives false and leaves *value untouched.
    bool Eval(qv_base::QvExpr* expr, CGameCreature* self, const SReleaseTarget*, CReleaseAction*, double* value) override {
        qv_base::QvExprValue* v = GetResExprManager().Evaluate(expr, self);
        if (v == nullptr) return false;
        if (v->type == qv_base::QV_EXPR_FLOAT) *value = v->f;
        else if (v->type == qv_base::QV_EXPR_INT) *value = v->i;
        else return false;
        return true;
    }
};

// Turns events into text lines kept in one list, so a test can compare which events came, with
// what values, and in what order. An experience gain of 1 on creature 12 reads "petexp:12,1".
class CPetRecorder : public qv_base::QvObject {
public:
    void OnUserPet(CGameCreature* c) { lines.push_back("pet:" + std::to_string(c->GetId())); }
    void OnPetExp(CGameCreature* c, int32_t v) { lines.push_back("petexp:" + std::to_string(c->GetId()) + "," + std::to_string(v)); }
    void OnEnjoy(CGameCreature* c, int32_t v) { lines.push_back("enjoy:" + std::to_string(c->GetId()) + "," + std::to_string(v)); }
    void OnClose(CGameCreature* c) { lines.push_back("close:" + std::to_string(c->GetId())); }
    void OnLevelUp(CGameCreature* c) { lines.push_back("levelup:" + std::to_string(c->GetId())); }
    void OnExp(CGameCreature* c, int32_t v) { lines.push_back("exp:" + std::to_string(c->GetId()) + "," + std::to_string(v)); }
    std::vector<std::string> lines;
};

// The chat hook is a plain function with no object behind it, so its lines are kept in a global
// that SetUp empties for each test.
std::vector<std::string> g_petChat;
// Joins the parts as channel:text:to:from:flags, for example "7:msg_pet_tame_exists_error:5:0:18"
// for a message to user 5.
void RecordPetChat(uint32_t channel, const char* text, int32_t to, int32_t from, uint32_t flags) {
    g_petChat.push_back(std::to_string(channel) + ":" + text + ":" + std::to_string(to) + ":" + std::to_string(from) + ":" +
                     std::to_string(flags));
}

// Stands in for the pet system and notes the master's id each time a pet's enjoy rate has stayed
// at zero too long.
class CHookedPets final : public CGameSystemPet {
public:
    void OnPetEnjoyZero(CGameCreature* master, int32_t) override { zero.push_back(master->GetId()); }
    std::vector<int32_t> zero;
};

// Fixture for the tests that need tables, items, a world and listeners. It registers its own
// members as global systems, so TearDown must unregister them before they are destroyed.
struct PetTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        rootLog = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        // The callback writes to the fixture through this, so the recorder is dropped in TearDown
        // while the fixture still stands.
        rootLog->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        // The wolf lists six pet skills where a record holds five, and eats food kinds 7 and 8.
        // Its AttSpeed of 2 doubles the pet table's damage of 2.5 to a Dps of 5.
        files.Write("table/npc.csv",
                    "ID,Type,Name,Lev,TameType,title,DefaultAttack,PetSkills,Foods,AttSpeed\r\n"
                    "20,1,Wolf,5,3,0,900,\"901,1;902,1;903,1;904,1;905,1;906,1\",7;8,2\r\n"
                    "21,1,Lord,5,3,1,900,,7,2\r\n"
                    "22,1,Boar,5,0,0,900,,7,2\r\n");
        // Each level needs 100, which keeps the sums in the experience test simple.
        files.Write("exp.csv", "ID,lev,exp\r\n1,1,100\r\n2,2,100\r\n3,3,100\r\n4,4,100\r\n5,5,100\r\n6,6,100\r\n");
        // The puppet's own table: 50 for each of levels 1 to 3, then 6000. NEXT_LEV_TIME feeds the
        // experience gained by time, 50 / (1 x 60) at level 1.
        files.Write("small_pet.csv", "ID,LEV,NEXT_LEV_EXP,NEXT_LEV_TIME\r\n1,1,50,1\r\n2,2,50,1\r\n3,3,50,1\r\n4,4,6000,10\r\n");
        // The id 3 is the same number as the wolf's TameType; the tests expect its pets to have Hp
        // 150, damage 2.5 and armor 12 from this row.
        files.Write("table/pet.csv", "ID,Type,Hp,Mp,Att,Dam,Arm,Dodge\r\n3,1,150,0,0,2.5,12,0\r\n");
        // Only the sulking message gets a text. The refusals in the taming test have none and show
        // up as their keys.
        files.Write("lan.csv", "STRID,LAN\r\nmsg_pet_enjoyrate_zero_info,%s is sulking\r\n");
        SResLoadOptions options;
        // Just a few tables are written, so loading must carry on past the absent ones. Its result
        // is dropped, and the assertions below check the rows the tests rely on.
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        ASSERT_NE(GetNpcRes(kPetWolf), nullptr);
        ASSERT_NE(GetExpRes(3), nullptr);
        ASSERT_NE(GetPetRes(3), nullptr);
        ASSERT_TRUE(AddLanguageTable(files.Path("lan.csv").c_str(), nullptr));
        // Makes a key without a text come back as itself, which lets the tests compare the key of
        // a message.
        ResShowMissingKeys() = true;
        SetItemSystem(&items);
        // m_WeaponType carries the food kind. kPetNotFood has kind 7, which the wolf eats, so its
        // refusal can come only from its type 71.
        for (auto [id, type, kind] : {std::tuple{kPetFood, 70, 7}, std::tuple{kPetOtherFood, 70, 9}, std::tuple{kPetNotFood, 71, 7},
                                            std::tuple{kPetWhistle, 50, 0}, std::tuple{kPetPuppetItem, 51, 0}}) {
            auto row = std::make_unique<CItemClass>();
            row->ID = id;
            row->m_Type = type;
            row->m_WeaponType = kind;
            items.AddItemClass(std::move(row));
        }
        // The index must be set before any user's pet data is made, since it picks the slot the
        // data goes into.
        pets.SetDataIndex(3);
        SetPetSystem(&pets);
        SetSkillHost(&host);
        SetChatSendHook(&RecordPetChat);
        g_petChat.clear();
        broadcast.AddListener(&g_evQV_UpdateUserPet, &recorder, &CPetRecorder::OnUserPet);
        broadcast.AddListener(&g_evQV_UpdateUserPetExp, &recorder, &CPetRecorder::OnPetExp);
        broadcast.AddListener(&g_evQV_UpdateUserPetEnjoyRate, &recorder, &CPetRecorder::OnEnjoy);
        broadcast.AddListener(&g_evQV_UpdateUserPetClose, &recorder, &CPetRecorder::OnClose);
        broadcast.AddListener(&g_evCre_LevelUp, &recorder, &CPetRecorder::OnLevelUp);
        broadcast.AddListener(&g_evexp_change, &recorder, &CPetRecorder::OnExp);
        // A fixed clock well above 0, because tests set times such as 601 seconds earlier and the
        // times are unsigned.
        qv_base::qvNowSeconds = 100000;
        // Cleared last, so that messages from loading the tables cannot satisfy a later search of
        // the log.
        logText.clear();
    }
    void TearDown() override {
        // The user pointers come from the world, so their pet data is released before the world
        // shuts down.
        for (CGameUser* user : users) pets.ReleaseUserPetData(user);
        // The systems are unregistered only after this, so whatever the world's objects call on
        // their way out still finds them.
        world.Shutdown();
        SetChatSendHook(nullptr);
        SetSkillHost(nullptr);
        SetPetSystem(nullptr);
        SetItemSystem(nullptr);
        ResShowMissingKeys() = false;
        GetSkillSystem()->ClearClasses();
        ReleaseAllResTables();
        rootLog.reset();
        EventSystemTest::TearDown();
    }
    // Party 4 may tame and party 3 may not, hence the default. The user is noted in the list so
    // that TearDown can release its pet data.
    CGameUser* MakeUser(int32_t level, int8_t party = 4) {
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        user->GetAttr().Level = int16_t(level);
        user->GetAttr().Party = party;
        user->SetName("Keeper");
        users.push_back(user);
        return user;
    }
    // Level and name are set after the row, so they hold whatever the row brings with it.
    CGameNpc* MakeNpc(int32_t row, int32_t level = 5) {
        auto* npc = static_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        npc->SetNpcId(row);
        npc->GetAttr().Level = int16_t(level);
        npc->GetAttr().Name = "Greyfang";
        return npc;
    }
    // A pet of the user in the slot, at the level.
    CGameNpc* MakePet(CGameUser* master, int32_t slot, int32_t level) {
        CGameNpc* pet = MakeNpc(kPetWolf, level);
        pet->SetMaster(master, 0);
        pet->SetUserPet(true);
        pet->SetPetKind(slot);
        return pet;
    }

    std::unique_ptr<qv_test::ScopedLogRecorder> rootLog;
    ResFiles files;
    CGsItem items;
    CHookedPets pets;
    CPetConstHost host;
    CPetRecorder recorder;
    // Declared after the systems and the recorder, so it is destroyed before them.
    CGameWorld world;
    std::vector<CGameUser*> users;
};

// Fills the fields with values that differ from an empty record, so a field lost on the way shows.
// The record is carried; a test that wants it at rest must clear m_byState.
SPetRecord PetFullRecord(int32_t slot) {
    SPetRecord r;
    r.m_nSlotId = slot;
    // Eight different bytes, so a wrong byte order or a cut to 32 bits shows in the packet.
    r.m_nPetId = 0x0102030405060708ull;
    r.m_nNpcId = kPetWolf;
    r.m_byState = 1;
    r.m_byReserved = 2;
    r.m_bySummonable = 1;
    r.m_byMode = 1;
    r.m_nEnjoyRate = 77;
    r.m_wCloseRate = 1234;
    r.m_attr.Name = "Greyfang";
    r.m_attr.Level = 9;
    r.m_attr.Exp = 0xA0B0C0D0u;
    r.m_attr.Hp = 333;
    r.m_attr.Energy = 88;
    r.m_attr.MaxHp = SAttrValue{400, -3, 110};
    r.m_attr.MaxEnergy = SAttrValue{100, 5, 90};
    for (int32_t i = 0; i < PET_SKILL_NUM; ++i) r.m_aSkills[i] = SPetSkill{901 + i, uint8_t(i & 1), i + 1};
    return r;
}

TEST_F(PetTest, RecordFormRoundTripsByteForByte) {
    SPetRecord record = PetFullRecord(2);
    QvMemPacket out = PetWriting();
    ASSERT_TRUE(record.Serialize(&out));
    const std::vector<uint8_t> bytes = PetBytes(out);
    // 4 + 8 + 4 + 4 + 4 + 2, the name (2 + 9), 2 + 4 + 4 + 4, two triples, five skills.
    EXPECT_EQ(bytes.size(), size_t(26 + 11 + 14 + 20 + 5 * 9));
    // Numbers go out with the lowest byte first: slot 2 is 2, 0, 0, 0, and the pet id runs from 8
    // down to 1.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
              (std::vector<uint8_t>{2, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
    SPetRecord back;
    QvMemPacket in = PetFromBytes(bytes);
    ASSERT_TRUE(back.Serialize(&in));
    QvMemPacket again = PetWriting();
    ASSERT_TRUE(back.Serialize(&again));
    // Comparing the bytes of a second write covers the whole form, without a check for each field.
    EXPECT_EQ(PetBytes(again), bytes);

    // Cut anywhere, the record stays as it was; rates beyond range are held.
    for (size_t cut : {size_t(3), size_t(30), bytes.size() - 1}) {
        // Slot 3 differs from the slot 2 in the bytes, so a read that stored fields before it
        // failed would show.
        SPetRecord kept = PetFullRecord(3);
        QvMemPacket shortIn = PetFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
        EXPECT_FALSE(kept.Serialize(&shortIn)) << cut;
        EXPECT_EQ(kept.m_nSlotId, 3) << cut;
    }
    std::vector<uint8_t> wild = bytes;
    // The low byte stays 77 (0x4D), so a reader that looked at one byte would give 77 instead of
    // the upper limit of 100.
    wild[23] = 0x10;   // enjoy rate 0x1000004D, at bytes 20..23
    wild[24] = 0xFF;   // close rate -1, at bytes 24..25
    wild[25] = 0xFF;
    QvMemPacket wildIn = PetFromBytes(wild);
    SPetRecord held;
    ASSERT_TRUE(held.Serialize(&wildIn));
    EXPECT_EQ(held.m_nEnjoyRate, 100);
    EXPECT_EQ(held.m_wCloseRate, 0);
}

// A pet list is a run of entries, each a slot id followed by that slot's record, and it ends where
// the bytes end. ReadPets replaces all three records or, on a bad list, none.
TEST_F(PetTest, PetListsAndPuppetReadOnlyWhatTheyMayHold) {
    SUserPetData data;
    data.m_Pets[0] = PetFullRecord(1);
    data.m_Pets[2] = PetFullRecord(3);
    data.m_Puppet = PetFullRecord(4711);   // the puppet's slot id is its own id
    QvMemPacket out = PetWriting();
    // The empty m_Pets[1] is left out, so the list has entries for slots 1 and 3 only.
    ASSERT_TRUE(data.WritePets(&out));
    const std::vector<uint8_t> list = PetBytes(out);
    QvMemPacket puppetOut = PetWriting();
    ASSERT_TRUE(data.WritePuppet(&puppetOut));

    SUserPetData read;
    read.m_Pets[1] = PetFullRecord(2);   // not in the list: emptied
    QvMemPacket in = PetFromBytes(list);
    ASSERT_TRUE(read.ReadPets(&in));
    EXPECT_EQ(read.GetPetCount(), 2);
    EXPECT_EQ(read.FindPet(2), nullptr);
    ASSERT_NE(read.FindPet(3), nullptr);
    EXPECT_EQ(read.FindPet(3)->m_attr.Name, "Greyfang");
    QvMemPacket puppetIn = PetFromBytes(PetBytes(puppetOut));
    ASSERT_TRUE(read.ReadPuppet(&puppetIn));
    ASSERT_NE(read.GetPuppet(), nullptr);
    EXPECT_EQ(read.GetPuppet()->m_nSlotId, 4711);
    // Slot id 0 alone stands for no puppet. Reading it succeeds and removes the puppet read
    // before.
    QvMemPacket none = PetFromBytes({0, 0, 0, 0});
    ASSERT_TRUE(read.ReadPuppet(&none));
    EXPECT_EQ(read.GetPuppet(), nullptr);

    // Refusals leave the three records as they were.
    const size_t one = list.size() / 2;   // the two records are the same size
    std::vector<uint8_t> slot4 = list;
    // The first byte is the low byte of the first entry's slot id, so the id 1 becomes 4.
    slot4[0] = 4;
    std::vector<uint8_t> four;
    // Two copies of a two-entry list give slots 1, 3, 1, 3. The ids are within range, so it is the
    // count that must be refused.
    for (int k = 0; k < 2; ++k) four.insert(four.end(), list.begin(), list.end());
    std::vector<uint8_t> mismatch = list;
    mismatch[0] = 2;   // the record inside says slot 1
    std::vector<uint8_t> longName;
    {
        SUserPetData named;
        named.m_Pets[0] = PetFullRecord(1);
        // One byte over the limit of 32. Writing does not check the length, which is how these
        // bytes can be made here; reading does.
        named.m_Pets[0].m_attr.Name = std::string(PET_NAME_MAX_BYTES + 1, 'n');
        QvMemPacket w = PetWriting();
        ASSERT_TRUE(named.WritePets(&w));
        longName = PetBytes(w);
    }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logged;
    } bad[] = {
        {"slot id 4", slot4, "slot id outside 1..3"},
        {"four records", four, "more than three records"},
        {"slot ids disagree", mismatch, "names another slot"},
        {"cut in a record", std::vector<uint8_t>(list.begin(), list.begin() + long(one + 20)), "cannot be read whole"},
        {"name too long", longName, "longer than 32"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        logText.clear();
        SUserPetData kept;
        // Slot 2 is held beforehand, so a read that emptied the records before checking the list
        // would lose it.
        kept.m_Pets[1] = PetFullRecord(2);
        QvMemPacket badIn = PetFromBytes(c.bytes);
        EXPECT_FALSE(kept.ReadPets(&badIn));
        EXPECT_EQ(kept.GetPetCount(), 1);
        EXPECT_NE(kept.FindPet(2), nullptr);
        EXPECT_NE(logText.find(c.logged), std::string::npos) << logText;
    }
    // A list that ends after its slot id's record stops there: the rest is empty.
    SUserPetData partial;
    // The bytes end exactly between two entries, which is a normal end of the list, unlike the cut
    // inside a record above.
    QvMemPacket firstOnly = PetFromBytes(std::vector<uint8_t>(list.begin(), list.begin() + long(one)));
    ASSERT_TRUE(partial.ReadPets(&firstOnly));
    EXPECT_EQ(partial.GetPetCount(), 1);
    EXPECT_NE(partial.FindPet(1), nullptr);
}

TEST_F(PetTest, NewPetsTakeTheRowsFirstFivePetSkills) {
    SUserPetData data;
    data.m_Pets[0] = PetFullRecord(1);
    CGameNpc* wolf = MakeNpc(kPetWolf);
    // Slot 1 is taken, so the new pet goes to the first free record, index 1, and gets the slot id
    // that belongs to it, 2.
    SPetRecord* made = data.AddPetFromNpc(wolf);
    ASSERT_EQ(made, &data.m_Pets[1]);
    EXPECT_EQ(made->m_nSlotId, 2);
    EXPECT_EQ(made->m_nNpcId, kPetWolf);
    EXPECT_EQ(made->m_byState, 1);
    // A new record has no pet id yet. It starts at half enjoyment, no closeness and full energy,
    // whatever the NPC had.
    EXPECT_EQ(made->m_nPetId, 0u);
    EXPECT_EQ(made->m_nEnjoyRate, 50);
    EXPECT_EQ(made->m_wCloseRate, 0);
    EXPECT_EQ(made->m_attr.Energy, 100);
    EXPECT_EQ(made->m_attr.MaxEnergy.m_nBase, 100);
    EXPECT_EQ(made->m_attr.Name, "Greyfang");
    // The row lists 901 to 906; the sixth has no place in a record and is dropped.
    for (int32_t i = 0; i < PET_SKILL_NUM; ++i) EXPECT_EQ(made->m_aSkills[i].m_nSkillId, 901 + i);
    EXPECT_NE(data.AddPetFromNpc(wolf), nullptr);
    EXPECT_EQ(data.AddPetFromNpc(wolf), nullptr) << "three records are all a player keeps";
    // The first record was already carried and new ones are made carried, so none counts as
    // uncarried. Adding a pet does not put down another; it is CanTame that asks for no carried
    // pet.
    EXPECT_EQ(data.GetUncarriedPetCount(), 0);

    // Saved back: the NPC's state and its listed skills with their levels.
    CGameNpc* pet = MakePet(MakeUser(10), 2, 7);
    pet->AddEnjoy(33);
    pet->AddClose(444);
    (void)pet->RebuildPetSkills();
    EXPECT_TRUE(data.SavePetFromNpc(pet));
    EXPECT_EQ(data.m_Pets[1].m_attr.Level, 7);
    EXPECT_EQ(data.m_Pets[1].m_nEnjoyRate, 33);
    EXPECT_EQ(data.m_Pets[1].m_wCloseRate, 444);
    // With the puppet's kind the same NPC is saved into m_Puppet instead, and that fails until a
    // puppet record exists.
    pet->SetPetKind(PET_SLOT_PUPPET);
    EXPECT_FALSE(data.SavePetFromNpc(pet)) << "no puppet record to save into";
    SPetRecord puppet = PetFullRecord(99);
    EXPECT_NE(data.SetPuppet(puppet), nullptr);
    // A puppet already held is not replaced; it has to be cleared first.
    EXPECT_EQ(data.SetPuppet(puppet), nullptr);
    EXPECT_TRUE(data.SavePetFromNpc(pet));
    EXPECT_EQ(data.m_Puppet.m_nEnjoyRate, 33);
    data.ClearPuppet();
    EXPECT_EQ(data.GetPuppet(), nullptr);
}

// Taming needs the right party, a tameable and untitled NPC, a level not below the NPC's, room for
// a record and no carried pet. A refusal sends the user one message, except for the wrong party,
// which is refused silently.
TEST_F(PetTest, TamingAsksPartyLevelRoomAndNoCarriedPet) {
    struct Case {
        const char* name;
        int32_t row;
        // The NPCs are level 5, so 5 is the lowest level that passes and 4 is refused.
        int32_t userLevel;
        int8_t party;
        int32_t pets;      // records held
        bool carried;      // one of them carried
        bool withData;
        bool answer;
        const char* message;   // nullptr: none
    };
    const Case cases[] = {
        {"party 3 never tames", kPetWolf, 50, 3, 0, false, true, false, nullptr},
        {"two pets, none carried", kPetWolf, 5, 4, 2, false, true, true, nullptr},
        {"a pet carried", kPetWolf, 5, 4, 1, true, true, false, "msg_pet_tame_exists_error"},
        {"below the NPC's level", kPetWolf, 4, 4, 0, false, true, false, "msg_pet_cannot_tame_levlower"},
        {"three pets", kPetWolf, 9, 4, 3, false, true, false, "msg_pet_num_enough_error"},
        {"no pet data", kPetWolf, 9, 4, 0, false, false, false, "msg_pet_num_enough_error"},
        {"titled", kPetTitled, 9, 4, 0, false, true, false, "msg_pet_cannot_tame_nottame"},
        {"not tameable", kPetWild, 9, 4, 0, false, true, false, "msg_pet_cannot_tame_nottame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_petChat.clear();
        CGameUser* user = MakeUser(c.userLevel, c.party);
        if (c.withData) {
            SUserPetData* data = pets.CreateUserPetData(user);
            for (int32_t i = 0; i < c.pets; ++i) {
                data->m_Pets[i] = PetFullRecord(i + 1);
                // The full record comes carried. Without this the cases with two and three pets
                // would be refused for the carried pet instead.
                data->m_Pets[i].m_byState = 0;
            }
            if (c.carried) data->m_Pets[0].m_byState = 1;
        }
        EXPECT_EQ(pets.CanTame(MakeNpc(c.row), user), c.answer);
        if (c.message == nullptr) {
            EXPECT_TRUE(g_petChat.empty());
        } else {
            ASSERT_EQ(g_petChat.size(), 1u);
            // Channel 7, sent to the user, from 0, with flags 18. The text is the bare key, as the
            // fixture's language table has no entry for it.
            EXPECT_EQ(g_petChat[0], "7:" + std::string(c.message) + ":" + std::to_string(user->GetId()) + ":0:18");
        }
    }
    EXPECT_FALSE(pets.CanTame(MakeUser(9), MakeUser(9))) << "only NPCs are tamed";
}

TEST_F(PetTest, FeedingAndSummoningChecks) {
    CGameUser* user = MakeUser(10);
    SUserPetData* data = pets.CreateUserPetData(user);
    data->m_Pets[0] = PetFullRecord(1);
    CGameNpc* combat = MakePet(user, 1, 5);
    CGameNpc* puppet = MakePet(user, PET_SLOT_PUPPET, 5);
    CGameNpc* stranger = MakeNpc(kPetWolf);
    CGameNpc* other = MakePet(user, 2, 5);
    user->SetCombatPet(combat);
    struct Case {
        const char* name;
        CGameCreature* pet;
        int32_t food;
        // 0 lets the pet eat, 1 means a creature that cannot be fed this way (a puppet or nobody's
        // pet), 2 an item that is no food, 3 a food of the wrong kind, and 4 the remaining
        // failures, such as no pet, an unknown item or a pet that is not the carried one.
        int32_t answer;
    };
    const Case cases[] = {
        {"the combat pet eats its food", combat, kPetFood, 0},
        {"not its food", combat, kPetOtherFood, 3},
        {"not a food", combat, kPetNotFood, 2},
        {"unknown item", combat, 12345, 4},
        {"the puppet", puppet, kPetFood, 1},
        {"no user's pet", stranger, kPetFood, 1},
        {"not the carried pet", other, kPetFood, 4},
        {"no pet", nullptr, kPetFood, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(pets.CanFeed(user, c.pet, c.food), c.answer) << c.name;
    // The combat pet is still out, but no record is carried any more, so there is nothing to feed
    // and the check logs it.
    data->m_Pets[0].m_byState = 0;
    logText.clear();
    EXPECT_EQ(pets.CanFeed(user, combat, kPetFood), 4);
    EXPECT_NE(logText.find("CGameSystemPet::CanFeed cannot find curr pet"), std::string::npos);

    // Summoning: a summonable carried pet while no combat pet is out.
    data->m_Pets[0].m_byState = 1;
    EXPECT_FALSE(pets.CanSummonCombatPet(user)) << "a combat pet is out";
    user->SetCombatPet(nullptr);
    // The id is cleared with the pointer, so neither of them says that a combat pet is out.
    user->SetCombatPetId(0);
    EXPECT_TRUE(pets.CanSummonCombatPet(user));
    // Being carried is not enough: the record must also be marked summonable.
    data->m_Pets[0].m_bySummonable = 0;
    EXPECT_FALSE(pets.CanSummonCombatPet(user));
    EXPECT_FALSE(pets.CanSummonCombatPet(nullptr));
}

// An item may not be used while the pet it summoned is out. A whistle is matched by its runtime id
// against the small pet's summon key, a puppet's item by its guid against the pet id in the puppet
// record.
TEST_F(PetTest, PetItemsAreRefusedForThePetTheyHoldOut) {
    CGameUser* user = MakeUser(10);
    SUserPetData* data = pets.CreateUserPetData(user);
    CGameNpc* small = MakePet(user, 0, 1);
    // The same number as whistleOut's runtime id below, which ties that whistle to the small pet.
    small->PetFields().m_nSummonKey = 77;
    user->SetNoncombatPet(small);
    CGameNpc* puppet = MakePet(user, PET_SLOT_PUPPET, 1);
    user->SetCombatPet(puppet);
    auto item = [](int32_t classId, uint32_t runtimeId, uint64_t guid) {
        auto made = std::make_unique<CItemInstance>(uint16_t(classId));
        made->m_RuntimeId = runtimeId;
        made->m_Guid = guid;
        return made;
    };
    const auto whistleOut = item(kPetWhistle, 77, 1);
    const auto otherWhistle = item(kPetWhistle, 78, 2);
    const auto puppetOut = item(kPetPuppetItem, 5, 900);
    const auto otherPuppet = item(kPetPuppetItem, 6, 901);
    const auto food = item(kPetFood, 7, 3);
    const auto unknown = item(999, 8, 4);
    EXPECT_FALSE(pets.CanUsePetItem(user, whistleOut.get())) << "its pet is out";
    EXPECT_TRUE(pets.CanUsePetItem(user, otherWhistle.get()));
    // A puppet is out but there is no record to tell which item it came from, so the item is
    // refused.
    EXPECT_FALSE(pets.CanUsePetItem(user, puppetOut.get())) << "no puppet record";
    SPetRecord record = PetFullRecord(31);
    // Matches puppetOut's guid of 900. otherPuppet has 901, and is allowed for that reason.
    record.m_nPetId = 900;
    ASSERT_NE(data->SetPuppet(record), nullptr);
    EXPECT_FALSE(pets.CanUsePetItem(user, puppetOut.get())) << "the puppet it holds is out";
    EXPECT_TRUE(pets.CanUsePetItem(user, otherPuppet.get()));
    EXPECT_TRUE(pets.CanUsePetItem(user, food.get()));
    // Class 999 is not among the item classes, so the item's type cannot be known.
    EXPECT_FALSE(pets.CanUsePetItem(user, unknown.get()));
    EXPECT_FALSE(pets.CanUsePetItem(nullptr, food.get()));
    // With no pet out both items work again, although the puppet record is still held: the record
    // alone does not block its item.
    user->SetCombatPet(nullptr);
    user->SetNoncombatPet(nullptr);
    EXPECT_TRUE(pets.CanUsePetItem(user, whistleOut.get()));
    EXPECT_TRUE(pets.CanUsePetItem(user, puppetOut.get()));
}

// The class is known by name but cannot be made that way: the call gives null and logs. The text
// is matched as it is logged, spelling included.
TEST_F(PetTest, TheSystemIsAbstractByName) {
    logText.clear();
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGameSystemPet"), nullptr);
    EXPECT_NE(logText.find("Cannot instanciate abstract class CGameSystemPet."), std::string::npos) << logText;
}

// ---------------------------------------------------------------- pets as NPCs

TEST_F(PetTest, ExperienceFollowsTheMastersLevel) {
    CGameUser* master = MakeUser(3);
    CGameNpc* pet = MakePet(master, 1, 2);
    pet->AddExp(150, false);   // 2 -> 3 with 50 left over
    EXPECT_EQ(pet->GetAttr().Level, 3);
    EXPECT_EQ(pet->GetAttr().Exp, 50u);
    pet->AddExp(500, false);   // at the master's level: held at the need
    EXPECT_EQ(pet->GetAttr().Level, 3);
    EXPECT_EQ(pet->GetAttr().Exp, 100u);
    recorder.lines.clear();
    pet->AddExp(10, false);
    EXPECT_EQ(pet->GetAttr().Exp, 100u);
    EXPECT_TRUE(recorder.lines.empty()) << "nothing more to gain";
    master->GetAttr().Level = 6;
    // The 100 held plus 150 is 250. Levels 3 and 4 take 100 each, so the pet reaches 5, below the
    // master's 6, with 50 left.
    pet->AddExp(150, false);
    const std::string id = std::to_string(pet->GetId());
    EXPECT_EQ(pet->GetAttr().Level, 5);
    // Both level-ups come before the gain is told, and the whole pet is sent last, so the receiver
    // sees the final state.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"levelup:" + id, "levelup:" + id, "exp:" + id + ",150",
                                                        "pet:" + std::to_string(master->GetId())}));
    EXPECT_EQ(pet->GetAttr().MaxHp.m_nBase, 150) << "levels recompute from the pet table";
    EXPECT_EQ(pet->GetAttr().Dps.m_nBase, 5) << "2.5 x AttSpeed 2";
    EXPECT_EQ(pet->GetAttr().Armor[0].m_nBase, 12);
    recorder.lines.clear();
    pet->AddExp(1, false);
    // Without a level-up the short experience event goes out in place of the whole pet.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"exp:" + id + ",1", "petexp:" + id + ",1"}));

    // Not for masterless pets nor other NPCs.
    logText.clear();
    MakeNpc(kPetWolf)->AddExp(10, false);
    CGameNpc* orphan = MakePet(master, 1, 2);
    // Still marked as a user's pet but without a master, so it gets past the first check and fails
    // at the second.
    orphan->SetMaster(nullptr, 0);
    orphan->AddExp(10, false);
    EXPECT_NE(logText.find("CGameNpc::AddExp m_bIsUserPet==false"), std::string::npos);
    EXPECT_NE(logText.find("CGameNpc::AddExp cannot find master"), std::string::npos);
    master->GetAttr().Level = 1;
    pet->AddExp(10, false);
    EXPECT_EQ(pet->GetAttr().Level, 5) << "a master below the pet gives nothing";
}

TEST_F(PetTest, PuppetExperienceStopsAtItsLimit) {
    CGameUser* master = MakeUser(9);
    // The rate starts at 1, so adding 1 doubles what the puppet gains.
    master->AddSmallPetExpRate(1.0f);   // 2.0
    CGameNpc* puppet = MakePet(master, PET_SLOT_PUPPET, 1);
    puppet->PetFields().m_nPuppetMaxLevel = 3;
    // 75 x 2 is 150. Levels 1 and 2 take 50 each, and the last 50 stays as held experience because
    // the limit is 3.
    puppet->AddSmallPetExp(75);   // 150: 1 -> 2 -> 3, then held at 3's need
    EXPECT_EQ(puppet->GetAttr().Level, 3);
    EXPECT_EQ(puppet->GetAttr().Exp, 50u);
    puppet->AddSmallPetExp(0);
    EXPECT_EQ(puppet->GetAttr().Exp, 50u);
    puppet->PetFields().m_nPuppetMaxLevel = 10;
    // The limit is now 10. The 50 held plus 1 x 2 is 52, which pays the 50 for level 4 and leaves
    // 2.
    puppet->AddSmallPetExp(1);
    EXPECT_EQ(puppet->GetAttr().Level, 4);
    EXPECT_EQ(puppet->GetAttr().Exp, 2u);
}

// AddEnjoy sets up the rate, while AddEnjoyRate and AddCloseRate are the calls whose events are
// checked. The enjoy rate is held within 0..100 and the close rate within 0..10000.
TEST_F(PetTest, RatesAndTheirEdges) {
    CGameUser* master = MakeUser(9);
    CGameNpc* pet = MakePet(master, 1, 2);
    const std::string id = std::to_string(pet->GetId());
    struct Case {
        int32_t start, delta, enjoy;
    };
    for (const Case& c : {Case{100, 5, 100}, Case{40, -300, 0}, Case{90, 30, 100}, Case{10, 0, 10}}) {
        // The large drop is held at 0, so the next call brings the rate to exactly c.start
        // whatever the last case left.
        pet->AddEnjoy(-1000);
        pet->AddEnjoy(c.start);
        pet->AddEnjoyRate(c.delta);
        EXPECT_EQ(pet->GetEnjoy(), c.enjoy) << c.start << " " << c.delta;
    }
    recorder.lines.clear();
    pet->AddEnjoyRate(5);   // at 10: raised
    pet->AddCloseRate(20000);
    pet->AddCloseRate(1);   // at 10000: nothing
    EXPECT_EQ(pet->GetClose(), 10000);
    // The 1 after the id says that the rate rose; a fall sends 0. The second AddCloseRate changed
    // nothing at the limit, so there is one close event and not two.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"enjoy:" + id + ",1", "close:" + id}));
    pet->AddCloseRate(-20000);
    EXPECT_EQ(pet->GetClose(), 0);

    logText.clear();
    pet->SetPetKind(PET_SLOT_PUPPET);
    pet->AddEnjoyRate(5);
    // A plain NPC has no rates of this kind; its call is logged under the same enjoyrate wording.
    MakeNpc(kPetWolf)->AddCloseRate(5);
    EXPECT_NE(logText.find("fatal error: puppet add enjoyrate"), std::string::npos);
    EXPECT_NE(logText.find("fatal error: npc add enjoyrate"), std::string::npos);
}

// Points a pet has lent to its master count as spent. When the pet's level no longer covers them,
// the loan is taken back from the master's attributes.
TEST_F(PetTest, LentPointsComeBackWhenLevelsAreLost) {
    CGameUser* master = MakeUser(20);
    CGameNpc* pet = MakePet(master, 1, 12);
    pet->RecomputePetPoints();
    EXPECT_EQ(pet->GetPetFields().m_nFreePoints, 20);
    pet->PetFields().m_nFreePoints = 15;
    // 5 points are lent, which with the 15 free ones make up the 20 of level 12. The first entry
    // belongs to Str and the third to Wis.
    pet->PetFields().m_anMasterBonus = {2, 0, 3, 0};
    master->GetAttr().Str.m_nAdd = 2;
    // 3 of the 7 are the pet's and 4 come from elsewhere, so taking back the loan must leave 4 and
    // not clear the field.
    master->GetAttr().Wis.m_nAdd = 7;
    // Level 10 gives no points, so the free and the lent ones all go.
    pet->GetAttr().Level = 10;
    pet->RecomputePetPoints();
    EXPECT_EQ(pet->GetPetFields().m_nFreePoints, 0);
    EXPECT_EQ(pet->GetPetFields().m_anMasterBonus, (std::array<int32_t, 4>{}));
    EXPECT_EQ(master->GetAttr().Str.m_nAdd, 0);
    EXPECT_EQ(master->GetAttr().Wis.m_nAdd, 4);
}

TEST_F(PetTest, EnjoyZeroTellsTheMasterAfterAMinuteOnEveryPass) {
    CGameUser* master = MakeUser(9);
    CGameNpc* pet = MakePet(master, 1, 2);
    pet->AddEnjoy(1);
    // A decrease is due once more than ten minutes have passed, so one second over makes this pass
    // take a point.
    pet->PetFields().m_nLastEnjoyTime = qv_base::qvNowSeconds - 601;
    pet->OnTimer(TIMER_PET_MOOD);   // 1 -> 0, and the zero time stamped
    EXPECT_EQ(pet->GetEnjoy(), 0);
    EXPECT_EQ(pet->GetPetFields().m_nEnjoyZeroSince, qv_base::qvNowSeconds);
    qv_base::qvNowSeconds += 60;
    pet->OnTimer(TIMER_PET_MOOD);
    EXPECT_TRUE(g_petChat.empty()) << "60 seconds are not more than 60";
    EXPECT_TRUE(pets.zero.empty());
    // The passes come 61 and 62 seconds after the rate reached zero. Both tell the master, so the
    // zero time must not be reset by the first message.
    for (int pass = 1; pass <= 2; ++pass) {
        qv_base::qvNowSeconds += 1;
        pet->OnTimer(TIMER_PET_MOOD);
        ASSERT_EQ(g_petChat.size(), size_t(pass));
        EXPECT_EQ(g_petChat.back(), "7:Greyfang is sulking:" + std::to_string(master->GetId()) + ":0:18");
        EXPECT_EQ(pets.zero, std::vector<int32_t>(size_t(pass), master->GetId()));
    }
    // Fed above 0, the count starts again.
    pet->AddEnjoy(5);
    pet->OnTimer(TIMER_PET_MOOD);
    EXPECT_EQ(pet->GetPetFields().m_nEnjoyZeroSince, 0u);
    EXPECT_EQ(pets.zero.size(), 2u);
}

// TIMER_PET_REGEN restores a pet's Hp and energy outside the master's battles. TIMER_PET_PUPPET
// gives the puppet its experience by time and lowers its enjoy rate.
TEST_F(PetTest, RegenerationAndThePuppetsTimer) {
    CGameUser* master = MakeUser(9);
    CGameNpc* pet = MakePet(master, 1, 2);
    SCreatureAttr& a = pet->GetAttr();
    a.MaxHp = SAttrValue{100, 0, 100};
    a.HpReg = SAttrValue{7, 0, 100};
    a.MaxEnergy = SAttrValue{100, 0, 100};
    a.Hp = 50;
    // 5 below the maximum, so that the step has to be cut off at 100.
    a.Energy = 95;
    pet->OnTimer(TIMER_PET_REGEN);
    EXPECT_EQ(a.Hp, 57);
    EXPECT_EQ(a.Energy, 100) << "held at its maximum";
    // The battle is the master's, not the pet's, and it still stops the pet's recovery.
    master->OnEnterBattle();
    pet->OnTimer(TIMER_PET_REGEN);
    EXPECT_EQ(a.Hp, 57) << "nothing while the master fights";

    // The puppet: time-based experience each minute while it enjoys, and
    // its enjoy rate falls when its next decrease is due.
    CGameNpc* puppet = MakePet(master, PET_SLOT_PUPPET, 1);
    puppet->AddEnjoy(10);
    SNpcPetFields& f = puppet->PetFields();
    const uint32_t now = qv_base::qvNowSeconds;
    // One second more than a minute, to show below what becomes of the spare second.
    f.m_nLastPuppetExpTime = now - 61;
    f.m_nPuppetNextEnjoyTime = now;
    f.m_nLastEnjoyTime = now;
    recorder.lines.clear();
    puppet->OnTimer(TIMER_PET_PUPPET);
    // 50 / (1 x 60) is 0: at least 1, doubled by nothing (rate 1).
    EXPECT_EQ(puppet->GetAttr().Exp, 1u);
    // The time moves on by the 60 seconds paid for, not to the present, so the spare second counts
    // towards the next minute.
    EXPECT_EQ(f.m_nLastPuppetExpTime, now - 1);
    EXPECT_EQ(puppet->GetEnjoy(), 9);
    EXPECT_EQ(f.m_nPuppetEnjoyLeft, 600);
    EXPECT_EQ(f.m_nPuppetNextEnjoyTime, now + 600);
    const std::string id = std::to_string(puppet->GetId());
    // The gain, then the fall of the rate (0), then the whole pet for its master.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"exp:" + id + ",1", "enjoy:" + id + ",0",
                                                        "pet:" + std::to_string(master->GetId())}));
    // 600 - 15 leaves 585. With the spare second 16 seconds have passed, too few for another gain.
    qv_base::qvNowSeconds += 15;
    puppet->OnTimer(TIMER_PET_PUPPET);
    EXPECT_EQ(f.m_nPuppetEnjoyLeft, 585) << "the count-down moves by the seconds passed";
    qv_base::qvNowSeconds = now;
}

// InitPetFromRecord gives an NPC the kind, mode and rates of its record, but works out the maximum
// Hp again from the tables.
TEST_F(PetTest, PetRecordsBecomePets) {
    CGameUser* master = MakeUser(9);
    // It starts as kind 0, so the 2 expected below can only come from the record's slot id.
    CGameNpc* pet = MakePet(master, 0, 1);
    SPetRecord record = PetFullRecord(2);
    // The record now says base 400 with 50 added. Neither may survive: the base becomes the
    // table's 150 and the addition 0.
    record.m_attr.MaxHp.m_nAdd = 50;
    EXPECT_FALSE(pet->InitPetFromRecord(nullptr));
    ASSERT_TRUE(pet->InitPetFromRecord(&record));
    EXPECT_EQ(pet->GetPetKind(), 2);
    EXPECT_EQ(pet->GetPetMode(), 1);
    EXPECT_EQ(pet->GetEnjoy(), 77);
    EXPECT_EQ(pet->GetClose(), 1234);
    EXPECT_EQ(pet->GetAttr().MaxHp, (SAttrValue{150, 0, 100})) << "modifiers reset, the base from the pet table";
    EXPECT_EQ(pet->GetAttr().HpReg.m_nBase, 3);
    ASSERT_NE(pet->GetSkills(), nullptr);
}

}  // namespace
