// Functions that manage effects (buffs and debuffs), special states, model,
// revive and kill settings, hate, god state, small-pet effects and the
// per-skill modifiers and break rates of a creature's skill container.
#include "game_expr_impl.h"
#include "game_formula.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_skill_container.h"
#include "qv_log.h"
#include "qv_math.h"
#include "res_loader.h"

#include <string>

namespace game_expr {

namespace {

// Implements calls that the expression engine runs against creatures, each as a CGameExprCall
// object that AddEffectCalls registers. An OnCall typically fetches the creature through Target(),
// returns false when that or the argument count is unusable, and then changes the creature or its
// CSkillContainer. SkillsOf accepts a null creature, so one null test on its result covers both
// pointers. Several calls consult Removal(expr) and then apply the opposite change, which lets one
// expression both apply and undo a modifier. Ctx().m_pRelease, the release action being run,
// supplies caster, kind and effect parameters where they are needed.
CSkillContainer* SkillsOf(CGameCreature* creature) { return creature ? creature->GetSkills() : nullptr; }

// The effect-adding routine of "AddEffect" and "ToggleEffect": effect id
// [, parameter 1] [, parameter 2] [, chance].
bool AddEffectRoutine(QvExpr* expr, int argc, QvExprValue** args) {
    // Returns false only when target, container or effect id is missing. A failed chance roll, a
    // resisted effect and a refused self-add all return true, so callers cannot tell from the
    // result whether an effect was really added.
    CGameCreature* target = Target();
    CSkillContainer* skills = SkillsOf(target);
    if (!target || !skills || argc < 1) return false;
    const int32_t effectId = ToInt(args[0]);
    CReleaseAction* release = Ctx().m_pRelease;
    int32_t sourceKind = 1;
    // Kinds 1 to 3 pass through unchanged and any other kind becomes 0. Without a release the
    // value stays 1, so a kind of 5 gives 0 while no release at all gives 1.
    if (release) sourceKind = release->m_nKind >= 1 && release->m_nKind <= 3 ? release->m_nKind : 0;
    // An effect whose own action names its own id would otherwise keep feeding itself. The test
    // stands before the removal branch, so such an expression does not break the effect either.
    if (release && release->m_nKind == CReleaseAction::KIND_EFFECT && release->m_nId == effectId) {
        qv_base::qvLogBaseError("[CExpr_AddEffect::OnCall] Effect Add Error!(effect = %d)\n", effectId);
        return true;
    }
    // Removal comes before the chance and resistance rolls, so undoing does not depend on luck.
    if (Removal(expr)) {
        skills->BreakEffect(effectId, 1, false);
        return true;
    }
    // A missing fourth argument means a chance of 1.0. This roll is independent of the resistance
    // roll below, and an effect on another creature has to pass both.
    const float chance = argc > 3 ? ToFloat(args[3]) : 1.0f;
    if (!RandomChance(chance)) return true;
    const CEffectClass* effectClass = GetSkillSystem()->FindEffectClass(effectId);
    CGameCreature* caster = release ? release->m_pCaster : nullptr;
    // Resistance is rolled only for a known effect class released by a caster on someone else.
    // Effects on oneself, and effects added without a release, skip it.
    if (effectClass && release && caster && target != caster) {
        // Special selects the resistance slot that AddEffectResist fills. Slot 0 and out-of-range
        // values count as no resistance, which also keeps the array access within bounds.
        const int32_t index = effectClass->m_ReleaseParam.Special;
        const float resistValue =
            index > 0 && index < CSkillContainer::RESIST_COUNT ? skills->m_fResist[index] : 0.0f;
        // The chance to resist is the miss chance plus the resistance. With a hit chance of 0.9
        // and a resistance of 0.25 it is 1 - 0.9 + 0.25 = 0.35; a negative resistance lowers it.
        const float hit = GetLevelHitChance(caster->GetAttackLevel(), caster, target);
        if (RandomChance(double(1.0f - hit + resistValue))) return true;
    }
    // The third argument is the number of arguments after the id, and it includes the chance. A
    // call with id, two parameters and a chance passes 3, a call with the id alone passes 0 and
    // zeros for both parameters.
    skills->AddEffect(effectId, caster, argc - 1, argc > 1 ? ToInt(args[1]) : 0, argc > 2 ? ToInt(args[2]) : 0,
                      sourceKind);
    return true;
}

// Edits text in place. The search resumes behind the inserted text, so a replacement that contains
// the searched string is not expanded again. The searched string must not be empty, because an
// empty one matches at every position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

class CExpr_AddEffect final : public CGameExprCall {
public:
    CExpr_AddEffect() : CGameExprCall("AddEffect", 1, 4, "nnnn") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        return AddEffectRoutine(expr, argc, args);
    }
    // Builds the text from the class description by filling in the two parameter placeholders.
    // Absent parameters show as 0, the same default AddEffectRoutine uses. An unknown effect id
    // returns false and leaves the buffer untouched.
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        const CEffectClass* effectClass = GetSkillSystem()->FindEffectClass(ToInt(args[0]));
        if (!effectClass) return false;
        std::string text = effectClass->Desc;
        ReplaceAll(text, "$EffParam1", std::to_string(argc > 1 ? ToInt(args[1]) : 0));
        ReplaceAll(text, "$EffParam2", std::to_string(argc > 2 ? ToInt(args[2]) : 0));
        // The description goes through "%s" rather than being the format itself, so a percent sign
        // in it is printed as it stands.
        WriteFmt(buf, size, "%s", text.c_str());
        return true;
    }
};

