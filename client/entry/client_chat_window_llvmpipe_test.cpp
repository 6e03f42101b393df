// The chat window drawn on llvmpipe with the real fonts and pictures of the
// sample interface, read back and judged at what the rules fix: a nearby
// line in pure red shows red glyphs in the first tab's display box, the
// face written after it shows its disc colour from the sample face sheet,
// the item link's glyphs show in the link's green, and a white system line
// in the pane, faded to a known alpha over the black ground, is lit no more
// brightly than that alpha allows. Channels may differ by 3 where a colour is
// exact; glyph edges only need their hue.
#include "game_world.h"
#include "gs_chat_channel.h"
#include "gs_chat_clt.h"
#include "gs_chat_clt_ui.h"
#include "gs_chat_send.h"
#include "llvmpipe_device.h"
#include "qv_declarations.h"
#include "qvg_device_d3d8.h"
#include "qvui_backend_qv.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_engine.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_render_device.h"
#include "ui_main.h"
#include "qvui_model_qvimpl.h"
#include "ui_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The font matcher keeps its caches for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

uint32_t ChatByte(uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }

constexpr int FACE_SIZE = 20;

// The centre pixel (RGB) of the first face in the sample face sheet, a
// 32-bit TGA stored bottom up.
uint32_t FirstFaceColour() {
    std::ifstream in(std::string(QV_DATA_DIR) + "/ui/chat_face.tga", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 18) return 0;
    const int width = bytes[12] | bytes[13] << 8, height = bytes[14] | bytes[15] << 8;
    const size_t at = 18 + (size_t(height - 1 - FACE_SIZE / 2) * size_t(width) + FACE_SIZE / 2) * 4;
    if (at + 3 > bytes.size()) return 0;
    return uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 1]) << 8 | bytes[at];
}

class ChatWindowLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(qvDeclareAll());
        // The real fonts: the lines' glyphs are what this test looks at.
        ASSERT_TRUE(m_desktop->Shutdown());
        ui::SUiBackEnd backEnd;
        ASSERT_TRUE(ui::UiMakeBackEndQv(m_gl.Device(), backEnd));
        ASSERT_TRUE(m_desktop->Init(std::move(backEnd.device), std::move(backEnd.images), std::move(backEnd.fonts),
                                    "ui/", "ui/", "ui/theme/", "ui/start.xml"));
        m_desktop->SetModelFactory(std::make_unique<ui::QvUiModelFactoryImpl_Qv>(m_gl.Device()));   // the world map's mark
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        m_world = std::make_unique<CGameWorld>();
        m_pChat = static_cast<CGameSystemChatClt*>(
            m_world->AddGameSystem("chat", std::make_unique<CGameSystemChatClt>()));
        SChatChainSources sources;
        const std::string data = QV_DATA_DIR;
        sources.strCommonDir = data + "/local/common/";
        sources.strLocaleDir = data + "/local/cn/";
        sources.strLanguageDir = data + "/local/cn/language/";
        m_pChat->SetSources(sources);
        ASSERT_TRUE(m_pChat->Init(nullptr));
        m_pWindow = dynamic_cast<CChatCltUi*>(&m_pChat->GetUi());
        ASSERT_NE(m_pWindow, nullptr);
    }
    void TearDown() override {
        if (m_pChat != nullptr) m_pChat->Shutdown();
        ReleaseChannelTable();
        g_BannedWordChain.Clear();
        m_world.reset();
        ClientUiLlvmpipeTest::TearDown();
    }
    uint32_t At(int x, int y) const { return m_pixels[size_t(y) * WIDTH + size_t(x)]; }
    // The pixels of a rectangle, in reading order.
    std::vector<uint32_t> Area(const ui::SUiRect& r) const {
        std::vector<uint32_t> out;
        for (int y = std::max(r.top, 0); y <= std::min(r.bottom, HEIGHT - 1); ++y)
            for (int x = std::max(r.left, 0); x <= std::min(r.right, WIDTH - 1); ++x) out.push_back(At(x, y));
        return out;
    }

    std::unique_ptr<CGameWorld> m_world;
    CGameSystemChatClt* m_pChat = nullptr;
    CChatCltUi* m_pWindow = nullptr;
    std::vector<uint32_t> m_pixels;
};

