// The minimap and the region precache of the sample world. The minimap is
// drawn on the GL device (llvmpipe headless) with every tile of the view
// resident: a view crossing three tile edges each way (16 tile quads) with
// the mask and eight marks (goal: within 0.5 ms), beside the anchor of the
// same pixels shaded in one draw. The region precache loads the NPC models of
// one region of the sample world through the actor engine, cold (nothing of
// them loaded) and warm (another region cache holds them), each under the
// 100 ms of the tick threshold; the NPC rows stand as the sample character.
// Each cold iteration starts from nothing: the actor engine keeps released
// data in its idle pool and the texture manager keeps released textures, so
// both start afresh between iterations (outside the timing).
#include "kbxb_scene.h"
#include "present_area_host.h"
#include "present_engine_actor.h"
#include "qv_engine_actor.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_texture.h"
#include "region_mgr.h"
#include "res_model.h"
#include "res_npc.h"
#include "scene_minimap.h"
#include "scene_mgr.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int WIDTH = 256, HEIGHT = 256;

struct GlDevice {
    qv_graph::QvWin32Window window;
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> device;
    bool ok = false;
    GlDevice() {
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        window.m_rcClient = {0, 0, WIDTH, HEIGHT};
        device = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
        device->SetRenderWindow(&window);
        ok = device->CreateDevice() && StartTextures();
    }
    // The texture manager with the sample data's folders, empty.
    bool StartTextures() {
        qv_graph::QvgTexture* textures = device->GetTextureManager();
        if (!textures->Init(device.get(), nullptr)) return false;
        for (const char* dir : {QV_DATA_DIR "/", QV_DATA_DIR "/minimap/", QV_DATA_DIR "/minimap/sample/",
                                QV_DATA_DIR "/actor/"})
            (void)textures->AddSearchPath(dir);
        return true;
    }
    ~GlDevice() {
        if (device && device->m_bCreated) {
            device->GetTextureManager()->Shutdown();
            device->DestroyDevice();
        }
    }
};

void BM_MinimapDraw(benchmark::State& state) {
    GlDevice gl;
    if (!gl.ok) return state.SkipWithError("no GL context");
    CMinimapNoHost host;
    CSceneMinimap minimap(host);
    if (!minimap.LoadInfo(QV_DATA_DIR "/scene/sample/sample.xml")) return state.SkipWithError("no sample minimap");
    minimap.SetMask("minimap/minimapmask.tga", 0.0f, 0.0f, 1.0f, 1.0f);
    for (int i = 0; i < 8; ++i) {
        SMinimapMark mark;
        mark.Init(float(i * 300), float(i * 200), "mark", 0xFFFFFF00, 12.0f);
        minimap.Marks().push_back(mark);
    }
    auto frame = [&] {
        (void)gl.device->BeginScene();
        minimap.Draw(gl.device.get(), 0, 0, WIDTH, HEIGHT, 6000.0f, 300.0f, 200.0f);
        (void)gl.device->EndScene();
    };
    frame();   // every tile of the view loaded
    int32_t resident = 0;
    for (int32_t ty = 0; ty < minimap.GetTileRows(); ++ty)
        for (int32_t tx = 0; tx < minimap.GetTileColumns(); ++tx) resident += minimap.GetTile(tx, ty)->nTexture != 0;
    if (resident == 0 || minimap.GetMaskTexture() == 0 || minimap.GetIcon(SMinimapMark::ICON_POINT) == 0)
        return state.SkipWithError("the tiles, mask or icons did not load");
    state.counters["tiles"] = double(resident);
    const auto before = gl.device->m_pd3dDevice->GlStats();
    for (auto _ : state) {
        frame();
        host.m_dwNow += 16;
    }
    const auto after = gl.device->m_pd3dDevice->GlStats();
    state.counters["programs"] = double(after.programsBuilt - before.programsBuilt);
    state.counters["pipelines"] = double(after.pipelinesFirstDrawn - before.pipelinesFirstDrawn);
    state.counters["draws"] = double(after.draws - before.draws) / double(state.iterations());
    state.SetLabel("16 tile quads, mask, 8 marks");
}
BENCHMARK(BM_MinimapDraw)->Unit(benchmark::kMicrosecond);

