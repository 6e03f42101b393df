// Floating numbers: 128 live numbers (damage figures of three to five glyphs,
// rising, falling and arcing) ticked and drawn each frame, which must stay
// within 0.3 ms. BM_FloatNumbersTickAndDraw: the device records the single
// draw and draws nothing, so this measures the ring, the movements and the
// vertex building. BM_FloatNumbersDrawn: the same numbers over a crowd on
// llvmpipe with the shipped atlas, the frame read back, against the same
// frame with no number (the anchor); the number's cost is the difference.
// Its "pixels" and "vertices" are the means a frame of the crowd, aged first
// to numbers of every age, covers and sends.
// As in bench_present_hud, LP_NUM_THREADS=0 makes the CPU column the whole
// frame, unset the Time column the player's.
#include "dynamic_number.h"

#include "llvmpipe_device.h"
#include "qv_declarations.h"
#include "qv_clock.h"
#include "qv_event.h"
#include "qv_object.h"
#include "qvg_device_null.h"
#include "qv_ini.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kGlyphs =
    "character,left,top,right,bottom\n0,0,0,16,32\n1,16,0,32,32\n2,32,0,48,32\n3,48,0,64,32\n4,64,0,80,32\n"
    "5,80,0,96,32\n6,96,0,112,32\n7,112,0,128,32\n8,128,0,144,32\n9,144,0,160,32\n-,160,0,176,32\n+,176,0,192,32\n";

void BM_FloatNumbersTickAndDraw(benchmark::State& state) {
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    {
        qv_graph::QvgDeviceNull device;
        qv_base::QvCamera camera;
        camera.LookAt({0, -100, 50}, {0, 0, 0}, {0, 0, 1});
        CDynamicNumber numbers;
        numbers.SetCamera(&camera);
        numbers.LoadCharacterText(kGlyphs, strlen(kGlyphs));
        g_dwFloatInfoFlags = 0x1C00;
        int32_t serial = 0;
        // Keeps 128 numbers live: each frame adds as many as left.
        auto refill = [&] {
            while (numbers.GetNodeCount() < CDynamicNumber::MAX_NODE) {
                SFloatNumber n;
                n.dwKind = 0x400;
                n.nMovement = 1 + serial % 5;
                n.fLife = 1000.0f;   // they stay for the whole run
                n.afPos[0] = float(serial % 37) * 10.0f;
                n.afPos[2] = float(serial % 11) * 3.0f;
                n.bPop = serial % 3 == 0;
                n.strText = "-" + std::to_string(100 + serial * 7 % 9000);
                numbers.AddNumber(n);
                ++serial;
            }
        };
        refill();
        for (auto _ : state) {
            numbers.Tick(16);
            benchmark::DoNotOptimize(numbers.Render(&device));
            device.ClearCalls();
            refill();
        }
        state.counters["vertices"] = double(numbers.GetVertexCount());
        g_dwFloatInfoFlags = 0;
    }
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
}
BENCHMARK(BM_FloatNumbersTickAndDraw)->Unit(benchmark::kMicrosecond);

// The screen area in pixels of the triangles the last frame of numbers
// drew: the pixels the rasteriser shades and blends.
double CoveredPixels(const CDynamicNumber& numbers, const qv_graph::QvgDevice& device, int32_t width, int32_t height) {
    const qv_base::QvMatrix16& m = device.GetViewProjectionMatrix();
    const SNumberVertex* v = numbers.GetVertices();
    double area = 0;
    for (int32_t i = 0; i + 2 < numbers.GetVertexCount(); i += 3) {
        double sx[3], sy[3];
        for (int k = 0; k < 3; ++k) {
            const SNumberVertex& p = v[i + k];
            auto clip = [&](int c) { return p.x * m.Get(0, c) + p.y * m.Get(1, c) + p.z * m.Get(2, c) + m.Get(3, c); };
            const double w = clip(3);
            sx[k] = (clip(0) / w + 1.0) * 0.5 * width;
            sy[k] = (1.0 - clip(1) / w) * 0.5 * height;
        }
        area += std::abs((sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0])) / 2.0;
    }
    return area;
}

// Frames of 16 ms that outlast the longest life a number of the crowd has.
constexpr int32_t AGING_FRAMES = 200;

