// Frame times of the viewer of the sample world on llvmpipe (goal: every
// frame under 16.7 ms): the headless run's fixed camera path round the
// walking character with 100 actors in view (the character and 99 more
// walking round it), as the 50th and 99th percentiles and the worst frame;
// and the viewer alone walking east across the boundary between two blocks,
// whose worst frame includes loading the next block (its files queued for
// the preload thread 600 units before, by the scene's streaming).
// A frame is the world's step (walk, streaming, camera), the actors' update,
// the scene's two passes with the actors, and reading the frame back. The
// world is loaded as the viewer loads it, its drawing warmed up at load.
// Beside the wall clock, the main thread's CPU time per frame (goal: at most
// 6 ms on the camera path; llvmpipe's own threads are not counted), and the
// share of it in the frame's update (world step, crowd placement, actors'
// update with their skinning), which runs the project's code alone; the rest
// is the draw passes, in which the project's code and the GL driver's
// command processing on the main thread interleave. On the camera path, per
// frame, the draws, vertices and primitives sent by the world's passes and
// by the crowd.
#include "kbx_scene_graph.h"
#include "kbx_scene_graph_mgr.h"
#include "kbxb_block.h"
#include "qv_actor_instance.h"
#include "qv_base_events.h"
#include "qv_bench.h"
#include "qv_engine_actor.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_texture.h"
#include "qvrun_viewer_world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

using namespace qv_base;

namespace {

constexpr int VIEW_WIDTH = 640;
constexpr int VIEW_HEIGHT = 480;
constexpr float FRAME_SECONDS = 1.0f / 30.0f;
constexpr int CROWD = 99;   // beside the character: 100 actors

// The calling thread's CPU time in milliseconds.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

struct FrameTimes {
    double wallMs = 0.0;
    double cpuMs = 0.0;         // the main thread's
    double updateCpuMs = 0.0;   // of it, the update before drawing
};

// What a frame sent to the device: draws, vertices run through the vertex
// stage (an indexed draw's indices), primitives and GL calls, for the world's
// passes (scene and the character) and for the crowd.
struct FrameWork {
    QvD3DGlStats world, crowd;
};

QvD3DGlStats Since(const QvD3DGlStats& now, const QvD3DGlStats& before) {
    QvD3DGlStats d;
    d.draws = now.draws - before.draws;
    d.verticesDrawn = now.verticesDrawn - before.verticesDrawn;
    d.primitivesDrawn = now.primitivesDrawn - before.primitivesDrawn;
    d.glCalls = now.glCalls - before.glCalls;
    return d;
}

void SetWorkCounters(benchmark::State& state, const std::vector<FrameWork>& frames) {
    if (frames.empty()) return;
    double sums[8] = {};
    for (const FrameWork& f : frames) {
        const QvD3DGlStats* parts[2] = {&f.world, &f.crowd};
        for (int p = 0; p < 2; ++p) {
            sums[p * 4 + 0] += double(parts[p]->draws);
            sums[p * 4 + 1] += double(parts[p]->verticesDrawn);
            sums[p * 4 + 2] += double(parts[p]->primitivesDrawn);
            sums[p * 4 + 3] += double(parts[p]->glCalls);
        }
    }
    const double n = double(frames.size());
    const char* const names[8] = {"world_draws", "world_verts", "world_prims", "world_gl_calls",
                                  "crowd_draws", "crowd_verts", "crowd_prims", "crowd_gl_calls"};
    for (int i = 0; i < 8; ++i) state.counters[names[i]] = sums[i] / n;
}

void SetCpuCounters(benchmark::State& state, const std::vector<FrameTimes>& frames) {
    if (frames.empty()) return;
    std::vector<double> cpu;
    double total = 0.0, update = 0.0;
    for (const FrameTimes& f : frames) {
        cpu.push_back(f.cpuMs);
        total += f.cpuMs;
        update += f.updateCpuMs;
    }
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_mean_ms"] = total / double(frames.size());
    state.counters["cpu_p50_ms"] = cpu[cpu.size() / 2];
    state.counters["cpu_p99_ms"] = cpu[std::min(cpu.size() - 1, size_t(0.99 * double(cpu.size())))];
    state.counters["update_cpu_ms"] = update / double(frames.size());
    state.counters["update_share"] = total > 0.0 ? update / total : 0.0;
}

void SetFrameCounters(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["worst_ms"] = ms.back();
    state.counters["frames"] = double(ms.size());
}

struct ViewerRig {
    QvEventBroadcast broadcast;
    qv_graph::QvWin32Window window;
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> device;
    KbxSceneGraphMgr scenes;
    QvEngineActor actors;
    std::unique_ptr<QvRunViewerWorld> world;
    std::vector<QV_ActorInstance*> crowd;
    std::vector<uint32_t> pixels;   // the read-back image, its storage kept from frame to frame
    long frame = 0;
    bool ok = false;