class CExpr_RemoveEffect final : public CGameExprCall {
public:
    CExpr_RemoveEffect() : CGameExprCall("RemoveEffect", 1, ANY_COUNT, "n") {}
    // Does not look at Removal, so the effect is broken whether the expression is being applied or
    // undone.
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CSkillContainer* skills = SkillsOf(Target());
        if (!skills || argc < 1) return false;
        skills->BreakEffect(ToInt(args[0]), 3, false);
        return true;
    }
};

class CExpr_ToggleEffect final : public CGameExprCall {
public:
    CExpr_ToggleEffect() : CGameExprCall("ToggleEffect", 1, 4, "nnnn") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CSkillContainer* skills = SkillsOf(Target());
        if (!skills || argc < 1) return false;
        const int32_t effectId = ToInt(args[0]);
        // The presence of the effect decides the direction. Switching off rolls no chance, so with
        // a chance of 0.5 a present effect always goes, while an absent one is added at most half
        // the time. The add path repeats every check of AddEffectRoutine, including resistance.
        if (skills->FindEffect(effectId)) {
            skills->BreakEffect(effectId, 3, false);
            return true;
        }
        return AddEffectRoutine(expr, argc, args);
    }
};

class CExpr_RemoveSpecialEffects final : public CGameExprCall {
public:
    CExpr_RemoveSpecialEffects() : CGameExprCall("RemoveSpecialEffects", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CSkillContainer* skills = SkillsOf(Target());
        if (!skills || argc < 1) return false;
        skills->BreakEffectsBySpecial(ToInt(args[0]));
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int, QvExprValue**) override {
        return WriteMsg(buf, size, "MSG_REMOVE_SPECIAL_EFF", "xx");
    }
};

// True when the creature has, for every argument, an effect found by it.
class CExprHave : public CGameExprCall {
public:
    // byType selects the lookup for all arguments: by effect type when true, by effect id when
    // false.
    CExprHave(const char* name, bool byType) : CGameExprCall(name, 0, ANY_COUNT, "nnnnnnnnnnnnnnnnnnn", true), m_bType(byType) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CSkillContainer* skills = SkillsOf(Target());
        // Without a container the call fails and result is not written, which differs from a
        // successful call that yields false.
        if (!skills) return false;
        // Starts as true, so a call without arguments yields true. The loop stops at the first
        // argument that finds nothing.
        bool all = true;
        for (int i = 0; i < argc && all; ++i)
            all = m_bType ? skills->FindEffectByType(ToInt(args[i])) != nullptr : skills->FindEffect(ToInt(args[i])) != nullptr;
        SetBool(result, all);
        return true;
    }
    bool GetConditionText(char* buf, int size, QvExpr*, int, QvExprValue*) override {
        // Reports success with an empty string. The buffer is terminated here so that a caller
        // does not read old contents.
        if (buf && size > 0) buf[0] = 0;
        return true;
    }