// Args: live numbers (0: the anchor) and whether a third of them pop, as
// the game's do (0: none pops, the share of the frame the pops take is the
// difference). Damage figures of the shipped size (6 x 8 units a glyph) over
// a crowd seen as the HUD benchmark sees it.
void BM_FloatNumbersDrawn(benchmark::State& state) {
    const int32_t live = int32_t(state.range(0));
    const bool pops = state.range(1) != 0;
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // The engine's declared kinds (the texture manager's among them).
    static const bool declared = qvDeclareAll();
    if (!declared) {
        state.SkipWithError("the engine's declarations do not load");
        return;
    }
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    qv_base::QvEventBroadcast broadcast;
    broadcast.Init();
    qv_base::qvSetEngineBroadcast(&broadcast);
    {
        present_harness::CLlvmpipeDevice gl;
        std::string error;
        const auto started = gl.Start(broadcast, {800, 600, {QV_DATA_DIR "/local/cn/texture/"}}, error);
        qv_base::QvCamera camera;
        camera.SetProjection(1.0f, 800.0f / 600.0f, 1.0f, 5000.0f);
        camera.LookAt({500, -300, 300}, {500, 500, 0}, {0, 0, 1});
        qv_base::QvIni settings;
        CDynamicNumber numbers;
        bool ready = false;
        if (started != present_harness::CLlvmpipeDevice::EStart::Started) {
            state.SkipWithError(("no llvmpipe device: " + error).c_str());
        } else {
            gl.Device().SetCamera(&camera);
            SDynamicNumberEnv env;
            env.pBroadcast = &broadcast;
            env.pUserSettings = &settings;
            env.pCamera = &camera;
            env.pDevice = &gl.Device();
            env.strLocaleDir = QV_DATA_DIR "/local/cn/";
            ready = numbers.Init(env) && !numbers.GetCharacters().empty();
            if (!ready) state.SkipWithError("the numbers do not start (atlas or number.csv)");
            ready = ready && settings.LoadFromString("[interface.advanced.floatinfo]\nTargetDamage = 1\n");
            (void)numbers.LoadOptions();
        }
        if (ready) {
            int32_t serial = 0;
            auto refill = [&] {
                while (numbers.GetNodeCount() < live) {
                    SFloatNumber n;
                    n.dwKind = FLOAT_INFO_TARGET_DAMAGE;
                    n.nMovement = 1 + serial % 5;
                    // Lives about the game's 2 s, unlike each other: those
                    // that expire are replaced every frame, so a frame soon
                    // holds numbers of every age (popping or not).
                    n.fLife = 1.0f + float(serial % 9) * 0.25f;
                    n.afPos[0] = float(50 + (serial % 20) * 45);
                    n.afPos[1] = float(50 + (serial / 20 % 10) * 45);
                    n.afPos[2] = 70.0f;
                    n.bPop = pops && serial % 3 == 0;
                    n.dwColor = serial % 2 ? 0xFFFF2020 : 0xFFFFFFFF;
                    n.strText = "-" + std::to_string(100 + serial * 7 % 9000);
                    numbers.AddNumber(n);
                    ++serial;
                }
            };
            std::vector<uint32_t> pixels;
            auto frame = [&] {
                (void)numbers.Tick(16);
                refill();
                return gl.DrawFrame(0xFF203040u, [&](qv_graph_dx8::QvgDeviceD3D8& device) {
                    return live == 0 || numbers.Render(&device);
                }, pixels);
            };
            refill();
            // The crowd is aged first, ticked and drawn on a device that
            // draws nothing: after more than the longest life, the numbers
            // are of every age, so what a frame covers (and costs) no longer
            // depends on how many frames the run takes.
            qv_graph::QvgDeviceNull aging;
            for (int32_t i = 0; i < AGING_FRAMES; ++i) {
                (void)numbers.Tick(16);
                refill();
                (void)numbers.Render(&aging);
            }
            bool ok = frame() && frame();   // the first frames make the pipeline
            // The pixels and vertices of each frame, summed outside the
            // timing: one frame's count swings with the pops just born.
            double covered = 0, vertices = 0;
            for (auto _ : state) {
                if (!ok || !(ok = frame())) break;
                state.PauseTiming();
                covered += live == 0 ? 0.0 : CoveredPixels(numbers, gl.Device(), 800, 600);
                vertices += live == 0 ? 0.0 : double(numbers.GetVertexCount());
                state.ResumeTiming();
            }
            if (!ok) state.SkipWithError("the frame cannot be drawn");
            const char* threads = getenv("LP_NUM_THREADS");
            state.SetLabel(std::string(live == 0 ? "anchor, no number"
                                           : pops  ? "128 live numbers, a third popping"
                                                   : "128 live numbers, none popping") +
                           (threads == nullptr ? "; llvmpipe threads: Time is the frame"
                                               : std::string("; LP_NUM_THREADS=") + threads +
                                                     (strcmp(threads, "0") == 0 ? ": CPU is the frame" : "")));
            const double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
            state.counters["vertices"] = vertices / frames;   // means over the timed frames
            state.counters["pixels"] = covered / frames;
            numbers.Shutdown();
        }
        g_dwFloatInfoFlags = 0;
        gl.Stop();
    }
    qv_base::qvSetEngineBroadcast(nullptr);
    broadcast.Shutdown();
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
}
BENCHMARK(BM_FloatNumbersDrawn)
    ->ArgNames({"numbers", "pops"})
    ->Args({0, 1})
    ->Args({128, 1})
    ->Args({128, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
