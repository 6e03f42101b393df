// The pick-up NPC and the two city-war flags: what a packet may create, their
// parts of the packets, whom they offer an interaction and their relations.
#include "gs_npc_pick.h"
#include "gs_npc_war_flag.h"

#include "game_scene_test_util.h"
#include "game_user.h"
#include "qv_mem_packet.h"
#include "res_loader.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <string>

using qv_base::QvMemPacket;

namespace {

// Home of rows 50 and 52, while row 51 belongs to territory 9, so the guard and the control flag
// share a home that the raider does not.
constexpr int32_t TERRITORY = 7;
constexpr int32_t OTHER_TERRITORY = 9;
// Written out instead of taken from the classes, so a changed constant there makes these tests
// fail.
constexpr int32_t NO_INTERACTION = 0x10000000;

// Rows: 50 a guard of territory 7, 51 one of territory 9, 52 the control
// flag's row (home 7), 60 an herb for everybody, 61 ore for tasks 301 and 302.
struct WarFlagTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        files.Write("table/npc.csv", "ID,Type,Name,Home,RelatedTask\r\n50,1,Guard,7,\r\n51,1,Raider,9,\r\n"
                                     "52,1,Banner,7,\r\n60,1,Herb,0,\r\n61,1,Ore,0,301;302\r\n");
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        ASSERT_NE(GetNpcRes(61), nullptr);
        // Makes sure "301;302" was split into two numbers in order, which the pick-up test depends
        // on.
        ASSERT_EQ(GetNpcRes(61)->relatedTask, (std::vector<int32_t>{301, 302}));
    }
    void TearDown() override {
        // The task check is static and would otherwise stay installed for the next test.
        CGamePickNpc::SetTaskCheck(nullptr);
        world.Shutdown();
        ReleaseAllResTables();
        SceneTest::TearDown();
    }
    // The dynamic_cast confirms that the class id really makes a T. The NPC enters the scene
    // because relations are looked up there; outside it the answer would be 0. A row number that
    // does not exist is accepted, which the pick-up test uses.
    template <class T>
    T* Spawn(int32_t classId, int32_t npcId, float x = 100) {
        auto* npc = dynamic_cast<T*>(world.CreateObject(classId, 0, 0, 0));
        EXPECT_NE(npc, nullptr) << classId;
        if (npc == nullptr) return nullptr;
        npc->SetNpcId(npcId);
        npc->EnterScene(scene, x, 100, 0);
        return npc;
    }
    // A player of the scene: guild id, war territory and side, PK mode.
    CGameUser* Player(int64_t guild, int32_t territory, int32_t side, int8_t pk) {
        // The cast is unchecked, so id 1005 must stay the user class. War, guild and PK mode are
        // set before the player enters the scene, so it is never there half configured.
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        user->SetGuildId(guild);
        user->SetWar(territory, side);
        user->SetPkMode(pk);
        user->EnterScene(scene, 120, 120, 0);
        return user;
    }

    ResFiles files;
};

// Shows that IsNpc() and the class are separate matters: the pick-up NPC and the control flag
// answer false although the cast to CGameNpc succeeds.
TEST_F(WarFlagTest, ClassIdsMakeTheKindsOfNpcWithTheirCreatureTypes) {
    struct Case {
        int32_t classId;
        const char* name;
        int32_t creatureType;
        bool isNpc;
    };
    const Case cases[] = {
        {1009, "CGamePickNpc", 5, false},
        {1011, "CGameWarAttackerFlagNpc", 7, true},
        {1012, "CGameWarControlFlagNpc", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGameObject* object = world.CreateObject(c.classId, 0, 0, 0);
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetClassType()->GetName(), c.name);
        auto* npc = dynamic_cast<CGameNpc*>(object);
        ASSERT_NE(npc, nullptr) << "a kind of NPC";
        EXPECT_EQ(npc->GetCreatureType(), c.creatureType);
        EXPECT_EQ(npc->IsNpc(), c.isNpc);
        EXPECT_FALSE(npc->IsUserPet());
        EXPECT_FALSE(npc->IsUser());
    }
    // Marks the classes found in whatever order the list gives them, and tolerates further kinds
    // in it.
    bool listed[3] = {};
    for (const qv_base::QvClassType* type : GetNpcKindClasses()) {
        for (int32_t i = 0; i < 3; ++i) listed[i] = listed[i] || type == qv_base::QvClassType::FindById(cases[i].classId);
    }
    EXPECT_TRUE(listed[0] && listed[1] && listed[2]);
}

