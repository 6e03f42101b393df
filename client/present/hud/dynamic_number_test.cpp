// The floating numbers: which kinds the options show, how numbers move,
// fade, push each other and leave, how their glyphs are laid out and drawn
// (one draw a frame), and the single-digit drawer.
#include "dynamic_number.h"
#include "static_number.h"

#include "qv_decl_client_events.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_d3d8_types.h"
#include "qv_ini.h"
#include "qvg_device_null.h"
#include "qvg_texture_fake.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the vertices of every DrawPrimitive besides recording it.
class CDrawDevice final : public qv_graph::QvgDeviceNull {
public:
    struct SDraw {
        int32_t type = 0, vertexCount = 0, primitiveCount = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<SDraw> draws;
    bool DrawPrimitive(int32_t type, const void* vertices, int32_t vertexCount, int32_t primitiveCount) override {
        SDraw draw{type, vertexCount, primitiveCount, {}};
        const auto* p = static_cast<const uint8_t*>(vertices);
        draw.bytes.assign(p, p + size_t(vertexCount) * size_t(GetVertexStride() > 0 ? GetVertexStride() : 24));
        draws.push_back(std::move(draw));
        return QvgDeviceNull::DrawPrimitive(type, vertices, vertexCount, primitiveCount);
    }
};

// Records the widget calls of numbers that are text.
class CRecordingTextWidgets final : public IFloatTextWidgets {
public:
    std::vector<std::string> calls;
    int32_t next = 1;
    ui::QvUiWidget* Create(const std::string& text, uint32_t color) override {
        calls.push_back("create " + text + " " + std::to_string(color));
        return reinterpret_cast<ui::QvUiWidget*>(uintptr_t(next++) * 16);
    }
    void GetSize(ui::QvUiWidget*, int32_t* width, int32_t* height) override {
        *width = 401;
        *height = 21;
    }
    void MoveTo(ui::QvUiWidget* widget, int32_t x, int32_t y) override {
        calls.push_back("move " + Id(widget) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void SetTransparency(ui::QvUiWidget* widget, float alpha) override {
        calls.push_back("alpha " + Id(widget) + " " + std::to_string(int(std::lround(alpha * 1000))));
    }
    void Release(ui::QvUiWidget* widget) override { calls.push_back("release " + Id(widget)); }
    static std::string Id(ui::QvUiWidget* widget) { return std::to_string(uintptr_t(widget) / 16); }
};

constexpr const char* kAllOn =
    "[interface.advanced.floatinfo]\nOpenUserFloatFightInfo = true\n"
    "HpMpLow = 1\nEffect = 1\nEffectRemove = 1\nCombat = 1\nDodgeParryMiss = 1\nDamageDerate = 1\n"
    "HealUserName = 1\nHitPoint = 1\nTargetDamage = 1\nTargetPeriodDamage = 1\nTargetPetDamage = 1\n";

constexpr const char* kGlyphs = "character,left,top,right,bottom\n1,0,0,32,64\n2,32,0,64,64\n3,64,0,96,64\n";

struct DynamicNumberTest : qv_test::EventSystemTest {
    qv_base::QvFile* previousFiles = nullptr;
    qv_base::QvCamera camera;
    qv_base::QvIni settings;
    CDrawDevice device;
    CRecordingTextWidgets widgets;
    std::unique_ptr<CDynamicNumber> numbers;
    std::unique_ptr<qv_test::ScopedLogRecorder> rootLog;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        rootLog = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        rootLog->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        // The camera looks along +y, so its right axis is +x.
        camera.LookAt({0, -100, 0}, {0, 0, 0}, {0, 0, 1});
        g_dwFloatInfoFlags = 0;
        numbers = std::make_unique<CDynamicNumber>();
        numbers->SetCamera(&camera);
        numbers->SetUserSettings(&settings);
        numbers->SetTextWidgets(&widgets);
        ASSERT_TRUE(numbers->LoadCharacterText(kGlyphs, strlen(kGlyphs)));
        Options(kAllOn);
    }
    void TearDown() override {
        numbers.reset();
        rootLog.reset();
        g_dwFloatInfoFlags = 0;
        qv_base::qvSetEngineFileSystem(previousFiles);
        EventSystemTest::TearDown();
    }
    void Options(const char* text) {
        settings.Clear();
        ASSERT_TRUE(settings.LoadFromString(text));
        numbers->LoadOptions();
    }
    static SFloatNumber Number(uint32_t kind, const char* text, int32_t movement = 1, float z = 0, float life = 2.0f) {
        SFloatNumber n;
        n.dwKind = kind;
        n.strText = text;
        n.nMovement = movement;
        n.afPos[2] = z;
        n.fLife = life;
        return n;
    }
    void Add(SFloatNumber n) { numbers->AddNumber(n); }
    // What Init is given: the fixture's camera and device and a locale folder of the test data.
    SDynamicNumberEnv LocaleEnv(const char* dir = "/locale/") {
        SDynamicNumberEnv env;
        env.pCamera = &camera;
        env.pDevice = &device;
        env.strLocaleDir = std::string(QV_TESTDATA_DIR) + dir;
        return env;
    }
};

TEST_F(DynamicNumberTest, OptionsDecideWhichKindsShow) {
    struct Case {
        const char* options;
        uint32_t kind;
        bool shown;
    };
    const Case cases[] = {
        {kAllOn, 0x20, true},
        {kAllOn, 0x4, false},   // no key sets it
        {kAllOn, 0x800, true},
        {"[interface.advanced.floatinfo]\nTargetPeriodDamage = 1\n", 0x800, false},   // needs TargetDamage
        {"[interface.advanced.floatinfo]\nTargetDamage = 1\n", 0x800, false},         // and its own key
        {"[interface.advanced.floatinfo]\nTargetDamage = TRUE\nTargetPeriodDamage = 1\n", 0x800, true},
        {"[interface.advanced.floatinfo]\nCombat = 1\n", 0x20, false},   // own numbers need the main switch
        {"[interface.advanced.floatinfo]\nOpenUserFloatFightInfo = 1\nCombat = 0\n", 0x20, false},
        {"[interface.advanced.floatinfo]\nOpenUserFloatFightInfo = 1\nCombat = 2\n", 0x20, true},
        {"[other]\nCombat = 1\n", 0x20, false},   // missing keys are off
    };
    for (const Case& c : cases) {
        Options(c.options);
        SFloatNumber n = Number(c.kind, "1");
        EXPECT_EQ(numbers->_CheckShowFlag(n), c.shown) << c.options << " kind " << c.kind;
    }
    logText.clear();
    for (uint32_t kind : {0u, 0xFFFFFFFFu}) {
        SFloatNumber n = Number(kind, "1");
        EXPECT_FALSE(numbers->_CheckShowFlag(n));
        EXPECT_TRUE(numbers->AddNumber(n));   // answers true even when not shown
    }
    EXPECT_EQ(CountLogged("LOG_PROCESS_ERROR(false)"), 4);
    EXPECT_EQ(numbers->GetNodeCount(), 0);
}

TEST_F(DynamicNumberTest, TheFloatTypeMovesOnlyTheUsersOwnNumbers) {
    const std::pair<const char*, int32_t> types[] = {
        {"msg_float_info1", 1}, {"msg_float_info2", 2}, {"anything", 5}};
    for (const auto& [type, movement] : types) {
        Options((std::string(kAllOn) + "FightInfoFloatType = " + type + "\n").c_str());
        SFloatNumber own = Number(0x20, "1", 3);
        SFloatNumber target = Number(0x400, "1", 3);
        EXPECT_TRUE(numbers->_CheckShowFlag(own));
        EXPECT_TRUE(numbers->_CheckShowFlag(target));
        EXPECT_EQ(own.nMovement, movement) << type;
        EXPECT_EQ(target.nMovement, 3) << type;
    }
}

TEST_F(DynamicNumberTest, ConfigChangeReloadsOnlyForItsSection) {
    numbers->SetUserSettings(&settings);
    CDynamicNumber subscribed;
    SDynamicNumberEnv env = LocaleEnv();
    env.pBroadcast = &broadcast;
    env.pUserSettings = &settings;
    device.SetTextureManager(std::make_unique<qv_test::FakeTexture>());
    ASSERT_TRUE(subscribed.Init(env)) << logText;
    g_dwFloatInfoFlags = 0;   // Init itself reads no option
    settings.Clear();
    ASSERT_TRUE(settings.LoadFromString("[interface.advanced.floatinfo]\nTargetDamage = 1\n"));
    broadcast.SendEvent(&g_evConfigChange, "interface.basic.display");
    EXPECT_EQ(g_dwFloatInfoFlags, 0u);
    broadcast.SendEvent(&g_evConfigChange, "interface.advanced.floatinfo");
    EXPECT_EQ(g_dwFloatInfoFlags, 0x400u);
    settings.Clear();
    ASSERT_TRUE(settings.LoadFromString("[interface.advanced.floatinfo]\nTargetPetDamage = 1\n"));
    broadcast.SendEvent(&g_evConfigChange, "");
    EXPECT_EQ(g_dwFloatInfoFlags, 0x1000u);
    EXPECT_TRUE(subscribed.OnConfigChange(nullptr));
    EXPECT_TRUE(subscribed.Shutdown());
    broadcast.SendEvent(&g_evConfigChange, "");   // no listener left
}

TEST_F(DynamicNumberTest, InitNeedsCameraGlyphTableAndAtlas) {
    device.SetTextureManager(std::make_unique<qv_test::FakeTexture>());
    struct Case {
        const char* dir;
        bool camera;
        const char* logged;
    };
    const Case cases[] = {
        {"/locale/", false, "LOG_PROCESS_ERROR(m_pCamera)"},
        {"/missing/", true, "LOG_PROCESS_ERROR(nRetCode)"},
        {"/locale_notitle/", true, "LOG_PROCESS_ERROR(nTitleLine >= 0)"},
        {"/locale_notexture/", true, "Can not find the float message texture."},
    };
    for (const Case& c : cases) {
        CDynamicNumber failing;
        SDynamicNumberEnv env = LocaleEnv(c.dir);
        if (!c.camera) env.pCamera = nullptr;
        logText.clear();
        EXPECT_FALSE(failing.Init(env)) << c.dir;
        EXPECT_TRUE(Logged(c.logged)) << c.dir << ": " << logText;
        EXPECT_TRUE(failing.GetCharacters().empty()) << c.dir;
    }
    CDynamicNumber ready;
    ASSERT_TRUE(ready.Init(LocaleEnv())) << logText;
    EXPECT_NE(ready.GetTexture(), 0);
    // A character listed twice keeps its later line; a double-byte character is one key.
    ASSERT_EQ(ready.GetCharacters().count("1"), 1u);
    EXPECT_FLOAT_EQ(ready.GetCharacters().at("1")[1], 128.0f / 256.0f);
    EXPECT_EQ(ready.GetCharacters().count("\xB0\xA1"), 1u);
    EXPECT_EQ(ready.GetCharacters().size(), 5u);
    EXPECT_TRUE(ready.Shutdown());
    EXPECT_EQ(ready.GetTexture(), 0);
}

TEST_F(DynamicNumberTest, AlphaFollowsTheRemainingLifeAndTheNumberLeavesAtZero) {
    Add(Number(0x400, "1"));
    const std::pair<uint32_t, uint32_t> steps[] = {{500, 255}, {1000, 127}, {250, 63}};
    for (const auto& [ms, alpha] : steps) {
        numbers->Tick(ms);
        ASSERT_TRUE(numbers->Render(&device));
        ASSERT_EQ(numbers->GetNodeCount(), 1);
        EXPECT_EQ(numbers->GetNode(0).dwColor >> 24, alpha) << "after " << ms;
        EXPECT_EQ(numbers->GetVertices()[0].color >> 24, alpha);
    }
    numbers->Tick(250);
    EXPECT_EQ(numbers->GetNodeCount(), 0);
    EXPECT_EQ(numbers->GetCharacterCount(), 0);
}

// In the last 1/255 s of its life a number's alpha is 0: its glyphs would
// blend to nothing, so they send no quads, while it still moves as before (a
// popping target's speed follows its pop, seen or not) and a text number's
// widget is still told its transparency.
TEST_F(DynamicNumberTest, ANumberFadedToAlphaZeroSendsNoQuadsAndStillMoves) {
    SFloatNumber pop = Number(0x800, "12", 1, 0, 2.0f);
    pop.bPop = true;
    pop.fSpeed = 5.0f;
    Add(pop);
    Add(Number(0x400, "3", 1, 50, 2.0f));
    Add(Number(0x400, "21", 1, 100, 3.0f));   // still opaque
    SFloatNumber text = Number(0x400, "miss", 1, 150, 2.0f);
    text.nDisplay = 2;
    Add(text);
    numbers->Tick(1998);   // 2 ms left: alpha 0.002 x 255, 0
    device.draws.clear();
    widgets.calls.clear();
    ASSERT_TRUE(numbers->Render(&device));
    ASSERT_EQ(numbers->GetNodeCount(), 4);
    EXPECT_EQ(numbers->GetNode(0).dwColor >> 24, 0u);
    EXPECT_EQ(numbers->GetNode(1).dwColor >> 24, 0u);
    EXPECT_EQ(numbers->GetNode(2).dwColor >> 24, 255u);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(numbers->GetVertexCount(), 2 * 6) << "only the opaque number's two glyphs";
    EXPECT_EQ(device.draws[0].vertexCount, 12);
    EXPECT_FLOAT_EQ(numbers->GetNode(0).fSpeed, 20.0f) << "the pop's speed at the end of its life";
    EXPECT_NE(std::find(widgets.calls.begin(), widgets.calls.end(), "alpha 1 0"), widgets.calls.end());
    const float before = numbers->GetNode(0).afPos[2];
    numbers->Tick(1);
    EXPECT_NEAR(numbers->GetNode(0).afPos[2] - before, 20.0f * 0.001f, 1e-5f) << "it rose at that speed";
    // All faded: nothing is drawn at all.
    numbers->Tick(1000);   // 1 ms left of the last one
    ASSERT_EQ(numbers->GetNodeCount(), 1);
    device.draws.clear();
    ASSERT_TRUE(numbers->Render(&device));
    EXPECT_EQ(numbers->GetVertexCount(), 0);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(DynamicNumberTest, EachNumberLeavesByItsOwnLife) {
    Add(Number(0x400, "1", 1, 0, 3.0f));
    Add(Number(0x400, "22", 1, 50, 1.0f));
    Add(Number(0x400, "333", 1, 100, 2.0f));
    EXPECT_EQ(numbers->GetCharacterCount(), 6);
    numbers->Tick(1000);   // the middle one's life is over first
    ASSERT_EQ(numbers->GetNodeCount(), 2);
    EXPECT_EQ(numbers->GetNode(0).strText, "1");
    EXPECT_EQ(numbers->GetNode(1).strText, "333");
    EXPECT_EQ(numbers->GetCharacterCount(), 4);
    Add(Number(0x400, "2", 1, 200));
    numbers->Tick(1000);
    ASSERT_EQ(numbers->GetNodeCount(), 2);
    EXPECT_EQ(numbers->GetNode(0).strText, "1");
    EXPECT_EQ(numbers->GetNode(1).strText, "2");
}

TEST_F(DynamicNumberTest, GlyphsAreCentredOnTheAnchorAndTakeTheirAtlasPairs) {
    struct Case {
        const char* text;
        std::vector<float> centres;
    };
    const Case cases[] = {{"123", {-9, -3, 3}}, {"12", {-6, 0}}, {"1", {-3}}};
    for (const Case& c : cases) {
        numbers = std::make_unique<CDynamicNumber>();
        numbers->SetCamera(&camera);
        ASSERT_TRUE(numbers->LoadCharacterText(kGlyphs, strlen(kGlyphs)));
        SFloatNumber n = Number(0x400, c.text, 1, 0);
        n.afPos[0] = 100;
        n.afPos[1] = 200;
        Add(n);
        device.draws.clear();
        ASSERT_TRUE(numbers->Render(&device));
        ASSERT_EQ(numbers->GetVertexCount(), int32_t(c.centres.size() * 6));
        for (size_t j = 0; j < c.centres.size(); ++j) {
            const SNumberVertex* v = numbers->GetVertices() + j * 6;
            // Corners: (-w/2,-h/2), (-w/2,+h/2), (+w/2,+h/2), (+w/2,+h/2), (+w/2,-h/2), (-w/2,-h/2).
            EXPECT_FLOAT_EQ((v[0].x + v[2].x) / 2 - 100, c.centres[j]) << c.text << " " << j;
            EXPECT_FLOAT_EQ(v[0].y - 200, -4.0f);
            EXPECT_FLOAT_EQ(v[1].y - 200, 4.0f);
            EXPECT_FLOAT_EQ(v[4].x - v[5].x, 6.0f);
        }
    }
    // The pairs of "2": (left, bottom), (left, top), (right, top), (right, top), (right, bottom), (left, bottom).
    numbers = std::make_unique<CDynamicNumber>();
    numbers->SetCamera(&camera);
    ASSERT_TRUE(numbers->LoadCharacterText(kGlyphs, strlen(kGlyphs)));
    Add(Number(0x400, "2"));
    ASSERT_TRUE(numbers->Render(&device));
    const float expect[6][2] = {{0.125f, 0.25f}, {0.125f, 0}, {0.25f, 0}, {0.25f, 0}, {0.25f, 0.25f}, {0.125f, 0.25f}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(numbers->GetVertices()[k].u, expect[k][0]) << k;
        EXPECT_FLOAT_EQ(numbers->GetVertices()[k].v, expect[k][1]) << k;
    }
}

TEST_F(DynamicNumberTest, TextsSplitOnLeadBytes) {
    struct Case {
        std::string text;
        std::vector<std::string> characters;
    };
    const Case cases[] = {
        {"\xB0", {}},                                    // a lone lead byte
        {"1\xB0\xA1"
         "2",
         {"1", "\xB0\xA1", "2"}},
        {"12\xB0", {"1", "2"}},                          // a lead byte in the last place is dropped
        {"\xB0\x31", {"\xB0\x31"}},                      // the byte after a lead byte belongs to it
    };
    for (const Case& c : cases) {
        numbers = std::make_unique<CDynamicNumber>();
        numbers->SetCamera(&camera);
        Add(Number(0x400, c.text.c_str()));
        ASSERT_EQ(numbers->GetNodeCount(), 1);
        EXPECT_EQ(numbers->GetNode(0).vecCharacters, c.characters);
        EXPECT_EQ(numbers->GetCharacterCount(), int32_t(c.characters.size()));
    }
    // A single lead byte draws nothing at all.
    numbers = std::make_unique<CDynamicNumber>();
    numbers->SetCamera(&camera);
    Add(Number(0x400, "\xB0"));
    device.draws.clear();
    EXPECT_TRUE(numbers->Render(&device));
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(DynamicNumberTest, ANewNumberPushesThePreviousOneOutOfItsWay) {
    struct Case {
        int32_t movement;
        float previousZ, newZ, expectZ;
    };
    const Case cases[] = {
        {1, 100, 98, 120},   // rising, just beneath
        {5, 100, 100, 120},  // arcs rise too
        {1, 100, 95, 100},   // five or more beneath: no push
        {1, 100, 101, 100},  // above: no push
        {2, 100, 102, 80},   // falling, just above
        {2, 100, 99, 100},
        {3, 100, 100, 100},  // drifting never pushes
        {4, 100, 100, 100},
    };
    for (const Case& c : cases) {
        numbers = std::make_unique<CDynamicNumber>();
        numbers->SetCamera(&camera);
        Add(Number(0x400, "1", c.movement, c.previousZ));
        Add(Number(0x400, "2", c.movement, c.newZ));
        EXPECT_FLOAT_EQ(numbers->GetNode(0).afPos[2], c.expectZ) << "movement " << c.movement << " at " << c.newZ;
    }
    // A popping number starts 10 higher, and it is that height that is compared.
    numbers = std::make_unique<CDynamicNumber>();
    Add(Number(0x400, "1", 1, 100));
    SFloatNumber pop = Number(0x400, "2", 1, 88);
    pop.bPop = true;
    Add(pop);
    EXPECT_FLOAT_EQ(numbers->GetNode(1).afPos[2], 98);
    EXPECT_FLOAT_EQ(numbers->GetNode(0).afPos[2], 120);
}

TEST_F(DynamicNumberTest, MovementsFollowSpeedAndCameraRight) {
    struct Case {
        int32_t movement;
        float dx, dz;
    };
    // Speed 20 for half a second: 10 units.
    const Case cases[] = {{1, 0, 10}, {2, 0, -10}, {3, 10, 0}, {4, -10, 0}, {7, 0, 0}};
    for (const Case& c : cases) {
        numbers = std::make_unique<CDynamicNumber>();
        numbers->SetCamera(&camera);
        Add(Number(0x400, "1", c.movement));
        numbers->Tick(500);
        EXPECT_NEAR(numbers->GetNode(0).afPos[0], c.dx, 1e-4) << c.movement;
        EXPECT_NEAR(numbers->GetNode(0).afPos[2], c.dz, 1e-4) << c.movement;
    }
    // Arcs alternate right, left, right and rise by sin(90 degrees x remaining / life) x step / (pi / 2).
    numbers = std::make_unique<CDynamicNumber>();
    numbers->SetCamera(&camera);
    for (int i = 0; i < 3; ++i) Add(Number(0x400, "1", 5, float(i) * 100));
    numbers->Tick(500);
    const float rise = std::sin(0.5f * 3.14159265f * 1.5f / 2.0f) * 10.0f / (3.14159265f / 2.0f);
    const float signs[] = {1, -1, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(numbers->GetNode(i).afPos[0], signs[i] * 10.0f, 1e-4) << i;
        EXPECT_NEAR(numbers->GetNode(i).afPos[2], float(i) * 100 + rise, 1e-3) << i;
    }
}

TEST_F(DynamicNumberTest, The129thNumberDropsTheOldest) {
    SFloatNumber text = Number(0x400, "first");
    text.nDisplay = 2;
    Add(text);
    for (int i = 1; i < CDynamicNumber::MAX_NODE; ++i) Add(Number(0x400, "12"));
    EXPECT_EQ(numbers->GetNodeCount(), 128);
    EXPECT_EQ(numbers->GetCharacterCount(), 127 * 2);
    Add(Number(0x400, "3"));
    EXPECT_EQ(numbers->GetNodeCount(), 128);
    EXPECT_EQ(numbers->GetNode(0).strText, "12");
    EXPECT_EQ(numbers->GetNode(127).strText, "3");
    EXPECT_EQ(numbers->GetCharacterCount(), 127 * 2 + 1);
    ASSERT_FALSE(widgets.calls.empty());
    EXPECT_EQ(widgets.calls.back(), "release 1");   // its widget goes at once
    Add(Number(0x400, "1"));   // and then a glyph number: its characters leave the total
    EXPECT_EQ(numbers->GetCharacterCount(), 126 * 2 + 2);
}

TEST_F(DynamicNumberTest, AFrameOfNumbersIsOneDrawWithTheStatesRestored) {
    for (const char* text : {"1", "23", "321"}) Add(Number(0x400, text));
    SFloatNumber text = Number(0x400, "miss");
    text.nDisplay = 2;
    Add(text);
    device.SetRenderState(qv_graph::QVGRS_LIGHTING, 1);
    device.SetRenderState(qv_graph::QVGRS_ZENABLE, 1);
    device.SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 1);
    device.ClearCalls();
    ASSERT_TRUE(numbers->Render(&device));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].type, qv_graph::QVGPT_TRIANGLELIST);
    EXPECT_EQ(device.draws[0].vertexCount, 36);
    EXPECT_EQ(device.draws[0].primitiveCount, 12);
    EXPECT_EQ(device.GetVertexFormat(), qv_graph::QVG_VERTEX_DEBUG_TEX);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_LIGHTING), 1u);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZENABLE), 1u);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZWRITEENABLE), 1u);
    // The depth test is off while the glyphs are drawn.
    bool depthOff = false;
    for (const std::string& call : device.CallTexts()) {
        if (call == "SetRenderState 0 0") depthOff = true;
        if (call.rfind("DrawPrimitive", 0) == 0) break;
    }
    EXPECT_TRUE(depthOff);
    // The text number's widget sits centred over the projected anchor.
    int32_t sx = 0, sy = 0;
    device.WorldToScreen(qv_base::QvVector3(0, 0, 0), &sx, &sy);
    EXPECT_EQ(widgets.calls[1], "move 1 " + std::to_string(sx - 200) + " " + std::to_string(sy - 21));
    EXPECT_EQ(widgets.calls[2], "alpha 1 1000");
}

