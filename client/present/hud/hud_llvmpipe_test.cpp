// A head-up display in the scene form on llvmpipe, drawn by the running
// desktop's render device and fonts as the client draws it: the blood bar
// half full, the name and the war flag of a defender seen by an attacker,
// from an orthographic camera of one pixel a unit looking along +y, so the
// display's units are the frame's pixels. The bar's picture and the flag are
// plain colours, so the expected frame follows from the placement rules
// alone: the bar's 40 x 4 quad 4 units over the head, its left half in the
// bar's colour and its right half the bar's background blended over the
// clear colour, the flag's 13 x 13 picture centred 13 + 2 units over the
// name's line, the name's white glyphs inside its own box and nothing else
// anywhere. Edge rows and columns may take either neighbour; every channel
// may differ by 3.
#include "hud.h"

#include "hud_desktop_ui.h"
#include "game_user.h"
#include "llvmpipe_device.h"
#include "present.h"
#include "present_creature.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "qv_unicode.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"
#include "qvui_backend_qv.h"
#include "qvui_controls.h"
#include "qvui_desktop.h"
#include "qvui_draw.h"
#include "qvui_engine.h"
#include "qvui_editbox.h"
#include "qvui_font.h"
#include "qvui_font_qvimpl.h"
#include "qvui_image.h"
#include "qvui_label.h"
#include "qvui_progress_bar.h"
#include "qvui_render_device.h"
#include "qvui_widget.h"
#include "qvui_widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// FontConfig keeps its configuration until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr int HUD_WIDTH = 96, HUD_HEIGHT = 64;
constexpr uint32_t HUD_CLEAR = 0xff203040;
constexpr uint32_t BAR = 0xff30d040;    // the bar's picture
constexpr uint32_t FLAG = 0xffe02020;   // the flag's picture
constexpr uint32_t BAR_BACK = 0x66111111;

// An uncompressed 32-bit picture of one colour, top row first.
std::vector<uint8_t> PlainTga(int size, uint32_t colour) {
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = uint8_t(size);
    out[14] = uint8_t(size);
    out[16] = 32;
    out[17] = 0x28;
    for (int i = 0; i < size * size; ++i)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(colour >> shift));
    return out;
}

uint32_t Blend(uint32_t src, uint32_t dst) {
    const float a = float(src >> 24) / 255.0f;
    uint32_t out = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= uint32_t(std::lround(float((src >> shift) & 0xff) * a + float((dst >> shift) & 0xff) * (1.0f - a)))
               << shift;
    return out;
}

bool Close(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 3) return false;
    return true;
}

class CTestCre final : public CPresentCreature {
public:
    explicit CTestCre(CGameCreature* cre) {
        m_pGameCre = cre;
        m_fAlpha = 1.0f;
    }
    void SetFade(float alpha) { m_fAlpha = alpha; }
    ~CTestCre() override { m_pGameCre = nullptr; }
};

bool DefenderWar(CGameCreature* cre, int32_t* side, int64_t* war) {
    *side = cre->GetId() == 1 ? 1 : 2;   // the local user attacks, the other defends
    *war = 7;
    return true;
}

