#pragma once
// CGameExpression: the engine's expression manager plus the game's evaluation
// context. Table cells (skill and effect phases, item use, task conditions and
// rewards) compile against the 212 named functions registered here, run on a
// creature or a position target and leave a value and a damage list; the same
// compiled expressions give action and condition texts from the language
// tables. Callers set m_pSelf, m_pItem and m_pRelease before each run; an
// outermost run clears them again. The low byte of a run's param is the
// removal flag: reversible functions then take back what they gave.
// One instance (GetGameExpression); main thread only; runs may nest.
#include "game_creature.h"
#include "game_object.h"
#include "qv_expression.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

class CGameCreature;
class CGameExpression;
class CItemInstance;
class CReleaseAction;

namespace game_expr {
// The engine whose context the functions read while a run lasts.
extern CGameExpression* g_pCtx;
}  // namespace game_expr

namespace qv_base {
class QvMemPacket;
}

// The target of a run (and of a skill use on the wire).
struct SExprTarget {
    enum : int32_t { KIND_NONE = 0, KIND_CREATURE = 1, KIND_POS = 2, KIND_LAST = 12 };

    // The kind and the position first: the two are one 16-byte block
    // (CGameExpression::LeaveFoundState writes them with one store).
    int32_t m_nKind = KIND_NONE;
    float m_fPos[3] = {0, 0, 0};            // kind 2
    CGameCreature* m_pCreature = nullptr;   // kinds 1 and 3-12

    static SExprTarget Creature(CGameCreature* creature, int32_t kind = KIND_CREATURE) {
        SExprTarget t;
        t.m_nKind = kind;
        t.m_pCreature = creature;
        return t;
    }
    static SExprTarget Pos(float x, float y, float z) {
        SExprTarget t;
        t.m_nKind = KIND_POS;
        t.m_fPos[0] = x;
        t.m_fPos[1] = y;
        t.m_fPos[2] = z;
        return t;
    }
    static bool IsCreatureKind(int32_t kind) { return kind == KIND_CREATURE || (kind >= 3 && kind <= KIND_LAST); }
    // The creature for kinds 1 and 3-12, else null.
    CGameCreature* GetCreatureTarget() const { return IsCreatureKind(m_nKind) ? m_pCreature : nullptr; }
    // False only for kinds 1 and 3-9 without a creature.
    bool IsValid() const { return !((m_nKind == 1 || (m_nKind >= 3 && m_nKind <= 9)) && !m_pCreature); }
    // Kind byte, then the position (kind 2) or the creature's object id (kinds
    // 1, 3-12), resolved through world on reading (null world or unknown id:
    // no creature). True when the packet has no error.
    bool Serialize(qv_base::QvMemPacket* packet, class CGameWorld* world);
};

// One damage entry of a run.
struct SDamageInfo {
    static constexpr uint16_t INITIAL_FLAGS = 0xE001;
    uint32_t m_dwTarget = 0;
    uint16_t m_wFlags = INITIAL_FLAGS;
    uint8_t m_cHpPercent = 0;
    uint8_t m_cReserved = 0;
    int32_t m_nAmount = 0;

    // Three 32-bit words: target id, the word of flags and the two bytes, amount.
    bool Serialize(qv_base::QvMemPacket* packet);
};

class CGameExpression : public CGameObject, public qv_base::QvExprManager {
    QV_OBJECT_DECLARE(CGameExpression)

public:
    static constexpr size_t MAX_DAMAGES = 5000;

    CGameExpression();
    ~CGameExpression() override;

    // Registers the 212 functions once; a second call does nothing.
    void RegisterCalls();
    bool IsRegistered() const { return m_bRegistered; }

    // Unregistered names: success, the result untouched.
    bool OnVariable(const char* name, int argc, qv_base::QvExprValue** args, qv_base::QvExprValue* result) override;

