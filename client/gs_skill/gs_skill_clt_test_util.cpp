/*
 * Builds the world in which each skill client test starts: a client system wired to recording
 * doubles, then the local user, its combat pet and two other creatures on one line of the map. The
 * skill tables are cleared and recreated before the system starts, and a test then adds the rows
 * it needs through AddRow. Teardown shuts the system down first, because it still points at the
 * world that the scene base takes apart.
 */
#include "gs_skill_clt_test_util.h"

#include "gs_skill_operator_clt.h"
#include "qv_event_broadcast.h"

namespace skill_clt_test {

void SkillCltTest::SetUp() {
    SceneTest::SetUp();
    // The rows of an earlier test went with its creatures.
    GetSkillSystem()->ClearClasses();
    GetSkillSystem()->CreateTables();
    system.SetWorld(&world);
    system.SetHost(&host);
    system.SetRemoteSender(&sender);
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs on a half-built
    // fixture.
    ASSERT_TRUE(system.Init(nullptr));
    broadcast.AddListener(&g_evrelease_damage_list, &lists, &CDamageListRecorder::OnList);
    user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    ASSERT_NE(user, nullptr);
    user->GetAttr().Name = "Hero";
    user->GetAttr().Party = 1;
    user->GetAttr().MaxHp.m_nBase = 500;
    user->GetAttr().Hp = 400;
    user->EnterScene(scene, 2000.0f, 2000.0f, 0.0f);
    host.user = user;
    pet = Make(CTestCre::PET, 2040.0f, 2000.0f, user->GetId());
    pet->GetAttr().Name = "Tiger";
    user->SetCombatPetId(pet->GetId());
    pet->GetAttr().MaxHp.m_nBase = 300;
    pet->GetAttr().Hp = 300;
    wolf = MakeCreature("Wolf", 2100.0f, 2000.0f);
    player = MakeCreature("Rival", 2200.0f, 2000.0f);
}

void SkillCltTest::TearDown() {
    system.Shutdown();
    SceneTest::TearDown();
}

CGameCreature* SkillCltTest::MakeCreature(const char* name, float x, float y, bool enter) {
    CGameCreature* creature = Make(CTestCre::NPC, x, y, 1, enter);
    creature->GetAttr().Name = name;
    creature->GetAttr().MaxHp.m_nBase = 1000;
    creature->GetAttr().Hp = 1000;
    return creature;
}

CSkillClass* SkillCltTest::AddRow(int32_t id, int32_t type, int32_t targetType, int32_t benefit) {
    auto row = std::make_unique<CSkillClass>();
    // The id is cut to 16 bits while the name keeps the full number: 65537 would be stored as ID 1
    // with the name "Skill65537".
    row->ID = uint16_t(id);
    row->Name = "Skill" + std::to_string(id);
    row->SkillType = type;
    row->IsPassive = false;
    row->m_ReleaseParam.TargetType = targetType;
    row->m_ReleaseParam.Benefit = benefit;
    row->m_ReleaseParam.TargetRange = 100;
    row->m_ReleaseParam.m_bHasLaunch = true;
    return GetSkillSystem()->AddSkillClass(std::move(row));
}

}  // namespace skill_clt_test
