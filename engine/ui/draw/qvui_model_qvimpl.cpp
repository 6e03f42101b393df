/*
 * Connects UI models to actor instances of the actor engine. Load has the engine create an
 * instance, builds it on a device, swaps it in for the present one and starts its "wait" pose;
 * PlayPose then works on that instance. An instance is handed back through ReleaseActorInstance,
 * both when it is replaced and when the model is destroyed.
 */
#include "qvui_model_qvimpl.h"

#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qv_log.h"
#include "qvg_device.h"

namespace ui {

using namespace qv_base;

QV_OBJECT_IMPLEMENT(QvUiModelImpl_Qv, IUiModel, 0);
QV_EVENT_MAP_NONE(QvUiModelImpl_Qv);

QvUiModelImpl_Qv::QvUiModelImpl_Qv() : m_pCamera(std::make_unique<QvCamera>()) {}

QvUiModelImpl_Qv::QvUiModelImpl_Qv(qv_graph::QvgDevice* device)
    : m_pDevice(device), m_pCamera(std::make_unique<QvCamera>()) {
    m_pCamera->SetProjection(FOV_Y, 4.0f / 3.0f, NEAR_PLANE, FAR_PLANE);
    // The eye lies on the y axis, so +z is at right angles to the view and can serve as up.
    m_pCamera->LookAt(QvVector3(0, 60, 0), QvVector3(0, 0, 0), QvVector3(0, 0, 1));
}

QvUiModelImpl_Qv::~QvUiModelImpl_Qv() { ReleaseActorInstance(); }

// Clears the member before the release, so a repeated call finds null and returns.
void QvUiModelImpl_Qv::ReleaseActorInstance() {
    QV_ActorInstance* instance = m_pActorInstance;
    m_pActorInstance = nullptr;
    if (!instance) return;
    if (QvEngineActor* engine = QvEngineActor::GetInstance()) {
        engine->ReleaseInstance(instance);
    } else {
        // The actor engine went first and took its instances and their data with it.
        qvLogBaseError("[UI] QvUiModelImpl_Qv: the actor engine stopped before the model\n");
    }
}

bool QvUiModelImpl_Qv::Load(const char* actorName) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (!engine || !actorName) return false;
    QV_ObjectInst* made = engine->CreateInstance(QvEngineActor::KIND_ACTOR, actorName);
    if (!made) return false;
    auto* instance = dynamic_cast<QV_ActorInstance*>(made);
    // A model made through the class registry has no device of its own and falls back to the
    // global one.
    qv_graph::QvgDevice* device = m_pDevice ? m_pDevice : qv_graph::QvgDevice::GetDevice();
    if (!instance || !instance->Create(device, nullptr)) {
        // Releases `made`, not `instance`, which is null when the cast failed.
        engine->ReleaseInstance(made);
        return false;
    }
    // The old instance goes after the new one is built, so a failed Load leaves the model with its
    // former actor and name.
    ReleaseActorInstance();
    m_pActorInstance = instance;
    (void)instance->PlayPose("wait", true, 1.0f);   // an actor without the pose stands in its rest pose
    qvUpdateActorInstances(1);
    // Stores the name that loaded, including a search path the factory put in front.
    m_strName = actorName;
    return true;
}

void QvUiModelImpl_Qv::Update(int32_t) {}

bool QvUiModelImpl_Qv::PlayPose(const char* poseName) {
    return m_pActorInstance && poseName && m_pActorInstance->PlayPose(poseName, true, 1.0f);
}

// The count is still 0 here; LoadModel, or whoever calls this directly, must take the first
// reference.
IUiModel* QvUiModelFactoryImpl_Qv::CreateModel() { return new QvUiModelImpl_Qv(&m_Device); }

}  // namespace ui