// Each Init gives back what the one before it left: the atlas texture of a
// successful one, and the whole of it when the next one fails, which leaves
// no atlas and no glyphs; Shutdown then has nothing left to release.
TEST_F(DynamicNumberTest, AnotherInitReleasesWhatTheLastOneLeft) {
    auto owned = std::make_unique<qv_test::FakeTexture>();
    qv_test::FakeTexture& textures = *owned;
    device.SetTextureManager(std::move(owned));
    auto releases = [&](int32_t texture) {
        return std::count(textures.calls.begin(), textures.calls.end(), "Release " + std::to_string(texture));
    };
    CDynamicNumber again;
    ASSERT_TRUE(again.Init(LocaleEnv())) << logText;
    const int32_t first = again.GetTexture();
    ASSERT_TRUE(again.Init(LocaleEnv())) << logText;
    const int32_t second = again.GetTexture();
    ASSERT_NE(second, first);
    EXPECT_EQ(releases(first), 1);
    EXPECT_FALSE(again.Init(LocaleEnv("/missing/")));
    EXPECT_EQ(again.GetTexture(), 0);
    EXPECT_TRUE(again.GetCharacters().empty());
    EXPECT_EQ(releases(second), 1);
    EXPECT_TRUE(again.Shutdown());
    EXPECT_EQ(releases(first) + releases(second), 2);

    // After Shutdown nothing of the old device is needed: an Init over
    // another one once it is gone touches nothing of it.
    auto gone = std::make_unique<CDrawDevice>();
    gone->SetTextureManager(std::make_unique<qv_test::FakeTexture>());
    SDynamicNumberEnv before = LocaleEnv();
    before.pDevice = gone.get();
    ASSERT_TRUE(again.Init(before)) << logText;
    EXPECT_TRUE(again.Shutdown());
    gone.reset();
    ASSERT_TRUE(again.Init(LocaleEnv())) << logText;
    EXPECT_TRUE(again.Shutdown());
}

