// The god page drawn by the real UI render device on llvmpipe with the god
// form's model (the sample "tiger" actor) in its view:
// - the character window's area, every second pixel each way, matches the
//   reviewed reference testdata/god_page.ppm (every channel within 3). The
//   test fonts draw no glyphs, so it holds the page's frames, bars, buttons
//   and the model. After a reviewed change of the page or the model it is
//   made again with
//     QV_GOD_PAGE_REFERENCE=$PWD/client/gs_god/testdata/god_page.ppm
//     qv_client_gs_god_tests --gtest_filter='GodPageLlvmpipe.*'
//   on one line (an absolute path: the test runs in a scratch folder);
// - a lit, depth-tested scene drawn after the page is pixel for pixel the
//   one drawn after the same page without a model, so the model's drawing
//   leaves no state of the device behind.
#include "gs_god_clt.h"
#include "gs_god_clt_ui.h"
#include "gs_god_model_view.h"
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"

#include "client_globals.h"
#include "game_user.h"
#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "present_engine_actor.h"
#include "qv_decl_client_events.h"
#include "qv_engine_actor.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"
#include "qvm_matrix.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct GodPageLlvmpipe : gs_harness::GsHarnessTest {
    static constexpr int32_t WIDTH = gs_harness::LLVMPIPE_WIDTH, HEIGHT = gs_harness::LLVMPIPE_HEIGHT;

    void SetUp() override {
        GsHarnessTest::SetUp();
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        gs_harness::RestartDesktopOnLlvmpipe(*this, m_gl, {"ui/", "./", QV_DATA_DIR "/model/actor/"});
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(ShowWorldLayer());

        ASSERT_TRUE(m_engine.Init(nullptr));
        present_harness::AddActorSearchPaths(m_engine, {QV_DATA_DIR "/model/actor/"});
        m_pActors = std::make_unique<CPresentEngineActors>(m_engine, &m_gl.Device());
        CGodModelView::SetActorFactory([this](const char* name) { return m_pActors->CreateInstance(name); });

        std::filesystem::create_directories("config");
        std::ofstream("config/god.lua") << "function GetGodModel(g) return \"tiger\" end\n";
        SetEntryObjects(GetMemPacket(), GetGameClient(), &m_uiScripts);
        ASSERT_TRUE(Start("god = CGSGodClt")) << logText;
        god = GetGodClient(&world);
        ASSERT_NE(god, nullptr);
        ASSERT_NE(god->GetUi(), nullptr);
        s_pUser = user;
        CGSGodCltUI::SetUserLookup([] { return s_pUser; });
        user->GetAttr().GodLevel = 12;
        Widget("layWorld.frmAll")->Show();
        Widget("layWorld.frmAll.frmGod")->Show();
    }
    void TearDown() override {
        // The model and the desktop let the device's textures go before it stops.
        world.Shutdown();
        CGodModelView::SetActorFactory(nullptr);
        m_pActors.reset();
        m_engine.Shutdown();
        gs_harness::StopDesktopOnLlvmpipe(*this, m_gl);
        CGSGodCltUI::SetUserLookup(nullptr);
        SetEntryObjects(GetMemPacket(), GetGameClient(), nullptr);
        s_pUser = nullptr;
        GsHarnessTest::TearDown();
    }

    // The states a scene sets before the interface draws over it.
    static void SceneStates(qv_graph::QvgDevice& device) {
        qv_base::QvCamera camera;
        camera.SetProjection(0.9f, float(WIDTH) / float(HEIGHT), 1.0f, 1000.0f);
        camera.LookAt(qv_base::QvVector3(0.0f, -100.0f, 30.0f), qv_base::QvVector3(0.0f, 0.0f, 0.0f),
                      qv_base::QvVector3(0.0f, 0.0f, 1.0f));
        (void)device.SetTransform(qv_graph::QVGTS_VIEW, &camera.GetView());
        (void)device.SetTransform(qv_graph::QVGTS_PROJECTION, &camera.GetProjection());
        (void)device.SetRenderState(qv_graph::QVGRS_AMBIENT, 0xFF406080);
        (void)device.SetRenderState(qv_graph::QVGRS_LIGHTING, 1);
        (void)device.SetRenderState(qv_graph::QVGRS_ZENABLE, 1);
        (void)device.SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 1);
        (void)device.SetRenderState(qv_graph::QVGRS_CULLMODE, 1);
        // The vertex colours lit by the ambient light alone.
        (void)device.SetRenderState(qv_graph::QVGRS_AMBIENTMATERIALSOURCE, 1);
        (void)device.SetRenderState(qv_graph::QVGRS_DIFFUSEMATERIALSOURCE, 1);
    }
    // A scene drawn with whatever the device holds: two coloured triangles,
    // one behind the other, lit by the ambient light.
    static bool DrawScene(qv_graph::QvgDevice& device) {
        struct SVertex {
            float x, y, z;
            uint32_t color;
        };
        const SVertex vertices[] = {{-60, 0, -30, 0xFFFF0000}, {60, 0, -30, 0xFF00FF00}, {0, 0, 50, 0xFF0000FF},
                                    {-40, 20, -40, 0xFFFFFFFF}, {70, 20, -10, 0xFFFFFF00}, {10, 20, 60, 0xFF00FFFF}};
        qv_base::QvMatrix16 world;
        world.SetIdentity();
        (void)device.SetTransform(qv_graph::QVGTS_WORLD, &world);
        (void)device.SetVertexFormat(qv_graph::QVG_VERTEX_DEBUG);
        return device.DrawPrimitive(qv_graph::QVGPT_TRIANGLELIST, vertices, 6, 2);
    }
    // One frame: the scene's states, the interface, then the scene over it
    // (its depth cleared, as the next frame's scene would find it).
    std::vector<uint32_t> PageThenScene() {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8& device) {
            SceneStates(device);
            desktop->Render();
            (void)device.Clear(false, true, true, 0xff000000, 1.0f, 0);
            return DrawScene(device);
        }, pixels));
        return pixels;
    }

    static CGameUser* s_pUser;
    present_harness::CLlvmpipeDevice m_gl;
    qv_base::QvEngineActor m_engine;
    std::unique_ptr<CPresentEngineActors> m_pActors;
    CGSGodClt* god = nullptr;
};
CGameUser* GodPageLlvmpipe::s_pUser = nullptr;

