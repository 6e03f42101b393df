// CSceneMinimap: drawing the tiles through the mask, the tile eviction and the
// position label.
#include "scene_minimap.h"

#include "game_user.h"
#include "scene_area_mgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Keeps texture coordinates just off the exact border, where filtering could mix in texels from
// beyond it: 0 becomes 0.002 and 1 becomes 0.998.
constexpr float UV_MIN = 0.002f;
constexpr float UV_MAX = 0.998f;
constexpr uint32_t EVICT_EVERY = 20;     // draws
constexpr uint32_t EVICT_AFTER_MS = 10000;

float ClampUv(float v) { return std::clamp(v, UV_MIN, UV_MAX); }
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Truncation toward zero that stays defined for any float (views far off the
// map or absurd zooms give offsets no int holds).
int32_t Trunc(float v) {
    // NaN is the one value that differs from itself. It would pass through the clamp, and
    // converting it to an integer is undefined.
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, -1.0e9f, 1.0e9f));
}

}  // namespace

// Works in map coordinates, with x to the east and y to the north, while screen y grows downward.
// The zoom is the width of the view in world units, and x and y are the world position at its
// centre. Tiles come first, then the clean-up of old textures, the label and the marks on top.
void CSceneMinimap::Draw(qv_graph::QvgDevice* device, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         float zoom, float x, float y) {
    using namespace qv_graph;
    if (m_vecTiles.empty() || device == nullptr) return;
    m_pDevice = device;

    // These four settings are changed for the flat overlay and put back after the tiles, so the
    // caller's rendering goes on as before.
    const bool fog = device->m_bFogEnable;
    const uint32_t zEnable = device->GetRenderState(QVGRS_ZENABLE);
    const uint32_t zWrite = device->GetRenderState(QVGRS_ZWRITEENABLE);
    const uint32_t lighting = device->GetRenderState(QVGRS_LIGHTING);
    device->EnableFog(false);
    (void)device->SetRenderState(QVGRS_ZENABLE, 0);
    (void)device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    (void)device->SetRenderState(QVGRS_LIGHTING, 0);

    // As long as the id is 0 and a name is set, each draw tries to create the mask. The id must
    // also go into the second stage, which is what the tile pass samples.
    if (m_nMaskTexture == 0 && !m_strMask.empty()) {
        m_nMaskTexture = device->CreateTexture(m_strMask.c_str(), 0, true, 1, 0, true);
        m_TileState.aStages[1].iTexture = m_nMaskTexture;
    }

    const float wp = float(right - left);
    const float hp = float(bottom - top);
    // An empty rectangle or a senseless zoom or position skips tiles and marks, but the state
    // restore, eviction and label still run.
    const bool usable = wp > 0.0f && hp > 0.0f && zoom > 0.0f && std::isfinite(zoom) && std::isfinite(x) &&
                        std::isfinite(y);
    const float vw = zoom;
    // Gives both axes the same scale: a 200 x 100 pixel view with zoom 400 is 200 units high, 2
    // units per pixel.
    const float vh = usable ? zoom * hp / wp : 0.0f;
    const float mx = x + m_fOffsetX;
    const float my = y + m_fOffsetY;
    const float x0 = mx - vw / 2.0f, x1 = mx + vw / 2.0f;
    const float y0 = my - vh / 2.0f, y1 = my + vh / 2.0f;

    if (usable) {
        // The view is cut to the map here, while x0 to y1 keep the uncut view for the mask.
        float cx0 = x0, cx1 = std::min(x1, m_fMapWidth);
        float cy0 = y0, cy1 = std::min(y1, m_fMapHeight);
        int32_t startLeft = left, startBottom = bottom;
        if (x0 < 0.0f) {
            // Moves the first column right by the part of the view west of the map: with x0 = -50,
            // 400 units and 200 pixels, it starts 25 pixels in.
            startLeft = left + Trunc(-x0 * wp / vw);
            cx0 = 0.0f;
        }
        if (y0 < 0.0f) {
            // South of the map means the lower part of the screen, so the start moves up from the
            // bottom.
            startBottom = bottom - Trunc(-y0 * hp / vh);
            cy0 = 0.0f;
        }
        const float t = m_fTileSize;
        const float du = m_fMaskUMax - m_fMaskUMin, dv = m_fMaskVMax - m_fMaskVMin;
        // Measured against the uncut view, so the mask stays fixed to the screen while the map
        // moves under it.
        auto maskU = [&](float mapX) { return ClampUv(m_fMaskUMin + du * Clamp01((mapX - x0) / vw)); };
        // Runs backwards because the southern edge is at the bottom, where the mask has its
        // largest v.
        auto maskV = [&](float mapY) { return ClampUv(m_fMaskVMax - dv * Clamp01((mapY - y0) / vh)); };

        // First every quad of the view (creating the textures of tiles seen
        // again), then one pass that sets the states once and changes only
        // the tile texture between quads.
        m_vecTileQuads.clear();
        const uint32_t now = m_Host.NowMs();
        if (cx0 < cx1 && cy0 < cy1) {
            int32_t ty = Trunc(cy0 / t);
            float rowStart = cy0;
            int32_t rowBottom = startBottom;
            while (rowStart < cy1 && ty < m_nTileRows) {
                const float rowY0 = float(ty) * t;
                const float rowY1 = std::min(rowY0 + t, cy1);
                // Each row starts at the pixel where the last one ended, so truncating the height
                // leaves neither a gap nor an overlap between rows. Columns do the same.
                const int32_t rowTop = rowBottom - Trunc((rowY1 - rowStart) * hp / vh);
                // A bitmap's top edge is north, so v falls as y grows. With tiles of 32, a view
                // starting at y 40 cuts into row 1 (32 to 64) and gets v = 1 - 8/32 = 0.75 at its
                // bottom.
                const float vBottom = ClampUv(1.0f - (rowStart - rowY0) / t);
                const float vTop = ClampUv(1.0f - (rowY1 - rowY0) / t);
                const float mvBottom = maskV(rowStart), mvTop = maskV(rowY1);

                int32_t tx = Trunc(cx0 / t);
                float colStart = cx0;
                int32_t colLeft = startLeft;
                while (colStart < cx1 && tx < m_nTileColumns) {
                    const float colX0 = float(tx) * t;
                    const float colX1 = std::min(colX0 + t, cx1);
                    const int32_t colRight = colLeft + Trunc((colX1 - colStart) * wp / vw);
                    SMinimapTile& tile = m_vecTiles[size_t(ty) * size_t(m_nTileColumns) + size_t(tx)];
                    // A tile without a file draws nothing, but the column still advances below, so
                    // its neighbours keep their places.
                    if (tile.szFile[0] != 0) {
                        if (tile.nTexture == 0) {
                            // Folder and name both fit: the folder was checked against the name's room.
                            snprintf(m_szPath + m_uFolderLength, sizeof(m_szPath) - m_uFolderLength, "%s",
                                     tile.szFile);
                            tile.nTexture = device->CreateTexture(m_szPath, 1, true, 1, 0, true);
                            // Cuts the buffer back to the folder, which GetFolder returns and the
                            // next tile name is appended to.
                            m_szPath[m_uFolderLength] = 0;
                        }
                        tile.dwLastUse = now;
                    }
                    if (tile.nTexture != 0) {
                        const float uLeft = ClampUv((colStart - colX0) / t);
                        const float uRight = ClampUv((colX1 - colX0) / t);
                        const float muLeft = maskU(colStart), muRight = maskU(colX1);
                        // The corners go top left, bottom left, bottom right, top right, which the
                        // fan turns into two triangles. The tile stages take only the alpha of the
                        // white vertex colour.
                        m_vecTileQuads.push_back(
                            {tile.nTexture,
                             {
                                 {float(colLeft), float(rowTop), 0.0f, 1.0f, 0xFFFFFFFF, uLeft, vTop, muLeft, mvTop},
                                 {float(colLeft), float(rowBottom), 0.0f, 1.0f, 0xFFFFFFFF, uLeft, vBottom, muLeft,
                                  mvBottom},
                                 {float(colRight), float(rowBottom), 0.0f, 1.0f, 0xFFFFFFFF, uRight, vBottom,
                                  muRight, mvBottom},
                                 {float(colRight), float(rowTop), 0.0f, 1.0f, 0xFFFFFFFF, uRight, vTop, muRight,
                                  mvTop},
                             }});
                    }
                    // Continues from the tile's own edge, not from colStart, because the first
                    // column may begin in the middle of a tile.
                    colStart = colX0 + t;
                    colLeft = colRight;
                    ++tx;
                }
                rowStart = rowY0 + t;
                rowBottom = rowTop;
                ++ty;
            }
        }
        if (!m_vecTileQuads.empty()) {
            // Each tile has its own texture, so each quad stays a draw of its
            // own; what they share is applied once.
            m_TileState.aStages[0].iTexture = m_vecTileQuads.front().nTexture;
            (void)device->SetShader(&m_TileState);
            (void)device->SetVertexFormat(MINIMAP_TILE_FORMAT);
            int32_t applied = m_TileState.aStages[0].iTexture;
            for (const STileQuad& quad : m_vecTileQuads) {
                // The first quad's texture came with the state block, so it needs no switch.
                if (quad.nTexture != applied) {
                    (void)device->UseTexture(0, quad.nTexture);
                    applied = quad.nTexture;
                }
                (void)device->DrawPrimitive(QVGPT_TRIANGLEFAN, quad.aVertices, 4, 2);
            }
            // The block must name the texture bound last, since UseTexture changed it without
            // touching the block.
            m_TileState.aStages[0].iTexture = applied;
            device->EndShader(&m_TileState);
        }
    }

    device->EnableFog(fog);
    (void)device->SetRenderState(QVGRS_ZENABLE, zEnable);
    (void)device->SetRenderState(QVGRS_ZWRITEENABLE, zWrite);
    (void)device->SetRenderState(QVGRS_LIGHTING, lighting);

    // Looks through the grid on draws 20, 40 and so on, not on each one. Tiles in the current view
    // were stamped just above and so stay loaded.
    if (++m_dwDrawCount % EVICT_EVERY == 0) {
        const uint32_t now = m_Host.NowMs();
        for (SMinimapTile& tile : m_vecTiles) {
            // Unsigned difference: right across the clock's wrap.
            if (tile.nTexture != 0 && now - tile.dwLastUse > EVICT_AFTER_MS) {
                (void)device->ReleaseTexture(tile.nTexture);
                // The file name remains, so the tile is created again when it next comes into
                // view.
                tile.nTexture = 0;
                tile.dwLastUse = 0;
            }
        }
    }

    UpdatePositionLabel();
    if (usable) DrawMarks(device, left, top, right, bottom, vw, vh, mx, my);
}