// The numbers over an atlas whose texels they can read (a fake texture of
// 32-bit texels with alpha), given through SetAtlas as Init gives the named one.
struct DynamicNumberAtlasTest : DynamicNumberTest {
    qv_test::FakeTexture* textures = nullptr;
    void SetUp() override {
        DynamicNumberTest::SetUp();
        auto owned = std::make_unique<qv_test::FakeTexture>();
        owned->dynamicFormat = QVD3DFMT_A8R8G8B8;   // the page can be made
        textures = owned.get();
        device.SetTextureManager(std::move(owned));
    }
    void TearDown() override {
        numbers->Shutdown();
        DynamicNumberTest::TearDown();
    }
    // An atlas of width x height texels, ink (opaque white) inside `ink`
    // (left, top, right, bottom) and blank elsewhere.
    int32_t Atlas(int32_t width, int32_t height, const std::array<int32_t, 4>& ink) {
        const int32_t handle = textures->Add(0, width, height);
        std::vector<uint8_t>& bytes = textures->Pixels(handle);
        for (int32_t y = ink[1]; y < ink[3]; ++y)
            std::fill_n(&bytes[(size_t(y) * size_t(width) + size_t(ink[0])) * 4], size_t(ink[2] - ink[0]) * 4, 0xff);
        textures->SetFormat(handle, QVD3DFMT_A8R8G8B8);
        return handle;
    }
    // The left texture coordinate of the glyph "1" drawn glyph by glyph from the atlas.
    float LeftOfOne() {
        numbers->SetPageEnabled(false);
        Add(Number(0x400, "1"));
        EXPECT_TRUE(numbers->Render(&device));
        EXPECT_EQ(numbers->GetVertexCount(), 6);
        return numbers->GetVertexCount() > 0 ? numbers->GetVertices()[0].u : -1.0f;
    }
};

