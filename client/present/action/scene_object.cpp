/*
 * Holds what visible scene objects share: loading an actor, counting time, placing, drawing and
 * releasing it. Init must succeed first, since it stores the scene, takes over the actor and sets
 * the active flag that Tick and StartStep require. Derived flights begin a tick with StartStep,
 * run the base step through BaseStepOrEnd and finish with PlaceOrEnd; a failure in either of the
 * last two clears the flag and so ends the object.
 */
#include "scene_object.h"

#include "present_creature.h"
#include "present_log.h"
#include "present_scene.h"
#include "qv_log.h"

#include <cstdint>

QV_OBJECT_IMPLEMENT(CSceneObject, KbxObjAgentShadow, 0);
QV_EVENT_MAP_NONE(CSceneObject)

CSceneObject::~CSceneObject() = default;

// Needs the scene that Init stores, so it gives null before that. An actor that fails to build is
// destroyed here.
std::unique_ptr<IPresentActor> CSceneObject::MakeInstance(const char* name) const {
    if (m_pScene == nullptr || name == nullptr || !IsPlainEffectName(name)) return nullptr;
    std::unique_ptr<IPresentActor> graph = m_pScene->GetActors().CreateInstance(name);
    if (graph && !graph->Build()) graph.reset();
    return graph;
}

bool CSceneObject::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
                        const void* context) {
    (void)context;
    static const char* const op = "CSceneObject::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(actFile != nullptr, "pcszActFileName", op)) return false;
    m_pPresent = present;
    m_pScene = scene;
    // The id is kept instead of the pointer, so the creature may go before this object does.
    m_dwCreatureId = cre->m_dwCreatureId;
    // Act file names come from data rows: only plain names are opened.
    std::unique_ptr<IPresentActor> graph =
        IsPlainEffectName(actFile) ? scene->GetActors().CreateInstance(actFile) : nullptr;
    if (!graph) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("Can not find the act file %s.\n", actFile);
        return false;
    }
    if (!PRESENT_CHECK(graph->Build(), "nRetCode", op)) return false;
    // The member takes the actor only after it has built; on an earlier return the local pointer
    // frees it.
    m_pGraph = std::move(graph);
    m_pGraph->SetPoseNotify(this);
    m_nActiveFlag = 1;
    return true;
}

bool CSceneObject::Shutdown(int32_t flags) {
    (void)flags;
    // The actor is told to forget this receiver before it is released. A second call finds no
    // actor and does no harm.
    if (m_pGraph) m_pGraph->SetPoseNotify(nullptr);
    m_pGraph.reset();
    m_nActiveFlag = 0;
    return true;
}

// With 2147483000 counted, 1000 ms more gives 2147483647, as only 647 were left.
bool CSceneObject::Tick(uint32_t ms) {
    if (!PRESENT_CHECK(m_nActiveFlag != 0, "m_nActiveFlag", "CSceneObject::Tick")) return false;
    // Saturates: a weapon lives as long as its owner.
    m_nTotalTime = ms >= uint32_t(INT32_MAX - m_nTotalTime) ? INT32_MAX : m_nTotalTime + int32_t(ms);
    return true;
}

bool CSceneObject::_TickPosition() {
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", "CSceneObject::_TickPosition")) return false;
    m_pGraph->SetPlacement(m_vPos, m_vTarget);
    return true;
}

void CSceneObject::Render(int32_t pass, uint32_t flags) {
    // Clearing the flag ends an object that has nothing to draw.
    if (!m_pGraph) {
        PresentProcessError("m_pGraph", __LINE__, "CSceneObject::Render");
        m_nActiveFlag = 0;
        return;
    }
    m_pGraph->RenderPass(pass, flags);
}

bool CSceneObject::StartStep(uint32_t ms, const char* op, bool* moves) const {
    *moves = false;
    if (!PRESENT_CHECK(m_nActiveFlag != 0, "m_nActiveFlag", op)) return false;
    *moves = ms != 0;
    return true;
}

bool CSceneObject::BaseStepOrEnd(bool ok, const char* op) {
    if (PRESENT_CHECK(ok, "nRetCode", op)) return true;
    m_nActiveFlag = 0;
    return false;
}

bool CSceneObject::PlaceOrEnd(const char* op) { return BaseStepOrEnd(_TickPosition(), op); }
