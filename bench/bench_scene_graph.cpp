// The scene graph's render list: one frame's worth of objects added at their
// distances and read back farthest first. Time per object should stay about
// flat from 1,000 to 5,000 objects (the list is sorted once per frame); the
// insertion walk from the farthest end is measured beside it for comparison.
//
// Whole frames of the sample world drawn by the graphics device (llvmpipe,
// headless, 320 x 240): culling, the render list and both passes, each frame
// waited for by reading the image back. BM_SampleWorldFrame flies a fixed
// circle around the world with every block loaded and reports the frame
// times' p50, p99 and worst; BM_BlockBoundaryCrossing walks the viewer from
// one block's centre into the next (the next block is loaded synchronously
// when the 900 square reaches it) with the block files read once before, so
// they sit in the page cache, and reports the worst frame (goal: under
// 16.7 ms), where it fell and the loading call alone (block_load_ms). Beside
// wall times both report the process's CPU time per frame (the rasteriser's
// threads included), steadier on a loaded machine, and the draws with a
// pipeline new to the device after the world's warm-up at load
// (new_pipelines: each compiles rasteriser code in its frame). No scene object carries
// an actor here yet (objects_listed). Both skip where no GL context can be
// made.
#include "kbx_obj.h"
#include "kbx_scene_doc.h"
#include "kbx_scene_frame.h"
#include "kbx_scene_render_drawer.h"
#include "qv_bench.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"
#include "qvscene.h"
#include "qvworld.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Objects {
    explicit Objects(int64_t count) {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        objects = std::make_unique<KbxObject[]>(size_t(count));
        std::mt19937 random(20261214);
        // Distances in whole units within 4000: ties are common, as for
        // objects standing on one grid.
        std::uniform_int_distribution<int> distance(0, 4000);
        for (int64_t i = 0; i < count; ++i) distances.push_back(float(distance(random)));
    }
    std::unique_ptr<KbxObject[]> objects;
    std::vector<float> distances;
};

