#pragma once
// For fuzz targets of the client's game systems, which run many worlds in
// one process: the process's start-up, once (the catalogue, the event and
// object systems, the AI commands' priorities), and a world with at most one
// test scene at a time (a 2 x 2 block map with no file behind it) made on
// demand. Shutdown takes the scene out and shuts the world down. Main thread
// only.
// The block map and its path finder are made once for the process (making
// them was a third of a run's time) and handed to each world as made: its
// walk cells restored and the path finder's visits cleared. So one world at a
// time holds a scene.
#include "game_scene.h"
#include "game_world.h"
#include "kbxb_test_scene.h"
#include "object_ai.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_object.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

// The process's test block map, with a copy of its cells as made.
class CGameFuzzSceneData {
public:
    static CGameFuzzSceneData& Shared() {
        static CGameFuzzSceneData data;
        return data;
    }
    // The block map as made, for the next world.
    KbxScene& Fresh() {
        uint8_t* cells = m_Made.data();
        for (KbxBlock* block : Blocks()) {
            std::memcpy(block->GetCells(), cells, KBX_BLOCK_CELL_COUNT);
            cells += KBX_BLOCK_CELL_COUNT;
        }
        m_Kbx.scene.GetPathFind().ResetVisits();
        return m_Kbx.scene;
    }

private:
    CGameFuzzSceneData() {
        for (KbxBlock* block : Blocks()) m_Made.insert(m_Made.end(), block->GetCells(), block->GetCells() + KBX_BLOCK_CELL_COUNT);
    }
    std::vector<KbxBlock*> Blocks() const {
        std::vector<KbxBlock*> blocks;
        for (int32_t row = 0; row < m_Kbx.scene.GetHeight(); ++row)
            for (int32_t column = 0; column < m_Kbx.scene.GetWidth(); ++column)
                blocks.push_back(m_Kbx.scene.GetBlockMapByIndex(column, row)->m_pBlock);
        return blocks;
    }

    KbxTestScene m_Kbx{2, 2, 0, 0};
    std::vector<uint8_t> m_Made;
};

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
        m_pScene->AttachSceneData(&CGameFuzzSceneData::Shared().Fresh());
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
    CGameWorld m_World;
    std::unique_ptr<CGameScene> m_pScene;
};
