// The god page's model view on llvmpipe: one frame of the god form's model
// (the sample "tiger" actor, its pose advanced by the actor engine's frame)
// turned a step and drawn into the page's 180 x 150 view with its own depth
// clear, every device state kept and put back. The goal is the view's own
// work within 1 ms of CPU time a frame: the actor's frame, the guard, the
// states, transforms and the two render passes up to the draw calls handed
// to GL ("code_cpu_us"). The pixel fill llvmpipe does afterwards (the end of
// the scene and the read-back) is reported beside it ("fill_us"), not held
// to the goal: a software rasteriser's pixel rate is not a player's GPU's.
// Run with LP_NUM_THREADS=0 so the fill is on the calling thread.
#include "gs_god_model_view.h"
#include "llvmpipe_device.h"
#include "present_actor.h"
#include "present_engine_actor.h"
#include "present_harness.h"
#include "qv_engine_actor.h"
#include "qvg_device_d3d8.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void BM_GodPageModelFrame(benchmark::State& state) {
    qv_base::QvEventBroadcast* broadcast = present_harness::StartHeadlessProcess();
    present_harness::CLlvmpipeDevice gl;
    present_harness::SLlvmpipeOptions options;
    options.nWidth = 400;
    options.nHeight = 300;
    options.texturePaths = {QV_DATA_DIR "/model/actor/"};
    std::string error;
    if (gl.Start(*broadcast, options, error) != present_harness::CLlvmpipeDevice::EStart::Started) {
        state.SkipWithError(("no llvmpipe device: " + error).c_str());
        return;
    }
    {
        qv_base::QvEngineActor engine;
        if (!engine.Init(nullptr)) {
            state.SkipWithError("the actor engine does not start");
            return;
        }
        present_harness::AddActorSearchPaths(engine, {QV_DATA_DIR "/model/actor/"});
        CPresentEngineActors actors(engine, &gl.Device());
        CGodModelView::SetActorFactory([&actors](const char* name) { return actors.CreateInstance(name); });
        {
            CGodModelView view;
            const ui::SUiRect rect{50, 40, 229, 189};
            const ui::SUiRect screen{0, 0, 399, 299};
            if (!view.InitCamera(rect.Width(), rect.Height()) || view.Rebuild("tiger") != CGodModelView::BUILT) {
                state.SkipWithError("the god form's actor cannot be made");
                return;
            }
            float angle = 0.0f;
            double codeMicros = 0, frameMicros = 0;
            std::vector<uint32_t> pixels;

            // The first frames build the actor's buffers and the device's
            // shaders for these states; the client's do too, once.
            for (int warm = 0; warm < 3; ++warm) {
                if (!gl.DrawFrame(0xff203040, [&](qv_graph_dx8::QvgDeviceD3D8& device) {
                        engine.Update(16);
                        return view.Render(device, rect, screen, angle);
                    }, pixels)) {
                    state.SkipWithError("the frame cannot be drawn");
                    return;
                }
            }
            for (auto _ : state) {
                const double frameStart = ThreadCpuMicros();
                const bool drawn = gl.DrawFrame(0xff203040, [&](qv_graph_dx8::QvgDeviceD3D8& device) {
                    const double start = ThreadCpuMicros();
                    engine.Update(16);
                    angle += 16 * 0.002f;
                    const bool ok = view.Render(device, rect, screen, angle);
                    codeMicros += ThreadCpuMicros() - start;
                    return ok;
                }, pixels);
                frameMicros += ThreadCpuMicros() - frameStart;
                if (!drawn) {
                    state.SkipWithError("the frame cannot be drawn");
                    break;
                }
            }
            const double frames = double(std::max<int64_t>(state.iterations(), 1));
            state.counters["code_cpu_us"] = codeMicros / frames;
            state.counters["fill_us"] = (frameMicros - codeMicros) / frames;
            state.SetLabel("goal: code_cpu_us within 1000; fill reported beside it");
        }
        CGodModelView::SetActorFactory(nullptr);
        engine.Shutdown();
    }
    gl.Stop();
}
BENCHMARK(BM_GodPageModelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