void BM_RenderListFrame(benchmark::State& state) {
    Objects input(state.range(0));
    KbxRenderList list;
    for (auto _ : state) {
        list.Clear();
        for (size_t i = 0; i < input.distances.size(); ++i) list.Add(&input.objects[i], input.distances[i], false);
        benchmark::DoNotOptimize(list.Entries().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderListFrame)->Arg(1000)->Arg(5000);

// Insertion into a sorted list walking from its farthest entry.
void BM_RenderListInsertionWalk(benchmark::State& state) {
    Objects input(state.range(0));
    for (auto _ : state) {
        std::list<size_t> list;
        for (size_t i = 0; i < input.distances.size(); ++i) {
            const float d = input.distances[i];
            if (list.empty() || !(d < input.distances[list.front()])) {
                list.push_front(i);
                continue;
            }
            auto it = list.begin();
            while (std::next(it) != list.end() && !(input.distances[*std::next(it)] < d)) ++it;
            list.insert(std::next(it), i);
        }
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderListInsertionWalk)->Arg(1000)->Arg(5000);

using qv_base::QvVector3;

constexpr int32_t FRAME_WIDTH = 320;
constexpr int32_t FRAME_HEIGHT = 240;

// The sample world written into a scratch folder and drawn on a headless
// device; everything is torn down in reverse order.
class SampleWorld {
public:
    SampleWorld() {
        qv_base::qvEventSystemStartup();
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        m_broadcast.Init();
        m_bMgr = m_mgr.Init(nullptr);
        std::error_code error;
        m_dir = std::filesystem::temp_directory_path(error) / ("qv_bench_scene_" + std::to_string(::getpid()));
        std::string reason;
        if (!m_bMgr || !qvWriteSampleWorld(m_dir.string(), &reason) || !qvWriteSampleScene(m_dir.string(), &reason)) {
            m_strError = "sample world: " + reason;
            return;
        }
        m_window.m_rcClient = {0, 0, FRAME_WIDTH, FRAME_HEIGHT};
        m_device.SetEventBroadcast(&m_broadcast);
        m_device.SetRenderWindow(&m_window);
        if (!m_device.CreateDevice()) {
            m_strError = "no GL context can be made here";
            return;
        }
        m_bDevice = true;
        qv_graph::QvgDevice::SetDevice(&m_device);
        if (!m_scene.Attach(nullptr)) {
            m_strError = "scene attach failed";
            return;
        }
        m_bAttached = true;
        const std::string world = (m_dir / "scene" / "sample").string();
        KbxSceneDocGraph doc(&m_scene, &m_scene.env);
        if (!doc.LoadSceneFile((world + "/sample.scn").c_str(), false, false)) {
            m_strError = "scene file did not load";
            return;
        }
        m_scene.SetDrawer(std::make_unique<KbxSceneRenderDrawer>());
        if (!m_scene.Init()) {
            m_strError = "scene graph Init failed";
            return;
        }
        m_bInit = true;
        m_scene.m_switches.m_iSky = 1;
        m_scene.UpdateLightDirection();
        // As the viewer loads a world: every way it draws is drawn once now.
        (void)m_scene.WarmUpDrawing(&m_device);
        m_uPipelines = m_device.m_pd3dDevice->GlStats().pipelinesFirstDrawn;
    }
    ~SampleWorld() {
        if (m_bInit) m_scene.Shutdown();
        UnloadAll();
        if (m_bAttached) m_scene.Release();
        if (m_bDevice) {
            qv_graph::QvgDevice::SetDevice(nullptr);
            m_device.DestroyDevice();
        }
        if (m_bMgr) m_mgr.Shutdown();
        m_broadcast.Shutdown();
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }
    const std::string& Error() const { return m_strError; }
    bool LoadAll() {
        for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i) {
            KbxBlockMap* record = m_scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE);
            if (record == nullptr || (!record->IsLoaded() && !record->LoadBlockMap(true, true, true, true))) return false;
        }
        return true;
    }
    void UnloadAll() {
        if (!m_bAttached) return;
        m_scene.ResetFrame();
        for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i)
            if (KbxBlockMap* record = m_scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE))
                if (record->IsLoaded()) record->UnloadBlock();
    }
    // Reads every file of the world once, so that later opens come from
    // the page cache.
    void WarmPageCache() {
        std::vector<char> buffer(1 << 16);
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir, error)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
            }
        }
    }
    // One frame as the viewer draws it: the viewer's position, culling and
    // the opaque pass, the transparent pass, and the finished image.
    double Frame(const QvVector3& viewer, const QvVector3& eye, const QvVector3& target, bool stream) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuMs();
        if (stream) m_scene.SetViewPosition(viewer);
        qv_base::QvCamera camera;
        camera.LookAt(eye, target, QvVector3(0, 0, 1));
        camera.SetProjection(1.0f, float(FRAME_WIDTH) / float(FRAME_HEIGHT), 10.0f, 20000.0f);
        camera.UpdateFrustum();
        m_device.SetCamera(&camera);
        bool ok = m_device.BeginScene();
        ok = m_device.Clear(false, true, true, 0xFF000000, 1.0f, 0) && ok;
        ok = m_scene.Render(&camera, &m_device, 2) && ok;
        ok = m_scene.Render(&camera, &m_device, 1) && ok;
        (void)m_device.EndScene();
        ok = m_device.m_pd3dDevice->ReadBackBuffer(m_vecPixels) && ok;
        m_device.SetCamera(nullptr);
        if (!ok) m_bFrameFailed = true;
        m_vecCpuTimes.push_back(ProcessCpuMs() - cpuStart);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // CPU time of the whole process (the rasteriser's threads included) per
    // frame: less disturbed than wall time on a loaded machine.
    std::vector<double>& CpuTimes() { return m_vecCpuTimes; }
    static double ProcessCpuMs() {
        timespec now{};
        (void)clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
    }
    bool FrameFailed() const { return m_bFrameFailed; }
    // Draws since the warm-up with a pipeline new to the device.
    double NewPipelines() const {
        return double(m_device.m_pd3dDevice->GlStats().pipelinesFirstDrawn - m_uPipelines);
    }
    QvSceneWorld& Scene() { return m_scene; }

private:
    qv_base::QvEventBroadcast m_broadcast;
    KbxSceneMgr m_mgr;
    qv_graph::QvWin32Window m_window;
    qv_graph_dx8::QvgDeviceD3D8 m_device;
    QvSceneWorld m_scene;
    std::filesystem::path m_dir;
    std::vector<uint32_t> m_vecPixels;
    std::vector<double> m_vecCpuTimes;
    std::string m_strError;
    uint64_t m_uPipelines = 0;
    bool m_bMgr = false, m_bDevice = false, m_bAttached = false, m_bInit = false, m_bFrameFailed = false;
};

// p in 0..1 of sorted times (nearest rank).
double Percentile(std::vector<double> times, double p) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    const size_t rank = size_t(std::ceil(p * double(times.size())));
    return times[std::min(times.size() - 1, rank == 0 ? 0 : rank - 1)];
}

void ReportFrames(benchmark::State& state, const std::vector<double>& times, const std::vector<double>& cpu) {
    state.counters["p50_ms"] = Percentile(times, 0.50);
    state.counters["p99_ms"] = Percentile(times, 0.99);
    state.counters["worst_ms"] = times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
    state.counters["cpu_p50_ms"] = Percentile(cpu, 0.50);
    state.counters["cpu_worst_ms"] = cpu.empty() ? 0.0 : *std::max_element(cpu.begin(), cpu.end());
    state.counters["frames"] = double(times.size());
}

