// The skill system's host in the game: creature questions answered by the
// game objects, expressions run by the game expression engine. Installed with
// the engine (GetGameExpression).
#include "game_expression.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_world.h"
#include "gs_item_craft_tables.h"
#include "gs_item_system.h"
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "res_language.h"

namespace {

// Answers the skill system's questions about creatures from the game objects and runs its
// conditions, formulas and effect lists in the expression engine. Many queries accept a null
// creature and give a neutral answer. Eval uses a prepared form where it can and otherwise goes
// through EvalFull, which, like RunList, first writes the release and the acting creature into the
// engine. Damages gathered there are fetched afterwards with TakeDamages. GetSkills also notes the
// creature's world, which FindCreature needs to resolve ids. Mutable drops const where a const
// query has to call on or return a changeable creature.
CGameCreature* Mutable(const CGameCreature* c) { return const_cast<CGameCreature*>(c); }

// No target gives a default SExprTarget. Kind 2 is a position and carries coordinates; the other
// kinds pass their number and creature through unchanged, so both structs must number their kinds
// alike.
SExprTarget ToExprTarget(const SReleaseTarget* target) {
    if (!target) return {};
    if (target->m_nKind == 2) return SExprTarget::Pos(target->m_fPos[0], target->m_fPos[1], target->m_fPos[2]);
    SExprTarget t;
    t.m_nKind = target->m_nKind;
    t.m_pCreature = target->m_pCreature;
    return t;
}

class CGameSkillHost final : public ISkillHost {
public:
    int32_t GetObjectId(const CGameCreature* c) const override { return c ? c->GetId() : 0; }
    CGameCreature* FindCreature(int32_t id) const override {
        // Ids resolve in the world last noted by GetSkills, so until a creature with a world has
        // passed through there, the answer is null. Id 0 means no creature, matching what
        // GetObjectId returns for null.
        CGameWorld* world = m_pLastWorld;
        return world && id != 0 ? world->FindCreature(id) : nullptr;
    }
    CSkillContainer* GetSkills(CGameCreature* c) const override {
        if (!c) return nullptr;
        // This is what makes FindCreature work. A creature that is in no world leaves the noted
        // one as it was.
        if (c->GetWorld()) m_pLastWorld = c->GetWorld();
        return c->GetSkills();
    }
    int32_t GetLevel(const CGameCreature* c) const override { return c ? c->GetAttr().Level : 0; }
    // A null creature counts as attack level 1 here, not 0 as in GetLevel.
    int32_t GetAttackLevel(const CGameCreature* c) const override { return c ? c->GetAttackLevel() : 1; }
    int32_t GetResponsibleId(const CGameCreature* c) const override {
        if (!c) return 0;
        // The master's id comes first, then the owner's. A creature that is its own owner gives 0,
        // as does one without either, so 0 means that no other creature answers for it.
        if (c->GetMasterId() != 0) return c->GetMasterId();
        CGameCreature* owner = Mutable(c)->GetOwnerCreature();
        return owner && owner != c ? owner->GetId() : 0;
    }
    bool IsDead(const CGameCreature* c) const override { return c && c->IsDead(); }
    int32_t GetHp(const CGameCreature* c) const override { return c ? c->GetAttr().Hp : 0; }
    int32_t GetMp(const CGameCreature* c) const override { return c ? c->GetAttr().Mp : 0; }
    int32_t GetEnergy(const CGameCreature* c) const override { return c ? c->GetAttr().Energy : 0; }
    bool PaysWithEnergy(const CGameCreature* c) const override {
        return c && (c->GetAttr().Party == 1 || c->GetAttr().Party == 2 || c->IsUserPet());
    }
    bool IsUser(const CGameCreature* c) const override { return c && c->IsUser(); }
    bool IsUserPet(const CGameCreature* c) const override { return c && c->IsUserPet(); }
    bool IsNpcOrUserPet(const CGameCreature* c) const override { return c && (c->IsNpc() || c->IsUserPet()); }
    // The reverse of the other yes-or-no queries: a null creature counts as having cooldowns.
    bool IsCooldownEnabled(const CGameCreature* c) const override { return !c || c->IsCooldownEnabled(); }
    bool CanAttack(const CGameCreature* c) const override { return c && Mutable(c)->CanAttack(); }
    bool CanRangeAttack(const CGameCreature* c) const override { return c && Mutable(c)->CanRangeAttack(); }
    bool IsInDungeon(const CGameCreature* c) const override { return c && c->GetDungeonId() != 0; }
    int32_t GetPkValue(const CGameCreature* c) const override { return c ? c->GetAttr().Pk : 0; }
    // Moves the movable and the attackable counter by one step in the same direction, so a step
    // added must be taken back by a call with add false.
    bool AddHoldStep(CGameCreature* c, bool add) override {
        if (!c) return false;
        c->AddMovable(add, false);
        c->AddAttackable(add, false);
        // Read after the change: true when at least one of the counters is at 1 or below. Counters
        // of 1 and 3 give true, 2 and 2 give false.
        return c->GetMovableCounter() <= 1 || c->GetAttackableCounter() <= 1;
    }
    void ClearRideItem(CGameCreature* c) override {
        if (c) c->SetRideItem(0, 0, 0);
    }
    int32_t GetRelation(const CGameCreature* caster, int32_t targetId) const override {
        return caster ? caster->GetRelation(targetId) : 0;
    }
    // Unlike the queries above, this one and the next two use the creature without a null check,
    // so the caller must pass one. The array needs room for three floats.
    void GetPosition(const CGameCreature* c, float* xyz) const override {
        const qv_base::QvVector3& pos = c->GetPos();
        xyz[0] = pos.x;
        xyz[1] = pos.y;
        xyz[2] = pos.z;
    }
    float GetModelRadius(const CGameCreature* c) const override { return c->GetModelRadius(); }
    int32_t GetCreatureType(const CGameCreature* c) const override { return c->GetCreatureType(); }
    CGameCreature* GetCompanion(CGameCreature* caster, int32_t kind) const override {
        if (!caster) return nullptr;
        if (kind == 10) return caster->GetMaster();
        if (kind == 11) return caster->GetCombatPet();
        if (kind == 12) return caster->GetNoncombatPet();
        return nullptr;
    }
    CGameCreature* GetOwnerCreature(CGameCreature* c) const override { return c ? c->GetOwnerCreature() : nullptr; }
    bool IsDuelPartner(const CGameCreature* a, const CGameCreature* b) const override {
        // Looks from one side: b must be the duel target of a, and the reverse is not checked.
        return a && b && a->GetDuelTarget() == b;
    }
    bool IsInEctype(const CGameCreature* c) const override { return c && c->IsInEctype(); }
    bool IsInWarTimeArea(const CGameCreature* c) const override { return c && c->IsInWarTimeArea(); }
    int32_t GetCreaturesAround(CGameCreature* caster, int32_t x, int32_t y, CGameCreature** out, int32_t max,
                               int32_t radius, CGameCreature* excluded) override {
        // A caster in no scene has nobody around it: the count is 0 and the output array stays
        // untouched.
        CGameScene* scene = caster ? caster->GetScene() : nullptr;
        return scene ? scene->GetCreaturesAround(x, y, out, max, radius, excluded, 15) : 0;
    }
    void MakeHostile(CGameCreature* caster, CGameCreature* target, bool enterBattle) override {
        if (!caster || !target) return;
        // Both sides learn of the attack before either enters battle, and they do so even when
        // enterBattle is false. A side already in battle is not entered a second time.
        caster->OnAttack(target);
        target->OnBeAttacked(caster);
        if (!enterBattle) return;
        if (!caster->IsInBattle()) caster->OnEnterBattle();
        if (!target->IsInBattle()) target->OnEnterBattle();
    }
    bool Eval(qv_base::QvExpr* expr, CGameCreature* self, const SReleaseTarget* target, CReleaseAction* release,
              double* value) override {
        // A skill's condition or formula on the creature itself runs its
        // prepared form where it keeps one, which writes the value itself
        // (the run is the last call here); the rest out of this path. The
        // engine not made yet, like every other case, goes the full path.
        if (target) [[unlikely]]
            return EvalFull(expr, self, target, release, value);
        // Reads the pointer directly, as it may still be null here; EvalFull then gets the engine
        // through GetGameExpression.
        CGameExpression* engine = game_expr::g_pEngine;
        if (!engine) [[unlikely]]
            return EvalFull(expr, self, target, release, value);
        if (qv_base::QvExprPrepared* prepared = engine->FindPreparedFor(expr, self)) [[likely]] {
            // Has to happen before the prepared run: AnswerAt gives the return value directly, so
            // nothing can follow it.
            engine->LeaveFoundState(self);
            return prepared->AnswerAt(self, value);
        }
        return EvalFull(expr, self, target, release, value);
    }
    void RunList(qv_base::QvExprList* list, CGameCreature* self, const SReleaseTarget* target, bool removal,
                 CReleaseAction* release) override {
        CGameExpression* engine = GetGameExpression();
        // Written before the run because calls in the list, such as Ride, read the release from
        // the engine. A null release overwrites the one of an earlier run.
        engine->m_pRelease = release;
        // With a release the acting creature is its caster, even when the list runs on somebody
        // else; self is still passed to RunExpr as the creature the list works on.
        engine->m_pSelf = release ? release->m_pCaster : self;
        (void)engine->RunExpr(list, SExprTarget::Creature(self), ToExprTarget(target), removal ? 1 : 0);
    }
    std::string GetExprErrorText() const override { return GetGameExpression()->GetErrorText(); }
    std::string GetConditionText(qv_base::QvExpr* expr) const override {
        char text[1024] = {};
        // A null expression, or one that gives no text, yields an empty string. The text has to
        // fit the 1024 characters of the buffer.
        return expr && expr->GetText(text, int(sizeof(text))) ? std::string(text) : std::string();
    }
    void TakeDamages(std::vector<SReleaseDamage>& out) override {
        CGameExpression* engine = GetGameExpression();
        // Appends to the caller's list without emptying it, so entries already in there stay in
        // front.
        for (const SDamageInfo& d : engine->GetDamages())
            out.push_back({d.m_dwTarget, d.m_wFlags, d.m_cHpPercent, d.m_nAmount});
        // Clearing after the copy keeps the next call from handing out the same damages again.
        engine->ClearDamages();
    }
    const SItemCompose* FindRecipe(int32_t id) const override {
        CGsItem* items = GetItemSystem();
        // The item system and its recipe table may each be missing; either case gives null, the
        // same as an unknown recipe id.
        CItemComposeMgr* compose = items ? items->GetComposeMgr() : nullptr;
        return compose ? compose->Find(id) : nullptr;
    }
    int32_t GetRecipeId(const SItemCompose* recipe) const override { return recipe ? recipe->ID : 0; }
    int32_t GetRecipeNeedSkill(const SItemCompose* recipe) const override { return recipe ? recipe->NeedSkill : 0; }
    std::string GetMessageText(const char* key) const override {
        // The leading :: is needed: inside this method the plain name means the method itself.
        const char* text = ::GetMessageText(key);
        // A key without a text comes back as its own text, so a missing entry stays visible. The
        // key must not be null.
        return text ? text : key;
    }

private:
    // Turns a result into the number a skill formula works with. Bool and char count as a truth
    // value, so a char of 5 gives 1, while int and float keep their value. Types not listed give
    // 0.
    static double ToNumber(const qv_base::QvExprValue& result) {
        switch (result.type) {
            case qv_base::QV_EXPR_BOOL:
            case qv_base::QV_EXPR_CHAR: return result.c ? 1 : 0;
            case qv_base::QV_EXPR_INT: return result.i;
            case qv_base::QV_EXPR_FLOAT: return result.f;
            default: return 0;
        }
    }
    // Takes Eval's arguments as they come (noipa: its signature is kept as
    // written), so Eval jumps to it without moving them.
    [[gnu::noipa]] bool EvalFull(qv_base::QvExpr* expr, CGameCreature* self, const SReleaseTarget* target,
                                    CReleaseAction* release, double* value) const {
        CGameExpression* engine = GetGameExpression();
        // The same two fields as in RunList, set anew for each run, so an evaluation without a
        // release does not see the caster of the previous one.
        engine->m_pRelease = release;
        engine->m_pSelf = release ? release->m_pCaster : self;
        const qv_base::QvExprValue* result = engine->RunExprInstFor(expr, self, ToExprTarget(target), 0);
        // Without a result the value is left unwritten, so the caller must look at the return
        // before using it.
        if (!result) return false;
        *value = ToNumber(*result);
        return true;
    }

    // The world of the creatures last seen: object ids resolve there.
    mutable CGameWorld* m_pLastWorld = nullptr;
};

}  // namespace

// One host serves the whole program, made on the first call and alive until the end. The pointer
// may be kept but not deleted, and the world noted by GetSkills is shared by everyone who uses it.
ISkillHost* GetGameSkillHost() {
    static CGameSkillHost host;
    return &host;
}
