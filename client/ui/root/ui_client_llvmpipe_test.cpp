// CClientUi drawn on llvmpipe with the real fonts and pictures of the sample
// interface, judged by the pixels that must hold: two question boxes that
// leave the others open both show at full brightness over the dimmed screen,
// the newer lower right of the older; a click on the front one's button
// (through the interface's mouse input) takes only that one away. A server
// bulletin scrolls in its yellow on the bulletin line and nowhere else. The
// in-game console writes a Chinese line in the interface's font: four
// different glyphs, not the debug font's question marks, compared with the
// reviewed reference testdata/console_gbk_line.ppm (every pixel of the line,
// each channel within 3). The reference is never written by the test run;
// after a reviewed change of the fonts it is made again with
//   QV_CONSOLE_LINE_REFERENCE=$PWD/client/ui/testdata/console_gbk_line.ppm
//   qv_client_ui_tests --gtest_filter='ClientUiLlvmpipe.TheConsole*'
// on one line (an absolute path: the test runs in a scratch folder; it then
// writes the picture and is skipped).
#include "ui_client.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qv_framework.h"
#include "qvg_device_d3d8.h"
#include "qvui_backend_qv.h"
#include "qvui_desktop.h"
#include "qvui_engine.h"
#include "qvui_font.h"
#include "qvui_messagebox.h"
#include "qvui_model_qvimpl.h"
#include "ui_bulletin.h"
#include "ui_test_util.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }
uint32_t Brightness(uint32_t pixel) { return (Channel(pixel, 16) + Channel(pixel, 8) + Channel(pixel, 0)) / 3; }
// The bulletins' own yellow (0xeef329), as glyph pixels show it.
bool Yellow(uint32_t pixel) { return Channel(pixel, 16) >= 0x90 && Channel(pixel, 8) >= 0x90 && Channel(pixel, 0) <= 0x50; }

class ClientUiLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The real fonts: the bulletin is glyphs.
        ASSERT_TRUE(m_desktop->Shutdown());
        ui::SUiBackEnd backEnd;
        ASSERT_TRUE(ui::UiMakeBackEndQv(m_gl.Device(), backEnd));
        ASSERT_TRUE(m_desktop->Init(std::move(backEnd.device), std::move(backEnd.images), std::move(backEnd.fonts),
                                    "ui/", "ui/", "ui/theme/", "ui/start.xml"));
        if (m_desktop->GetFontManager() == nullptr || m_desktop->GetFontManager()->GetDefaultFont() == nullptr)
            GTEST_SKIP() << "the sample start file's font face is not installed";
        m_desktop->SetModelFactory(std::make_unique<ui::QvUiModelFactoryImpl_Qv>(m_gl.Device()));
        m_ui = std::make_unique<CClientUi>(*m_desktop, nullptr);
        ASSERT_TRUE(m_ui->Init()) << m_pLog->Text("\n");
    }
    void TearDown() override {
        m_ui.reset();
        ClientUiLlvmpipeTest::TearDown();
    }
    // One frame of the interface as the client draws it, over black.
    void Draw() {
        m_pixels.clear();
        ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
            m_ui->Render();
            return true;
        }, m_pixels));
        ASSERT_EQ(m_pixels.size(), size_t(WIDTH) * size_t(HEIGHT));
    }
    uint32_t At(int x, int y) const { return m_pixels[size_t(y) * WIDTH + size_t(x)]; }
    // The mean brightness of the 5 x 5 pixels round (x, y).
    uint32_t Mean(int x, int y) const {
        uint32_t sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) sum += Brightness(At(x + dx, y + dy));
        return sum / 25;
    }
    // The count of pixels of the rows [top, bottom) for which the test holds.
    size_t CountRows(int top, int bottom, int left, bool (*test)(uint32_t)) const {
        size_t count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < WIDTH; ++x) count += test(At(x, y)) ? 1 : 0;
        return count;
    }
    void Press(ui::QvUiWidget* widget) {
        ASSERT_NE(widget, nullptr);
        const ui::SUiRect r = widget->GetRect();
        const int x = r.left + (r.right - r.left) / 2;
        const int y = r.top + (r.bottom - r.top) / 2;
        m_ui->OnMouseMove(x, y);
        (void)m_ui->OnMouseDown(UI_BUTTON_LEFT, x, y);
        (void)m_ui->OnMouseUp(UI_BUTTON_LEFT, x, y);
    }

    std::unique_ptr<CClientUi> m_ui;
    std::vector<uint32_t> m_pixels;
};

