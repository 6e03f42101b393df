#include "game_system_skill.h"

#include "game_expression.h"
#include "gs_skill_system.h"
#include "res_loader.h"

QV_EVENT_MAP_NONE(CGameSystemSkill);
QV_OBJECT_IMPLEMENT(CGameSystemSkill, CGameSystemImp, 0);

bool CGameSystemSkill::Init(qv_base::QvIni*) {
    (void)GetGameExpression();   // the skill host and the skill side come with the engine
    CGsSkill* skills = GetSkillSystem();
    skills->SetResDirs({GetCommonDir(), GetLocalDir(), GetLanguageDir()});
    return skills->Init();
}
