#include "present_weapon.h"

#include "present_creature.h"
#include "present_scene.h"

CPresentWeapon::~CPresentWeapon() = default;

bool CPresentWeapon::Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* model,
                          const char* link) {
    (void)present;
    // Model names come from rows and item tables: only names inside the game directory are opened.
    if (scene == nullptr || owner == nullptr || model == nullptr || !IsSafeDataName(model)) return false;
    std::unique_ptr<IPresentActor> graph = scene->GetActors().CreateInstance(model);
    if (!graph || !graph->Build()) return false;
    m_pGraph = std::move(graph);
    m_pOwner = owner;
    m_strModel = model;
    m_strLink = link != nullptr ? link : "";
    m_nState = STATE_DRAWN_OUT;
    Hang(m_strLink);
    m_bAlive = true;
    return true;
}

void CPresentWeapon::Shutdown(int32_t flags) {
    (void)flags;
    m_pGraph.reset();
    m_pOwner = nullptr;
    m_bAlive = false;
}

bool CPresentWeapon::Tick(int32_t ms) {
    (void)ms;
    return m_bAlive;
}

void CPresentWeapon::Hang(const std::string& bone) {
    if (!m_pGraph || m_pOwner == nullptr || m_pOwner->GetActor() == nullptr || bone.empty()) return;
    m_pGraph->Detach();
    (void)m_pGraph->AttachTo(m_pOwner->GetActor(), bone.c_str());
}

void CPresentWeapon::DrawOut() {
    if (m_nState == STATE_DRAWN_OUT) return;
    m_nState = STATE_DRAWN_OUT;
    Hang(m_strLink);
}

void CPresentWeapon::DrawIn() {
    if (m_nState == STATE_DRAWN_IN || m_strDrawInLink.empty()) return;
    m_nState = STATE_DRAWN_IN;
    Hang(m_strDrawInLink);
}

void CPresentWeapon::SetAlpha(float alpha) {
    if (m_pGraph) m_pGraph->SetAlpha(alpha);
}

bool CPresentWeapon::Render(uint32_t value, int32_t pass) {
    (void)value;
    if (m_pGraph) m_pGraph->RenderPass(pass, 1);
    return m_bAlive;
}

void CPresentWeapon::OnPlayPose(const char* pose, bool loop, float speed) {
    if (m_pGraph && pose != nullptr && m_pGraph->HasPose(pose)) (void)m_pGraph->PlayPose(pose, loop, speed);
}

void CPresentWeapon::OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) {
    if (m_pGraph && pose != nullptr && durationMs > 0 && m_pGraph->HasPose(pose))
        (void)m_pGraph->PlayPoseInTime(pose, uint32_t(durationMs), loop);
}

void CPresentWeapon::OnStopPose(const char* pose) {
    if (m_pGraph && pose != nullptr && m_pGraph->HasPose(pose)) m_pGraph->StopPose();
}