private:
    bool m_bType;
};
class CExpr_HaveEffect final : public CExprHave {
public:
    CExpr_HaveEffect() : CExprHave("HaveEffect", false) {}
};
class CExpr_HaveTypeEffect final : public CExprHave {
public:
    CExpr_HaveTypeEffect() : CExprHave("HaveTypeEffect", true) {}
};

class CExpr_GetRandomBenefitEffect final : public CGameExprCall {
public:
    CExpr_GetRandomBenefitEffect() : CGameExprCall("GetRandomBenefitEffect", 1, ANY_COUNT, "n") {}
    // Collects the ids of running effects whose Benefit equals the argument, picks one at random
    // and returns its id, or 0 when none qualifies. An id held by two matching instances is listed
    // twice and is therefore picked more often.
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CGameCreature* creature = Target();
        CSkillContainer* skills = SkillsOf(creature);
        if (!skills || argc < 1) return false;
        const int32_t benefit = ToInt(args[0]);
        std::vector<int32_t> ids;
        for (const std::unique_ptr<CEffectInstance>& effect : skills->GetEffects()) {
            const CEffectClass* effectClass = effect->GetClass();
            const CReleaseAction* release = effect->GetRelease();
            if (!effectClass || !release || !release->IsRunning() || effectClass->m_ReleaseParam.Benefit != benefit)
                continue;
            // Only for benefit 1 are hidden effects and those with self-removal disabled left out;
            // for other values they remain candidates.
            if (benefit == 1 && (effectClass->m_bDisableSelfRemove || effectClass->m_bHide)) continue;
            ids.push_back(effect->GetId());
        }
        // The remainder maps the random number to an index: with three candidates, a roll of 7
        // gives 7 % 3 = 1, the second one. The empty test must come first, since a remainder by
        // zero is undefined.
        int32_t chosen = ids.empty() ? 0 : ids[size_t(qv_base::qvmRand()) % ids.size()];
        // A single resistance above 0.1 in the NPC's resource row discards the choice, so such
        // NPCs report 0 whatever effects they carry. The creature needs no null test here, because
        // a non-null container implies it exists.
        if (creature->IsNpc()) {
            if (const SNpc* row = GetNpcRes(creature->GetNpcId())) {
                for (float resist : row->effectResist)
                    if (resist > 0.1f) chosen = 0;
            }
        }
        SetInt(result, chosen);
        return true;
    }
};

class CExprEffParam : public CGameExprCall {
public:
    CExprEffParam(const char* name, int index) : CGameExprCall(name, 0, ANY_COUNT, "", true), m_nIndex(index) {}
    // Uses the same reader that GetDirect describes, so a normal call and a direct read cannot
    // give different values.
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) final { return CallDirectRead(expr, result); }
    // Describes a read that the engine can do without a full OnCall. The lambda captures nothing,
    // so the index has to travel through the self pointer. That pointer is this object, which must
    // therefore outlive the returned Direct; the static instances in AddEffectCalls ensure that.
    Direct GetDirect() const final {
        return DirectRead(
            ResolveEngine,
            [](void* engine, const void* self) -> int32_t {
                // Reads the parameters of the release now being run, not those of an effect found
                // on the target; the GetEffectParam calls do the latter. Without a release the
                // value is 0.
                const CReleaseAction* release = static_cast<CGameExpression*>(engine)->m_pRelease;
                return release ? release->m_nEffectParam[static_cast<const CExprEffParam*>(self)->m_nIndex] : 0;
            },
            this);
    }

private:
    int m_nIndex;
};
class CExpr_EffParam1 final : public CExprEffParam {
public:
    CExpr_EffParam1() : CExprEffParam("EffParam1", 0) {}
};
class CExpr_EffParam2 final : public CExprEffParam {
public:
    CExpr_EffParam2() : CExprEffParam("EffParam2", 1) {}
};

