/*
 * Draws a single posed actor into a rectangle of the interface, seen through the view's own
 * camera. InitCamera and a Rebuild that returns BUILT must both come before Render, in either
 * order; until then Render returns false and leaves the device alone. Rebuild takes its actor from
 * the installed factory or, with none installed, from the running actor engine. Render changes
 * device states only under a guard object, whose destructor puts them back when the call ends.
 */
#include "gs_god_model_view.h"

#include "present_actor.h"
#include "present_engine_actor.h"
#include "qv_engine_actor.h"
#include "qvg_device.h"
#include "qvm_camera.h"
#include "qvm_matrix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Shared by every view; while empty, Rebuild uses the actor engine, so setting a null factory
// brings that path back.
CGodModelView::ActorFactory g_fnActors;

// Puts back, when it goes, every device state the model's drawing changes:
// the four the view sets and whatever the actor's skins set (every render
// state is kept), the three transforms, the viewport and the vertex format.
// Whichever way the drawing ends (an actor that draws nothing, a throw out
// of its render), the UI and the scene after it see the device they left.
class CDeviceStateGuard {
public:
    // Must be constructed before the first state change, since whatever the device holds now is
    // what the destructor restores. Each transform's read result is kept so that one that could
    // not be read is not written back.
    explicit CDeviceStateGuard(qv_graph::QvgDevice& device) : m_Device(device) {
        for (int32_t i = 0; i < qv_graph::QVGRS_COUNT; ++i) m_adwStates[i] = device.GetRenderState(i);
        for (int32_t i = 0; i < kTransforms; ++i) m_abTransform[i] = device.GetTransform(i, &m_aTransform[i]);
        m_dwVertexFormat = device.GetVertexFormat();
    }
    ~CDeviceStateGuard() {
        if (m_bViewport) m_Device.PopViewport();
        for (int32_t i = 0; i < qv_graph::QVGRS_COUNT; ++i) {
            // Only states that differ are written, which spares the device a call for each
            // untouched one.
            if (m_Device.GetRenderState(i) != m_adwStates[i]) (void)m_Device.SetRenderState(i, m_adwStates[i]);
        }
        for (int32_t i = 0; i < kTransforms; ++i) {
            if (m_abTransform[i]) (void)m_Device.SetTransform(i, &m_aTransform[i]);
        }
        if (m_Device.GetVertexFormat() != m_dwVertexFormat) (void)m_Device.SetVertexFormat(m_dwVertexFormat);
    }
    // A copy would pop the viewport and restore the states a second time.
    CDeviceStateGuard(const CDeviceStateGuard&) = delete;
    CDeviceStateGuard& operator=(const CDeviceStateGuard&) = delete;

    void PushViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
        m_Device.PushViewport(x, y, width, height, 0.0f, 1.0f);
        m_bViewport = true;
    }

private:
    // World, view and projection.
    static constexpr int32_t kTransforms = qv_graph::QVGTS_PROJECTION + 1;

    qv_graph::QvgDevice& m_Device;
    uint32_t m_adwStates[qv_graph::QVGRS_COUNT] = {};
    qv_base::QvMatrix16 m_aTransform[kTransforms];
    bool m_abTransform[kTransforms] = {};
    bool m_bViewport = false;
    uint32_t m_dwVertexFormat = 0;
};

}  // namespace

void CGodModelView::SetActorFactory(ActorFactory factory) { g_fnActors = std::move(factory); }

CGodModelView::CGodModelView() = default;

// Lets the actor go before any member is destroyed, so it never outlives the m_pActors that may
// have created it.
CGodModelView::~CGodModelView() { Release(); }

bool CGodModelView::InitCamera(int32_t width, int32_t height) {
    // Also keeps the aspect ratio below from dividing by zero.
    if (width <= 0 || height <= 0) return false;
    if (m_pCamera == nullptr) m_pCamera = std::make_unique<qv_base::QvCamera>();
    m_pCamera->SetProjection(FOV_Y_DEGREES * std::numbers::pi_v<float> / 180.0f, float(width) / float(height),
                             NEAR_PLANE, FAR_PLANE);
    m_pCamera->LookAt(qv_base::QvVector3(0.0f, -160.0f, 40.0f), qv_base::QvVector3(0.0f, 0.0f, 0.0f),
                      qv_base::QvVector3(0.0f, 0.0f, 1.0f));
    return true;
}

