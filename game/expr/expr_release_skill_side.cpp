// The skill side as the item rules see it in the game: a creature's skills
// answer from its skill container and the skill system, expressions run in
// the game expression engine with the creature as self and the item as the
// current item, and the pet system says whether an item holds a summoned pet.
// Installed with the engine (GetGameExpression).
#include "game_expression.h"

#include "game_creature.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_release_skill_side.h"
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_system.h"

#include <cstring>

namespace {

CSkillContainer* SkillsOf(const CGameCreature* c) { return c ? c->GetSkills() : nullptr; }

int32_t ToInt(const qv_base::QvExprValue* value) {
    switch (value->type) {
        case qv_base::QV_EXPR_BOOL:
        case qv_base::QV_EXPR_CHAR: return value->c ? 1 : 0;
        case qv_base::QV_EXPR_INT: return value->i;
        case qv_base::QV_EXPR_FLOAT: return SkillTruncate(value->f);
        default: return 0;
    }
}
// ToInt of a prepared run's value: a bool's whole word is 0 or 1 there.
int32_t PreparedToInt(const qv_base::QvExprValue& value) {
    return value.type == qv_base::QV_EXPR_FLOAT ? SkillTruncate(value.f) : value.i;
}

class CGameReleaseSkillSide final : public IReleaseSkillSide {
public:
    bool IsReleasing(const CGameCreature* c) const override {
        const CSkillContainer* skills = SkillsOf(c);
        if (!skills) return false;
        const CReleaseAction* release = skills->GetRunningRelease();
        return skills->GetSkillInUse() != 0 || (release && release->IsRunning());
    }
    uint32_t GetPublicCDEnd(const CGameCreature* c) const override {
        const CSkillContainer* skills = SkillsOf(c);
        return skills ? skills->GetPublicCDEnd() : 0;
    }
    void SetPublicCD(CGameCreature* c, int32_t ms) override {
        if (CSkillContainer* skills = SkillsOf(c)) skills->SetPublicCD(ms);
    }
    int32_t GetSkillLevel(const CGameCreature* c, int32_t skillId) const override {
        const CSkillContainer* skills = SkillsOf(c);
        const CSkillInstance* skill = skills ? skills->GetSkill(skillId) : nullptr;
        return skill ? skill->m_cLevel : -1;
    }
    bool AddSkill(CGameCreature* c, int32_t skillId, int32_t level) override {
        CSkillContainer* skills = SkillsOf(c);
        if (!skills) return false;
        CSkillInstance* skill = GetSkillSystem()->CreateSkillInstance(skillId, level);
        if (!skill) return false;
        if (skills->AddSkill(&skill, false)) return true;
        CGsSkill::DeleteSkillInstance(&skill);
        return false;
    }
    void RemoveSkill(CGameCreature* c, int32_t skillId) override {
        if (CSkillContainer* skills = SkillsOf(c)) (void)skills->RemoveUnsavedSkill(skillId);
    }
    // The item's condition or formula runs its kept prepared form with
    // little live across the run; the engine not made yet, like every other
    // case, goes the full path.
    bool RunExprFor(qv_base::QvExpr* expr, CGameCreature* c, CItemInstance* item, uint32_t param,
                    int32_t* result) override {
        CGameExpression* engine = game_expr::g_pEngine;
        if (engine) [[likely]] {
            if (qv_base::QvExprPrepared* prepared = engine->FindPreparedFor(expr, c)) [[likely]] {
                *result = PreparedToInt(engine->RunFoundFor(prepared, c));
                return true;
            }
        }
        return RunExprForFull(expr, c, item, param, result);
    }
    void RunExprListFor(qv_base::QvExprList* list, CGameCreature* c, CItemInstance* item, uint32_t param) override {
        CGameExpression* engine = GetGameExpression();
        engine->m_pSelf = c;
        engine->m_pItem = item;
        (void)engine->RunExprFor(list, c, SExprTarget{}, param);
    }
    int32_t CheckCondition(qv_base::QvExpr* expr, CGameCreature* c, CItemInstance* item,
                           std::string* error) override {
        CGameExpression* engine = game_expr::g_pEngine;
        if (engine) [[likely]] {
            if (qv_base::QvExprPrepared* prepared = engine->FindPreparedFor(expr, c)) [[likely]] {
                // A chain answers itself: 1, or the refusal (its last call here).
                engine->LeaveFoundState(c);
                if (prepared->GetKind() == qv_base::QvExprPrepared::KIND_COMPARE) [[likely]]
                    return prepared->HoldsAtElse(c, &RefuseUnmet, expr, error);
                const qv_base::QvExprValue value = prepared->ValueAt(c);
                if (PreparedToInt(value) != 0) return 1;
                return Refusal(expr, &value, error);
            }
        }
        return CheckConditionFull(expr, c, item, error);
    }
    bool CheckReleaseTarget(CGameCreature* c, const SReleaseParam& param, const SReleaseTarget* target, int32_t range,
                            int32_t rangeTolerance, std::string* error) override {
        const SReleaseTarget none;
        return ::CheckReleaseTarget(c, target ? *target : none, param, error, range, rangeTolerance);
    }
    const SReleaseTarget* GetUseEndTarget(CGameCreature* c) override {
        m_EndTarget = SReleaseTarget{};
        const CSkillContainer* skills = SkillsOf(c);
        const CReleaseAction* release = skills ? skills->GetRunningRelease() : nullptr;
        if (!release && skills) release = skills->GetEndingRelease();
        if (!release) return &m_EndTarget;
        if (release->GetEndedTargetId() == 0) {
            m_EndTarget = release->m_Target;
            return &m_EndTarget;
        }
        CGameWorld* world = c->GetWorld();
        CGameCreature* ended = world ? world->FindCreature(release->GetEndedTargetId()) : nullptr;
        if (ended) {
            m_EndTarget.m_nKind = release->GetEndedTargetKind();
            m_EndTarget.m_pCreature = ended;
        }
        return &m_EndTarget;
    }
    bool IsItemFree(const CGameCreature* c, const CItemInstance* item) const override {
        const CGameSystemPet* pets = GetPetSystem();
        return !pets || pets->IsItemFree(c, item);
    }

private:
    // The full paths take their caller's arguments as they come (noipa: the
    // signatures are kept as written), so the fast path jumps to them
    // without moving them.
    [[gnu::noipa]] bool RunExprForFull(qv_base::QvExpr* expr, CGameCreature* c, CItemInstance* item,
                                          uint32_t param, int32_t* result) const {
        CGameExpression* engine = GetGameExpression();
        const qv_base::QvExprValue* value = engine->RunFullFor(expr, c, param, engine->m_pRelease, c, item);
        *result = value ? ToInt(value) : 0;
        return value != nullptr;
    }
    [[gnu::noipa]] int32_t CheckConditionFull(qv_base::QvExpr* expr, CGameCreature* c, CItemInstance* item,
                                                 std::string* error) const {
        CGameExpression* engine = GetGameExpression();
        const qv_base::QvExprValue* value = engine->RunFullFor(expr, c, 0, engine->m_pRelease, c, item);
        if (value && ToInt(value) != 0) return 1;
        return Refusal(expr, value, error);
    }
    // Refusal of a chain that does not hold (its value a bool false).
    static int32_t RefuseUnmet(void* expr, void* error) {
        qv_base::QvExprValue unmet;
        unmet.type = qv_base::QV_EXPR_BOOL;
        return Refusal(static_cast<qv_base::QvExpr*>(expr), &unmet, static_cast<std::string*>(error));
    }
    // CheckCondition's answer for a failed run (-1, the engine's error) or
    // an unmet condition (0, the condition's sentence).
    [[gnu::noinline]] static int32_t Refusal(qv_base::QvExpr* expr, const qv_base::QvExprValue* value,
                                             std::string* error) {
        if (!value) {
            *error = GetGameExpression()->GetErrorText();
            return -1;
        }
        char text[1024] = {};
        *error = expr && expr->GetText(text, int(sizeof(text))) ? std::string(text, strnlen(text, 1023)) : std::string();
        return 0;
    }

    // The record the last ended item use reports (read before the next use ends).
    SReleaseTarget m_EndTarget;
};

}  // namespace

IReleaseSkillSide* GetGameReleaseSkillSide() {
    static CGameReleaseSkillSide side;
    return &side;
}