// A hostile table costs the atlas's scans a bounded number of readings of
// it: thousands of cells as large as the atlas under long names that no
// text splits into (sorted before "1"), and thousands of double-byte
// characters with cells of as many sizes. The glyph "1" is still cut to its
// ink, which the long names would have taken the scans' budget from.
TEST_F(DynamicNumberAtlasTest, AHostileTableReadsTheAtlasABoundedNumberOfTimes) {
    const int32_t atlas = Atlas(256, 256, {26, 4, 46, 28});   // the ink of the cell 24..48 x 0..32
    std::string table = "character,left,top,right,bottom\n";
    for (int i = 0; i < 3000; ++i) table += "!" + std::to_string(i) + std::string(100, 'x') + ",0,0,256,256\n";
    table += "1,24,0,48,32\n";
    for (int i = 0; i < 3000; ++i) {
        table += char(0xB0 + i / 94);
        table += char(0xA1 + i % 94);
        table += ",0,0," + std::to_string(1 + i % 255) + "," + std::to_string(1 + i / 12) + "\n";
    }
    ASSERT_TRUE(numbers->LoadCharacterText(table.data(), table.size()));
    ASSERT_EQ(numbers->GetCharacters().size(), 6001u);
    numbers->SetAtlas(device, atlas);
    EXPECT_GT(numbers->GetScannedTexels(), 0);
    EXPECT_LE(numbers->GetScannedTexels(), int64_t(CDynamicNumber::SCAN_ATLASES) * 256 * 256);
    EXPECT_FLOAT_EQ(LeftOfOne(), 25.0f / 256.0f) << "cut a texel left of its ink";
    // Read again over the same atlas: the rings are scanned within a new budget.
    ASSERT_TRUE(numbers->LoadCharacterText(table.data(), table.size()));
    EXPECT_LE(numbers->GetScannedTexels(), int64_t(CDynamicNumber::SCAN_ATLASES) * 256 * 256);
}