    explicit ViewerRig(int crowdSize) {
        static const bool systems = [] {
            qvEventSystemStartup();
            qvObjectSystemInit();
            return true;
        }();
        (void)systems;
        broadcast.Init();
        window.m_rcClient = {0, 0, VIEW_WIDTH, VIEW_HEIGHT};
        device = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
        device->SetEventBroadcast(&broadcast);
        device->SetRenderWindow(&window);
        if (!device->CreateDevice()) return;
        qv_graph::QvgDevice::SetDevice(device.get());
        if (qv_graph::QvgTexture* textures = device->GetTextureManager()) textures->Init(device.get(), nullptr);
        if (!scenes.Init(nullptr) || !actors.Init(nullptr)) return;
        world = std::make_unique<QvRunViewerWorld>(1);
        if (!world->LoadScene(scenes, *device, QV_DATA_DIR "/scene/sample/sample.scn") ||
            !world->LoadCharacter(QV_DATA_DIR "/actor/hero.qva"))
            return;
        const float scale = world->GetCharacterScale();
        for (int i = 0; i < crowdSize; ++i) {
            auto* instance = dynamic_cast<QV_ActorInstance*>(actors.CreateInstance(QvEngineActor::KIND_ACTOR, "hero"));
            if (instance == nullptr || !instance->Create(device.get(), nullptr)) return;
            instance->SetScale(scale, scale, scale);
            (void)instance->PlayPose("walk", true, 0.9f + 0.002f * float(i));
            crowd.push_back(instance);
        }
        ok = true;
    }

    // The crowd on a 10 x 10 grid round the character (its own square left
    // out), 40 units apart, each on the ground.
    void PlaceCrowd() {
        const QvRunWalker& walker = *world->GetWalker();
        for (size_t i = 0; i < crowd.size(); ++i) {
            const size_t square = i < 55 ? i : i + 1;   // square 55 is the character's
            const float x = walker.GetX() + (float(square % 10) - 5.0f) * 40.0f;
            const float y = walker.GetY() + (float(square / 10) - 5.0f) * 40.0f;
            qvRunPlaceActor(*crowd[i], QvVector3(x, y, world->GroundHeight(x, y) + world->GetCharacterLift()),
                            walker.GetHeading() - 1.5708f);
        }
    }

    // Loaded blocks of the grid.
    int LoadedBlocks() const {
        const KbxSceneGraph& scene = *world->GetScene();
        int loaded = 0;
        for (int32_t row = 0; row < scene.GetHeight(); ++row)
            for (int32_t column = 0; column < scene.GetWidth(); ++column)
                if (const KbxBlockMap* record = scene.GetBlockMapByIndex(column, row); record && record->IsLoaded())
                    ++loaded;
        return loaded;
    }

    // One frame; answers its milliseconds (and its CPU times in times, what
    // it sent to the device in work).
    double Frame(FrameTimes* times = nullptr, FrameWork* work = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMs();
        ++frame;
        world->Step(FRAME_SECONDS, true, frame, 0.0f, 0.0f, float(VIEW_WIDTH) / float(VIEW_HEIGHT));
        if (!crowd.empty()) PlaceCrowd();
        actors.Update(int32_t(FRAME_SECONDS * 1000.0f));
        const double cpuUpdated = ThreadCpuMs();
        if (device->BeginScene()) {
            (void)device->Clear(false, true, true, 0xFF000000, 1.0f, 0);
            const QvD3DGlStats start = device->m_pd3dDevice->GlStats();
            world->Draw(*device);
            const QvD3DGlStats drawn = device->m_pd3dDevice->GlStats();
            for (QV_ActorInstance* instance : crowd) instance->Render(device.get(), 2);
            for (QV_ActorInstance* instance : crowd) instance->Render(device.get(), 1);
            if (work) *work = FrameWork{Since(drawn, start), Since(device->m_pd3dDevice->GlStats(), drawn)};
            (void)device->EndScene();
        }
        (void)device->m_pd3dDevice->ReadBackBuffer(pixels);   // the frame is finished
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (times) *times = FrameTimes{wall, ThreadCpuMs() - cpuStart, cpuUpdated - cpuStart};
        return wall;
    }

