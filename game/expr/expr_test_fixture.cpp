/*
 * Builds a small game around the expression engine for one test and takes it down again. SetUp
 * writes and loads a few tables, registers item, effect and skill classes, then creates three
 * creatures and installs the test's own systems. The helpers compile a text, remember the
 * expression for release and run it or ask for its description. The engine and the item and skill
 * systems are reached through global getters and outlive a test, so TearDown must undo what SetUp
 * and the test put into them.
 */
#include "expr_test_fixture.h"

#include "gs_guild.h"
#include "gs_item_containers.h"
#include "gs_item_instance.h"
#include "gs_skill_effect.h"
#include "qv_declarations.h"
#include "res_loader.h"

namespace expr_test {

namespace {

// Every key's text is "KEY" followed by the conversions it is formatted with.
const char* const LANGUAGE =
    "STRID,LAN\r\n"
    "MSG_X_EXP,exp %d\r\nMSG_X_GODEXP,god %d\r\nMSG_X_NIMBUS,nimbus %d\r\nMSG_X_CREDIT,credit %s %d\r\n"
    "MSG_ADD_POINTS,points %d\r\nMSG_LEVEL_LE,level<=%d\r\nMSG_NEED_USER_LEV,level>=%d\r\n"
    "MSG_GENDER_MUST_BE,gender %s\r\ngender_man,man\r\ngender_women,woman\r\nMSG_POINTS_GE,points>=%d\r\n"
    "MSG_ADDHP,hp %d\r\nMSG_ADDHPRATE,hp %.1f%%\r\nMSG_ADDMP,mp %d\r\nMSG_ADDMAXHP,maxhp %d\r\nmsg_str,STR\r\n"
    "msg_dmg,DMG\r\nmsg_fire,fire\r\nmsg_phy,phy\r\nmsg_hitrate,HIT\r\nmsg_movspeed,SPEED\r\nmsg_chit_rate,CRIT\r\n"
    "msg_task_accept_full,full %d\r\nmsg_task_accept_check_fail,cannot\r\nMSG_USE_BACK,back\r\nMSG_USE_FRONT,front\r\n"
    "MSG_TARGET_USER,user\r\nMSG_TARGET_USER1,notuser\r\nGUILD_EXPR_HINT3,left %d\r\nGUILD_CONTRIBUTE_EXPR_HINT,give %d\r\n"
    "MSG_ADD_HATE,hate\r\nMSG_REMOVE_SPECIAL_EFF,remove %s\r\nmsg_pet_no_pet,nopet\r\nmsg_pet_create_failed,failed\r\n"
    "MSG_ITEM_TYPE_1,sword\r\nMSG_WEA_IS,weapon %s\r\nmsg_must_inectype,in\r\nmsg_mustnot_inectype,out\r\n";

}  // namespace

void ExprTest::SetUp() {
    EventSystemTest::SetUp();
    ASSERT_TRUE(qvDeclareAll());
    // The files must be on disk before LoadAllResTables below reads the directory.
    files.Write("message.csv", LANGUAGE);
    files.Write("force.csv", "ID,name,credit\r\n3,Guard,0\r\n");
    files.Write("small_pet.csv", "ID,LEV,NEXT_LEV_EXP,NEXT_LEV_TIME\r\n1,1,41,0\r\n");
    SResLoadOptions options;
    // Just three tables are written, so loading is told to go on past errors and its result is
    // dropped.
    options.bKeepGoing = true;
    (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
    engine = GetGameExpression();
    // The engine is shared between tests, so its context is reset here before anything runs.
    engine->m_fRate = 1.0f;
    engine->m_pSelf = nullptr;
    engine->m_pItem = nullptr;
    engine->m_pRelease = nullptr;

    // Type 1 sends this item through the slot cap and the first argument of the by-type calls,
    // party 1 selects GetItemMainAttr1, and trump skill 77 lets MWLev(77) find it once equipped.
    auto sword = std::make_unique<CItemClass>();
    sword->ID = 5001;
    sword->m_Type = 1;
    sword->m_Party = 1;
    sword->m_EquipNeedLevel = 12;
    sword->m_WeaponType = 1;
    sword->m_MaxCount = 1;
    sword->arrTrumpSkills = {77};
    sword->Name = "Sword";
    sword->Icon = "ic_sword";
    sword->OtherParam = "40";
    GetItemSystem()->AddItemClass(std::move(sword));
    // Type 70 is the opposite case: no slot cap, and the by-type calls give their second argument.
    auto herb = std::make_unique<CItemClass>();
    herb->ID = 6001;
    herb->m_Type = 70;
    herb->m_bCountable = true;
    herb->m_InitCount = 1;
    herb->m_MaxCount = 20;
    herb->Name = "Herb";
    herb->Icon = "ic_herb";
    GetItemSystem()->AddItemClass(std::move(herb));
    auto attrib = std::make_unique<SAttribAddtion>();
    attrib->ID = 9;
    attrib->FactorColor = 5;
    GetItemSystem()->AddAttrib(std::move(attrib));

    // Effects run as a loading phase without an end by time.
    auto effect = [](uint16_t id, uint16_t type, int32_t benefit, int32_t special, bool hide) {
        auto row = std::make_unique<CEffectClass>();
        row->ID = id;
        row->m_Type = type;
        row->Desc = "buff $EffParam1/$EffParam1 and $EffParam2";
        row->m_ReleaseParam.m_bHasLoading = true;
        row->m_ReleaseParam.Benefit = benefit;
        row->m_ReleaseParam.Special = special;
        row->m_bHide = hide;
        GetSkillSystem()->AddEffectClass(std::move(row));
    };
    // Effects 300 and 301 differ in the hide flag alone, while 302 has another type, benefit and
    // special.
    effect(300, 7, 1, 3, false);
    effect(301, 7, 1, 3, true);
    effect(302, 8, 0, 5, false);
    for (uint16_t id : {uint16_t(11), uint16_t(40)}) {
        auto skill = std::make_unique<CSkillClass>();
        skill->ID = id;
        skill->Name = id == 11 ? "Herbalism" : "Sword";
        skill->SkillMaxLevel = 10;
        GetSkillSystem()->AddSkillClass(std::move(skill));
    }

    // Gives the creature its id and world, then moves it into m_Creatures. The raw pointer stays
    // valid when the vector grows, because the vector moves the owners and not the creatures.
    auto make = [this](std::unique_ptr<CGameCreature> creature, int32_t id) {
        creature->SetId(id);
        creature->SetWorld(&world);
        CGameCreature* raw = creature.get();
        m_Creatures.push_back(std::move(creature));
        return raw;
    };
    user = static_cast<CGameUser*>(make(std::make_unique<CGameUser>(), 1));
    npc = static_cast<CGameNpc*>(make(std::make_unique<CGameNpc>(), 2));
    // The world owns this one, so it is not put in m_Creatures and TearDown deletes it through the
    // world.
    monster = static_cast<CGameCreature*>(world.CreateObject(1004, 3, 0, 0));
    ASSERT_NE(monster, nullptr);
    for (CGameCreature* c : {static_cast<CGameCreature*>(user), static_cast<CGameCreature*>(npc), monster}) {
        SCreatureAttr& a = c->GetAttr();
        a.Level = 20;
        a.MaxHp = {1000, 0, 100};
        a.MaxMp = {500, 0, 100};
        // Hp and Mp start below the first value of their maximum, 600 against 1000 and 300 against
        // 500, which leaves room for change both ways.
        a.Hp = 600;
        a.Mp = 300;
    }
    user->GetAttr().Party = 1;
    user->GetItems()->AddBag(0, 3);
    user->GetItems()->AddBag(1, 2);
    // The globals now point at members of this fixture, so TearDown must set them back to null
    // before the fixture is destroyed.
    SetPetSystem(&pets);
    SetTaskSystem(&tasks);
    SetWarSystem(&war);
    SetDungeonSystem(&dungeons);
}

void ExprTest::TearDown() {
    // Expressions are released by the engine that compiled them; m_Compiled merely remembers them.
    for (qv_base::QvExpr* e : m_Compiled) engine->ReleaseExpr(e);
    m_Compiled.clear();
    engine->ClearDamages();
    engine->FreeCreatedItems();
    engine->m_fRate = 1.0f;
    // Clears the engine's target before the creatures are destroyed, so it keeps no pointer to a
    // dead one.
    engine->SetCreatureTarget(0, nullptr);
    m_Creatures.clear();
    world.DeleteObject(monster);
    SetPetSystem(nullptr);
    SetTaskSystem(nullptr);
    SetWarSystem(nullptr);
    SetDungeonSystem(nullptr);
    SetGuildDailyContributeLimit(0);
    // Classes are removed after the creatures, whose items lead to their class rows.
    GetItemSystem()->ClearItemClasses();
    GetSkillSystem()->ClearClasses();
    ReleaseAllResTables();
    EventSystemTest::TearDown();
}

qv_base::QvExpr* ExprTest::Compile(const std::string& text) {
    qv_base::QvExpr* e = engine->Compile(text.c_str());
    // A failed expectation does not end the test, so null can come back and callers have to check
    // for it.
    EXPECT_NE(e, nullptr) << text << ": " << engine->GetErrorText();
    if (e) m_Compiled.push_back(e);
    return e;
}

const qv_base::QvExprValue* ExprTest::Run(const std::string& text, CGameCreature* target, uint32_t param) {
    qv_base::QvExpr* e = Compile(text);
    if (!e) return nullptr;
    return engine->RunExprInst(e, SExprTarget::Creature(target), SExprTarget{}, param);
}

int32_t ExprTest::RunInt(const std::string& text, CGameCreature* target, uint32_t param) {
    const qv_base::QvExprValue* v = Run(text, target, param);
    // The same number marks a failed run and a result of another kind, so a float result of 2.5
    // gives -99999 and not 2.
    if (!v) return -99999;
    if (v->type == qv_base::QV_EXPR_BOOL) return v->c;
    if (v->type == qv_base::QV_EXPR_INT) return v->i;
    return -99999;
}

float RunFloatOf(const qv_base::QvExprValue* v) { return v && v->type == qv_base::QV_EXPR_FLOAT ? v->f : -99999.0f; }

float ExprTest::RunFloat(const std::string& text, CGameCreature* target) { return RunFloatOf(Run(text, target)); }

std::string ExprTest::Text(const std::string& text) {
    qv_base::QvExpr* e = Compile(text);
    // Distinct markers let a test tell a text that does not compile from a description that fails.
    if (!e) return "<no compile>";
    char buf[512];
    if (!engine->GetText(e, buf, sizeof buf)) return "<failed>";
    return buf;
}

}  // namespace expr_test