    const SExprTarget& GetTarget_Creature() const { return m_CreatureTarget; }
    const SExprTarget& GetTarget_Pos() const { return m_PosTarget; }
    void SetCreatureTarget(int32_t kind, CGameCreature* creature) {
        m_CreatureTarget.m_nKind = kind;
        m_CreatureTarget.m_pCreature = creature;
    }
    void SetPosTarget(float x, float y, float z) { m_PosTarget = SExprTarget::Pos(x, y, z); }

    // Runs a compiled expression: null for a null instance (nothing changes)
    // or a failed evaluation (GetErrorText tells why). The value belongs to
    // the manager until its next evaluation.
    qv_base::QvExprValue* RunExprInst(qv_base::QvExpr* expr, const SExprTarget& creature, const SExprTarget& pos,
                                      uint32_t param);
    // (Inline: a typed run on a creature, the commonest, sets its frame in place.)
    qv_base::QvExprValue* RunExprInstFor(qv_base::QvExpr* expr, CGameCreature* creature, const SExprTarget& pos,
                                         uint32_t param);
    // A condition or formula of a game row (a skill's, an item's, a task's)
    // as its callers run it, in two steps that keep nothing of the caller
    // live across the run: the same value and the same state after the run
    // as RunExprInstFor(expr, creature, no position, param) with release,
    // self and item as the run's m_pRelease, m_pSelf and m_pItem. An
    // expression that keeps a prepared form for a creature's objects (a
    // constant or a comparison chain, prepared by its first run and kept
    // with it as long as its owner keeps it) runs that form: it reads no
    // release, self or item and touches nothing of the engine, so only the
    // state the frame leaves is set (the creature target, no position
    // target, no damages, the enclosing release with self and item cleared).
    // FindPreparedFor gives that form, or null (nothing changed) for every
    // other expression, a run without a creature, or one with damages or
    // created items an earlier run left: those take RunFullFor.
    qv_base::QvExprPrepared* FindPreparedFor(qv_base::QvExpr* expr, CGameCreature* creature) const {
        if (!expr || !creature || m_bLeftovers) [[unlikely]]
            return nullptr;
        return expr->GetPreparedFor(s_TargetKnown);
    }
    // The value of the form FindPreparedFor gave for creature, with the
    // state the run leaves: a bool (0 or 1 in the whole word, as i), an
    // integer or a float. A copy, so that an inline caller knows a chain's
    // type and keeps its answer in a register.
    qv_base::QvExprValue RunFoundFor(qv_base::QvExprPrepared* prepared, CGameCreature* creature);
    // The state RunFoundFor leaves (no damages to clear: FindPreparedFor
    // gave the form), alone: for a caller that then runs the
    // form itself at creature (its answer handed on, QvExprPrepared::AnswerAt
    // or HoldsAtElse), so that the run is its last call.
    void LeaveFoundState(CGameCreature* creature);
    // The full path (out of line: callers keep it out of their fast one).
    [[gnu::noinline]] qv_base::QvExprValue* RunFullFor(qv_base::QvExpr* expr, CGameCreature* creature,
                                                       uint32_t param, CReleaseAction* release,
                                                       CGameCreature* self, CItemInstance* item);
    // Every expression of the list in order; the last value, null at the first failure.
    qv_base::QvExprValue* RunExpr(qv_base::QvExprList* list, const SExprTarget& creature, const SExprTarget& pos,
                                  uint32_t param);
    // RunExpr with the creature as self.
    qv_base::QvExprValue* RunExprFor(qv_base::QvExprList* list, CGameCreature* creature, const SExprTarget& pos,
                                     uint32_t param);

    // What a typed run on a creature knows without resolving: the creature's
    // attribute record and the creature, in that order (the objects a caller
    // of QvExpr::RunTypedKnown hands over).
    static const qv_base::QvExpr::KnownSet& TargetKnownSet() { return s_TargetKnown; }