TEST_F(ClientUiLlvmpipe, TwoOpenQuestionsShowTogetherAndTheFrontOneGoesByItsOwnButton) {
    std::vector<std::string> answers;
    ASSERT_TRUE(m_ui->ShowQuestionBox(EBoxOthers::KeepOpen, "duel?", [&] { answers.push_back("duel ok"); },
                                      [&] { answers.push_back("duel cancel"); }));
    ui::QvUiMessageBox* back = m_desktop->GetShownMessageBox();
    ASSERT_TRUE(m_ui->ShowQuestionBox(EBoxOthers::KeepOpen, "trade?", [&] { answers.push_back("trade ok"); },
                                      [&] { answers.push_back("trade cancel"); }));
    ui::QvUiMessageBox* front = m_desktop->GetShownMessageBox();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(front, back);
    const ui::SUiRect b = back->GetFrame()->GetRect();
    const ui::SUiRect f = front->GetFrame()->GetRect();
    ASSERT_GT(f.left, b.left + 10);
    ASSERT_GT(f.top, b.top + 10);
    ASSERT_LT(f.right, WIDTH - 8);
    ASSERT_LT(f.bottom, HEIGHT - 8);
    m_desktop->Update(0);
    ASSERT_NO_FATAL_FAILURE(Draw());

    // The older box's corner that the newer leaves free and the newer's own
    // corner look alike (one template), both brighter than the dimmed ground.
    const uint32_t backCorner = Mean(b.left + 6, b.top + 6);
    const uint32_t frontCorner = Mean(f.left + 6, f.top + 6);
    const uint32_t frontFar = Mean(f.right - 6, f.bottom - 6);
    const uint32_t ground = Mean(8, 8);
    EXPECT_LE(ground, 8u) << "the screen outside the boxes is dark";
    EXPECT_GE(backCorner, ground + 20) << "the box behind shows";
    EXPECT_GE(frontCorner, ground + 20) << "the box in front shows";
    EXPECT_NEAR(int(backCorner), int(frontCorner), 12) << "both boxes at full brightness";
    EXPECT_GE(frontFar, ground + 10) << "the front box's far corner, beyond the box behind";

    Press(front->GetOkButton());
    EXPECT_EQ(answers, std::vector<std::string>{"trade ok"});
    m_ui->Tick(16);
    m_desktop->Update(16);
    ASSERT_NO_FATAL_FAILURE(Draw());
    EXPECT_LE(Mean(f.right - 6, f.bottom - 6), ground + 4) << "the answered box is gone";
    EXPECT_NEAR(int(Mean(b.left + 6, b.top + 6)), int(backCorner), 12) << "the box behind still stands";

    m_ui->CloseMessageBoxes();
    EXPECT_EQ(answers, (std::vector<std::string>{"trade ok", "duel cancel"}));
}