// Each flag's part follows the NPC's in both forms and arrives whole; a part
// cut short leaves the mirror's flag as it was.
TEST_F(WarFlagTest, FlagPartsFollowTheNpcPartInBothForms) {
    CGameWorld client;
    // The client refuses classes that it was not told to accept, so the ids must be allowed before
    // the first packet is read.
    for (uint16_t id : {1005, 1006, 1009, 1011, 1012}) client.AllowWireClass(id);
    auto* attacker = Spawn<CGameWarAttackerFlagNpc>(1011, 51);
    // Eight different bytes, so a truncated or byte-swapped guild id cannot pass by chance.
    attacker->SetGuild(0x0102030405060708ull, "Red Lotus");
    attacker->SetTerritoryId(TERRITORY);
    auto* control = Spawn<CGameWarControlFlagNpc>(1012, 52);
    // A negative value that also differs from the default of 1 shows that the sign survives and
    // that the state was really read.
    control->SetState(-3);
    auto* herb = Spawn<CGamePickNpc>(1009, 60);
    // The short form comes first, so the mirrors are made from a header followed by that form; the
    // full pass then sends the same ids to a client that already holds them.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "sync");
        for (CGameNpc* npc : {static_cast<CGameNpc*>(attacker), static_cast<CGameNpc*>(control),
                              static_cast<CGameNpc*>(herb)}) {
            QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
            out.BeginWrite();
            CGameWorld::WriteObjectHeader(npc, &out);
            if (full) npc->SerializeFull(&out, CGameCreature::FULL_ALL);
            else npc->SerializeSync(&out, CGameCreature::SYNC_STATE);
            ASSERT_FALSE(out.IsError());
            QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
            ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
            bool created = false;
            auto* mirror = dynamic_cast<CGameNpc*>(client.CreateObjectFromPacket(&in, &created));
            ASSERT_NE(mirror, nullptr);
            EXPECT_EQ(mirror->GetClassType(), npc->GetClassType());
            if (full) mirror->SerializeFull(&in, CGameCreature::FULL_ALL);
            else mirror->SerializeSync(&in, CGameCreature::SYNC_STATE);
            EXPECT_FALSE(in.IsError());
            // Ending exactly at the limit proves that the reader consumed as many bytes as the
            // writer produced; a field missing on one side would show here even without a packet
            // error.
            EXPECT_EQ(in.GetBytePos(), in.GetByteLimit()) << mirror->GetClassType()->GetName() << " read to its end";
            EXPECT_EQ(mirror->GetNpcId(), npc->GetNpcId());
        }
    }
    // Fetched by id from the client's world, so these checks see the object that stayed there
    // after both passes.
    auto* attackerMirror = dynamic_cast<CGameWarAttackerFlagNpc*>(client.FindObject(attacker->GetId()));
    ASSERT_NE(attackerMirror, nullptr);
    EXPECT_EQ(attackerMirror->GetGuildId(), 0x0102030405060708ull);
    EXPECT_EQ(attackerMirror->GetGuildName(), "Red Lotus");
    EXPECT_EQ(attackerMirror->GetTerritoryId(), TERRITORY);
    auto* controlMirror = dynamic_cast<CGameWarControlFlagNpc*>(client.FindObject(control->GetId()));
    ASSERT_NE(controlMirror, nullptr);
    EXPECT_EQ(controlMirror->GetState(), -3);

    // The attacker's part without its territory id: the guild stays as it was.
    attacker->SetGuild(99, "Blue Lotus");
    // No header is written this time, as the mirror exists already and reads the form directly.
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    attacker->SerializeSync(&out, CGameCreature::SYNC_STATE);
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // The territory id is the last field and takes four bytes, so dropping two cuts it in half.
    // The new guild id 99 and its name are still read completely before the error.
    ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes() - 2, out.GetBitBuffer(), out.GetContentBits()));
    attackerMirror->SerializeSync(&in, CGameCreature::SYNC_STATE);
    EXPECT_TRUE(in.IsError());
    // The values read before the error stayed in the holding area, because ApplyFormPart is meant
    // to run only for a form that was read whole.
    EXPECT_EQ(attackerMirror->GetGuildId(), 0x0102030405060708ull);
    EXPECT_EQ(attackerMirror->GetGuildName(), "Red Lotus");
    client.Shutdown();
}