// The world's middle (the lake) seen from a circle of radius 3000, 1200 high.
constexpr float CENTRE_X = 2560.0f, CENTRE_Y = 2560.0f;
constexpr int32_t CIRCLE_FRAMES = 120;

void BM_SampleWorldFrame(benchmark::State& state) {
    SampleWorld world;
    if (!world.Error().empty()) {
        state.SkipWithError(world.Error().c_str());
        return;
    }
    world.Scene().m_iBlocksKept = QV_WORLD_SIDE * QV_WORLD_SIDE;   // the whole world stays loaded
    if (!world.LoadAll()) {
        state.SkipWithError("the sample blocks did not load");
        return;
    }
    const QvVector3 centre(CENTRE_X, CENTRE_Y, 100.0f);
    auto eyeAt = [&](int32_t frame) {
        const float angle = 6.2831853f * float(frame) / float(CIRCLE_FRAMES);
        return QvVector3(CENTRE_X + 3000.0f * std::cos(angle), CENTRE_Y + 3000.0f * std::sin(angle), 1200.0f);
    };
    for (int32_t frame = 0; frame < qv_bench::Count(10, 1); ++frame)
        (void)world.Frame(centre, eyeAt(frame), centre, true);   // warm
    world.CpuTimes().clear();
    std::vector<double> times;
    size_t listed = 0, quads = 0;
    // A smoke run draws every tenth frame of the circle.
    const int32_t step = qv_bench::Count(1, 10);
    for (auto _ : state)
        for (int32_t frame = 0; frame < CIRCLE_FRAMES; frame += step) {
            times.push_back(world.Frame(centre, eyeAt(frame), centre, true));
            listed += world.Scene().GetFrame().m_renderList.Size();
            quads += size_t(world.Scene().GetFrame().m_iQuadCount);
        }
    if (world.FrameFailed()) state.SkipWithError("a frame failed to draw");
    ReportFrames(state, times, world.CpuTimes());
    state.counters["new_pipelines"] = world.NewPipelines();
    state.counters["objects_listed"] = times.empty() ? 0.0 : double(listed) / double(times.size());
    state.counters["terrain_quads"] = times.empty() ? 0.0 : double(quads) / double(times.size());
}
BENCHMARK(BM_SampleWorldFrame)->Iterations(qv_bench::Iterations(3))->Unit(benchmark::kMillisecond);

// From the centre of block (0, 1) to the centre of block (1, 1), 40 units a
// frame, the camera 800 behind and 600 above the viewer.
void BM_BlockBoundaryCrossing(benchmark::State& state) {
    SampleWorld world;
    if (!world.Error().empty()) {
        state.SkipWithError(world.Error().c_str());
        return;
    }
    const float y = CENTRE_Y, fromX = -CENTRE_X, toX = CENTRE_X;
    auto frameAt = [&](float x, bool stream) {
        const QvVector3 viewer(x, y, 0.0f);
        return world.Frame(viewer, QvVector3(x - 800.0f, y, 600.0f), QvVector3(x + 400.0f, y, 100.0f), stream);
    };
    std::vector<double> times;
    double worstLoad = 0.0, worstFrame = 0.0, worstX = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        world.UnloadAll();
        world.WarmPageCache();
        for (int32_t frame = 0; frame < 5; ++frame) (void)frameAt(fromX, true);   // the start block loads here
        const size_t warm = world.CpuTimes().size() - 5;
        world.CpuTimes().resize(warm);
        state.ResumeTiming();
        // A smoke run crosses in strides ten times as long.
        for (float x = fromX; x <= toX; x += float(qv_bench::Count(40, 400))) {
            times.push_back(frameAt(x, true));
            if (times.back() > worstFrame) worstFrame = times.back(), worstX = x;
        }
        // The loading frame alone: the load of the next block when the 900
        // square reaches it, measured apart from drawing.
        state.PauseTiming();
        world.UnloadAll();
        world.WarmPageCache();
        world.Scene().SetViewPosition(QvVector3(fromX, y, 0.0f));
        const auto start = std::chrono::steady_clock::now();
        world.Scene().SetViewPosition(QvVector3(-900.0f, y, 0.0f));
        worstLoad = std::max(
            worstLoad, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.ResumeTiming();
    }
    if (world.FrameFailed()) state.SkipWithError("a frame failed to draw");
    ReportFrames(state, times, world.CpuTimes());
    state.counters["new_pipelines"] = world.NewPipelines();
    state.counters["block_load_ms"] = worstLoad;
    state.counters["worst_at_x"] = worstX;   // the next block loads at x = -900
    state.counters["under_16_7ms"] = !times.empty() && *std::max_element(times.begin(), times.end()) < 16.7 ? 1 : 0;
}
BENCHMARK(BM_BlockBoundaryCrossing)->Iterations(qv_bench::Iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace

