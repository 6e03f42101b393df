// Drawing a presentation creature: its model lit by the ground, the fade, the
// mount, effects, weapons and action, and the two kinds of shadow.
#include "present_creature.h"

#include "game_creature.h"
#include "present.h"
#include "present_action.h"
#include "present_log.h"
#include "present_scene.h"
#include "present_shadow.h"
#include "present_weapon.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The shared receiver and its stream copy live for the run: no allocation per frame.
ShadowReceiver& SharedReceiver() {
    static const auto receiver = std::make_unique<ShadowReceiver>();
    return *receiver;
}
SShadowVertex* SharedStream() {
    static const auto stream = std::make_unique<SShadowVertex[]>(SHADOW_RECEIVER_CAPACITY);
    return stream.get();
}

}  // namespace

void CPresentCreature::Render(uint32_t value, int32_t pass) {
    if (!m_pGraph) {
        if (!m_bNoModelLogged) PresentProcessError("m_pGraph", __LINE__, "CPresentCreature::Render");
        m_bNoModelLogged = true;
        return;
    }
    if (m_pScene != nullptr) {
        // The ground's colour under the creature is read again only where it
        // stands somewhere else (or on other ground, or the terrain changed)
        // than at the last read, or where no ground was loaded then: the
        // frame draws each creature in two passes, and most creatures stand
        // still.
        const IPresentGround* ground = &m_pScene->GetGround();
        const uint64_t revision = ground->GetTerrainRevision();
        if (!m_bLitValid || ground != m_pLitGround || revision != m_qwLitRevision || m_vPos[0] != m_afLitAt[0] ||
            m_vPos[1] != m_afLitAt[1]) {
            float rgb[3] = {0.0f, 0.0f, 0.0f};
            m_bLitValid = ground->GetTerrainColor(m_vPos[0], m_vPos[1], rgb);
            if (!m_bLitValid) rgb[0] = rgb[1] = rgb[2] = 0.0f;
            for (int i = 0; i < 3; ++i) m_afLitColor[i] = std::max(rgb[i] / 2.0f, 0.3f);
            m_pLitGround = ground;
            m_qwLitRevision = revision;
            m_afLitAt[0] = m_vPos[0];
            m_afLitAt[1] = m_vPos[1];
        }
        if (m_pRideGraph) m_pRideGraph->SetColor(m_afLitColor[0], m_afLitColor[1], m_afLitColor[2]);
        m_pGraph->SetColor(m_afLitColor[0], m_afLitColor[1], m_afLitColor[2]);
    }
    if (m_pRideGraph) m_pRideGraph->SetAlpha(m_fAlpha);
    m_pGraph->SetAlpha(m_fAlpha);
    if (m_pRideGraph) m_pRideGraph->RenderPass(pass, 1);
    m_pGraph->RenderPass(pass, 1);
    if (pass == 1) (void)_RenderShadow();
    _RenderEffects(pass);
    for (int32_t hand = 0; hand < 2; ++hand) {
        if (!m_apWeapon[hand]) continue;
        m_apWeapon[hand]->Render(pass, 1);
        if (!m_apWeapon[hand]->IsActive()) DropWeapon(hand);
    }
    if (m_bActive != 0 && m_pAction && !m_pAction->Render(value, pass)) StopAction();
}

void CPresentCreature::_RenderEffects(int32_t pass) {
    for (auto& [name, effect] : m_mapEffect) {
        (void)name;
        effect.pGraph->SetAlpha(m_fAlpha);
        effect.pGraph->RenderPass(pass, 1);
    }
}

bool CPresentCreature::_RenderShadow() {
    if (m_pPresent == nullptr || m_pPresent->GetUser() == nullptr) return false;
    if (g_nPresentShadowLevel <= 0 || (g_nPresentShadowLevel == 1 && !IsLocalUser())) return false;
    IPresentActor* graph = m_pRideGraph ? m_pRideGraph.get() : m_pGraph.get();
    IPresentShadowDevice* device = GetPresentShadowDevice();
    if (graph == nullptr || device == nullptr || m_pScene == nullptr) return false;
    float c[3];
    float e[3];
    if (!graph->GetBox(false, c, e)) return false;
    const float m = std::max({c[0] + e[0], c[1] + e[1], c[2] + e[2]});
    const float radius = 0.75f * m;
    if (radius <= 0.0f) return false;
    float placement[16];
    graph->GetMatrix(placement);
    const float pos[3] = {placement[12], placement[13], placement[14]};
    SShadowCamera camera;
    MakeShadowCamera(pos, radius, camera);
    if (!device->BeginSilhouette(camera)) return false;
    if (device->TakesTriangles()) {
        // Kept across frames: the silhouette's triangles are gathered every frame.
        static std::vector<float> xyz;
        static std::vector<uint32_t> indices;
        xyz.clear();
        indices.clear();
        graph->AppendSilhouette(xyz, indices);
        if (graph != m_pGraph.get()) m_pGraph->AppendSilhouette(xyz, indices);
        device->DrawSilhouette(xyz.data(), int32_t(xyz.size() / 3), indices.data(), int32_t(indices.size()));
    } else {
        graph->RenderSilhouette();
        if (graph != m_pGraph.get()) m_pGraph->RenderSilhouette();
    }
    device->EndSilhouette();
    const float half[3] = {2.0f * radius, 2.0f * radius, 2.0f * radius};
    ShadowReceiver& receiver = SharedReceiver();
    BuildShadowReceiver(m_pScene->GetGround(), pos, half, receiver);
    SShadowVertex* stream = SharedStream();
    const int32_t count = ProjectShadowReceiver(receiver, camera, stream);
    device->DrawReceiver(stream, count, receiver.awIndex, receiver.nIndexCount);
    return true;
}

bool CPresentCreature::OnGraphOpt() {
    static const char* const op = "CPresentCreature::OnGraphOpt";
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    if (!PRESENT_CHECK(m_pPresent->GetUser() != nullptr, "pUser", op)) return false;
    RemoveEffect("eff_shadow", 0);
    const bool local = IsLocalUser();
    if ((g_nPresentShadowLevel == 0 && local) || (g_nPresentShadowLevel == 1 && !local))
        AddEffect("eff_shadow", true, "root", 0, true);
    return true;
}
