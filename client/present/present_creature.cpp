/*
 * Keeps the state of one shown creature and owns the effect actors playing on it. Init links it to
 * its scene and game creature and must succeed before AddEffect can work, since effect actors come
 * from the scene. SetActive(false) cuts the game link, after which Tick lowers the alpha until
 * IsVanished holds. Creatures are made through a replaceable factory pointer.
 */
#include "present_creature.h"

#include "game_creature.h"
#include "present_log.h"
#include "present_scene.h"

#include <algorithm>
#include <cstring>

namespace {
std::unique_ptr<CPresentCreature> MakeDefault(CGameCreature* gameCre) {
    (void)gameCre;
    return std::make_unique<CPresentCreature>();
}
PresentCreatureFactory s_pFactory = &MakeDefault;
}  // namespace

std::unique_ptr<CPresentCreature> CreatePresentCreature(CGameCreature* gameCre) { return s_pFactory(gameCre); }

// The pointer is never null, so CreatePresentCreature can call it unchecked.
void SetPresentCreatureFactory(PresentCreatureFactory factory) { s_pFactory = factory ? factory : &MakeDefault; }

CPresentCreature::~CPresentCreature() = default;

bool CPresentCreature::Init(CPresent* present, CPresentScene* scene, CGameCreature* gameCre, int32_t flags) {
    (void)flags;
    static const char* const op = "CPresentCreature::Init";
    // Both checks come before the first assignment, so a refused Init leaves the creature as it
    // was.
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    m_pPresent = present;
    m_pScene = scene;
    m_pGameCre = gameCre;
    m_dwCreatureId = static_cast<uint32_t>(gameCre->GetId());
    m_bActive = true;
    m_bDead = false;
    m_fAlpha = 1.0f;
    return true;
}

void CPresentCreature::Shutdown(int32_t flags) {
    (void)flags;
    m_vecEffect.clear();
    m_pGameCre = nullptr;
    m_bActive = false;
}

bool CPresentCreature::Tick(int32_t ms) {
    // At 16 ms a tick the alpha goes from 1 to 0.984; clamping at 0 keeps a long tick from making
    // it negative.
    if (!m_bActive && m_fAlpha > 0.0f) m_fAlpha = std::max(0.0f, m_fAlpha - float(ms) * FADE_PER_MS);
    return true;
}

bool CPresentCreature::OnDataChange() { return m_pGameCre != nullptr; }

bool CPresentCreature::Die() {
    m_bDead = true;
    return true;
}

bool CPresentCreature::Revive() {
    m_bDead = false;
    return true;
}

void CPresentCreature::SetActive(bool active) {
    m_bActive = active;
    // Activating again sets only the flag: the game link stays null and the alpha stays where the
    // fade left it.
    if (!active) m_pGameCre = nullptr;
}

int32_t CPresentCreature::AddEffect(const char* name, bool loop, const char* bone, uint32_t flags, bool replace) {
    (void)flags;
    if (!PRESENT_CHECK(name != nullptr && m_pScene != nullptr, "szEffectName", "CPresentCreature::AddEffect"))
        return 0;
    // Runs before the new actor is made, so the old effects are gone even when creation fails.
    if (replace) RemoveEffect(name, 0);
    std::unique_ptr<IPresentActor> graph = m_pScene->GetActors().CreateInstance(name);
    if (!graph || !graph->Build()) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("effect %s not shown\n", name);
        return 0;
    }
    // Set before PlayPose so that this creature also hears the begin of the first pose.
    graph->SetPoseNotify(this);
    (void)graph->PlayPose("effect", loop, 1.0f);
    SPresentEffect effect;
    effect.strName = name;
    effect.bLoop = loop;
    effect.strBone = bone != nullptr ? bone : "";
    effect.pGraph = std::move(graph);
    // The unsigned step avoids signed overflow: after the largest id comes the most negative one,
    // and after -1 comes 0, which is skipped because it means failure here and "any id" in the
    // lookups.
    m_nEffectId = static_cast<int32_t>(static_cast<uint32_t>(m_nEffectId) + 1u);
    if (m_nEffectId == 0) m_nEffectId = 1;
    effect.nId = m_nEffectId;
    m_vecEffect.push_back(std::move(effect));
    return m_nEffectId;
}

bool CPresentCreature::RemoveEffect(const char* name, int32_t id) {
    if (name == nullptr) return false;
    const auto before = m_vecEffect.size();
    std::erase_if(m_vecEffect, [&](const SPresentEffect& e) { return e.strName == name && (id == 0 || e.nId == id); });
    return m_vecEffect.size() != before;
}

// The result points into the effect vector, so adding or removing an effect can invalidate it.
// With id 0 the oldest effect of that name is found.
SPresentEffect* CPresentCreature::GetEffect(const char* name, int32_t id) {
    if (name == nullptr) return nullptr;
    for (SPresentEffect& e : m_vecEffect) {
        if (e.strName == name && (id == 0 || e.nId == id)) return &e;
    }
    return nullptr;
}

size_t CPresentCreature::CountEffects(const char* name) const {
    return size_t(std::count_if(m_vecEffect.begin(), m_vecEffect.end(),
                                [&](const SPresentEffect& e) { return e.strName == name; }));
}
