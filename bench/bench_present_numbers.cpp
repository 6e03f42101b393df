// Floating numbers: 128 live numbers (damage figures of three to five glyphs,
// rising, falling and arcing) ticked and drawn each frame, which must stay
// within 0.3 ms. The device records the single draw and draws nothing, so
// this measures the ring, the movements and the vertex building.
#include "dynamic_number.h"

#include "qv_clock.h"
#include "qv_event.h"
#include "qv_object.h"
#include "qvg_device_null.h"
#include "qvm_camera.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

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

}  // namespace