struct HudLlvmpipe : qv_test::EventSystemTest {
    present_harness::CLlvmpipeDevice gl;
    qv_graph_dx8::QvgDeviceD3D8* device = nullptr;   // gl's, once started
    qv_test::ScratchDir dir{"hud_llvmpipe"};
    qv_base::QvScriptMgr scripts;
    std::unique_ptr<ui::QvUiDesktop> desktop;
    qv_base::QvCamera view;
    CHudDesktopUi hudUi;
    SHudEnv env;
    CPresent present;
    CGameUser user, other;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        ASSERT_GT(ui::UiLinkWidgets(), 0);
        ASSERT_GT(ui::UiLinkControls(), 0);
        EventSystemTest::SetUp();
        ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));
        // The plain pictures shadow the shipped flag.
        ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "hud_bar.tga", PlainTga(8, BAR)));
        ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "hud_slogan.tga", PlainTga(8, 0xff808080)));
        ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "ui/textures/ic_def_flag_red.tga", PlainTga(16, FLAG)));
        std::string made;
        const auto started = gl.Start(broadcast, {HUD_WIDTH, HUD_HEIGHT, {dir.Path().string() + "/"}}, made);
        if (started == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << made;
        ASSERT_EQ(started, present_harness::CLlvmpipeDevice::EStart::Started) << made;
        device = &gl.Device();

        ui::SUiBackEnd backEnd;
        ASSERT_TRUE(ui::UiMakeBackEndQv(*device, backEnd)) << logText;
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n"));
        ASSERT_TRUE(scripts.Init(&ini));
        desktop = std::make_unique<ui::QvUiDesktop>();
        desktop->SetScriptManager(&scripts);
        const std::string start = dir / "start.xml";
        ASSERT_TRUE(qv_test::WriteFile(start, "<Ui><Config><Fonts><Font TextFace=\"WenQuanYi Zen Hei\" Name=\"fntDefault\" "
                                              "Size=\"12\" RenderSize=\"16\"/></Fonts></Config></Ui>"));
        const std::string path = dir / "";
        ASSERT_TRUE(desktop->Init(std::move(backEnd.device), std::move(backEnd.images), std::move(backEnd.fonts),
                                  path.c_str(), "", QV_DATA_DIR "/ui/theme/", start.c_str()))
            << logText;

        // x to the right and z up, one unit a pixel, the origin at the frame's centre.
        view.SetOrthographic(-HUD_WIDTH / 2.0f, -HUD_HEIGHT / 2.0f, HUD_WIDTH / 2.0f, HUD_HEIGHT / 2.0f, 1.0f, 500.0f);
        view.SetOrthographicMode(true);
        view.LookAt({0, -100, 0}, {0, 0, 0}, {0, 0, 1});
        device->SetCamera(&view);

        std::string error;
        ASSERT_TRUE(env.layout.Load("<HudTemplate><Widget Role=\"Blood\" Image=\"hud_bar.tga\"/>"
                                    "<Widget Role=\"Slogan\" Image=\"hud_slogan.tga\"/></HudTemplate>",
                                    &error))
            << error;
        env.pUi = &hudUi;
        env.pPresent = &present;
        env.game.pWar = &DefenderWar;
        SetHudEnv(&env);
        user.SetId(1);
        other.SetId(2);
        present.SetLocalUser(&user);
        // Name, blood and the war flag; no level, no guild line.
        g_dwDisplayFlags = DISPLAY_ALWAYS | 0x1 | 0x8 | 0x20;
        g_bUse3DHud = true;
    }
    void TearDown() override {
        g_bUse3DHud = false;
        g_dwDisplayFlags = DISPLAY_ALWAYS;
        SetHudEnv(nullptr);
        present.SetLocalUser(nullptr);
        if (desktop && desktop->GetState() == ui::QvUiDesktop::dsRun) {
            EXPECT_TRUE(desktop->Shutdown());
        }
        desktop.reset();
        scripts.Shutdown();
        device = nullptr;
        gl.Stop();
        EventSystemTest::TearDown();
    }
};