class CExprGetEffectParam : public CGameExprCall {
public:
    CExprGetEffectParam(const char* name, int key) : CGameExprCall(name, 1, ANY_COUNT, "n"), m_nKey(key) {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        CSkillContainer* skills = SkillsOf(Target());
        if (!skills || argc < 1) return false;
        const CEffectInstance* effect = skills->FindEffect(ToInt(args[0]));
        // An effect that is not present reads as 0, so the caller cannot tell it from a stored
        // parameter of 0. HaveEffect can make that distinction.
        SetInt(result, effect ? effect->GetParam(m_nKey) : 0);
        return true;
    }

private:
    int m_nKey;
};
class CExpr_GetEffectParam1 final : public CExprGetEffectParam {
public:
    CExpr_GetEffectParam1() : CExprGetEffectParam("GetEffectParam1", 0) {}
};
class CExpr_GetEffectParam2 final : public CExprGetEffectParam {
public:
    CExpr_GetEffectParam2() : CExprGetEffectParam("GetEffectParam2", 1) {}
};

class CExpr_AddEffectResist final : public CGameExprCall {
public:
    CExpr_AddEffectResist() : CGameExprCall("AddEffectResist", 2, ANY_COUNT, "nn") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CSkillContainer* skills = SkillsOf(Target());
        if (!skills || argc < 2 || !IsNumber(args[0])) return false;
        const int32_t k = ToInt(args[0]);
        // Slot 0 is refused because AddEffectRoutine treats index 0 as no resistance. The upper
        // bound protects the array from an id written in an expression.
        if (k < 1 || k > 15) return false;
        const float x = ToFloat(args[1]);
        // Changes add up, so each one must be undone with the same slot and amount. Adding 0.2 and
        // later removing 0.2 returns the slot to its former value, apart from float rounding.
        skills->m_fResist[k] += Removal(expr) ? -x : x;
        return true;
    }
};

// ---- special states ----

class CExprSpecialState : public CGameExprCall {
public:
    using Change = void (*)(CGameCreature&, bool add);
    // A null addText means the state has no action text. takeText is read only when addText is
    // set, so the two have to be given together.
    CExprSpecialState(const char* name, Change change, const char* addText, const char* takeText)
        : CGameExprCall(name, 1, 1, "n"), m_change(change), m_szAdd(addText), m_szTake(takeText) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc != 1) return false;
        int32_t n = ToInt(args[0]);
        // Negating through unsigned avoids the signed overflow that the smallest int32_t would
        // cause.
        if (Removal(expr)) n = int32_t(0u - uint32_t(n));
        // Only the sign matters: 1 and 5 both make one add call, and -1 makes one take call. On
        // removal the sign is flipped, so an argument of 1 first calls with add true and later
        // with add false. Zero does nothing in either direction.
        if (n != 0) m_change(*target, n > 0);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        // States without text still report success, and this is decided before the arguments are
        // looked at. An argument of 0 also returns true without writing to the buffer.
        if (!m_szAdd) return true;
        if (argc != 1) return false;
        const int32_t n = ToInt(args[0]);
        if (n >= 1)
            WriteFmt(buf, size, "%s", m_szAdd);
        else if (n < 0)
            WriteFmt(buf, size, "%s", m_szTake);
        return true;
    }

private:
    Change m_change;
    const char* m_szAdd;
    const char* m_szTake;
};