    ~ViewerRig() {
        for (QV_ActorInstance* instance : crowd) actors.ReleaseInstance(instance);
        world.reset();
        actors.Shutdown();
        scenes.Shutdown();
        if (device) {
            if (qv_graph::QvgTexture* textures = device->GetTextureManager()) textures->Shutdown();
            qv_graph::QvgDevice::SetDevice(nullptr);
            device->DestroyDevice();
        }
        broadcast.Shutdown();
    }
};

// The fixed camera path of headless runs, 100 actors in view.
void BM_ViewerCameraPath(benchmark::State& state) {
    ViewerRig rig(CROWD);
    if (!rig.ok) {
        state.SkipWithError("no GL context or no sample data");
        return;
    }
    for (int i = 0; i < qv_bench::Count(10, 1); ++i) (void)rig.Frame();   // warm: the crowd's first draws, textures
    const uint64_t pipelines = rig.device->m_pd3dDevice->GlStats().pipelinesFirstDrawn;
    std::vector<double> ms;
    std::vector<FrameTimes> times;
    std::vector<FrameWork> work;
    double worstLoad = 0.0, worstOther = 0.0;
    for (auto _ : state) {
        const int before = rig.LoadedBlocks();
        FrameTimes t;
        FrameWork w;
        const double frame = rig.Frame(&t, &w);
        ms.push_back(frame);
        times.push_back(t);
        work.push_back(w);
        double& worst = rig.LoadedBlocks() != before ? worstLoad : worstOther;
        worst = std::max(worst, frame);
    }
    state.counters["worst_load_ms"] = worstLoad;     // a frame that loaded a block
    state.counters["worst_other_ms"] = worstOther;
    // Draws in the timed frames with a pipeline new to the device (its code
    // compiled in that frame); the world's warm-up at load leaves none.
    state.counters["new_pipelines"] = double(rig.device->m_pd3dDevice->GlStats().pipelinesFirstDrawn - pipelines);
    SetFrameCounters(state, std::move(ms));
    SetCpuCounters(state, times);
    SetWorkCounters(state, work);
}
BENCHMARK(BM_ViewerCameraPath)->Unit(benchmark::kMillisecond)->Iterations(qv_bench::Iterations(300));

// The viewer walking east over the boundary x = 5120 between two blocks at
// 20 units a frame, from 1,700 units before it to 700 past it.
void BM_ViewerBlockCrossing(benchmark::State& state) {
    ViewerRig rig(0);
    if (!rig.ok) {
        state.SkipWithError("no GL context or no sample data");
        return;
    }
    QvRunViewerWorld& world = *rig.world;
    world.SetWander(false);
    const float y = 700.0f;
    float x = 5120.0f - 1700.0f;
    world.GetWalker()->Place(x, y);
    for (int i = 0; i < qv_bench::Count(10, 1); ++i) (void)rig.Frame();
    const uint64_t pipelines = rig.device->m_pd3dDevice->GlStats().pipelinesFirstDrawn;
    std::vector<double> ms;
    std::vector<FrameTimes> times;
    double crossing = 0.0, worstLoad = 0.0, worstOther = 0.0;
    for (auto _ : state) {
        x += 20.0f;
        world.GetWalker()->Place(x, y);
        const int32_t column = world.GetScene()->GetViewerBlockColumn();
        const int before = rig.LoadedBlocks();
        FrameTimes t;
        const double frame = rig.Frame(&t);
        ms.push_back(frame);
        times.push_back(t);
        if (world.GetScene()->GetViewerBlockColumn() != column) crossing = frame;
        double& worst = rig.LoadedBlocks() != before ? worstLoad : worstOther;
        worst = std::max(worst, frame);
    }
    state.counters["crossing_frame_ms"] = crossing;   // the frame the viewer's block changed
    state.counters["worst_load_ms"] = worstLoad;      // a frame that loaded a block
    state.counters["worst_other_ms"] = worstOther;
    state.counters["new_pipelines"] = double(rig.device->m_pd3dDevice->GlStats().pipelinesFirstDrawn - pipelines);
    SetFrameCounters(state, std::move(ms));
    SetCpuCounters(state, times);
}
BENCHMARK(BM_ViewerBlockCrossing)->Unit(benchmark::kMillisecond)->Iterations(qv_bench::Iterations(120));

}  // namespace