TEST_F(ClientUiLlvmpipe, AServerBulletinScrollsInItsYellowOnTheBulletinLine) {
    m_ui->AddBulletin("WWWW HHHH WWWW", 1, 0);
    // Five seconds in: the text's left edge 300 pixels in from the right.
    m_ui->Tick(5000);
    CBulletinManager* bulletins = m_ui->GetRoot()->GetBulletinManager();
    ASSERT_EQ(bulletins->GetQueue().size(), 1u);
    const int left = int(bulletins->GetQueue().front().fX);
    ASSERT_GT(left, 300);
    ASSERT_LT(left, WIDTH - 200);
    m_desktop->Update(0);
    ASSERT_NO_FATAL_FAILURE(Draw());
    const int top = int(CBulletinManager::RUN_Y);
    EXPECT_GE(CountRows(top, top + 25, left, &Yellow), 60u) << "the text is lit in its yellow";
    EXPECT_EQ(CountRows(top, top + 25, 0, &Yellow), CountRows(top, top + 25, left - 2, &Yellow))
        << "nothing left of the text's edge";
    EXPECT_EQ(CountRows(0, top - 2, 0, &Yellow), 0u) << "nothing above the line";
    EXPECT_EQ(CountRows(top + 30, HEIGHT, 0, &Yellow), 0u) << "nothing below the line";
}

TEST_F(ClientUiLlvmpipe, TheConsoleWritesAChineseLineInTheInterfaceFont) {
    qv_graph::IQvConsoleText* text = m_ui->GetConsoleText();
    ASSERT_NE(text, nullptr);
    qv_graph::QvFramework framework;
    framework.m_pDevice = &m_gl.Device();
    framework.m_bConsoleEnabled = true;
    framework.m_bConsoleOpen = true;
    framework.SetClock(&m_clock);
    // Four different characters (zhong wen ce shi): a font without them draws
    // the same replacement four times over.
    framework.AddConsoleText("\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4");
    const auto draw = [&](qv_graph::IQvConsoleText* installed) {
        framework.SetConsoleText(installed);
        m_pixels.clear();
        // The panel slides open over five frames; the text shows on the fifth.
        for (int frame = 0; frame < qv_graph::QvInGameConsole::SLIDE_STEPS; ++frame) {
            ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [&](qv_graph_dx8::QvgDeviceD3D8&) {
                m_ui->Render();
                framework.DrawConsole();
                return true;
            }, m_pixels));
        }
    };
    constexpr int CELL = 12;   // the default font's draw size: one character a cell
    const int top = framework.GetConsole().LineY(HEIGHT, 0);
    const present_harness::SPixelRect line{qv_graph::QvInGameConsole::TEXT_X - 2, top - 2,
                                           qv_graph::QvInGameConsole::TEXT_X + 4 * CELL + 2, top + CELL + 3};
    const auto lit = [&](int x, int y) { return Channel(At(x, y), 8) >= 96 && Channel(At(x, y), 16) <= 48; };

    ASSERT_NO_FATAL_FAILURE(draw(nullptr));
    const std::vector<uint32_t> questionMarks = m_pixels;
    ASSERT_NO_FATAL_FAILURE(draw(text));
    // Each character's cell holds green glyph pixels, and no two cells alike.
    std::array<std::vector<bool>, 4> cells;
    for (int c = 0; c < 4; ++c) {
        for (int y = line.top; y < line.bottom; ++y)
            for (int x = 0; x < CELL; ++x) cells[c].push_back(lit(line.left + 2 + c * CELL + x, y));
        EXPECT_GE(std::count(cells[c].begin(), cells[c].end(), true), 12) << "cell " << c << " shows a glyph";
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            int differ = 0;
            for (size_t i = 0; i < cells[a].size(); ++i) differ += cells[a][i] != cells[b][i] ? 1 : 0;
            EXPECT_GE(differ, 10) << "cells " << a << " and " << b << " are different characters";
        }
    int changed = 0;
    for (int y = line.top; y < line.bottom; ++y)
        for (int x = line.left; x < line.right; ++x)
            changed += present_harness::PixelsClose(At(x, y), questionMarks[size_t(y) * WIDTH + size_t(x)], 24) ? 0 : 1;
    EXPECT_GE(changed, 40) << "the line is no longer the debug font's question marks";

    const present_harness::SPixelSamples samples = present_harness::SampleRects(m_pixels, WIDTH, {line}, 1);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_TESTDATA_DIR "/console_gbk_line.ppm",
                                                        "QV_CONSOLE_LINE_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace
