#pragma once
// CGodModelView: the god form's 3-D model on the god page. It owns the model
// view's camera and the actor instance of the god form, and draws the actor
// into the view's rectangle with its own depth clear. Every device state the
// drawing changes (four render states, view and projection, the viewport,
// the vertex format) comes back when the drawing ends, however it ends, so
// the scene drawn after the god page is the one drawn without it. Main
// thread only.
#include "qvui_rect.h"

#include <cstdint>
#include <functional>
#include <memory>

class IPresentActor;
class IPresentActorSystem;
namespace qv_base {
class QvCamera;
}
namespace qv_graph {
class QvgDevice;
}

class CGodModelView {
public:
    // Camera: 45 degrees of vertical field, near 3, far 5000, from
    // (0, -160, 40) to the origin, z up.
    static constexpr float FOV_Y_DEGREES = 45.0f;
    static constexpr float NEAR_PLANE = 3.0f;
    static constexpr float FAR_PLANE = 5000.0f;
    // Where the model stands (its feet below the camera's target).
    static constexpr float MODEL_Z = -40.0f;
    static constexpr uint32_t AMBIENT = 0xFFCCCCCC;
    // The render-state indices the drawing sets: ambient, depth test, depth
    // write and lighting.
    static constexpr int32_t STATE_AMBIENT = 13;
    static constexpr int32_t STATE_ZENABLE = 0;
    static constexpr int32_t STATE_ZWRITE = 1;
    static constexpr int32_t STATE_LIGHTING = 9;

    enum EBuild : int32_t { BUILT = 0, NO_INSTANCE = 1, NOT_BUILT = 2 };

    // Where actor instances come from: by default the running actor engine
    // on the running graphics device (none without them).
    using ActorFactory = std::function<std::unique_ptr<IPresentActor>(const char* name)>;
    static void SetActorFactory(ActorFactory factory);

    CGodModelView();
    ~CGodModelView();
    CGodModelView(const CGodModelView&) = delete;
    CGodModelView& operator=(const CGodModelView&) = delete;

    // The camera for a view of that width / height; false for an empty view.
    bool InitCamera(int32_t width, int32_t height);
    // Releases the previous actor and makes the named one play "wait"; NO_INSTANCE
    // when the actor cannot be made, NOT_BUILT when it cannot be built on the
    // device (no model then).
    EBuild Rebuild(const char* actorName);
    void Release();
    bool HasModel() const { return m_pActor != nullptr; }
    IPresentActor* GetActor() const { return m_pActor.get(); }
    qv_base::QvCamera* GetCamera() const { return m_pCamera.get(); }

    // The view rectangle clipped to the viewport (inclusive edges); empty
    // when they do not meet.
    static ui::SUiRect ClipToViewport(const ui::SUiRect& view, const ui::SUiRect& viewport);
    // Draws the model turned by angle radians about the vertical axis into
    // the view (clipped to the desktop's viewport). False when nothing was
    // drawn (no model, no camera, an empty rectangle).
    bool Render(qv_graph::QvgDevice& device, const ui::SUiRect& view, const ui::SUiRect& viewport, float angle);

private:
    std::unique_ptr<IPresentActorSystem> m_pActors;   // the default factory's, made on first use
    std::unique_ptr<IPresentActor> m_pActor;
    std::unique_ptr<qv_base::QvCamera> m_pCamera;
};
