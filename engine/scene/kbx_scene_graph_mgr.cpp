/*
 * Ties the scene service to the engine: console commands are registered at start and removed at
 * stop, and a typed command becomes calls on the live scenes. The handlers are static and receive
 * no manager, so the render handler finds the service by name through the engine base and walks
 * its scene list, while the statistics handler sets one flag shared by the graph scenes. Both
 * return true even when there was nothing to act on. A member flag records whether the commands
 * are registered, which keeps Init and Shutdown paired.
 */
#include "kbx_scene_graph_mgr.h"

#include "kbx_obj.h"
#include "kbx_scene_graph.h"
#include "qv_base.h"
#include "qv_engine_actor.h"
#include "qv_log.h"

#include <cstdlib>
#include <cstring>

QV_OBJECT_IMPLEMENT(KbxSceneGraphMgr, KbxSceneMgr, 0);
QV_EVENT_MAP_NONE(KbxSceneGraphMgr);

namespace {

// The result is a borrowed pointer, so the caller's smart pointer has to outlive its use.
qv_base::QvLog* OutputOf(const qv_base::SmartPtr<qv_base::QvLog>& output) {
    return output.Get() != nullptr ? output.Get() : KbxSceneLog();
}

}  // namespace

bool KbxSceneGraphMgr::Init(qv_base::QvIni* config) {
    if (!KbxSceneMgr::Init(config) || !KbxObject::StaticInit()) return false;
    qv_base::QvBase* base = qv_base::QvBase::GetInstance();
    qv_base::QvCommandMgr* commands = base != nullptr ? base->GetCommandMgr() : nullptr;
    // Without a command manager Init still succeeds and the flag stays false, so a later Init can
    // register the commands. Once set, the flag stops a second Init from adding them twice.
    if (commands != nullptr && !m_bCommandsAdded) {
        // A forced failure is a debugging aid: release builds leave it out.
        if (HasCrashCommand()) commands->AddCommand("crash", &HandleCrash, "\xB5\xB1\xBB\xFA", 0);
        commands->AddCommand("sstat", &HandleStat, "\xB3\xA1\xBE\xB0\xCD\xB3\xBC\xC6", 0);
        commands->AddCommand("render", &HandleRender, "\xE4\xD6\xC8\xBE\xBF\xAA\xB9\xD8", 0);
        m_bCommandsAdded = true;
    }
    return true;
}

void KbxSceneGraphMgr::Shutdown() {
    KbxObject::StaticShutdown();
    qv_base::QvBase* base = qv_base::QvBase::GetInstance();
    qv_base::QvCommandMgr* commands = base != nullptr ? base->GetCommandMgr() : nullptr;
    if (commands != nullptr && m_bCommandsAdded) {
        if (HasCrashCommand()) commands->RemoveCommand("crash");
        commands->RemoveCommand("sstat");
        commands->RemoveCommand("render");
    }
    // Cleared even if no command manager was found, so the next Init registers again.
    m_bCommandsAdded = false;
    KbxSceneMgr::Shutdown();
}

KbxScene* KbxSceneGraphMgr::NewScene() { return new KbxSceneGraph(); }

bool KbxSceneGraphMgr::HandleRender(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    qv_base::QvBase* base = qv_base::QvBase::GetInstance();
    auto* manager = base != nullptr ? dynamic_cast<KbxSceneMgr*>(base->FindEngine("Kestrilon")) : nullptr;
    if (manager == nullptr || params == nullptr) return true;
    KbxScene* first = manager->GetFirstScene();
    if (first == nullptr) return true;
    // The list's head has no owner: walk from the first scene until it.
    for (KbxSceneLink* link = &first->GetLink(); link->m_pOwner != nullptr; link = link->m_pNext)
        if (auto* graph = dynamic_cast<KbxSceneGraph*>(link->m_pOwner)) (void)graph->OnCommand(*params, OutputOf(output));
    return true;
}

bool KbxSceneGraphMgr::HandleStat(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    const int32_t count = params != nullptr ? params->count : 0;
    if (count != 2)
        if (qv_base::QvLog* out = OutputOf(output)) out->Info("sstat [actor] [on/off]");
    const char* first = count >= 1 && params->params[0] != nullptr ? params->params[0] : "";
    const char* second = count >= 2 && params->params[1] != nullptr ? params->params[1] : "";
    if (std::strcmp(first, "actor") == 0) {
        // Only the exact word "on" enables the statistics. Any other or absent second argument
        // disables them, so "sstat actor" alone prints the usage line and switches them off.
        KbxSceneGraph::s_bActorStats = std::strcmp(second, "on") == 0;
        if (qv_base::QvEngineActor* actors = qv_base::QvEngineActor::GetInstance())
            actors->SetStatisticsTimed(KbxSceneGraph::s_bActorStats);
    }
    return true;
}

bool KbxSceneGraphMgr::HandleCrash(qv_base::QvCommandParams* /*params*/, qv_base::SmartPtr<qv_base::QvLog> /*output*/) {
    qv_base::QvBase* base = qv_base::QvBase::GetInstance();
    qv_base::QvLog* root = base != nullptr ? base->GetLog().Get() : nullptr;
    // Logged first, because control does not come back from the assertion: the function has no
    // return statement and relies on that.
    if (root != nullptr) root->Info("sceneCommandFuncCrash\n");
    // Every form raises the engine assertion (which the crash handler ends).
    qv_base::qvAssertFailed("0", "kbx_scene_graph_mgr", 27);
}