CGodModelView::EBuild CGodModelView::Rebuild(const char* actorName) {
    // The old model goes first, so every failing return below leaves the view without a model
    // rather than with the previous one.
    m_pActor.reset();
    if (actorName == nullptr || actorName[0] == 0) return NO_INSTANCE;
    std::unique_ptr<IPresentActor> actor;
    if (g_fnActors) {
        actor = g_fnActors(actorName);
    } else {
        qv_base::QvEngineActor* engine = qv_base::QvEngineActor::GetInstance();
        qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
        // Without the actor engine or a device (a headless client) there is no model.
        if (engine == nullptr || device == nullptr) return NO_INSTANCE;
        if (m_pActors == nullptr) m_pActors = std::make_unique<CPresentEngineActors>(*engine, device);
        actor = m_pActors->CreateInstance(actorName);
    }
    if (actor == nullptr) return NO_INSTANCE;
    // The actor is still local here, so a failed build destroys it and m_pActor stays empty.
    if (!actor->Build()) return NOT_BUILT;
    (void)actor->PlayPose("wait", true, 1.0f);
    const float position[3] = {0.0f, 0.0f, MODEL_Z};
    actor->SetPlacement(position, position);
    actor->SetScale(1.0f, 1.0f, 1.0f);
    m_pActor = std::move(actor);
    return BUILT;
}

void CGodModelView::Release() { m_pActor.reset(); }

// Intersects the two rectangles: a view spanning 10 to 110 across in a viewport of 0 to 80 gives
// 10 to 80. Rectangles that do not meet come out with left beyond right or top beyond bottom, so
// the caller has to test the result.
ui::SUiRect CGodModelView::ClipToViewport(const ui::SUiRect& view, const ui::SUiRect& viewport) {
    ui::SUiRect clipped;
    clipped.left = std::max(view.left, viewport.left);
    clipped.top = std::max(view.top, viewport.top);
    clipped.right = std::min(view.right, viewport.right);
    clipped.bottom = std::min(view.bottom, viewport.bottom);
    return clipped;
}

bool CGodModelView::Render(qv_graph::QvgDevice& device, const ui::SUiRect& view, const ui::SUiRect& viewport,
                           float angle) {
    if (m_pActor == nullptr || m_pCamera == nullptr) return false;
    const ui::SUiRect rect = ClipToViewport(view, viewport);
    if (view.IsEmpty() || rect.IsEmpty()) return false;
    CDeviceStateGuard guard(device);
    guard.PushViewport(rect.left, rect.top, rect.Width(), rect.Height());
    (void)device.Clear(false, false, true, 0, 1.0f, 0);
    (void)device.SetRenderState(STATE_AMBIENT, AMBIENT);
    (void)device.SetRenderState(STATE_ZENABLE, 1);
    (void)device.SetRenderState(STATE_ZWRITE, 1);
    (void)device.SetRenderState(STATE_LIGHTING, 0);
    (void)device.SetTransform(qv_graph::QVGTS_VIEW, &m_pCamera->GetView());
    (void)device.SetTransform(qv_graph::QVGTS_PROJECTION, &m_pCamera->GetProjection());
    // Turned about z, standing where Rebuild put it (row vectors).
    const float c = std::cos(angle), s = std::sin(angle);
    // Replaces the whole placement on each draw, so MODEL_Z has to be repeated in the last row. At
    // angle 0 the rotation part is the identity; at a quarter turn c is 0 and s is 1, and the
    // model's x axis points along y.
    const float placement[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, MODEL_Z, 1};
    m_pActor->SetMatrix(placement);
    m_pActor->Render(2);
    m_pActor->Render(1);
    return true;
}
