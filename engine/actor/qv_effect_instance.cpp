/*
 * Ties effect data to the instances that play it and lets an owner drive a whole list of instances
 * in one call. Each data class's CreateInstance makes its matching instance already bound but not
 * yet in the data's instance list, whereas Attach does both. The list functions skip null entries.
 */
#include "qv_effect_instance.h"

#include "qv_eft_inst_blur.h"
#include "qv_eft_inst_dyn_ribbon.h"
#include "qv_eft_inst_emitter.h"
#include "qv_eft_inst_projector.h"
#include "qv_numeric.h"
#include "qv_eft_inst_ribbon.h"

#include <algorithm>
#include <cmath>

namespace qv_base {

const std::string QV_EffectInstance::s_strNoName;

void QV_EffectInstance::BindEffect(QV_Effect* effect) {
    m_pData = effect;
    m_pEffect = effect;
}

void QV_EffectInstance::Attach(QV_Effect* effect) {
    BindEffect(effect);
    if (effect) effect->AddInstance(this);
}

// Each effect data makes the instance class that plays it, bound to itself.
namespace {
template <class Instance>
QV_ObjectInst* MakeInstance(QV_Effect* effect) {
    // BindEffect is virtual and runs after construction, so the concrete class's override is
    // reached and can keep its typed data pointer.
    auto* instance = new Instance;
    instance->BindEffect(effect);
    return instance;
}
}  // namespace

QV_ObjectInst* QV_EffectEmitter::CreateInstance() { return MakeInstance<QV_EftInstEmitter>(this); }
QV_ObjectInst* QV_EffectRibbon::CreateInstance() { return MakeInstance<QV_EftInstRibbon>(this); }
QV_ObjectInst* QV_EffectDynRibbon::CreateInstance() { return MakeInstance<QV_EftInstDynRibbon>(this); }
QV_ObjectInst* QV_EffectBlur::CreateInstance() { return MakeInstance<QV_EftInstBlur>(this); }
QV_ObjectInst* QV_EffectProjector::CreateInstance() { return MakeInstance<QV_EftInstProjector>(this); }

void QV_EffectInstance::Detach() {
    if (m_pData) m_pData->RemoveInstance(this);
}

const std::string& QV_EffectInstance::GetName() const {
    // A reference is returned, so the unbound case needs a string that outlives the call.
    return m_pEffect ? m_pEffect->m_strName : s_strNoName;
}

bool qvEffectsFinished(uint32_t elapsedMs, std::span<QV_EffectInstance* const> effects) {
    // At exactly 15000 ms the effects are still asked; from 15001 on the answer is true
    // regardless.
    if (elapsedMs > QV_EffectInstance::FINISH_TIMEOUT_MS) return true;
    return std::all_of(effects.begin(), effects.end(),
                       [](const QV_EffectInstance* e) { return !e || e->IsFinished(); });
}

void qvEffectsSetFrame(std::span<QV_EffectInstance* const> effects, float frame) {
    const int32_t whole = qvTruncToInt(frame);
    // A frame of 12.9 gives 12, and -3.7 gives -3 and then 0; without the clamp a negative frame
    // would wrap to a huge unsigned number.
    const uint32_t f = whole < 0 ? 0u : uint32_t(whole);
    for (QV_EffectInstance* e : effects) {
        if (e && e->HasKeys()) e->SetFrame(f);
    }
}

void qvEffectsTick(std::span<QV_EffectInstance* const> effects, uint32_t elapsedMs) {
    for (QV_EffectInstance* e : effects) {
        if (e && e->NeedsTick()) e->Tick(elapsedMs);
    }
}

int32_t qvTruncToInt(float value) { return qvTruncSaturate<int32_t>(value); }

}  // namespace qv_base