// Without an area manager the label keeps what it last showed.
void CSceneMinimap::UpdatePositionLabel() {
    const CSceneAreaMgr* areas = m_Host.GetAreaScene();
    if (areas == nullptr) return;
    // The label's text is kept between draws, so a draw only copies into it.
    std::string& text = m_strLabel;
    if (const SSceneArea* area = areas->GetCurArea()) {
        text = area->Name;
    } else {
        text = m_Host.MessageText("msg_minimap_unknow_area");
    }
    // The cell is left out when nothing is under control or the position has no cell; the area
    // name then stands alone.
    if (CGameCreature* control = m_Host.GetControl()) {
        int32_t cx = 0, cy = 0;
        const qv_base::QvVector3& pos = control->GetPos();
        if (m_Host.WorldToCell(pos.x, pos.y, cx, cy)) {
            char cell[48];
            snprintf(cell, sizeof(cell), " [%d,%d]", cx, cy);
            text += cell;
        }
    }
    // A width of 0 or less counts as not measured, so it is asked for again even if the text is
    // the same.
    if (m_nLabelTextWidth <= 0 || text != m_strLabelMeasured) {
        m_nLabelTextWidth = m_Host.GetLabelTextWidth(text.c_str());
        m_strLabelMeasured = text;
    }
    // Adds 12 to the text but never goes below 170: a text of 150 gives 170, one of 200 gives 212.
    const int32_t width = std::max(170, m_nLabelTextWidth + 12);
    CGameUser* player = m_Host.GetPlayer();
    if (player == nullptr) {
        m_Host.SetPositionLabel(text.c_str(), width, false, 0);
        return;
    }
    // The first matching case wins, and this red remains when none does. War comes before
    // everything else, and being in an ectype or guild territory beats a PK attribute of 2, so
    // such a player gets green.
    uint32_t color = 0xFFE01111;
    if (m_Host.IsPlayerInWar(*player)) {
        color = 0xFFC09901;
    } else if (player->GetPkAttrib() == 1 || player->IsInEctype() || player->GetGuildTerr() != 0) {
        color = 0xFF33EE33;
    } else if (player->GetPkAttrib() == 2) {
        color = 0xFFC09901;
    }
    m_Host.SetPositionLabel(text.c_str(), width, true, color);
}