TEST_F(HudLlvmpipe, SceneFormDrawsBarNameAndFlagWhereTheRulesPutThem) {
    other.SetName("Wu");
    other.GetAttr().MaxHp.m_nBase = 100;
    other.GetAttr().Hp = 50;
    CTestCre cre(&other);
    CHud* hud = nullptr;
    CHudUser userHud;
    hud = &userHud;
    ASSERT_TRUE(hud->Init(&cre, 0)) << logText;

    ASSERT_TRUE(device->BeginScene());
    ASSERT_TRUE(device->Clear(false, true, true, HUD_CLEAR, 1.0f, 0));
    const float head[3] = {0, 0, 0};
    hud->SetPos(head);
    ASSERT_TRUE(hud->Render(&view, device, 1));
    (void)device->EndScene();
    std::vector<uint32_t> frame;
    ASSERT_TRUE(device->m_pd3dDevice->ReadBackBuffer(frame));
    ASSERT_EQ(frame.size(), size_t(HUD_WIDTH) * HUD_HEIGHT);

    // Screen pixel (column, row) of the world point (x, z).
    auto column = [](float x) { return int(std::lround(x + HUD_WIDTH / 2.0f)); };
    auto row = [](float z) { return int(std::lround(HUD_HEIGHT / 2.0f - z)); };
    struct SBox {
        int left, top, right, bottom;   // pixels, right and bottom excluded
        bool Inside(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
        bool Edge(int x, int y) const {
            return x >= left - 1 && x <= right && y >= top - 1 && y <= bottom &&
                   (x <= left || x >= right - 1 || y <= top || y >= bottom - 1);
        }
    };
    // The bar: 4 units over the head, 40 x 4, its picture over the left half.
    const SBox barFull{column(-20), row(8), column(0), row(4)};
    const SBox barBack{column(0), row(8), column(20), row(4)};
    // The name's line 8 + 2 units over the bar's top, as wide as the font
    // measures "Wu" at 8 pixels; the glyphs may reach a pixel out.
    const int32_t nameWidth = hudUi.GetTextWidth("", CHud::SCENE_TEXT_SIZE, "Wu");
    ASSERT_GT(nameWidth, 0);
    const SBox name{column(-nameWidth / 2.0f) - 1, row(18) - 1, column(nameWidth / 2.0f) + 2, row(10) + 2};
    // The flag: 17 x 17 drawn 13 x 13, 13 + 2 units over the name's line (lifted 8).
    const SBox flag{column(-6.5f), row(31), column(6.5f), row(18)};
    const uint32_t back = Blend(BAR_BACK, HUD_CLEAR);

    int wrong = 0, lit = 0;
    std::string report;
    for (int y = 0; y < HUD_HEIGHT; ++y)
        for (int x = 0; x < HUD_WIDTH; ++x) {
            const uint32_t got = frame[size_t(y) * HUD_WIDTH + size_t(x)];
            std::vector<uint32_t> allowed;
            bool anything = false;
            if (barFull.Inside(x, y)) allowed.push_back(BAR);
            if (barBack.Inside(x, y)) allowed.push_back(back);
            if (flag.Inside(x, y)) allowed.push_back(FLAG);
            for (const SBox* box : {&barFull, &barBack, &flag})
                if (box->Edge(x, y)) {
                    allowed.push_back(HUD_CLEAR);
                    allowed.push_back(BAR);
                    allowed.push_back(back);
                    allowed.push_back(FLAG);
                }
            if (name.Inside(x, y)) {
                anything = true;   // glyph coverage is the font's
                if (!Close(got, HUD_CLEAR)) ++lit;
            }
            if (allowed.empty()) allowed.push_back(HUD_CLEAR);
            bool matched = anything;
            for (uint32_t want : allowed) matched = matched || Close(got, want);
            if (!matched && ++wrong <= 8) {
                char line[96];
                std::snprintf(line, sizeof line, "  (%d,%d) got %06X want %06X\n", x, y, got & 0xffffff,
                              allowed[0] & 0xffffff);
                report += line;
            }
        }
    EXPECT_EQ(wrong, 0) << report;
    EXPECT_GE(lit, 4) << "the name's glyphs light its box";
    // The widgets themselves are parked off screen.
    EXPECT_EQ(hud->GetWidget(HUD_BLOOD)->GetRect().left, -1000);
    if ((wrong != 0 || lit < 4 || std::getenv("QV_DUMP_ALL") != nullptr) && std::getenv("QV_DUMP_FRAME") != nullptr)
        for (int y = 0; y < HUD_HEIGHT; ++y) {
            std::string line;
            for (int x = 0; x < HUD_WIDTH; ++x) {
                const uint32_t c = frame[size_t(y) * HUD_WIDTH + size_t(x)];
                line += Close(c, HUD_CLEAR) ? '.' : Close(c, BAR) ? 'b' : Close(c, back) ? 'k' : Close(c, FLAG) ? 'f' : '#';
            }
            std::printf("%s\n", line.c_str());
        }
    EXPECT_TRUE(hud->Exit(0));
}

// The screen form's blood bar on the shipped bar sheet, whose bars are
// opaque: the desktop leaves the bar's background out where the picture
// paints over it, and the frame is the one of the whole background with the
// picture drawn over it, pixel for pixel, full or fading, at any value.
TEST_F(HudLlvmpipe, ScreenFormBarShowsTheWholeBackgroundsPixels) {
    g_bUse3DHud = false;
    g_dwDisplayFlags = DISPLAY_ALWAYS | 0x20;   // the bar alone
    env.game.pWar = nullptr;
    std::error_code copied;
    std::filesystem::copy_file(QV_DATA_DIR "/ui/progress1.tga", dir.Path() / "progress1.tga", copied);
    ASSERT_FALSE(copied) << copied.message();
    std::string error;
    ASSERT_TRUE(env.layout.Load("<HudTemplate><Widget Role=\"Blood\" Image=\"progress1.tga\"/>"
                                "<Widget Role=\"Slogan\" Image=\"hud_slogan.tga\"/></HudTemplate>",
                                &error))
        << error;
    other.GetAttr().MaxHp.m_nBase = 100;
    CTestCre cre(&other);
    CHudUser hud;
    ASSERT_TRUE(hud.Init(&cre, 0)) << logText;
    auto* bar = dynamic_cast<ui::QvUiProgressBar*>(hud.GetWidget(HUD_BLOOD));
    ASSERT_NE(bar, nullptr);
    ui::IUiRenderDevice* uiDevice = desktop->GetRenderDevice();
    // The picture the display draws: another user's bar.
    ui::IUiImage* sheet = desktop->GetImageFactory()->LoadImage("progress1.tga");
    ASSERT_NE(sheet, nullptr);   // one reference, ours
    sheet->SetSourceRect(ui::SUiRect{6, 106, 234, 116});
    const ui::SUiRect noClip{0, 0, 10000, 10000};

    struct SCase {
        int32_t hp;
        float fade;
    };
    const SCase cases[] = {{100, 1.0f}, {55, 1.0f}, {1, 1.0f}, {0, 1.0f}, {55, 0.5f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "hp " << c.hp << ", fade " << c.fade);
        other.GetAttr().Hp = c.hp;
        ASSERT_TRUE(hud.RefreshBlood());
        cre.SetFade(c.fade);
        std::vector<uint32_t> shown, whole;
        ASSERT_TRUE(device->BeginScene());
        ASSERT_TRUE(device->Clear(false, true, true, HUD_CLEAR, 1.0f, 0));
        const float head[3] = {0, 0, 0};
        hud.SetPos(head);
        ASSERT_TRUE(hud.Render(&view, device, 1));
        desktop->Render();
        (void)device->EndScene();
        ASSERT_TRUE(device->m_pd3dDevice->ReadBackBuffer(shown));
        // The bar as drawn before: its whole background, its picture over it.
        ASSERT_TRUE(device->BeginScene());
        ASSERT_TRUE(device->Clear(false, true, true, HUD_CLEAR, 1.0f, 0));
        uiDevice->BeginRender();
        uiDevice->FillRect(bar->GetRect(), ui::UiScaleAlpha(BAR_BACK, c.fade));
        if (!bar->GetBarRect().IsEmpty()) uiDevice->DrawImage(sheet, bar->GetBarRect(), 0, &noClip, c.fade);
        uiDevice->EndRender();
        (void)device->EndScene();
        ASSERT_TRUE(device->m_pd3dDevice->ReadBackBuffer(whole));
        ASSERT_EQ(shown.size(), whole.size());
        int differing = 0;
        for (size_t i = 0; i < shown.size(); ++i) differing += (shown[i] & 0xffffffu) != (whole[i] & 0xffffffu);
        EXPECT_EQ(differing, 0);
        EXPECT_NE(shown, std::vector<uint32_t>(shown.size(), shown[0])) << "the bar is drawn";
    }
    // What was left out: the full bar but for its first column and row (their
    // samples reach the blank texels beside the bar), and nothing while it fades.
    const ui::SUiRect& r = bar->GetRect();
    EXPECT_EQ(uiDevice->GetOpaqueCover(sheet, r, &noClip, 1.0f),
              (ui::SUiRect{r.left + 1, r.top + 1, r.right, r.bottom}));
    EXPECT_TRUE(uiDevice->GetOpaqueCover(sheet, r, &noClip, 0.5f).IsEmpty());
    // A source reaching the blank texels around the bar is not opaque.
    sheet->SetSourceRect(ui::SUiRect{5, 106, 234, 116});
    EXPECT_TRUE(uiDevice->GetOpaqueCover(sheet, r, &noClip, 1.0f).IsEmpty());
    sheet->Release();
    EXPECT_TRUE(hud.Exit(0));
}

bool BountyMarked(CGameCreature* cre) {
    auto* user = dynamic_cast<CGameUser*>(cre);
    return user != nullptr && user->GetMurderFlag();
}
const char* ShortMurderText(const char* key) { return std::string(key) == "msg_murder_hud" ? "Ki" : key; }

// The murder mark in the scene form: its glyphs in the mark's red, 8 units
// left of the name on the name's line, only while the user is marked.
TEST_F(HudLlvmpipe, SceneFormDrawsTheMurderMarkLeftOfTheNameWhileMarked) {
    env.game.pIsMurdering = &BountyMarked;
    env.pMessageText = &ShortMurderText;
    other.SetName("Wu");
    CTestCre cre(&other);
    CHudUser hud;
    ASSERT_TRUE(hud.Init(&cre, 0)) << logText;
    const int32_t nameWidth = hudUi.GetTextWidth("", CHud::SCENE_TEXT_SIZE, "Wu");
    const int32_t markWidth = hudUi.GetTextWidth("", CHud::SCENE_TEXT_SIZE, "Ki");
    ASSERT_GT(markWidth, 0);
    // The mark's box: from name left - (mw + 8) for mw units, on the name's line.
    const int left = int(std::lround(-nameWidth / 2.0f - float(markWidth) - 8.0f + HUD_WIDTH / 2.0f)) - 1;
    const int right = int(std::lround(-nameWidth / 2.0f - 8.0f + HUD_WIDTH / 2.0f)) + 1;
    const int top = int(std::lround(HUD_HEIGHT / 2.0f - 18.0f)) - 1, bottom = int(std::lround(HUD_HEIGHT / 2.0f - 10.0f)) + 2;
    auto frameOf = [&](bool marked, std::vector<uint32_t>& frame) {
        other.SetMurderFlag(marked);
        ASSERT_TRUE(device->BeginScene());
        ASSERT_TRUE(device->Clear(false, true, true, HUD_CLEAR, 1.0f, 0));
        const float head[3] = {0, 0, 0};
        hud.SetPos(head);
        ASSERT_TRUE(hud.Render(&view, device, 1));
        (void)device->EndScene();
        ASSERT_TRUE(device->m_pd3dDevice->ReadBackBuffer(frame));
        ASSERT_EQ(frame.size(), size_t(HUD_WIDTH) * HUD_HEIGHT);
    };
    // Lit pixels of the box, and how many of them lean to the mark's red.
    auto count = [&](const std::vector<uint32_t>& frame, int* red) {
        int lit = 0;
        *red = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, HUD_HEIGHT); ++y)
            for (int x = std::max(left, 0); x < std::min(right, HUD_WIDTH); ++x) {
                const uint32_t c = frame[size_t(y) * HUD_WIDTH + size_t(x)];
                if (Close(c, HUD_CLEAR)) continue;
                ++lit;
                const int r = int((c >> 16) & 0xff), g = int((c >> 8) & 0xff), b = int(c & 0xff);
                if (r > g + 16 && r > b + 8) ++*red;
            }
        return lit;
    };
    std::vector<uint32_t> plain, marked;
    frameOf(false, plain);
    frameOf(true, marked);
    int red = 0;
    EXPECT_EQ(count(plain, &red), 0) << "no mark, nothing left of the name";
    const int lit = count(marked, &red);
    EXPECT_GE(lit, 4) << "the mark's glyphs light its box";
    EXPECT_GE(red * 2, lit) << "in the mark's red";
    // Everything else is the same frame.
    int elsewhere = 0;
    for (int y = 0; y < HUD_HEIGHT; ++y)
        for (int x = 0; x < HUD_WIDTH; ++x) {
            const bool inBox = x >= left && x < right && y >= top && y < bottom;
            const size_t i = size_t(y) * HUD_WIDTH + size_t(x);
            if (!inBox && !Close(plain[i], marked[i])) ++elsewhere;
        }
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(hud.Exit(0));
    env.game.pIsMurdering = nullptr;
    env.pMessageText = nullptr;
}

}  // namespace