    // A new entry (flags 0xE001, the rest 0) of the running damage list. Null
    // (logged) with 5000 entries already or without a creature target.
    SDamageInfo* AddCreatureDamage();
    void ClearDamages() {
        m_Damages.clear();
        m_bLeftovers = !m_CreatedItems.empty();
    }
    const std::vector<SDamageInfo>& GetDamages() const { return m_Damages; }

    // Items made by "CreateItem" and "CreateItemFromCode" belong to the engine
    // under their runtime id (the value the expression sees) until a caller
    // takes one; the rest are freed when the next outermost run starts.
    int32_t KeepCreatedItem(std::unique_ptr<CItemInstance> item);
    [[nodiscard]] std::unique_ptr<CItemInstance> TakeCreatedItem(int32_t ref);
    size_t GetCreatedItemCount() const { return m_CreatedItems.size(); }
    void FreeCreatedItems();

    // The creature of the creature target leaving the world.
    void OnCreatureLeaveWorld(CGameCreature* creature);

    // Mirrors the table loaders' switch (GetResLogCompileErrors).
    void SetLogCompileErrors(bool on);

    CGameCreature* m_pSelf = nullptr;
    CItemInstance* m_pItem = nullptr;
    CReleaseAction* m_pRelease = nullptr;
    bool m_bLogCompileErrors = true;
    float m_fRate = 1.0f;

private:
    static const qv_base::QvExpr::KnownSet s_TargetKnown;
    // RunExprInstFor wherever the frame in place does not do.
    [[gnu::noinline]] qv_base::QvExprValue* RunExprInstForGeneral(qv_base::QvExpr* expr, CGameCreature* creature,
                                                                  const SExprTarget& pos, uint32_t param);
    template <class Run>
    qv_base::QvExprValue* RunWith(const SExprTarget& creature, const SExprTarget& pos, Run run);
    // The frame of an expression with a typed form, the creature target set.
    qv_base::QvExprValue* RunTypedFrame(qv_base::QvExpr* expr, const SExprTarget& pos, uint32_t param);
    // Out of line, so that the typed frame keeps few registers to save.
    [[gnu::noinline]] qv_base::QvExprValue* RunGeneral(qv_base::QvExpr* expr, const SExprTarget& creature,
                                                       const SExprTarget& pos, uint32_t param);
    [[gnu::noinline, gnu::cold]] void FreeCreatedItemsCold();

    bool m_bRegistered = false;
    bool m_bListening = false;
    SExprTarget m_CreatureTarget;
    SExprTarget m_PosTarget;
    std::vector<SDamageInfo> m_Damages;
    // Runs in progress, and the release the innermost one was started with
    // (restored into m_pRelease when a nested run ends).
    int32_t m_nRunDepth = 0;
    CReleaseAction* m_pRunRelease = nullptr;
    std::vector<std::unique_ptr<CItemInstance>> m_CreatedItems;
    // Damages or created items are kept (one test for FindPreparedFor).
    bool m_bLeftovers = false;
};