TEST_F(ChatWindowLlvmpipe, ALineWithColourFaceAndLinkAndAFadingPaneLine) {
    CChatCltUi& window = *m_pWindow;
    ASSERT_EQ(window.GetPageCount(), 2u);
    // A nearby line: heading and text in red, a face, an item link in green.
    window.SetColor(int32_t(0xFFFF0000));
    window.WriteText("\xBA\xC3\xBA\xC3\xBA\xC3 WWW");
    window.WriteFace(1);
    window.GetPage(0).pWriter->AppendLink("[\xB5\xB6\xB5\xB6]", 0xFF00FF00, 1);
    window.EndLine();
    window.SetParagraphEnd();
    // A white system line in the pane, faded for a while.
    CUiSysInfo* pane = window.GetSysInfo();
    ASSERT_NE(pane, nullptr);
    pane->SetClock(&m_clock);
    window.AddSysInfo(
        "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"\xCF\xB5\xCD\xB3 WWW\" color=\"#FFFFFFFF\"/>"
        "</Items></Line></UiRichText>");
    window.Tick(16);
    m_clock.Step(200);
    window.Tick(200);   // resolved: the fading starts
    m_clock.Step(1000);
    window.Tick(1000);  // 124 more: alpha 255 - 24 - 124 = 107
    ui::QvUiEditBox* paneBox = pane->GetWidgets().pBox;
    ASSERT_GE(paneBox->GetLineCount(), 1);
    const uint32_t alpha = paneBox->GetLine(0)->items[0].color >> 24;
    EXPECT_EQ(alpha, 255u - CUiSysInfo::FadeStep(200) - CUiSysInfo::FadeStep(1000));
    m_desktop->Update(0);
    ASSERT_TRUE(DrawFrame(m_pixels));

    ui::QvUiEditBox* display = window.GetPage(0).pWriter->GetDisplay();
    ASSERT_TRUE(display->IsVisible());
    ASSERT_EQ(display->GetLineCount(), 1);
    const ui::SRichTextLine& line = *display->GetLine(0);
    ASSERT_EQ(line.items.size(), 3u);
    // The red text: its brightest pixel is red.
    {
        const std::vector<uint32_t> text = Area(line.items[0].rect);
        const auto red = std::max_element(text.begin(), text.end(),
                                          [](uint32_t a, uint32_t b) { return ChatByte(a, 16) < ChatByte(b, 16); });
        ASSERT_NE(red, text.end());
        EXPECT_GE(ChatByte(*red, 16), 0xC0u) << std::hex << *red;
        EXPECT_LE(ChatByte(*red, 8), 0x30u) << std::hex << *red;
    }
    // The face: its disc colour from the sheet, exactly.
    {
        const uint32_t disc = FirstFaceColour();
        ASSERT_NE(disc, 0u);
        const std::vector<uint32_t> face = Area(line.items[1].rect);
        const size_t lit = size_t(std::count_if(face.begin(), face.end(), [&](uint32_t p) {
            return present_harness::PixelsClose(p & 0xFFFFFF, disc, 3);
        }));
        EXPECT_GE(lit, size_t(FACE_SIZE * FACE_SIZE / 2)) << "face pixels in its colour";
    }
    // The link: green glyphs.
    {
        const std::vector<uint32_t> link = Area(line.items[2].rect);
        const auto green = std::max_element(link.begin(), link.end(),
                                            [](uint32_t a, uint32_t b) { return ChatByte(a, 8) < ChatByte(b, 8); });
        ASSERT_NE(green, link.end());
        EXPECT_GE(ChatByte(*green, 8), 0xC0u) << std::hex << *green;
        EXPECT_LE(ChatByte(*green, 16), 0x30u) << std::hex << *green;
    }
    // The fading pane line over the black ground (the pane's background
    // shows only under the mouse): lit, but no brighter than its alpha.
    {
        const std::vector<uint32_t> faded = Area(paneBox->GetLine(0)->rect);
        uint32_t brightest = 0;
        for (uint32_t p : faded) brightest = std::max(brightest, ChatByte(p, 0));
        EXPECT_GE(brightest, alpha / 2) << "the faded line is lit";
        EXPECT_LE(brightest, alpha + 3) << "the faded line is no brighter than its alpha";
    }
}

}  // namespace