// An atlas wider than any number page can hold still cuts its glyphs to
// their ink; they are drawn from the atlas itself.
TEST_F(DynamicNumberAtlasTest, AnAtlasLargerThanThePageIsCutToItsInk) {
    // "1" spans texels 0..32 x 0..32 of 4096 x 256; its ink 8..24 x 4..28.
    const char* table = "character,left,top,right,bottom\n1,0,0,2,32\n";
    ASSERT_TRUE(numbers->LoadCharacterText(table, strlen(table)));
    numbers->SetAtlas(device, Atlas(4096, 256, {8, 4, 24, 28}));
    EXPECT_EQ(numbers->GetPage().GetTexture(), 0);
    EXPECT_FLOAT_EQ(LeftOfOne(), 7.0f / 4096.0f);
}

// An atlas of more texels than the largest page is not copied: its glyphs
// stay whole, and the numbers hold no copy of it.
TEST_F(DynamicNumberAtlasTest, AnAtlasOfMoreTexelsThanAPageIsNotCopied) {
    const char* table = "character,left,top,right,bottom\n1,0,0,2,32\n";
    ASSERT_TRUE(numbers->LoadCharacterText(table, strlen(table)));
    numbers->SetAtlas(device, Atlas(4096, 1025, {8, 4, 24, 28}));
    EXPECT_EQ(numbers->GetScannedTexels(), 0);
    EXPECT_FLOAT_EQ(LeftOfOne(), 0.0f);
}