// A typed run reads nothing of the frame but the creature and its record,
// which it takes in place (TargetKnownSet), and leaves what RunExprInstFor's
// general frame leaves: the targets, no damages, no created items, and the
// enclosing release with self and item cleared. An outermost run with items
// to free, a position target, a context of another engine, or a run the
// typed form hands over takes the general path.
inline qv_base::QvExprValue* CGameExpression::RunExprInstFor(qv_base::QvExpr* expr, CGameCreature* creature,
                                                             const SExprTarget& pos, uint32_t param) {
    // A constant or a comparison chain kept for the creature's objects (its
    // second run on): one load per side from the creature, and the state
    // the frame below leaves (nothing left over from an earlier run, so no
    // damages to clear).
    if (expr && creature && !m_bLeftovers && pos.m_nKind != SExprTarget::KIND_POS && game_expr::g_pCtx == this)
        [[likely]] {
        if (qv_base::QvExprValue* value = expr->RunKnownAt(reinterpret_cast<void*>(uintptr_t(param)), s_TargetKnown,
                                                           creature)) [[likely]] {
            LeaveFoundState(creature);
            return value;
        }
    }
    if (expr && expr->HasTypedForm() && pos.m_nKind != SExprTarget::KIND_POS && m_CreatedItems.empty() &&
        game_expr::g_pCtx == this) [[likely]] {
        m_CreatureTarget.m_nKind = SExprTarget::KIND_CREATURE;
        m_CreatureTarget.m_pCreature = creature;
        m_CreatureTarget.m_fPos[0] = m_CreatureTarget.m_fPos[1] = m_CreatureTarget.m_fPos[2] = 0.0f;
        m_PosTarget.m_nKind = SExprTarget::KIND_NONE;
        ClearDamages();
        void* const objects[2] = {creature ? &creature->GetAttr() : nullptr, creature};
        if (qv_base::QvExprValue* value =
                expr->RunTypedKnown(reinterpret_cast<void*>(uintptr_t(param)), s_TargetKnown, objects)) [[likely]] {
            m_pRelease = m_pRunRelease;
            m_pSelf = nullptr;
            m_pItem = nullptr;
            return value;
        }
    }
    // A copy made here, on the way out: the caller's target (most often a
    // temporary with no position) is then read for its kind alone and never
    // has to be laid out in memory on the fast paths above.
    return RunExprInstForGeneral(expr, creature, SExprTarget(pos), param);
}

inline qv_base::QvExprValue CGameExpression::RunFoundFor(qv_base::QvExprPrepared* prepared,
                                                         CGameCreature* creature) {
    // What the frame of RunExprInstFor leaves, set first: the run reads none
    // of it, and nothing of the engine then stays live across its call.
    LeaveFoundState(creature);
    return prepared->ValueAt(creature);   // the set's objects lie at fixed places in the creature
}

inline void CGameExpression::LeaveFoundState(CGameCreature* creature) {
    // The creature target's kind (a creature) and position (none) as one block.
    static constexpr SExprTarget CREATURE_HEAD{SExprTarget::KIND_CREATURE, {0, 0, 0}, nullptr};
    static_assert(std::is_trivially_copyable_v<SExprTarget> && offsetof(SExprTarget, m_pCreature) == 16);
    std::memcpy(static_cast<void*>(&m_CreatureTarget), &CREATURE_HEAD, offsetof(SExprTarget, m_pCreature));
    m_CreatureTarget.m_pCreature = creature;
    m_PosTarget.m_nKind = SExprTarget::KIND_NONE;
    m_pRelease = m_pRunRelease;
    m_pSelf = nullptr;
    m_pItem = nullptr;
}

// The singleton: made (and its functions registered) on the first call, and
// installed as the manager the resource tables compile with and, with the
// game skill host, as what the skill rules ask of creatures, and with the game
// skill side as what the item rules ask of a creature's skills.
namespace game_expr {
extern CGameExpression* g_pEngine;   // the singleton once made
CGameExpression* MakeEngine();
}  // namespace game_expr
inline CGameExpression* GetGameExpression() {
    CGameExpression* engine = game_expr::g_pEngine;
    return engine ? engine : game_expr::MakeEngine();
}
class ISkillHost;
ISkillHost* GetGameSkillHost();
// Lends the task rules (gs_shared) the engine to run the task rows' expressions.
void InstallTaskExprRunner();
class IReleaseSkillSide;
IReleaseSkillSide* GetGameReleaseSkillSide();

// The removal flag of the run in progress (the low byte of its param).
bool IsRemovalRun(const qv_base::QvExpr* expr);

// The scene a creature stands in ("PosCheck"), installed by the scene owner;
// without one "PosCheck" answers false.
class KbxScene;
using ExprSceneLookup = const KbxScene* (*)(CGameCreature* creature);
void SetExprSceneLookup(ExprSceneLookup lookup);
