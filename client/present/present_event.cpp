/*
 * Turns broadcast effect events into effects on a creature or on the ground. Init hooks two
 * handlers to four events and keeps the CPresent through which the handlers find their target;
 * Shutdown unhooks them. Each handler vets the effect name first and returns false at the first
 * step that fails.
 */
#include "present_event.h"

#include "present.h"
#include "present_log.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"

namespace {
// A refused name is logged with the handler; it never reaches the actor system.
bool CheckName(const char* name, const char* op) {
    if (!PRESENT_CHECK(name != nullptr, "pcszEff", op)) return false;
    if (IsPlainEffectName(name)) return true;
    // At most 64 characters of the name are logged, since its length is up to the sender.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s: refused effect name \"%.64s\"\n", op, name);
    return false;
}
}  // namespace

bool CPresentEvent::Init(CPresent* present, qv_base::QvEventBroadcast* broadcast) {
    if (!PRESENT_CHECK(present != nullptr && broadcast != nullptr, "pPresent", "CPresentEvent::Init")) return false;
    m_pPresent = present;
    // Both creature events share one handler, as do both scene events, so the name check holds for
    // either source.
    broadcast->AddListener(&g_evadd_creature_effect, this, &CPresentEvent::Event_AddCreEff);
    broadcast->AddListener(&g_evdaz_add_creature_effect, this, &CPresentEvent::Event_AddCreEff);
    broadcast->AddListener(&g_evadd_scene_effect, this, &CPresentEvent::Event_AddSceneEff);
    broadcast->AddListener(&g_evdaz_add_scene_effect, this, &CPresentEvent::Event_AddSceneEff);
    return true;
}

bool CPresentEvent::Shutdown() {
    // Takes the head record until the list is empty. The loop ends only because releasing a record
    // unlinks it.
    while (GetRegistrations().IsLinked()) {
        auto* record = static_cast<qv_base::QvEventListener*>(GetRegistrations().m_pNext->m_pOwner);
        record->m_pBroadcast->ReleaseRecord(record);
    }
    m_pPresent = nullptr;
    return true;
}

bool CPresentEvent::Event_AddCreEff(int32_t creatureId, const char* effectName, const char* bone) {
    static const char* const op = "CPresentEvent::Event_AddCreEff";
    if (!CheckName(effectName, op)) return false;
    if (!PRESENT_CHECK(bone != nullptr, "pcszLink", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(static_cast<uint32_t>(creatureId));
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    return PRESENT_CHECK(cre->AddEffect(effectName, false, bone, 1, true) != 0, "nRetCode", op);
}

bool CPresentEvent::Event_AddSceneEff(int32_t unused, const char* effectName, float x, float y) {
    (void)unused;
    static const char* const op = "CPresentEvent::Event_AddSceneEff";
    if (!CheckName(effectName, op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentScene* scene = m_pPresent->GetScene();
    if (!PRESENT_CHECK(scene != nullptr, "pPresentScene", op)) return false;
    // The event carries no height, so the effect is set on the ground at x, y; where no ground is
    // found it is refused.
    float z = 0.0f;
    if (!PRESENT_CHECK(scene->GetGroundHeight(x, y, &z), "nRetCode", op)) return false;
    return PRESENT_CHECK(scene->AddEffect(effectName, false, x, y, z, 0.0f, 1.0f, 0.0f, false) != 0, "nRetCode", op);
}
