// The three character frames drawn by the real UI render device on the
// graphics device (llvmpipe), read back and checked at points whose colour
// follows from the rules and the frames' pictures (vireo_uigen): the
// player's full health bar, the target's layered NPC bar (one bound at 0.5,
// 75 % health: the fill in colour 1 over half the bar, colour 0 behind it),
// the gold elite ground behind the target's head, the target's head icon
// mirrored against the player's, and the reached and unreached combo dots.
// Every channel may differ by 3.
#include "game_user.h"
#include "game_world.h"
#include "llvmpipe_device.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "res_loader.h"
#include "res_test_util.h"
#include "ui_character.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"

#include <vector>

namespace {

// The colours of the frames' pictures (ui_frame_pictures.cpp).
constexpr uint32_t STRIP_RED = 0xd02828;      // colour rectangle 0
constexpr uint32_t STRIP_ORANGE = 0xe88020;   // colour rectangle 1
constexpr uint32_t ELITE_GOLD = 0xe0b030;
constexpr uint32_t DOT_ON = 0xf0c030;         // a small reached dot
constexpr uint32_t DOT_OFF = 0x505058;        // a small unreached dot
constexpr uint32_t FACE = 0xe8c8a0;
constexpr uint32_t EYE = 0x181820;

bool FrameNear(uint32_t a, uint32_t b) { return present_harness::PixelsClose(a, b, 3); }

class UiCharacterLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        m_res.Write("table/npc.csv", "ID,Type,title,Name,BloodColorBound,Select\r\n2,1,1,Boss,0.5,2\r\n");
        m_res.Write("table/model.csv", "ID,headIcon\r\n1,icon/head_1.tga\r\n2,icon/head_2.tga\r\n");
        m_res.Write("table/help.csv", "helpreference,contentfile\r\n");   // the system menu's help
        SResLoadOptions options;
        options.bKeepGoing = true;
        CopySampleMapTables(m_res.Dir());
        (void)LoadAllResTables(m_res.Dir().c_str(), m_res.Dir().c_str(), m_res.Dir().c_str(), options);
        ASSERT_NE(GetNpcRes(2), nullptr);
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pWorld = new CGameWorld();
        SetGameWorld(m_pWorld);
    }
    void TearDown() override {
        ClientUiLlvmpipeTest::TearDown();
        ReleaseAllResTables();
    }
    uint32_t At(int x, int y) const { return m_pixels[size_t(y) * WIDTH + size_t(x)]; }

    ResFiles m_res;
    CGameWorld* m_pWorld = nullptr;   // owned through SetGameWorld
    std::vector<uint32_t> m_pixels;
};

TEST_F(UiCharacterLlvmpipe, TheThreeFramesShowBarsHeadsAndDots) {
    CGameUser* user = m_pWorld->CreateUser();
    user->SetName("Hero");
    user->SetModel(1);
    user->GetAttr().MaxHp = SAttrValue{100, 0, 100};
    user->GetAttr().Hp = 100;
    user->GetAttr().Party = 2;   // shows the combo row
    user->GetAttr().Combo = 2;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    broadcast->SendEvent(&g_evSetUser, static_cast<void*>(user));
    broadcast->SendEvent(&g_evcre_enter_scene, static_cast<void*>(user), static_cast<void*>(nullptr));
    auto* boss = static_cast<CGameCreature*>(m_pWorld->CreateObject(1006, 0, 0, 0));
    ASSERT_NE(boss, nullptr);
    boss->SetNpcId(2);
    boss->SetModel(2);
    boss->SetName("Boss");
    boss->GetAttr().MaxHp = SAttrValue{100, 0, 100};
    boss->GetAttr().Hp = 75;
    broadcast->SendEvent(&g_evTargetCreature, boss->GetId());
    ASSERT_EQ(GetUiTargetId(), boss->GetId());
    GetWorldLayer()->Tick(16);
    ASSERT_TRUE(DrawFrame(m_pixels));

    // Where the layout puts them (data/ui/layout/char_frames.xml).
    const int targetBarLeft = 250 + 66, targetBarWidth = 158, barY = 24 + 6;
    const struct {
        int x, y;
        uint32_t rgb;
        const char* what;
    } points[] = {
        {60 + 10, barY, STRIP_RED, "the player's full health bar, left"},
        {60 + 160, barY, STRIP_RED, "the player's full health bar, right"},
        {targetBarLeft + 10, barY, STRIP_ORANGE, "the target's fill in colour 1"},
        {targetBarLeft + targetBarWidth / 2 - 6, barY, STRIP_ORANGE, "the fill up to half the bar"},
        {targetBarLeft + targetBarWidth / 2 + 6, barY, STRIP_RED, "colour 0 behind the rest"},
        {targetBarLeft + targetBarWidth - 4, barY, STRIP_RED, "colour 0 at the bar's end"},
        {250 + 3, 30, ELITE_GOLD, "the gold elite ground beside the target's head"},
        {6 + 24, 6 + 24, FACE, "the player's face"},
        {60 + 2 + 3, 68 + 3 + 3, DOT_ON, "the first combo dot, reached"},
        {60 + 2 + 16 * 3 + 3, 68 + 3 + 3, DOT_OFF, "the fourth combo dot, not reached"},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(FrameNear(At(p.x, p.y), p.rgb)) << std::hex << At(p.x, p.y) << " at " << std::dec << p.x << ","
                                                << p.y << ", expected " << std::hex << p.rgb;
    }
    // The player's face looks left (its eye in the left half), the target's
    // mirrored face right: the eye's pixel (icon 10, 14 of 32) lands at the
    // head's left side in one and at its right side in the other.
    const double scale = 48.0 / 32.0;
    const int eyeX = int(10 * scale), eyeY = int(14 * scale);
    EXPECT_TRUE(FrameNear(At(6 + eyeX, 6 + eyeY), EYE)) << std::hex << At(6 + eyeX, 6 + eyeY);
    EXPECT_TRUE(FrameNear(At(258 + 47 - eyeX, 8 + eyeY), EYE)) << std::hex << At(258 + 47 - eyeX, 8 + eyeY);
    EXPECT_FALSE(FrameNear(At(258 + eyeX, 8 + eyeY), EYE));
}

}  // namespace