// Who the flags take for foes: players by guild, territory, side and PK
// mode; NPCs by their home or their boss; pets by their master.
TEST_F(WarFlagTest, FlagsAnswerRelationsAndOfferTheirInteractionToFoesOnly) {
    auto* attacker = Spawn<CGameWarAttackerFlagNpc>(1011, 51);
    attacker->SetGuild(5, "Red Lotus");
    attacker->SetTerritoryId(TERRITORY);
    auto* control = Spawn<CGameWarControlFlagNpc>(1012, 52, 140);
    struct Case {
        const char* what;
        int64_t guild;
        int32_t territory;
        int32_t side;
        int8_t pk;
        int32_t toAttacker;
        int32_t toControl;
    };
    // The last two columns are the expected relations. The peaceful attacker (side 1, PK mode 0)
    // is 2 to the attacker flag but 1 to the control flag, which does not look at the PK mode. The
    // player without a guild is 1 to the first, through side 1 with PK mode, and 3 to the second,
    // which tests the guild before the side.
    const Case cases[] = {
        {"the flag's own guild, defending", 5, TERRITORY, 2, 0, 2, 2},
        {"defender of the territory", 8, TERRITORY, 2, 0, 1, 2},
        {"attacker of the territory in PK mode", 8, TERRITORY, 1, 1, 1, 1},
        {"attacker of the territory, peaceful", 8, TERRITORY, 1, 0, 2, 1},
        {"someone else's war", 8, OTHER_TERRITORY, 2, 1, 2, 3},
        {"no guild", 0, TERRITORY, 1, 1, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGameUser* user = Player(c.guild, c.territory, c.side, c.pk);
        EXPECT_EQ(attacker->GetRelation(user->GetId()), c.toAttacker);
        EXPECT_EQ(control->GetRelation(user->GetId()), c.toControl);
        EXPECT_EQ(attacker->GetInteractiveFlags(user->GetId()), c.toAttacker == 1 ? 0x1 : NO_INTERACTION);
        EXPECT_EQ(control->GetInteractiveFlags(user->GetId()), c.toControl == 1 ? 0x1000 : NO_INTERACTION);
        // A pet answers for its master.
        auto* pet = Spawn<CGameNpc>(1006, 50);
        // The pet's row 50 has home 7 and by itself would give 1 and 2. The first case expects 2
        // from the attacker flag, so that answer can only come through the master.
        pet->SetMaster(user, 0);
        EXPECT_EQ(attacker->GetRelation(pet->GetId()), c.toAttacker);
        EXPECT_EQ(control->GetRelation(pet->GetId()), c.toControl);
        // The pet goes before the user so that it does not outlive the master it is linked to.
        world.DestroyObject(pet, true);
        world.DestroyObject(user, true);
    }
    // NPCs by their home; an underling through its boss; unknown ids: none.
    auto* guard = Spawn<CGameNpc>(1006, 50);
    auto* raider = Spawn<CGameNpc>(1006, 51);
    EXPECT_EQ(attacker->GetRelation(guard->GetId()), 1) << "the territory's own NPCs fight the attacker's flag";
    // The raider's home 9 differs from territory 7, so it falls to 3 for both flags.
    EXPECT_EQ(attacker->GetRelation(raider->GetId()), 3);
    EXPECT_EQ(control->GetRelation(guard->GetId()), 2);
    EXPECT_EQ(control->GetRelation(raider->GetId()), 3);
    guard->SetBoss(raider, false);
    // The guard gave 1 before it had a boss; now the raider's home 9 decides and its own home 7 no
    // longer counts.
    EXPECT_EQ(attacker->GetRelation(guard->GetId()), 3);
    EXPECT_EQ(control->GetRelation(guard->GetId()), 3);
    // A boss that would make the two each other's boss is refused: the
    // relations stay those through the one boss.
    raider->SetBoss(guard, false);
    EXPECT_EQ(raider->GetBoss(), nullptr);
    EXPECT_EQ(attacker->GetRelation(guard->GetId()), 3);
    EXPECT_EQ(control->GetRelation(raider->GetId()), 3);
    raider->SetBoss(nullptr, false);
    guard->SetBoss(nullptr, false);
    // No creature in the scene has this id, so the lookup yields null and the relation is 0.
    EXPECT_EQ(attacker->GetRelation(424242), 0);
    EXPECT_EQ(control->GetRelation(424242), 0);
}

// TaskCheck is a plain function and cannot reach the fixture, so the test steers it and reads the
// last task asked through these globals.
bool g_bTaskInProgress = false;
int32_t g_nAskedTask = 0;
bool TaskCheck(CGameUser*, int32_t taskId) {
    g_nAskedTask = taskId;
    // Says yes to 302 alone, the second task of row 61, so the NPC must go on asking after the no
    // for 301.
    return g_bTaskInProgress && taskId == 302;
}

TEST_F(WarFlagTest, PickNpcIsPickableForItsTasksAndPickedWhenItDies) {
    CGameUser* user = Player(0, 0, 0, 0);
    auto* herb = Spawn<CGamePickNpc>(1009, 60);
    auto* ore = Spawn<CGamePickNpc>(1009, 61);
    auto* rowless = Spawn<CGamePickNpc>(1009, 999);
    EXPECT_EQ(herb->GetInteractiveFlags(user->GetId()), 0x8) << "no related task: everybody may pick";
    // Row 999 does not exist, and an NPC without a row must not be taken for one without related
    // tasks, which everybody may pick.
    EXPECT_EQ(rowless->GetInteractiveFlags(user->GetId()), NO_INTERACTION);
    EXPECT_EQ(ore->GetInteractiveFlags(user->GetId()), NO_INTERACTION) << "no task data without a task system";
    CGamePickNpc::SetTaskCheck(&TaskCheck);
    // The check is installed but still answers no to both tasks.
    EXPECT_EQ(ore->GetInteractiveFlags(user->GetId()), NO_INTERACTION);
    g_bTaskInProgress = true;
    EXPECT_EQ(ore->GetInteractiveFlags(user->GetId()), 0x8);
    // 302 is the last task asked, which shows that the search did not stop at 301.
    EXPECT_EQ(g_nAskedTask, 302) << "the related tasks are asked in order";
    EXPECT_EQ(ore->GetInteractiveFlags(424242), NO_INTERACTION) << "a user out of the scene";
    EXPECT_EQ(ore->GetInteractiveFlags(herb->GetId()), NO_INTERACTION) << "not a player";
    EXPECT_EQ(ore->GetRelation(user->GetId()), 2);
    EXPECT_FALSE(ore->IsPicked());
    // Called directly instead of through damage, so the test covers the step from death to picked
    // without any hit rules.
    ore->OnDie(user, 0);
    EXPECT_TRUE(ore->IsPicked());
    EXPECT_TRUE(ore->IsDead());
    // The global outlives the test, so it is put back for whatever runs next in the same process.
    g_bTaskInProgress = false;
}

}  // namespace
