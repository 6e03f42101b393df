#pragma once
// CPkAreaMgr: the PK areas of the current scene ("table/area_pk_" + block set
// + ".csv") on the game-area grid, and the PK attribute it writes into users:
// 1 where the position is protected (PK switched off by the game settings, a
// dungeon, a guild territory), else the value of the area holding the user,
// 0 outside every area. A scene without a table leaves users as they were.
// Main thread only.
#include "game_area.h"
#include "res_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameCreature;

struct SPkArea {
    int32_t ID = 0;
    int32_t PkAttrib = 0;
    std::vector<SGameAreaRect> rects;
};

class CPkAreaMgr : public CGameArea {
public:
    class CPkAreaTable final : public CGameResTable<SPkArea> {
    public:
        bool LoadLine(CResLine& line, SPkArea* row, bool overlay) override;
    };

    CPkAreaMgr() = default;
    ~CPkAreaMgr() override;

    // Loads commonDir + "table/area_pk_" + the scene's block set + ".csv".
    [[nodiscard]] bool Init(const KbxScene* scene, const std::string& commonDir);
    void Shutdown();
    void UpdatePkAttrib(CGameCreature* creature, float x, float y) const;
    // The PK value of the area holding the point; 0 outside every area or
    // before a table is loaded.
    int32_t GetAreaPkAttrib(float x, float y) const;
    bool IsLoaded() const { return m_bLoaded; }

    // "game_special.ini" [game] "PkEnable" as the client read it (default on).
    static bool s_bPkEnable;

private:
    std::unique_ptr<CPkAreaTable> m_pTable = std::make_unique<CPkAreaTable>();
    bool m_bLoaded = false;
};
