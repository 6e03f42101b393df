/*
 * Checks the NPC class against a real world, loaded resource tables and the skill system. The
 * fixture writes a small NPC table to disk, loads it, and hands out NPCs by row number; the tests
 * then drive creation from a packet, damage, AI changes and set-up from the row. The world, the
 * skill classes and the resource tables live beyond single calls, so they are torn down in a fixed
 * order after each test.
 */
#include "gs_npc.h"

#include "game_world.h"
#include "gs_skill_container.h"
#include "gs_skill_system.h"
#include "interactive.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "res_loader.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <memory>

using qv_base::QvMemPacket;

namespace {

constexpr int32_t kGuardRow = 1;   // an NPC row of type 1
constexpr int32_t kGateRow = 8;    // an NPC row of type 8: takes no damage
// The entries, skills and resistances come from the quoted list columns of row 5, which
// ClassRowSetsUpEntriesSkillsAndResistances takes apart value by value.
constexpr int32_t kTeacherRow = 5; // an NPC row with dialogue entries, skills and resistances

struct NpcTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        rootLog = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        // Collects the messages in logText, which the Logged checks rely on. The callback holds
        // this, so TearDown drops the recorder before the base fixture goes down.
        rootLog->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        files.Write("table/npc.csv",
                    "ID,Type,Name,Func,LifeSkill,DefaultAttack,Skills,EffectResist\r\n1,1,Guard\r\n8,8,Gate\r\n"
                    "5,1,Teacher,life_skill;identify;life_skill,301;999,1,\"302,0.5\",2;5\r\n");
        SResLoadOptions options;
        // Just the NPC table is written here, so the loader is told to go on past errors and its
        // result is ignored; the check on row 8 shows that the needed table did load.
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        ASSERT_NE(GetNpcRes(kGateRow), nullptr);
        // Messages from loading are dropped so that a later Logged check can match only what the
        // test itself caused.
        logText.clear();
    }
    void TearDown() override {
        // The world goes first because its creatures hold skills that point at skill classes;
        // clearing those or the tables earlier would leave live creatures with dangling pointers.
        world.Shutdown();
        GetSkillSystem()->ClearClasses();   // after the creatures whose skills point at the rows
        ReleaseAllResTables();
        rootLog.reset();
        EventSystemTest::TearDown();
    }
    // Returns null after a recorded failure, since a fatal gtest assertion cannot be used in a
    // function that returns a value. The maximum of 1000 is set before the hit points, so an NPC
    // with 100 is far from full and healing would show.
    CGameNpc* MakeNpc(int32_t row, int32_t hp) {
        auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        EXPECT_NE(npc, nullptr);
        if (!npc) return nullptr;
        npc->SetNpcId(row);
        npc->GetAttr().MaxHp.m_nBase = 1000;
        npc->GetAttr().SetHp(hp);
        return npc;
    }
    // The static_cast checks nothing at run time, so id 1004 must remain a class derived from
    // CGameCreature.
    CGameCreature* MakeCreature() { return static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0)); }

    std::unique_ptr<qv_test::ScopedLogRecorder> rootLog;
    ResFiles files;
    CGameWorld world;
};

TEST_F(NpcTest, NpcIsAGameObjectClassThatTheWorldMakes) {
    const qv_base::QvClassType* type = qv_base::QvClassType::FindById(1006);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetName(), "CGameNpc");
    EXPECT_TRUE(type->IsDerivedFrom(&CGameCreature::s_classType));
    EXPECT_EQ(qv_base::QvClassType::Find("CGameNpc"), type);

    CGameNpc* npc = MakeNpc(kGuardRow, 100);
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->GetClassType(), type);
    EXPECT_EQ(world.FindCreature(npc->GetId()), npc);
    EXPECT_TRUE(npc->IsNpc());
    EXPECT_FALSE(npc->IsUserPet());
    EXPECT_EQ(npc->GetCreatureType(), 2);
    EXPECT_EQ(npc->GetAI(), nullptr);

    // Its wire forms are the creature's: a world that may make NPCs makes one from them.
    npc->GetAttr().Level = 33;
    npc->SetPos({120.0f, 80.0f, 0.0f});
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    // The header comes before the form because the reader needs the class and the object id to
    // make or find the object before it can read the rest into it.
    CGameWorld::WriteObjectHeader(npc, &out);
    npc->SerializeFull(&out, CGameCreature::FULL_ALL);
    ASSERT_FALSE(out.IsError());

    // The same bytes are read twice, each time by a new world and a new packet. The first pass
    // lacks the AllowWireClass call and must get null and a log line; the second must get a
    // working mirror.
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        CGameWorld client;
        if (allowed) client.AllowWireClass(1006);
        QvMemPacket in;
        ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
        bool created = false;
        CGameObject* made = client.CreateObjectFromPacket(&in, &created);
        if (!allowed) {
            EXPECT_EQ(made, nullptr);
            EXPECT_TRUE(Logged("class 1006 may not be created here"));
            continue;
        }
        auto* mirror = dynamic_cast<CGameNpc*>(made);
        ASSERT_NE(mirror, nullptr);
        EXPECT_TRUE(created);
        EXPECT_EQ(mirror->GetId(), npc->GetId());
        // Reading goes on in the same packet right after the header, with the same flags as the
        // write; other flags would make the reader expect different fields.
        mirror->SerializeFull(&in, CGameCreature::FULL_ALL);
        EXPECT_FALSE(in.IsError());
        EXPECT_EQ(mirror->GetAttr().Level, 33);
        EXPECT_EQ(mirror->GetPos().x, 120.0f);
        client.Shutdown();
    }
}