// The screen form's lines (names, levels, speech; GBK and not; one display
// fading, one cut by the frame's edge; a name that changes) drawn from kept
// pictures light the pixels their glyphs light.
TEST_F(HudLlvmpipe, ScreenFormLinesFromKeptPicturesLightTheGlyphsPixels) {
    g_bUse3DHud = false;
    g_dwDisplayFlags = DISPLAY_ALWAYS | 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x200 | 0x400 | 0x800;
    env.game.pWar = nullptr;
    user.GetAttr().Level = 50;
    CGameUser third;
    third.SetId(3);
    other.SetName("Wu Song");
    other.GetAttr().Level = 55;
    third.SetName("\xCE\xE4\xCB\xC9 Lv");   // GBK
    third.GetAttr().Level = 46;
    for (CGameUser* u : {&other, &third}) {
        u->GetAttr().MaxHp.m_nBase = 100;
        u->GetAttr().Hp = 60;
    }
    CTestCre near(&other), far(&third);
    far.SetFade(0.6f);
    CHudUser left, right;
    ASSERT_TRUE(left.Init(&near, 0)) << logText;
    ASSERT_TRUE(right.Init(&far, 0)) << logText;
    ASSERT_TRUE(right.SetSpeakContent("Iron ore?"));
    auto* font = dynamic_cast<ui::QvUiFontImpl_Qv*>(desktop->GetFontManager()->GetDefaultFont());
    ASSERT_NE(font, nullptr);

    auto frameOf = [&](bool keep, std::vector<uint32_t>& frame) {
        for (CHudUser* hud : {&left, &right})
            for (int32_t w = 0; w < HUD_WIDGET_COUNT; ++w) {
                ui::QvUiWidget* widget = hud->GetWidget(EHudWidget(w));
                if (auto* label = dynamic_cast<ui::QvUiLabel*>(widget)) label->SetKeepText(keep);
                if (auto* box = dynamic_cast<ui::QvUiEditBox*>(widget)) box->SetKeepText(keep);
            }
        ASSERT_TRUE(device->BeginScene());
        ASSERT_TRUE(device->Clear(false, true, true, HUD_CLEAR, 1.0f, 0));
        const float leftHead[3] = {-30, 0, 8}, rightHead[3] = {20, 0, -18};   // the left name runs off the frame
        left.SetPos(leftHead);
        right.SetPos(rightHead);
        ASSERT_TRUE(left.Render(&view, device, 1));
        ASSERT_TRUE(right.Render(&view, device, 1));
        desktop->Render();
        (void)device->EndScene();
        ASSERT_TRUE(device->m_pd3dDevice->ReadBackBuffer(frame));
        ASSERT_EQ(frame.size(), size_t(HUD_WIDTH) * HUD_HEIGHT);
    };
    auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += !Close(a[i], b[i]);
        return n;
    };
    for (const char* name : {"", "Lin Chong"}) {
        SCOPED_TRACE(*name ? "renamed" : "first names");
        if (*name) {
            other.SetName(name);
            ASSERT_TRUE(left.RefreshName());
        }
        std::vector<uint32_t> glyphs, made, reused;
        frameOf(false, glyphs);
        const size_t before = font->GetKeptLineCount();
        frameOf(true, made);
        frameOf(true, reused);
        EXPECT_GT(font->GetKeptLineCount(), before) << "the lines were kept";
        EXPECT_EQ(differing(made, glyphs), 0);
        EXPECT_EQ(differing(reused, glyphs), 0);
        int lit = 0;
        for (uint32_t c : glyphs) lit += ((c >> 8) & 0xff) > 0xa0;
        EXPECT_GT(lit, 30) << "the lines are there";
    }
    EXPECT_TRUE(left.Exit(0));
    EXPECT_TRUE(right.Exit(0));
}
