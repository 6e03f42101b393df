// The NPC dialogue drawn by the real UI render device on llvmpipe, read back
// and checked at points whose colour follows from the sample layout
// (data/ui/layout/world_help.xml): the window's opaque ground, the text box's ground, the portrait and the close button;
// hidden again, the screen is black there. (The test fonts draw no glyphs:
// the text's pixels are judged in the play test, on the real fonts.) Every
// channel may differ by 3.
#include "llvmpipe_device.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"

#include <cstring>
#include <vector>

namespace {

// The layout's colours and places.
constexpr uint32_t FORM = 0x182030;        // opaque: nothing behind shows through
constexpr uint32_t TEXT_GROUND = 0x0c1018;
constexpr uint32_t PORTRAIT = 0x506070;
constexpr uint32_t BUTTON = 0x405070;      // the button template
constexpr int FORM_X = 20, FORM_Y = 96;
constexpr int BOX_X = FORM_X + 10, BOX_Y = FORM_Y + 66, BOX_W = 280, BOX_H = 180;
// The box's scroll bar takes the 15 pixels at its right edge.
constexpr int BAR_W = 15;

class UiNpcDialogLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
    }
    void Frame() { ASSERT_TRUE(DrawFrame(m_pixels)); }
    uint32_t At(int x, int y) const { return m_pixels[size_t(y) * WIDTH + size_t(x)]; }

    std::vector<uint32_t> m_pixels;
};

TEST_F(UiNpcDialogLlvmpipe, TheDialogueShowsItsGroundsPortraitAndButton) {
    Frame();
    EXPECT_TRUE(present_harness::PixelsClose(At(FORM_X + 150, FORM_Y + 40), 0x000000, 3)) << "hidden at first";

    const char text[] = "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"Well met, traveller.\"/></Items></Line>"
                        "<Line><Items><Item type=\"TEXT\" text=\"Farewell.\" hlink=\"String:npc:bye\"/></Items></Line>"
                        "</UiRichText>";
    qv_base::QvMemPacket out(1024, 8);
    out.BeginWrite();
    ASSERT_TRUE(out.WriteValue(uint32_t(0)) && out.WriteString(text));
    qv_base::QvMemPacket in(1024, 8);
    ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetBytePos(), nullptr, 0));
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evghttp_data, static_cast<void*>(nullptr), "", "qvserver",
                                               static_cast<void*>(&in));
    Frame();
    const struct {
        int x, y;
        uint32_t rgb;
        const char* what;
    } points[] = {
        {FORM_X + 150, FORM_Y + 40, FORM, "the window's ground beside the name"},
        {FORM_X + 150, FORM_Y + 250, FORM, "the window's ground below the box"},
        {BOX_X + BOX_W - BAR_W - 10, BOX_Y + BOX_H - 10, TEXT_GROUND, "the text box's ground"},
        {FORM_X + 34, FORM_Y + 34, PORTRAIT, "the portrait"},
        {FORM_X + 270, FORM_Y + 8, BUTTON, "the close button's edge"},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(present_harness::PixelsClose(At(p.x, p.y), p.rgb, 3))
            << std::hex << At(p.x, p.y) << " at " << std::dec << p.x << "," << p.y << ", expected " << std::hex
            << p.rgb;
    }

    GetWorldLayer()->GetNpcDialog().Hide();
    Frame();
    EXPECT_TRUE(present_harness::PixelsClose(At(BOX_X + BOX_W - BAR_W - 10, BOX_Y + BOX_H - 10), 0x000000, 3));
}

}  // namespace
