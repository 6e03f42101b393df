// The world layer with the minimap on llvmpipe: the real layout drawn by the
// interface's render device on the graphics device, the minimap panel asking
// the sample world's minimap to draw itself after its picture area
// "layWorld.frmMiniMap.lbMapBg", the tiles found through the texture folders
// the client's minimap host adds. Judged against the same frame without a
// player (no minimap): inside the picture's rectangle the pixels are lit by
// the tiles, outside it nothing changes. Every channel may differ by 3.
#include "client_minimap_host.h"

#include "game_stage_game.h"
#include "game_user.h"
#include "llvmpipe_device.h"
#include "present.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvg_device_d3d8.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"

#include <filesystem>
#include <vector>

namespace {

// The picture area's own colour in the layout (data/ui/layout/world.xml).
constexpr uint32_t MAP_BG = 0x081018;

// The panel's view over a minimap of the test's own.
class CDirectView final : public IUiMinimapView {
public:
    explicit CDirectView(CSceneMinimap& minimap) : m_Minimap(minimap) {}
    void Draw(qv_graph::QvgDevice* device, int32_t l, int32_t t, int32_t r, int32_t b, float span, float x,
              float y) override {
        ++draws;
        m_Minimap.Draw(device, l, t, r, b, span, x, y);
    }
    void OnMouseMove(qv_graph::QvgDevice*, int32_t, int32_t, int32_t, int32_t, float, float, float) override {}
    int draws = 0;

private:
    CSceneMinimap& m_Minimap;
};

int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xff); }
bool Near(uint32_t a, uint32_t b) { return present_harness::PixelsClose(a, b, 3); }
int Brightness(uint32_t rgb) { return Channel(rgb, 0) + Channel(rgb, 8) + Channel(rgb, 16); }

class ClientMinimapLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The minimap's tiles, mask and icons beside the interface's data.
        std::filesystem::copy(std::filesystem::path(QV_DATA_DIR) / "minimap", m_dir.Path() / "minimap",
                              std::filesystem::copy_options::recursive);
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        CClientMinimapHost::ApplySettings(nullptr, &m_gl.Device());
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);

        m_host = std::make_unique<CClientMinimapHost>(m_present);
        m_host->Attach();
        m_minimap = std::make_unique<CSceneMinimap>(*m_host);
        (void)m_minimap->Init(nullptr, nullptr);
        m_minimap->SetMask("minimap/minimapmask.tga", 0.0f, 0.0f, 1.0f, 1.0f);
        ASSERT_TRUE(m_minimap->LoadInfo(QV_DATA_DIR "/scene/sample/sample.xml"));
        m_view = std::make_unique<CDirectView>(*m_minimap);
        GetWorldLayer()->GetMap().SetMinimapView(m_view.get());
        m_ready = true;
    }
    void TearDown() override {
        if (m_ready) GetWorldLayer()->GetMap().SetMinimapView(nullptr);
        m_host.reset();
        m_minimap.reset();   // its textures go before the device
        ClientUiLlvmpipeTest::TearDown();
    }
    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(DrawFrame(pixels));
        return pixels;
    }

    CPresent m_present;
    std::unique_ptr<CClientMinimapHost> m_host;
    std::unique_ptr<CSceneMinimap> m_minimap;
    std::unique_ptr<CDirectView> m_view;
    CGameUser m_user;
    bool m_ready = false;
};

TEST_F(ClientMinimapLlvmpipe, TheMinimapLightsItsPictureAreaAndNothingElse) {
    const std::vector<uint32_t> before = Frame();
    ASSERT_EQ(before.size(), size_t(WIDTH) * HEIGHT);
    EXPECT_EQ(m_view->draws, 0) << "no player, no minimap";

    // The player in the middle of the sample world's centre block.
    m_user.SetPos(qv_base::QvVector3(2560.0f, 2560.0f, 0.0f));
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&m_user));
    const std::vector<uint32_t> after = Frame();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(m_view->draws, 1);

    const ui::SUiRect r = W("layWorld.frmMiniMap.lbMapBg")->GetRect();
    const ui::SUiRect sun = W("layWorld.frmMiniMap.lbSun")->GetRect();
    ASSERT_GT(r.right - r.left, 100);
    auto at = [](const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * WIDTH + size_t(x)]; };
    // Without the minimap the picture area shows its own colour.
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    EXPECT_TRUE(Near(at(before, cx, cy), MAP_BG)) << std::hex << at(before, cx, cy);

    // Inside: the centre of the picture (where the mask is open) is lit by the tiles.
    int lit = 0, inside = 0;
    for (int y = cy - 30; y <= cy + 30; y += 5) {
        for (int x = cx - 30; x <= cx + 30; x += 5) {
            ++inside;
            if (Brightness(at(after, x, y)) > Brightness(MAP_BG) + 60) ++lit;
        }
    }
    EXPECT_EQ(lit, inside) << "every sampled pixel around the picture's centre shows a tile";

    // Round the picture, over the rest of the minimap's frame and a margin
    // beyond it, nothing changed. (Farther off, other windows answer the new
    // player too: the character panel, the bars.)
    const ui::SUiRect frame = W("layWorld.frmMiniMap")->GetRect();
    const int x0 = std::max(0, frame.left - 8), x1 = std::min(WIDTH - 1, frame.right + 8);
    const int y0 = std::max(0, frame.top - 8), y1 = std::min(HEIGHT - 1, frame.bottom + 8);
    int changed = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const bool inPicture = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
            if (inPicture) continue;
            if (!Near(at(before, x, y), at(after, x, y))) ++changed;
        }
    }
    EXPECT_EQ(changed, 0);
    // The sun stays drawn above the minimap.
    EXPECT_TRUE(Near(at(before, (sun.left + sun.right) / 2, (sun.top + sun.bottom) / 2),
                     at(after, (sun.left + sun.right) / 2, (sun.top + sun.bottom) / 2)));
}

}  // namespace
