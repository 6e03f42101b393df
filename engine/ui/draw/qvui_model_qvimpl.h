#pragma once
// The engine's UI models: QvUiModelImpl_Qv holds an actor instance of the
// actor engine and its own camera (45 degrees, aspect 4/3, near 3, far 5000,
// looking from (0, 60, 0) at the origin with +z up); the render device draws
// it into a widget's rectangle. QvUiModelFactoryImpl_Qv makes them for its
// device. The actor engine and the device outlive every model. Main thread only.
#include "qvm_camera.h"
#include "qvui_model.h"

#include <memory>

namespace qv_base {
class QV_ActorInstance;
}
namespace qv_graph {
class QvgDevice;
}

namespace ui {

class QvUiModelImpl_Qv : public IUiModel {
    QV_OBJECT_DECLARE(QvUiModelImpl_Qv)
public:
    static constexpr float FOV_Y = 0.785398163f;   // 45 degrees
    static constexpr float NEAR_PLANE = 3.0f;
    static constexpr float FAR_PLANE = 5000.0f;

    // Made through the class registry: no device and a camera without set-up.
    QvUiModelImpl_Qv();
    // The factory's models: the device and the camera's set-up.
    explicit QvUiModelImpl_Qv(qv_graph::QvgDevice* device);

    // Creates the actor instance of that name through the actor engine, builds
    // it for the device and plays "wait" in a loop. A second Load replaces the
    // instance of the first. False when the actor cannot be made.
    bool Load(const char* actorName) override;
    void Update(int32_t elapsedMs) override;
    bool PlayPose(const char* poseName) override;

    qv_base::QV_ActorInstance* GetActorInstance() const { return m_pActorInstance; }
    qv_base::QvCamera* GetCamera() const { return m_pCamera.get(); }
    qv_graph::QvgDevice* GetDevice() const { return m_pDevice; }

protected:
    // Releases the actor instance through the actor engine.
    ~QvUiModelImpl_Qv() override;

private:
    void ReleaseActorInstance();

    qv_graph::QvgDevice* m_pDevice = nullptr;
    qv_base::QV_ActorInstance* m_pActorInstance = nullptr;   // owned through the actor engine
    std::unique_ptr<qv_base::QvCamera> m_pCamera;
};

class QvUiModelFactoryImpl_Qv final : public IUiModelFactory {
public:
    explicit QvUiModelFactoryImpl_Qv(qv_graph::QvgDevice& device) : m_Device(device) {}

    IUiModel* CreateModel() override;

private:
    qv_graph::QvgDevice& m_Device;
};

}  // namespace ui
