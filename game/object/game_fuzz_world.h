#pragma once
// For fuzz targets of the client's game systems, which run many worlds in
// one process: the process's start-up, once (the catalogue, the event and
// object systems, the AI commands' priorities), and a world with at most one
// test scene at a time (a 2 x 2 block map with no file behind it) made on
// demand. Shutdown takes the scene out and shuts the world down. Main thread
// only.
#include "game_scene.h"
#include "game_world.h"
#include "kbxb_test_scene.h"
#include "object_ai.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_object.h"

#include <memory>

inline void StartGameFuzzProcess(AiPriorityLookup aiPriority) {
    static bool started = false;
    if (started) return;
    started = true;
    (void)qvDeclareAll();
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    SetAiPriorityLookup(aiPriority);
    (void)CObjectAi::StaticInit(nullptr);
}

class CGameFuzzWorld {
public:
    CGameFuzzWorld() = default;
    CGameFuzzWorld(const CGameFuzzWorld&) = delete;
    CGameFuzzWorld& operator=(const CGameFuzzWorld&) = delete;

    CGameWorld& World() { return m_World; }
    CGameScene* Scene() const { return m_pScene.get(); }
    // The world's test scene; null while one lives.
    CGameScene* MakeScene() {
        if (m_pScene) return nullptr;
        m_pScene = std::make_unique<CGameScene>();
        m_pScene->SetWorld(&m_World);
        m_pScene->AttachSceneData(&m_Kbx.scene);
        return m_pScene.get();
    }
    void DropScene() {
        if (!m_pScene) return;
        m_pScene->OnDestroy();
        m_pScene.reset();
    }
    void Shutdown() {
        DropScene();
        m_World.Shutdown();
    }

private:
    KbxTestScene m_Kbx{2, 2, 0, 0};
    CGameWorld m_World;
    std::unique_ptr<CGameScene> m_pScene;
};