TEST_F(NpcTest, NpcsRefuseDamageWhileReturningOrOfTheUnhittableType) {
    struct Case {
        const char* name;
        int32_t row;
        const char* state;       // the NPC's AI state, null without an AI
        const char* bossState;   // its boss's AI state, null without a boss
        int32_t damage;
        int32_t taken;
        int32_t hpAfter;
        bool dead;
    };
    // Columns follow Case. In a duel a hit of 500 on 100 hit points is cut to 99 and leaves 1,
    // while a hit of exactly 100 is not cut and kills. Without a duel the same 500 is returned
    // whole, so the result is not limited to the hit points that were left.
    const Case cases[] = {
        {"returning home", kGuardRow, "Return", nullptr, 50, 0, 100, false},
        {"boss returning home", kGuardRow, "Combat", "Return", 50, 0, 100, false},
        {"type 8 row", kGateRow, nullptr, nullptr, 50, 0, 100, false},
        {"fighting", kGuardRow, "Combat", "Combat", 50, 50, 50, false},
        {"no AI", kGuardRow, nullptr, nullptr, 100, 100, 0, true},
        {"duel: a hit above the hit points leaves 1", kGuardRow, "Duel", nullptr, 500, 99, 1, false},
        {"duel: exactly the hit points still kills", kGuardRow, "Duel", nullptr, 100, 100, 0, true},
        {"boss in a duel does not protect", kGuardRow, nullptr, "Duel", 500, 500, 0, true},
    };
    CGameCreature* attacker = MakeCreature();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGameNpc* npc = MakeNpc(c.row, 100);
        if (c.state) {
            npc->SetAI("monster", nullptr);
            npc->GetAI()->GetFsm().ChangeState(c.state);
            npc->GetAI()->GetFsm().Update();   // a change is carried out by the next update
            npc->GetAttr().SetHp(100);         // the way home filled the hit points
        }
        CGameNpc* boss = nullptr;
        if (c.bossState) {
            boss = MakeNpc(kGuardRow, 100);
            boss->SetAI("monster", nullptr);
            boss->GetAI()->GetFsm().ChangeState(c.bossState);
            boss->GetAI()->GetFsm().Update();
            // The boss is already in its state when it is linked, so the hit below meets the
            // finished pair.
            npc->SetBoss(boss, false);
        }
        EXPECT_EQ(npc->RecvDamage(c.damage, 0, attacker, 0, false), c.taken);
        EXPECT_EQ(npc->GetAttr().Hp, c.hpAfter);
        EXPECT_EQ(npc->IsDead(), c.dead);
        // A refused hit must not make the attacker an enemy, while a hit that did damage must,
        // even when it killed the NPC.
        EXPECT_EQ(npc->GetEnemies().empty(), c.taken == 0 && !c.dead);
        // Undoes the link before the next case, as both NPCs stay in the world until TearDown.
        if (boss) npc->SetBoss(nullptr, false);
    }

    // A plain creature in no AI state takes every hit.
    CGameCreature* plain = MakeCreature();
    plain->GetAttr().MaxHp.m_nBase = 1000;
    plain->GetAttr().SetHp(100);
    EXPECT_EQ(plain->RecvDamage(40, 0, attacker, 0, false), 40);
}