// The anchor of the draw: the same pixels shaded in one draw, one quad over
// the whole rectangle through the tile block with one tile and the mask, so
// that the ratio of the two shows what the minimap costs beyond the pixels the
// rasteriser must shade whatever the minimap does.
void BM_MinimapPixelFloor(benchmark::State& state) {
    GlDevice gl;
    if (!gl.ok) return state.SkipWithError("no GL context");
    CMinimapNoHost host;
    CSceneMinimap minimap(host);
    if (!minimap.LoadInfo(QV_DATA_DIR "/scene/sample/sample.xml")) return state.SkipWithError("no sample minimap");
    minimap.SetMask("minimap/minimapmask.tga", 0.0f, 0.0f, 1.0f, 1.0f);
    (void)gl.device->BeginScene();
    minimap.Draw(gl.device.get(), 0, 0, WIDTH, HEIGHT, 6000.0f, 300.0f, 200.0f);
    (void)gl.device->EndScene();
    qv_graph::QvgRenderState block = minimap.GetTileState();
    block.aStages[0].iTexture = minimap.GetTile(0, 0)->nTexture;
    if (block.aStages[0].iTexture == 0 || block.aStages[1].iTexture == 0)
        return state.SkipWithError("the tile or the mask did not load");
    const float w = float(WIDTH), h = float(HEIGHT);
    const SMinimapTileVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0.002f, 0.002f, 0.002f, 0.002f},
                                        {0, h, 0, 1, 0xFFFFFFFF, 0.002f, 0.998f, 0.002f, 0.998f},
                                        {w, h, 0, 1, 0xFFFFFFFF, 0.998f, 0.998f, 0.998f, 0.998f},
                                        {w, 0, 0, 1, 0xFFFFFFFF, 0.998f, 0.002f, 0.998f, 0.002f}};
    const auto before = gl.device->m_pd3dDevice->GlStats();
    for (auto _ : state) {
        (void)gl.device->BeginScene();
        (void)gl.device->SetShader(&block);
        (void)gl.device->SetVertexFormat(MINIMAP_TILE_FORMAT);
        (void)gl.device->DrawPrimitive(qv_graph::QVGPT_TRIANGLEFAN, quad, 4, 2);
        gl.device->EndShader(&block);
        (void)gl.device->EndScene();
    }
    const auto after = gl.device->m_pd3dDevice->GlStats();
    state.counters["draws"] = double(after.draws - before.draws) / double(state.iterations());
    state.SetLabel("one tile quad over the rectangle");
}
BENCHMARK(BM_MinimapPixelFloor)->Unit(benchmark::kMicrosecond);

void BM_RegionPrecache(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    GlDevice gl;
    if (!gl.ok) return state.SkipWithError("no GL context");
    qv_graph::QvgDevice::SetDevice(gl.device.get());
    qv_base::QvEngineActor engine;
    if (!engine.Init(nullptr)) return state.SkipWithError("no actor engine");
    for (int32_t kind = 0; kind < qv_base::QvEngineActor::KIND_COUNT; ++kind) {
        engine.AddSearchPath(QV_DATA_DIR "/", kind);
        engine.AddSearchPath(QV_DATA_DIR "/actor/", kind);
    }
    {
        SNpc npc;
        npc.modelId = 1;
        SModel model;
        model.id = 1, model.act = "hero", model.deadModel = "hero";
        CSceneMgr scenes;
        if (!scenes.Init(QV_DATA_DIR "/local/common/", QV_DATA_DIR "/local/cn/",
                         {[&](int32_t id) {
                              npc.id = int16_t(id);
                              return &npc;
                          },
                          [&](int32_t) { return &model; }}))
            return state.SkipWithError("no scene information");
        KbxScene scene;
        (void)scene.AllocBlockMaps(3, 3, 1, 1);
        (void)scene.SetFileName("scene/sample/sample.scn");
        CPresentEngineActors actors(engine, gl.device.get());
        CPresentAreaEngineHost& host = PresentAreaEngineHost();
        CRegionMgr holder(scenes, actors, host);
        if (warm && holder.Init(&scene, QV_DATA_DIR "/local/common/")) holder.MoveTo(-2560.0f, -2560.0f);
        for (auto _ : state) {
            state.PauseTiming();
            if (!warm) {
                engine.Shutdown();
                gl.device->GetTextureManager()->Shutdown();
                if (!engine.Init(nullptr) || !gl.StartTextures()) {
                    state.SkipWithError("the actor engine or the textures did not start again");
                    break;
                }
                // Nothing held over from the last iteration: every model loads from its file.
                if (engine.GetPoolSize() != 0 || gl.device->GetTextureManager()->GetUsedCount() != 0) {
                    state.SkipWithError("a model or texture stayed loaded between cold iterations");
                    break;
                }
            }
            CRegionMgr regions(scenes, actors, host);
            const bool ok = regions.Init(&scene, QV_DATA_DIR "/local/common/");
            state.ResumeTiming();
            regions.MoveTo(-2560.0f, -2560.0f);   // into the town region
            state.PauseTiming();
            const bool loaded = ok && !regions.GetCaches().empty() && !regions.GetCaches().back().entries.empty() &&
                                regions.GetCaches().back().entries[0].dwAct != 0;
            regions.Uninit();
            // The library refuses to resume the timing after an error.
            if (!loaded) {
                state.SkipWithError("the region's models were not loaded");
                break;
            }
            state.ResumeTiming();
        }
        holder.Uninit();
    }
    engine.Shutdown();
    qv_graph::QvgDevice::SetDevice(nullptr);
    state.SetLabel(warm ? "warm" : "cold");
}
BENCHMARK(BM_RegionPrecache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
