/*
 * Checks the user rules by asking users and the rules object questions and comparing the answers
 * with small tables. The fixture puts its own dungeon, pet, war and rules objects behind the
 * global setters, so a call such as GetRelation on a user reaches them. Its helpers create users
 * and pets in a world that is shut down in TearDown. Several tests also take a system away halfway
 * to fix the answer given without it. The murder test at the end stands alone and needs no world.
 */
#include "gs_user_rules.h"

#include "game_scene.h"
#include "game_world.h"
#include "gs_dungeon.h"
#include "gs_guild_test_util.h"
#include "gs_murder.h"
#include "gs_npc.h"
#include "gs_team.h"
#include "gs_war.h"
#include "kbxb_test_scene.h"
#include "object_ai.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Ids 1 to 4 get a row and any other id gets none. SetUp installs this lookup before
// CObjectAi::StaticInit runs.
bool AiPriority(int32_t id, SAiCmdPriority* out) {
    if (id < 1 || id > 4) return false;
    *out = {id, 5, 5, false};
    return true;
}

// Keeps the real pet system's handling of pet data and replaces only these three notifications.
// Each adds one line of text to calls, so comparing the whole list catches a missing, extra or
// reordered call.
struct RecordingPets : CGameSystemPet {
    void UpdatePet(CGameUser*, int32_t recordId, int32_t value) override {
        calls.push_back("update " + std::to_string(recordId) + "=" + std::to_string(value));
    }
    void OnPetSkillAutoChanged(CGameUser*, int32_t skillId) override {
        calls.push_back("auto " + std::to_string(skillId));
    }
    void ForgetNoncombatPet(CGameUser*, CGameCreature* pet) override {
        calls.push_back("forget " + std::to_string(pet->GetId()));
    }
    std::vector<std::string> calls;
};

struct FixedWar : CGameSystemWar {
    // Ten times the id shows that the right creature was passed on. It also differs from the 0
    // that a user gets when there is no war system.
    int32_t QueryCreature(const CGameCreature* creature) override { return creature->GetId() * 10; }
    bool IsInWarTimeArea(const CGameCreature*) override { return atWar; }
    bool atWar = false;
};

// The systems are members of the fixture while the setters hold plain pointers to them. Whatever
// SetUp installs must therefore be uninstalled in TearDown, before the members are destroyed.
struct UserRulesTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        SetAiPriorityLookup(&AiPriority);
        ASSERT_TRUE(CObjectAi::StaticInit(nullptr));
        dungeons.SetWorld(&world);
        SetDungeonSystem(&dungeons);
        SetPetSystem(&pets);
        SetWarSystem(&war);
        SetUserRules(&rules);
        pets.SetDataIndex(3);
        dungeons.AddDungeon(&running);
        // The scene is made on the heap so that TearDown can end it at a chosen moment, ahead of
        // the world it belongs to.
        scene = new CGameScene;
        scene->SetWorld(&world);
        scene->SetSceneId(7);
        scene->AttachSceneData(&kbx.scene);
    }
    void TearDown() override {
        // The scene goes first and the world after it, while the systems are still installed. The
        // setters are then cleared in the reverse order of SetUp.
        scene->OnDestroy();
        delete scene;
        world.Shutdown();
        SetUserRules(nullptr);
        SetWarSystem(nullptr);
        SetPetSystem(nullptr);
        SetDungeonSystem(nullptr);
        SetAiPriorityLookup(nullptr);
        EventSystemTest::TearDown();
    }
    // The world keeps the object, so tests never delete it. The cast is unchecked and relies on
    // type 1005 creating a CGameUser.
    CGameUser* User(int32_t dungeonId, uint8_t faction) {
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        user->SetDungeon(dungeonId, faction);
        return user;
    }
    // A combat pet of the user, with an AI, of that NPC pet kind.
    CGameNpc* CombatPet(CGameUser* user, int32_t kind) {
        auto* pet = static_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        pet->SetMaster(user, 0);
        pet->SetPetKind(kind);
        // A pet record must carry this same NPC id to belong to the pet. The auto skill test is
        // refused with 41 in the record and accepted with 40.
        pet->SetNpcId(40);
        pet->SetAI("combatant_pet", user);   // the user's combat pet
        return pet;
    }

    KbxTestScene kbx{2, 2, 0, 0};
    CGameWorld world;
    CGameScene* scene = nullptr;
    // Only the two overrides are stubs. The relations and revive positions under test come from
    // CGsDungeon itself.
    struct Dungeons final : CGsDungeon {
        void Tick(int32_t) override {}
        int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    } dungeons;
    // Dungeon id 5 is the one users join with User(5, ...). The last value, 2, is the class id,
    // which the camp test matches with a row whose m_nId is 2.
    CDungeon running{5, 50, 2};
    RecordingPets pets;
    FixedWar war;
    CGameUserRules rules;
};