class CExpr_AddMovable final : public CExprSpecialState {
public:
    CExpr_AddMovable()
        : CExprSpecialState("AddMove", [](CGameCreature& c, bool add) { c.AddMovable(add, true); }, "AddMovable",
                            "UnAddMovable") {}
};
class CExpr_AddVisible final : public CExprSpecialState {
public:
    CExpr_AddVisible()
        : CExprSpecialState("AddVisible", [](CGameCreature& c, bool add) { c.AddVisible(add); }, "AddVisible",
                            "UnAddVisible") {}
};
class CExpr_AddAttackable final : public CExprSpecialState {
public:
    CExpr_AddAttackable()
        : CExprSpecialState(
              "AddAtt",
              [](CGameCreature& c, bool add) {
                  // Taking the state away also breaks the release that is still running, since the
                  // flag change here does not itself stop it. Giving the state back ends at the
                  // return below and breaks nothing.
                  c.AddAttackable(add, true);
                  if (add || !c.GetSkills()) return;
                  if (CReleaseAction* running = c.GetSkills()->GetRunningRelease(); running && running->IsRunning())
                      running->Break(2);
              },
              "AddAttackable", "UnAddAttackable") {}
};
class CExpr_AddRangeAttackable final : public CExprSpecialState {
public:
    CExpr_AddRangeAttackable()
        : CExprSpecialState("AddRangeAtt", [](CGameCreature& c, bool add) { c.AddRangeAttackable(add, true); },
                            "AddRangeAttackable", "UnAddRangeAttackable") {}
};
class CExpr_AddBeAttackable final : public CExprSpecialState {
public:
    CExpr_AddBeAttackable()
        : CExprSpecialState("AddBeAtt", [](CGameCreature& c, bool add) { c.AddBeAttackable(add, true); }, "AddBeAtt",
                            "UnAddBeAtt") {}
};
class CExpr_AddRidable final : public CExprSpecialState {
public:
    CExpr_AddRidable() : CExprSpecialState("AddRidable", [](CGameCreature& c, bool add) { c.AddRidable(add); }, nullptr, nullptr) {}
};

// ---- revive, kill and model settings ----

class CExprSetPositive : public CGameExprCall {
public:
    using Set = void (*)(CGameCreature&, int32_t);
    // The setter is called on every valid call, also with 0, so a derived class must accept 0 as a
    // value.
    CExprSetPositive(const char* name, Set set) : CGameExprCall(name, 1, 1, "n"), m_set(set) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc != 1) return false;
        int32_t n = ToInt(args[0]);
        if (Removal(expr)) n = int32_t(0u - uint32_t(n));
        // Values below 1 become 0, so removing a positive setting clears it: 5000 is set as 5000,
        // and on removal becomes -5000 and then 0. The earlier value is not restored, so with two
        // overlapping sources the removal of either clears the setting for both.
        m_set(*target, n >= 1 ? n : 0);
        return true;
    }

private:
    Set m_set;
};
class CExpr_SetForbidReviveTime final : public CExprSetPositive {
public:
    CExpr_SetForbidReviveTime()
        : CExprSetPositive("SetForbidReviveTime", [](CGameCreature& c, int32_t n) { c.SetForbidReviveTime(n); }) {}
};
class CExpr_SetKillReplaceModel final : public CExprSetPositive {
public:
    CExpr_SetKillReplaceModel()
        : CExprSetPositive("SetKillReplaceModel", [](CGameCreature& c, int32_t n) { c.SetKillReplaceModel(n); }) {}
};

class CExpr_AddCanReviveTime final : public CGameExprCall {
public:
    CExpr_AddCanReviveTime() : CGameExprCall("AddCanReviveTime", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc != 1) return false;
        target->AddCanReviveTime(ToInt(args[0]));
        return true;
    }
};

class CExpr_SetModel final : public CGameExprCall {
public:
    CExpr_SetModel() : CGameExprCall("SetModel", 1, ANY_COUNT, "n") {}
    // The result of SetModel is dropped, so the call reports success even if the model was not
    // changed.
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        (void)target->SetModel(ToInt(args[0]));
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue**) override {
        if (argc != 1) return false;
        WriteFmt(buf, size, "ChangeModel");
        return true;
    }
};

class CExpr_ResetModel final : public CGameExprCall {
public:
    CExpr_ResetModel() : CGameExprCall("ResetModel", 0, ANY_COUNT) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target) return false;
        // Only users have an actor row to go back to. For other creatures the call succeeds
        // without doing anything, so expressions may use it on any target.
        if (!target->IsUser()) return true;
        // The default model is looked up by party and sex. If there is no row for that pair, the
        // call fails and the current model stays.
        const SActor* row = GetActorRes(char(target->GetAttr().Party), char(target->GetAttr().Sex));
        if (!row) return false;
        (void)target->SetModel(row->modelId);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int, QvExprValue**) override {
        WriteFmt(buf, size, "ResetUserModel");
        return true;
    }
};

