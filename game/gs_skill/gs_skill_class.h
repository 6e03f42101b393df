#pragma once
// The rows of the skill table ("table/skill.csv" with "skill_desc.csv") and of
// the effect table ("table/effect.csv" with "effect_desc.csv"), and the two
// tables that read them. A row owns its compiled expressions and texts; the
// talent links point at other rows of the same table and own nothing. Rows are
// never moved, so instances and releases keep pointers to them for the
// table's life. Main thread only.
#include "gs_release_param.h"
#include "gs_skill_table.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The effect class type of a mount (what a ride item puts on its rider).
constexpr uint16_t EFF_TYPE_RIDER = 2001;
// Combat event indices of the trigger columns; 0 has no trigger.
constexpr int32_t SKILL_COMBAT_EVENTS = 7;

struct CSkillClass {
    CSkillClass() { Clear(false); }
    CSkillClass(const CSkillClass&) = delete;
    CSkillClass& operator=(const CSkillClass&) = delete;

    // Every member back to its default; with free the compiled expressions are
    // released, otherwise only forgotten (their owner is elsewhere).
    void Clear(bool free);

    uint16_t ID = 0;
    int32_t SkillType = 0;          // 2: public cooldown; 3, 4, 5: life skills
    int32_t SkillParty = 5;
    int32_t SkillMaxLevel = 0;      // experience stops at this level
    std::string Name;
    bool IsPassive = true;
    QvExprPtr UseMp;
    QvExprPtr AddCondition;
    std::vector<QvExprPtr> ReleaseCondition;   // all must hold before a use
    QvExprListPtr AddTmpAction;                // run on joining, undone on leaving
    bool IsSequenceHit = false;
    bool IsStopAttack = false;
    int32_t ActiveLevel = 0;
    SReleaseParam m_ReleaseParam;
    bool IsTalent = false;
    bool m_bInherenceNotOverlay = false;
    std::vector<int32_t> Talents;              // skills a talent row enhances
    CSkillClass* m_pReplaceTalent = nullptr;   // linked at load, not owned
    std::vector<CSkillClass*> m_AddTalents;    // linked at load, not owned
    std::string Desc;
    std::string Icon;
    std::string TalentDesc;
};

struct CEffectClass {
    CEffectClass() { Clear(false); }
    CEffectClass(const CEffectClass&) = delete;
    CEffectClass& operator=(const CEffectClass&) = delete;

    void Clear(bool free);

    uint16_t ID = 0;
    std::string Name;
    uint16_t m_Type = 0;              // same-type replacement; 2001 riding
    uint16_t m_Level = 0;
    uint16_t m_DeBuffWeakType = 0;
    QvExprPtr m_pAddCondition;
    bool m_bOverlayOnSameLevel = false;
    bool m_bDisableSelfRemove = false;
    QvExprListPtr m_pEffectEndAction;
    bool m_bAttackDisappear = false;
    bool m_bBeAttackDisappear = false;
    bool m_bMoveDisappear = false;
    bool m_bDieDisappear = true;
    SReleaseParam m_ReleaseParam;     // always loading only
    bool m_Trigger_Every = false;
    int32_t m_Trigger_Total = 0;
    bool m_bTrigger_CountMiss = true;
    std::array<QvExprListPtr, SKILL_COMBAT_EVENTS> m_pTrigger_Self;
    std::array<QvExprListPtr, SKILL_COMBAT_EVENTS> m_pTrigger_Target;
    std::string Desc;
    std::string Icon;
    bool m_bNotShowInfo = false;
    bool m_bHide = false;             // left out of the synchronised effect list
    std::string m_graph_StartEff;
    std::string m_graph_StartEffLink;
    std::string m_graph_Eff;
    std::string m_graph_EffLink;
    bool bcache = false;
};

// The skill and effect tables end a file at its first refused line.
class CGameResTableSkill final : public CReleaseResTable<CSkillClass> {
public:
    CGameResTableSkill() : CReleaseResTable(EBadLine::Stop) {}
    // Mode 0 the data columns, mode 1 the language columns.
    bool LoadLine(CSkillResLine& line, CSkillClass* row, int32_t mode) override;
};

class CGameResTableEffect final : public CReleaseResTable<CEffectClass> {
public:
    CGameResTableEffect() : CReleaseResTable(EBadLine::Stop) {}
    bool LoadLine(CSkillResLine& line, CEffectClass* row, int32_t mode) override;
};
