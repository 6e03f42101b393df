#pragma once
// Test support of the scene library: a scene of loaded empty blocks (ids 1, 2,
// ... in row-major order) whose cells a test sets directly.
#include "kbxb_scene.h"

#include <initializer_list>
#include <utility>

class KbxTestScene {
public:
    KbxTestScene(int32_t width, int32_t height, int32_t originX, int32_t originY, bool loadAll = true) {
        (void)scene.Attach(nullptr);
        (void)scene.AllocBlockMaps(width, height, originX, originY);
        for (int32_t row = 0; row < height; ++row) {
            for (int32_t column = 0; column < width; ++column) {
                KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
                record->m_byId = uint8_t(1 + row * width + column);
                if (loadAll) Load(column, row);
            }
        }
    }
    ~KbxTestScene() { scene.Release(); }
    KbxTestScene(const KbxTestScene&) = delete;
    KbxTestScene& operator=(const KbxTestScene&) = delete;

    void Load(int32_t column, int32_t row) {
        KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
        record->m_pBlock = scene.CreateBlock(record);
        (void)record->m_pBlock->CreateEmpty(0, column - scene.GetOriginX(), row - scene.GetOriginY());
    }
    void Set(int32_t x, int32_t y, uint8_t flags) { *scene.GetCell(x, y) = flags; }
    // Cells (x, y0..y1) or (x0..x1, y) set to flags.
    void Column(int32_t x, int32_t y0, int32_t y1, uint8_t flags) {
        for (int32_t y = y0; y <= y1; ++y) Set(x, y, flags);
    }
    void Row(int32_t y, int32_t x0, int32_t x1, uint8_t flags) {
        for (int32_t x = x0; x <= x1; ++x) Set(x, y, flags);
    }

    KbxScene scene;
};