class CExpr_AddModelScale final : public CGameExprCall {
public:
    CExpr_AddModelScale() : CGameExprCall("AddModelScale", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        const float x = ToFloat(args[0]);
        // The scale is changed by a difference and not set, so several sources can overlap and
        // each takes back its own share on removal.
        target->AddScaleRaw(Removal(expr) ? -x : x);
        return true;
    }
};

// ---- hate, god state and pets ----

class CExpr_AddHate final : public CGameExprCall {
public:
    CExpr_AddHate() : CGameExprCall("AddHate", 2, 2, "nn") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc != 2) return false;
        // Hate is changed only on NPC targets and only while a release is running. Other cases
        // count as success, so an expression that also hits users does not fail.
        if (!target->IsNpc() || !Ctx().m_pRelease) return true;
        CGameWorld* world = target->GetWorld();
        // The first argument is a creature id, looked up in the target's own world. If the
        // creature is no longer found there, the call quietly does nothing.
        CGameCreature* other = world ? world->FindCreature(ToInt(args[0])) : nullptr;
        int32_t n = ToInt(args[1]);
        if (Removal(expr)) n = int32_t(0u - uint32_t(n));
        if (other) target->AddHate(other, n, 2);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc != 1) return false;
        return WriteMsg(buf, size, ToInt(args[0]) >= 1 ? "MSG_ADD_HATE" : "MSG_REMOVE_HATE");
    }
};

class CExpr_RemoveFromHateList final : public CGameExprCall {
public:
    CExpr_RemoveFromHateList() : CGameExprCall("RemoveFromHateList", 0, ANY_COUNT) {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue*) override {
        CGameCreature* target = Target();
        CGameCreature* caster = Caster();
        if (!target || !caster) return false;
        // The list belongs to the caster and the target is the one taken off it, the reverse of
        // AddHate, which changes the target's hate. Nothing happens on removal, because the
        // dropped entry is not put back.
        if (!Removal(expr) && caster->IsNpc()) caster->RemoveFromHateList(target);
        return true;
    }
};

class CExpr_SetGodState final : public CGameExprCall {
public:
    CExpr_SetGodState() : CGameExprCall("SetGodState", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        // AsUser yields null for a target that is not a user, and the call then fails instead of
        // passing over it.
        CGameUser* user = AsUser(Target());
        if (!user || argc != 1) return false;
        user->SetGodState(ToInt(args[0]));
        return true;
    }
};

class CExpr_AddSmallEffect final : public CGameExprCall {
public:
    CExpr_AddSmallEffect() : CGameExprCall("AddSmallPetEffect", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        // The receiver is the caster of the release, not Target(). A caster that is not a user, or
        // an absent pet system, is passed over and still counts as success.
        CReleaseAction* release = Ctx().m_pRelease;
        if (!release || argc != 1) return false;
        if (CGameUser* user = AsUser(release->m_pCaster))
            if (GetPetSystem()) GetPetSystem()->AddSmallPetEffect(user, ToInt(args[0]));
        return true;
    }
};

// ---- skill modifiers and break rates ----

enum class EModField { CD, PRE, LOADING, USE_MP, TARGET_COUNT, TARGET_RANGE, RADIUS, DAMAGE, CRIT_RATE, CRIT_DAMAGE };

