// Builds the tooltips of a skill and of an effect read from fuzzed network
// forms, for a user who holds a few skills of made rows (an active skill
// with every line, its override, a passive talent) with descriptions that
// carry "$name$" fields, and language texts whose directives do not always
// suit their arguments. Input: a flags byte (bit 0: the user holds the
// override, bit 1: no user, bit 2: the skill is added to the user's skills
// before its tip), then a skill's network form and an effect's network form
// in one packet. Nothing may crash, overrun, hang or leak, and the engine's
// current release comes back unchanged.
#include "gs_skill_tip.h"

#include "game_expression.h"
#include "game_formula.h"
#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_release_expr.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_system.h"
#include "qv_mem_packet.h"
#include "qvui_richtext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using qv_base::QvMemPacket;

const char* Lookup(const char* key) {
    // Directives that suit and ones that do not (a text for a number and the reverse).
    if (std::strcmp(key, "MSG_SKILL_TYPE") == 0) return "%d %s %%";
    if (std::strcmp(key, "MSG_CD_6") == 0) return "%s %.1f %d";
    if (std::strcmp(key, "MSG_ULTRA_DMG") == 0) return "%s%n";
    if (std::strcmp(key, "font_s_18") == 0) return "99999999999999999999";
    return key;
}

void MakeRows() {
    CGsSkill* skills = GetSkillSystem();
    skills->ClearClasses();
    skills->CreateTables();
    auto skill = [&](int32_t id, bool passive, bool talent, const char* desc) {
        auto row = std::make_unique<CSkillClass>();
        row->ID = uint16_t(id);
        row->Name = "S" + std::to_string(id);
        row->SkillType = 2;
        row->IsPassive = passive;
        row->IsTalent = talent;
        row->SkillMaxLevel = 9;
        row->Desc = desc;
        row->TalentDesc = desc;
        row->UseMp = ReleaseCompile("30");
        row->m_ReleaseParam.TargetRange = 120;
        row->m_ReleaseParam.DmgType = 9;
        row->m_ReleaseParam.m_bHasPreAct = id % 2 == 0;
        row->m_ReleaseParam.m_bHasLoading = true;
        row->m_ReleaseParam.PreTime = ReleaseCompile("2500");
        row->m_ReleaseParam.LoadingTime = ReleaseCompile("3600000");
        row->m_ReleaseParam.CDTime = ReleaseCompile("90500");
        row->m_ReleaseParam.RealDmgTime = 2147483647;
        return skills->AddSkillClass(std::move(row));
    };
    CSkillClass* active = skill(1, false, false, "Deals $1+1$\nto $Level$ foes $");
    CSkillClass* over = skill(2, false, false, "Over $EffParam1$\n\n");
    skill(3, true, true, "Talent $2*$");
    if (active && over) active->m_pReplaceTalent = over;
    for (int32_t id : {4, 5}) {
        auto row = std::make_unique<CEffectClass>();
        row->ID = uint16_t(id);
        row->Name = "E" + std::to_string(id);
        row->Desc = id == 4 ? "$EffParam1$ and $EffParam2$\nthen $x$" : "odd $ mark";
        skills->AddEffectClass(std::move(row));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartGameFuzzProcess(nullptr);
    static const bool rows = [] {
        (void)GetGameExpression();
        MakeRows();
        SetMessageTextLookup(&Lookup);
        return true;
    }();
    (void)rows;
    if (size < 1 || size > size_t(QvMemPacket::MAX_BYTES)) return 0;
    const uint8_t flags = data[0];

    CGameFuzzWorld fuzz;
    CGameWorld& world = fuzz.World();
    {
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        if (user == nullptr || user->GetSkills() == nullptr) return 0;
        (void)user->GetSkills()->AddSkillById(1, false);
        (void)user->GetSkills()->AddSkillById(3, false);
        if (flags & 1) (void)user->GetSkills()->AddSkillById(2, false);

        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        if (!packet.LoadData(data + 1, int32_t(size - 1), nullptr, 0)) return 0;
        auto skill = std::make_unique<CSkillInstance>();
        CEffectInstance effect;
        const bool skillRead = skill->SerializeNet(&packet);
        const bool effectRead = skillRead && effect.SerializeNet(&packet);

        CGameExpression* engine = GetGameExpression();
        CReleaseAction* const before = engine->m_pRelease;
        ui::QvUiRichText text;
        CGameUser* viewer = (flags & 2) ? nullptr : user;
        if (skillRead) {
            CSkillInstance* shown = skill.get();
            const uint16_t id = skill->m_wId;
            if ((flags & 4) && user->GetSkills()->GetSkill(id) == nullptr) {
                CSkillInstance* raw = skill.release();
                if (!user->GetSkills()->AddSkill(&raw, false)) skill.reset(raw);
                shown = skill ? skill.get() : user->GetSkills()->GetSkill(id);
            }
            if (shown != nullptr) BuildSkillTip(text, viewer, shown, 1000);
        }
        if (effectRead) BuildEffectTip(text, viewer, &effect);
        if (engine->m_pRelease != before) std::abort();
    }
    fuzz.Shutdown();
    return 0;
}