TEST(StaticNumber, BuildsGridCoordsAndDrawsOneQuad) {
    CStaticNumber drawer;
    EXPECT_FALSE(drawer.BuildCoords(0, 4, "01"));
    EXPECT_FALSE(drawer.BuildCoords(4, 0, "01"));
    EXPECT_FALSE(drawer.BuildCoords(4, 4, nullptr));
    EXPECT_FALSE(drawer.BuildCoords(4, 5, "0123456789ABCDEFG"));
    EXPECT_EQ(drawer.GetCoords('0'), nullptr);
    CDrawDevice device;
    device.SetTextureManager(std::make_unique<qv_test::FakeTexture>());
    ASSERT_TRUE(drawer.Init(&device));
    EXPECT_NE(drawer.GetTexture(), 0);
    // "5" is the sixth cell: column 1, row 1 of a 4 x 4 grid.
    const float* uv = drawer.GetCoords('5');
    ASSERT_NE(uv, nullptr);
    const float expect[12] = {0.25f, 0.5f, 0.25f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.5f, 0.25f, 0.5f};
    for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(uv[k], expect[k]) << k;
    EXPECT_FALSE(drawer.DrawNumber(10, 0, 0, 8, 8, 0xFFFFFFFF));
    EXPECT_FALSE(drawer.DrawNumber(-1, 0, 0, 8, 8, 0xFFFFFFFF));
    ASSERT_TRUE(drawer.DrawNumber(5, 10, 20, 18, 32, 0xFF00FF00));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].type, qv_graph::QVGPT_TRIANGLEFAN);
    EXPECT_EQ(device.draws[0].vertexCount, 4);
    ASSERT_EQ(device.draws[0].bytes.size(), 4u * 28u);
    float v[7];
    memcpy(v, device.draws[0].bytes.data() + 28, sizeof v);   // (left, bottom)
    EXPECT_FLOAT_EQ(v[0], 10);
    EXPECT_FLOAT_EQ(v[1], 32);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
    EXPECT_FLOAT_EQ(v[5], 0.25f);
    EXPECT_FLOAT_EQ(v[6], 0.5f);
    EXPECT_TRUE(drawer.Shutdown());
}

}  // namespace