class CExprSkillModifier : public CGameExprCall {
public:
    CExprSkillModifier(const char* name, EModField field) : CGameExprCall(name, 2, ANY_COUNT, "nn"), m_eField(field) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CSkillContainer* skills = SkillsOf(Target());
        if (!skills || argc < 2) return false;
        const int32_t skillId = ToInt(args[0]);
        const bool removal = Removal(expr);
        // Removal is folded into n as an unsigned negation, so one addition serves both directions
        // and wraps instead of overflowing. Adding and then removing the same amount returns to
        // the start even if the sum wrapped in between.
        const uint32_t n = removal ? 0u - uint32_t(ToInt(args[1])) : uint32_t(ToInt(args[1]));
        SSkillModifier* m = skills->FindSkillModifier(skillId);
        // GetSkillModifier is asked only when the lookup finds no entry. Its result is used at
        // once below, so it has to deliver an entry for any skill id.
        if (!m) m = skills->GetSkillModifier(skillId);
        auto add32 = [n](int32_t& field) { field = int32_t(uint32_t(field) + n); };
        // Only the low 16 bits of n take part. With a field of 50 and n standing for -20, 50 +
        // 65516 = 65566 wraps to 30, as wanted. An amount of 70000, however, acts as 4464.
        auto add16 = [n](int16_t& field) { field = int16_t(uint16_t(uint16_t(field) + uint16_t(n))); };
        switch (m_eField) {
            case EModField::CD: add32(m->m_nAddCdTime); break;
            case EModField::PRE: add32(m->m_nAddPreTime); break;
            case EModField::LOADING: add32(m->m_nAddLoadingTime); break;
            case EModField::USE_MP: add16(m->m_sAddUseMp); break;
            case EModField::TARGET_COUNT: add16(m->m_sAddMaxTargetCount); break;
            case EModField::TARGET_RANGE: add16(m->m_sAddMaxTargetRange); break;
            case EModField::RADIUS: add16(m->m_sAddTargetRadius); break;
            case EModField::DAMAGE: add32(m->m_nAddDamage); break;
            // Works on the float argument directly, because n holds an integer and would lose a
            // fraction such as 0.05.
            case EModField::CRIT_RATE: m->m_fAddCriticalRate += removal ? -ToFloat(args[1]) : ToFloat(args[1]); break;
            case EModField::CRIT_DAMAGE: add32(m->m_nAddCriticalDamage); break;
        }
        // Must follow the change, so that whoever handles the notice sees the new values.
        skills->NotifyUltraUpdate(skillId);
        return true;
    }

private:
    EModField m_eField;
};

// Each use defines a final class that binds one expression name to one field; all behaviour stays
// in CExprSkillModifier. The macro is undefined after the list to keep it out of other code.
#define QV_EXPR_MOD(Class, Name, Field)                                \
    class Class final : public CExprSkillModifier {                   \
    public:                                                           \
        Class() : CExprSkillModifier(Name, EModField::Field) {}      \
    };
QV_EXPR_MOD(CExpr_SkillAddCdTime, "SkillAddCdTime", CD)
QV_EXPR_MOD(CExpr_SkillAddPreTime, "SkillAddPreTime", PRE)
QV_EXPR_MOD(CExpr_SkillAddLoadingTime, "SkillAddLoadingTime", LOADING)
QV_EXPR_MOD(CExpr_SkillAddUseMp, "SkillAddUseMp", USE_MP)
QV_EXPR_MOD(CExpr_SkillAddMaxTargetCount, "SkillAddMaxTargetCount", TARGET_COUNT)
QV_EXPR_MOD(CExpr_SkillAddMaxTargetRange, "SkillAddMaxTargetRange", TARGET_RANGE)
QV_EXPR_MOD(CExpr_SkillAddTargetRadius, "SkillAddTargetRadius", RADIUS)
QV_EXPR_MOD(CExpr_SkillAddDamage, "SkillAddDamage", DAMAGE)
QV_EXPR_MOD(CExpr_SkillAddCriticalRate, "SkillAddCriticalRate", CRIT_RATE)
QV_EXPR_MOD(CExpr_SkillAddCriticalDamage, "SkillAddCriticalDamage", CRIT_DAMAGE)
#undef QV_EXPR_MOD