TEST_F(GodPageLlvmpipe, ThePageWithTheModelLooksAsTheReferenceShows) {
    broadcast.SendEvent(&g_evSetUser, static_cast<void*>(user));
    ASSERT_TRUE(god->GetUi()->HasModel());
    Tick(500);   // the model turns no way; the bars fill
    m_engine.Update(40);   // the actor engine's frame: the pose's first frames
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // The model darkens no corner of its view but draws in its middle.
    const ui::SUiRect view = Widget("layWorld.frmAll.frmGod.mdvGod")->GetRect();
    const uint32_t corner = pixels[size_t(view.top + 1) * WIDTH + size_t(view.left + 1)];
    int32_t differing = 0;
    for (int32_t y = view.top; y <= view.bottom; ++y)
        for (int32_t x = view.left; x <= view.right; ++x)
            if (!present_harness::PixelsClose(pixels[size_t(y) * WIDTH + size_t(x)], corner, 8)) ++differing;
    EXPECT_GT(differing, 200) << "the model drew into its view";

    const ui::SUiRect r = Widget("layWorld.frmAll")->GetRect();
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_GOD_TESTDATA "/god_page.ppm",
                                                        "QV_GOD_PAGE_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

TEST_F(GodPageLlvmpipe, ASceneDrawnAfterThePageIsTheOneDrawnWithoutTheModel) {
    const std::vector<uint32_t> without = PageThenScene();
    broadcast.SendEvent(&g_evSetUser, static_cast<void*>(user));
    ASSERT_TRUE(god->GetUi()->HasModel());
    m_engine.Update(40);
    const std::vector<uint32_t> with = PageThenScene();
    ASSERT_EQ(with.size(), without.size());
    size_t lit = 0, differ = 0;
    for (size_t i = 0; i < with.size(); ++i) {
        if (without[i] != 0) ++lit;
        if (with[i] != without[i]) ++differ;
    }
    EXPECT_GT(lit, 1000u) << "the scene draws";
    EXPECT_EQ(differ, 0u);
}

}  // namespace