TEST_F(UserRulesTest, RelationInsideADungeonIsTheDungeonSystems) {
    CGameUser* a = User(5, 1);
    // The outsider also has faction 2, like the enemy, so the two differ only in the dungeon they
    // are in.
    const int32_t enemy = User(5, 2)->GetId(), mate = User(5, 1)->GetId(), outside = User(0, 2)->GetId();
    auto* npc = static_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
    npc->SetAttackFlag(0);   // attack flag 0: no enemy in a dungeon
    npc->SetDungeon(5, 2);
    // Relation 0 means none, 1 hostile and 2 friendly. The enemy gets 1, but the outsider of the
    // same faction gets 2, so faction counts only between members of one dungeon. The NPC shares
    // the dungeon and has faction 2, and still gets 2 because of its attack flag.
    struct Case {
        const char* name;
        int32_t other, relation;
    };
    const Case cases[] = {
        {"itself", a->GetId(), 2}, {"nobody", 999999, 0},       {"other faction", enemy, 1},
        {"same faction", mate, 2}, {"outside the dungeon", outside, 2}, {"peaceful NPC", npc->GetId(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(a->GetRelation(c.other), c.relation);
    }
    // Without a dungeon system the relation is none, and the reason is logged.
    SetDungeonSystem(nullptr);
    EXPECT_EQ(a->GetRelation(enemy), 0);
    EXPECT_TRUE(Logged("no dungeon system"));
}

TEST_F(UserRulesTest, RebornPositionOfADungeonCamp) {
    auto dungeonClass = std::make_unique<CDungeonClass>();
    dungeonClass->m_nId = 2;
    // Revive positions are given in cells, not world units. Camp 1 at cell (30, 40) must come back
    // as the world position of that cell.
    dungeonClass->m_vActorRevivePos1 = {30, 40, 0};
    dungeonClass->m_vActorRevivePos2 = {100, 200, 0};
    // Taken before the move gives the row away. The loop changes the player-versus-player type
    // through this pointer, which works because the dungeon system then holds this very object.
    CDungeonClass* row = dungeonClass.get();
    ASSERT_TRUE(dungeons.AddDungeonClass(std::move(dungeonClass)));
    float cell1[2], cell2[2];
    // The expected positions come from the scene's own conversion, so the test does not depend on
    // the cell size.
    kbx.scene.CellToWorld(30, 40, &cell1[0], &cell1[1]);
    kbx.scene.CellToWorld(100, 200, &cell2[0], &cell2[1]);
    struct Case {
        const char* name;
        int32_t pvType, dungeonId;
        uint8_t camp;
        float x, y;   // -1: the scene's answer (none here), the position left as given
    };
    // Only camps 1 and 2 of a known dungeon with type 0 get a revive position. Each later case
    // breaks one of these conditions; dungeon 6, for instance, was never added.
    const Case cases[] = {
        {"camp 1", 0, 5, 1, cell1[0], cell1[1]},
        {"camp 2", 0, 5, 2, cell2[0], cell2[1]},
        {"player against player", 1, 5, 1, -1, -1},
        {"camp 4", 0, 5, 4, -1, -1},
        {"no camp", 0, 5, CGsDungeon::FACTION_NONE, -1, -1},
        {"no dungeon", 0, 0, 1, -1, -1},
        {"unknown dungeon", 0, 6, 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        row->m_nPvType = c.pvType;
        CGameUser* user = User(c.dungeonId, c.camp);
        // The user stands at 500, 500, which no case expects, so an answer taken from the user's
        // own position would fail.
        user->EnterScene(scene, 500, 500, 0);
        // The -1 values show whether the position was written at all. The call returns true even
        // when it leaves them alone, so the result alone does not tell a caller that a position
        // was found.
        float x = -1, y = -1, dirX = 0.5f, dirY = 0.25f;
        EXPECT_TRUE(user->GetRebornPos(&x, &y, &dirX, &dirY));
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
        EXPECT_FLOAT_EQ(dirX, 0.5f);   // the direction is the caller's
        EXPECT_FLOAT_EQ(dirY, 0.25f);
    }
}

TEST_F(UserRulesTest, PetStateGoesThroughThePetRecordAndTheSystem) {
    struct Case {
        const char* name;
        // Kind 4 is the puppet, whose state lives in m_Puppet; kind 0 uses the carried entry of
        // m_Pets. Mode 1 starts fighting, 0 stops it and 2 is a request that must be ignored.
        int32_t kind, mode;
        bool carried;
        uint8_t recordMode, puppetMode;   // the records' modes after the request
        int32_t petMode;
        std::vector<std::string> calls;
    };
    // The number before the equals sign is the record's slot id: 2 for the carried pet, 9 for the
    // puppet. The value after it is 1 for fight and for stop alike, so it is not the mode. In
    // cases without calls, recordMode and petMode are not compared; the loop checks against the
    // values from before the request.
    const Case cases[] = {
        {"fight", 0, 1, true, 1, 0, 1, {"update 2=1"}},
        {"stop", 0, 0, true, 0, 0, 0, {"update 2=1"}},
        {"other mode", 0, 2, true, 0, 0, 1, {}},
        {"puppet fights", 4, 1, true, 0, 1, 1, {"update 9=1"}},
        {"no carried pet", 0, 1, false, 0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pets.calls.clear();
        CGameUser* user = User(0, 1);
        CGameNpc* pet = CombatPet(user, c.kind);
        // The pet starts from 0 when it is told to fight, so a final 1 can only come from the
        // request.
        if (c.mode == 1) pet->SetPetMode(0);
        SUserPetData* data = pets.CreateUserPetData(user);
        ASSERT_NE(data, nullptr);
        // The carried pet sits at index 1 and index 0 stays empty, so the search has to go past an
        // entry that is not carried.
        data->m_Pets[1].m_nSlotId = 2;
        data->m_Pets[1].m_byState = c.carried ? 1 : 0;
        // The record starts opposite to the requested mode, 0 before a fight and 1 before a stop,
        // so that a change can be seen.
        data->m_Pets[1].m_byMode = c.mode == 1 ? 0 : 1;
        data->m_Puppet.m_nSlotId = 9;
        data->m_Puppet.m_byMode = 0;
        const uint8_t carriedBefore = data->m_Pets[1].m_byMode;
        const int32_t petModeBefore = pet->GetPetMode();
        user->OnPetState(c.mode);
        if (c.calls.empty()) {
            EXPECT_EQ(data->m_Pets[1].m_byMode, carriedBefore);
            EXPECT_EQ(pet->GetPetMode(), petModeBefore);
        } else {
            EXPECT_EQ(data->m_Pets[1].m_byMode, c.recordMode);
            EXPECT_EQ(pet->GetPetMode(), c.petMode);
        }
        // Compared in every case, so a request for a carried pet that touched the puppet would
        // fail here.
        EXPECT_EQ(data->m_Puppet.m_byMode, c.puppetMode);
        EXPECT_EQ(pets.calls, c.calls);
        pets.ReleaseUserPetData(user);
    }
    // Without pet data nothing changes.
    CGameUser* user = User(0, 1);
    CGameNpc* pet = CombatPet(user, 0);
    pet->SetPetMode(0);
    pets.calls.clear();
    user->OnPetState(1);
    EXPECT_EQ(pet->GetPetMode(), 0);
    EXPECT_TRUE(pets.calls.empty());
}

// The refusals are met one at a time: no pet data, then no carried pet, then a record that does
// not fit. Each step mends only the cause before it, so the order of the lines matters.
TEST_F(UserRulesTest, PetSkillAutoFlagAndForgetting) {
    CGameUser* user = User(0, 1);
    CGameNpc* pet = CombatPet(user, 0);
    EXPECT_EQ(rules.FlipPetSkillAuto(user, pet, 11), IUserRules::AUTO_NO_DATA);
    SUserPetData* data = pets.CreateUserPetData(user);
    EXPECT_EQ(rules.FlipPetSkillAuto(user, pet, 11), IUserRules::AUTO_NO_CARRIED);
    data->m_Pets[0].m_nSlotId = 1;
    data->m_Pets[0].m_byState = 1;
    data->m_Pets[0].m_nNpcId = 41;   // another pet's record
    // The skill is at index 3 and the entries before it are unset, so it must be found by id
    // rather than by position.
    data->m_Pets[0].m_aSkills[3].m_nSkillId = 11;
    EXPECT_EQ(rules.FlipPetSkillAuto(user, pet, 11), IUserRules::AUTO_BAD_DATA);
    data->m_Pets[0].m_nNpcId = 40;
    EXPECT_EQ(rules.FlipPetSkillAuto(user, pet, 12), IUserRules::AUTO_BAD_DATA);   // not among its skills
    // Each successful call turns the flag over: 0 becomes 1 here, and the next call brings it back
    // to 0.
    EXPECT_EQ(rules.FlipPetSkillAuto(user, pet, 11), IUserRules::AUTO_DONE);
    EXPECT_EQ(data->m_Pets[0].m_aSkills[3].m_byFlag, 1);
    EXPECT_EQ(rules.FlipPetSkillAuto(user, pet, 11), IUserRules::AUTO_DONE);
    EXPECT_EQ(data->m_Pets[0].m_aSkills[3].m_byFlag, 0);
    rules.ForgetNoncombatPet(user, pet);
    // The four refused calls left nothing in the list; only the two successful flips and the
    // forgetting were reported.
    EXPECT_EQ(pets.calls, (std::vector<std::string>{"auto 11", "auto 11", "forget " + std::to_string(pet->GetId())}));
    pets.ReleaseUserPetData(user);
}

TEST_F(UserRulesTest, WarQuestionsGoToTheWarSystem) {
    CGameUser* user = User(0, 1);
    EXPECT_FALSE(user->IsInWarTimeArea());
    war.atWar = true;
    EXPECT_TRUE(user->IsInWarTimeArea());
    EXPECT_EQ(user->QueryWarSystem(), user->GetId() * 10);
    // atWar is still true, so the false below can only come from the missing system.
    SetWarSystem(nullptr);
    EXPECT_FALSE(user->IsInWarTimeArea());
    EXPECT_EQ(user->QueryWarSystem(), 0);
}

// The relations of PK modes 2 and 3: a mate of the user's team, and a
// member of the user's guild (by name), is a friend; anybody else is hostile.
struct RulesTeams final : CGameSystemTeamShared {
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // Everybody gets the same team, even the stranger. Being a friend must therefore follow from
    // the team's member records and not from having a team in common.
    CTeam* GetTeamOf(const CGameCreature*) override { return &team; }
    CTeam* GetTeamOfMember(int64_t) override { return &team; }
    CTeam team;
};

TEST_F(UserRulesTest, TeamAndGuildMatesAreFriendsInTheirPkModes) {
    CGameUser* me = User(0, 0);
    CGameUser* mate = User(0, 0);
    CGameUser* stranger = User(0, 0);
    me->SetDbId(1);
    mate->SetDbId(2);
    stranger->SetDbId(3);
    mate->SetName("Mate");
    stranger->SetName("Stranger");
    RulesTeams teams;
    SetTeamSystem(&teams);
    ASSERT_TRUE(teams.team.AddMember(1));
    ASSERT_TRUE(teams.team.AddMember(2));
    // Only the first record gets an object id. The mate's record has none set, so the mate has to
    // be recognised by database id 2.
    teams.team.GetRecord(0)->m_nObjectId = me->GetId();
    me->SetPkMode(2);
    EXPECT_TRUE(rules.IsTeamMember(me, mate)) << "by database id while out of view";
    EXPECT_EQ(me->GetRelation(mate->GetId()), 2);
    EXPECT_EQ(me->GetRelation(stranger->GetId()), 1);
    // A member whose record is not in use counts as hostile, although the database id still
    // matches.
    teams.team.GetRecord(1)->m_byInUse = 0;
    EXPECT_EQ(me->GetRelation(mate->GetId()), 1) << "a member gone offline";
    teams.team.GetRecord(1)->m_byInUse = 1;
    // This also removes the global pointer to the local teams object before that object goes out
    // of scope.
    SetTeamSystem(nullptr);
    EXPECT_EQ(me->GetRelation(mate->GetId()), 1) << "no team system";

    CTestGuildSystem guilds;
    CGuild* guild = guilds.MakeGuild(9);
    guild->SetName("Clan");
    guild->SetLeaderId(1);
    for (const CGameUser* member : {me, mate}) {
        auto entry = std::make_unique<SGuildMember>();
        entry->m_llUserId = member->GetDbId();
        // Guild mates are matched by name, so this must be the name given to the mate with SetName
        // above.
        entry->m_strName = member == me ? "Me" : "Mate";
        entry->m_strTitle = "Elder";
        entry->m_nOfficial = 2;
        ASSERT_NE(guild->AddMember(entry, false), nullptr);
    }
    me->SetPkMode(3);
    // The guild already lists both users, but the relation starts from the user's own guild id,
    // which is not set until the next line.
    EXPECT_EQ(me->GetRelation(mate->GetId()), 1) << "no guild yet";
    me->SetGuildId(9);
    EXPECT_EQ(me->GetRelation(mate->GetId()), 2);
    EXPECT_EQ(me->GetRelation(stranger->GetId()), 1);
    EXPECT_FALSE(rules.IsGuildMember(me, ""));

    // The guild entry of the user's record: the guild's name, the member's
    // title and rank, the leader flag, and the member marked online.
    SUserGuildInfo info;
    ASSERT_TRUE(rules.FindGuildMember(me, 9, &info));
    EXPECT_EQ(info.m_strName, "Clan");
    EXPECT_EQ(info.m_strTitle, "Elder");
    EXPECT_EQ(info.m_cRank, 2);
    // True because the guild's leader id, 1, is this user's database id.
    EXPECT_TRUE(info.m_bLeader);
    EXPECT_TRUE(guild->FindMemberById(1)->m_bOnline);
    EXPECT_FALSE(rules.FindGuildMember(me, 10, &info));
    EXPECT_FALSE(rules.FindGuildMember(stranger, 9, &info));
}

// Talking: a creature with dialogue entries or an NPC whose row offers
// functions or a talk may be talked to, from within the NPC's range.
TEST_F(UserRulesTest, TalkingAsksTheNpc) {
    CGameUser* me = User(0, 0);
    auto* npc = static_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
    npc->SetNpcId(424242);   // no row
    EXPECT_TRUE(rules.CanBeTalkedTo(npc));
    EXPECT_TRUE(rules.CanBeTalkedTo(me));
    EXPECT_FALSE(rules.CanBeTalkedTo(nullptr));
    me->EnterScene(scene, 100, 100, 0);
    // The range includes its end: a distance of exactly TALK_RANGE is accepted, and one unit more,
    // set below, is refused.
    npc->EnterScene(scene, 100 + CGameNpc::TALK_RANGE, 100, 0);
    EXPECT_TRUE(rules.IsInTalkRange(npc, me));
    (void)npc->SetPosition(101 + CGameNpc::TALK_RANGE, 100);
    EXPECT_FALSE(rules.IsInTalkRange(npc, me));
    EXPECT_FALSE(rules.IsFighting(npc)) << "no AI";
}

}  // namespace

namespace {

struct RulesMurders final : CGsMurder {
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// The murder system is never handed to the rules. They find it while it is alive and stop finding
// it once the inner scope ends, which is why the last check stands outside the braces.
TEST(UserRulesMurder, ATargetOfAContractIsAMurderer) {
    CGameUserRules rules;
    {
        RulesMurders murders;
        auto contract = std::make_unique<SMurder>();
        contract->targetid = 55;
        murders.AddMurder(std::move(contract));
        EXPECT_TRUE(rules.IsMurderer(55));
        EXPECT_FALSE(rules.IsMurderer(56));
    }
    EXPECT_FALSE(rules.IsMurderer(55));   // no bounty system: nobody
}

}  // namespace