class CExprBreakRate : public CGameExprCall {
public:
    CExprBreakRate(const char* name, bool loading) : CGameExprCall(name, 1, 1, "n"), m_bLoading(loading) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CSkillContainer* skills = SkillsOf(Target());
        if (!skills || argc != 1) return false;
        // The percent value is cut to a signed 16-bit number, so it lies between -32768 and 32767.
        // Because the cut comes before the sign change, removal takes off exactly what was added,
        // and negating -32768 is still in range for int32_t.
        int32_t amount = int16_t(uint16_t(uint32_t(Percent(ToFloat(args[0])))));
        if (Removal(expr)) amount = -amount;
        // A reference to the chosen counter lets one addition serve both classes. Sources add up,
        // and the unsigned addition wraps instead of overflowing.
        int32_t& rate = m_bLoading ? skills->m_nBreakRateLoading : skills->m_nBreakRatePre;
        rate = int32_t(uint32_t(rate) + uint32_t(amount));
        return true;
    }

private:
    bool m_bLoading;
};
class CExpr_AddBreakRate_Pre final : public CExprBreakRate {
public:
    CExpr_AddBreakRate_Pre() : CExprBreakRate("AddBreakRate_Pre", false) {}
};
class CExpr_AddBreakRate_Loading final : public CExprBreakRate {
public:
    CExpr_AddBreakRate_Loading() : CExprBreakRate("AddBreakRate_Loading", true) {}
};

}  // namespace

// Appends pointers to function-local statics, which are built on the first call and live until the
// program ends. The receiver must not delete them. A second call appends the same pointers again.
void AddEffectCalls(std::vector<CGameExprCall*>& out) {
    static CExpr_AddEffect addEffect;
    static CExpr_RemoveEffect removeEffect;
    static CExpr_ToggleEffect toggleEffect;
    static CExpr_RemoveSpecialEffects removeSpecial;
    static CExpr_HaveEffect haveEffect;
    static CExpr_HaveTypeEffect haveType;
    static CExpr_GetRandomBenefitEffect randomBenefit;
    static CExpr_EffParam1 effParam1;
    static CExpr_EffParam2 effParam2;
    static CExpr_GetEffectParam1 getParam1;
    static CExpr_GetEffectParam2 getParam2;
    static CExpr_AddEffectResist resist;
    static CExpr_AddMovable move;
    static CExpr_AddVisible visible;
    static CExpr_AddAttackable attack;
    static CExpr_AddRangeAttackable rangeAttack;
    static CExpr_AddBeAttackable beAttack;
    static CExpr_AddRidable ridable;
    static CExpr_SetForbidReviveTime forbidRevive;
    static CExpr_SetKillReplaceModel killModel;
    static CExpr_AddCanReviveTime canRevive;
    static CExpr_SetModel setModel;
    static CExpr_ResetModel resetModel;
    static CExpr_AddModelScale scale;
    static CExpr_AddHate hate;
    static CExpr_RemoveFromHateList removeHate;
    static CExpr_SetGodState godState;
    static CExpr_AddSmallEffect smallEffect;
    static CExpr_SkillAddCdTime cd;
    static CExpr_SkillAddPreTime pre;
    static CExpr_SkillAddLoadingTime loading;
    static CExpr_SkillAddUseMp useMp;
    static CExpr_SkillAddMaxTargetCount targetCount;
    static CExpr_SkillAddMaxTargetRange targetRange;
    static CExpr_SkillAddTargetRadius radius;
    static CExpr_SkillAddDamage damage;
    static CExpr_SkillAddCriticalRate critRate;
    static CExpr_SkillAddCriticalDamage critDamage;
    static CExpr_AddBreakRate_Pre breakPre;
    static CExpr_AddBreakRate_Loading breakLoading;
    // A new call class needs both a static object above and an entry here; without the entry it is
    // built but never handed to the caller. Existing contents of out are kept.
    out.insert(out.end(), {&addEffect, &removeEffect, &toggleEffect, &removeSpecial, &haveEffect, &haveType,
                           &randomBenefit, &effParam1, &effParam2, &getParam1, &getParam2, &resist, &move, &visible,
                           &attack, &rangeAttack, &beAttack, &ridable, &forbidRevive, &killModel, &canRevive, &setModel,
                           &resetModel, &scale, &hate, &removeHate, &godState, &smallEffect, &cd, &pre, &loading,
                           &useMp, &targetCount, &targetRange, &radius, &damage, &critRate, &critDamage, &breakPre,
                           &breakLoading});
}

}  // namespace game_expr