TEST_F(NpcTest, AiFollowsTheTypeAndItsMasterRules) {
    CGameNpc* npc = MakeNpc(kGuardRow, 100);
    CGameCreature* a = MakeCreature();

    // A master with a type other than underling or combat pet is refused.
    npc->SetAI("guard", a);
    EXPECT_EQ(npc->GetAI(), nullptr);
    EXPECT_TRUE(Logged("SetAI : guard"));
    // An underling cannot be its own master; the call leaves the NPC without an AI.
    npc->SetAI("underling", npc);
    EXPECT_EQ(npc->GetAI(), nullptr);

    npc->SetAI("guard", nullptr);
    ASSERT_NE(npc->GetAI(), nullptr);
    CAIObject* first = npc->GetAI();
    EXPECT_EQ(npc->GetAI()->GetType(), "guard");
    EXPECT_EQ(npc->GetAI()->GetOwner(), npc);
    npc->SetAI("guard", nullptr);
    // Compares pointers, not types: a second SetAI with the same type must not replace the object,
    // which would lose its state.
    EXPECT_EQ(npc->GetAI(), first);   // the same type stays
    EXPECT_FALSE(npc->IsAiInState(nullptr));
    npc->GetAI()->GetFsm().ChangeState("Combat");
    EXPECT_FALSE(npc->IsAiInState("Combat"));   // requested, not carried out yet
    npc->GetAI()->GetFsm().Update();
    EXPECT_TRUE(npc->IsAiInState("Combat"));
    EXPECT_FALSE(npc->IsAiInState("Return"));

    // An underling follows its boss; without a master it leaves it.
    CGameNpc* boss = MakeNpc(kGuardRow, 100);
    npc->SetAI("underling", boss);
    // The link is kept on both sides, the boss pointer here and the id in the boss's list, so both
    // are checked after setting and after clearing.
    EXPECT_EQ(npc->GetBoss(), boss);
    EXPECT_EQ(boss->GetUnderlings(), std::vector<int32_t>{npc->GetId()});
    npc->SetAI("monster", nullptr);
    EXPECT_EQ(npc->GetBoss(), nullptr);
    EXPECT_TRUE(boss->GetUnderlings().empty());

    npc->ReleaseAI();
    EXPECT_EQ(npc->GetAI(), nullptr);
    // Asking for a state without an AI must answer false instead of reaching through a null
    // pointer.
    EXPECT_FALSE(npc->IsAiInState("Combat"));
    // The base creature keeps no hate.
    CGameCreature* b = MakeCreature();
    a->AddHate(b, 10, 0);
    EXPECT_EQ(a->FindHate(b), nullptr);
}

TEST_F(NpcTest, ClassRowSetsUpEntriesSkillsAndResistances) {
    // Registers classes for 1, 301 and 302 but leaves out 999, which the row also lists, so that
    // the page can be checked for a skill without a class.
    for (int32_t id : {1, 301, 302}) {
        auto row = std::make_unique<CSkillClass>();
        row->ID = id;
        row->Name = "Skill" + std::to_string(id);
        GetSkillSystem()->AddSkillClass(std::move(row));
    }
    CGameNpc* teacher = MakeNpc(kTeacherRow, 100);
    ASSERT_NE(teacher, nullptr);
    ASSERT_TRUE(teacher->InitFromClass());
    // With false the call does not make a page, as the stray NPC below shows, so a page found here
    // was made by InitFromClass.
    CInteractive* page = teacher->GetInteractive(false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetEntryCount(), 2);   // the second "life_skill" is not added
    EXPECT_TRUE(page->HasEntry("life_skill"));
    EXPECT_TRUE(page->HasEntry("identify"));
    char text[CInteractive::TEXT_SIZE] = {};
    ASSERT_TRUE(page->GetText(teacher->GetId(), text, int32_t(sizeof(text))));
    EXPECT_NE(std::string(text).find("String:life_skill:skill?index=301"), std::string::npos) << text;
    EXPECT_EQ(std::string(text).find("index=999"), std::string::npos);

    CSkillContainer* skills = teacher->GetSkills();
    int32_t sources = 0;
    // Skill 1 comes from the DefaultAttack column and 302 from the Skills value "302,0.5".
    ASSERT_NE(skills->GetSkill(1, &sources), nullptr);
    ASSERT_NE(skills->GetSkill(302), nullptr);
    EXPECT_TRUE(skills->RemoveUnsavedSkill(302));   // unsaved sources
    EXPECT_EQ(skills->GetSkill(302), nullptr);
    // The column value "2;5" names zero-based indices: those two become 1 and the others stay 0.
    const float expected[CSkillContainer::RESIST_COUNT] = {0, 0, 1, 0, 0, 1};
    for (int32_t i = 0; i < CSkillContainer::RESIST_COUNT; ++i) EXPECT_EQ(skills->m_fResist[i], expected[i]) << i;

    // Without a class row nothing is set up.
    CGameNpc* stray = MakeNpc(99, 100);
    ASSERT_NE(stray, nullptr);
    EXPECT_FALSE(stray->InitFromClass());
    EXPECT_EQ(stray->GetInteractive(false), nullptr);
}

}  // namespace
