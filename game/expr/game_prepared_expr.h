#pragma once
// A game expression prepared for many runs on creatures (a condition tested
// against every candidate of a target selection, a damage formula run per
// hit): its kind is recognised once (QvExprPrepared), so a constant, a chain
// of comparisons of the creature's reads, or another typed expression that
// reads the creature and its attribute record alone runs without the
// engine's run frame. Every other expression, and every run the general
// rules must answer (no creature, a division by zero), goes through
// RunExprInstFor as before. Main thread only, like the engine.
#include "game_creature.h"
#include "game_expression.h"
#include "qv_expression.h"

class CGamePreparedExpr {
public:
    CGamePreparedExpr() = default;
    explicit CGamePreparedExpr(qv_base::QvExpr* expr, CGameExpression* engine = GetGameExpression()) {
        Prepare(expr, engine);
    }
    // Null expr: every run answers null, as RunExprInstFor does.
    void Prepare(qv_base::QvExpr* expr, CGameExpression* engine = GetGameExpression());
    qv_base::QvExpr* GetExpr() const { return m_Prepared.GetExpr(); }
    qv_base::QvExprPrepared::Kind GetKind() const { return m_Prepared.GetKind(); }

    // The value RunExprInstFor(expr, creature, no position, 0) gives, valid
    // until the next run of this object or of the engine; null for a failed
    // run (the engine's GetErrorText tells why). A run of a prepared kind
    // leaves the engine's run state (targets, damages, created items,
    // release, self and item) as it was: the expression reads none of it.
    const qv_base::QvExprValue* RunFor(CGameCreature* creature) {
        if (creature && m_Prepared.GetKind() != qv_base::QvExprPrepared::KIND_NONE) [[likely]] {
            void* const objects[2] = {&creature->GetAttr(), creature};   // CGameExpression::TargetKnownSet
            if (const qv_base::QvExprValue* value = m_Prepared.Run(objects, true)) [[likely]]
                return value;
        }
        return m_pEngine ? m_pEngine->RunExprInstFor(m_Prepared.GetExpr(), creature, SExprTarget{}, 0) : nullptr;
    }

private:
    qv_base::QvExprPrepared m_Prepared;
    CGameExpression* m_pEngine = nullptr;
};
