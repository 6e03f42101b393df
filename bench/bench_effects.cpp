// Particle emitters at their caps: 20 emitters each emitting the most a tick
// allows (100 particles) with a 2,000 ms life, stepped at 16 ms ticks until
// steady (12,500 live particles each). Measures particles simulated per
// millisecond, and the drawing of all 20 into the recording device with
// memory streams: time per frame and draw calls per frame (a call per 100
// sprites).
#include "qv_eft_inst_emitter.h"
#include "qv_effect_draw.h"
#include "qv_math.h"
#include "qvg_device_null.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

constexpr int EMITTERS = 20;
constexpr uint32_t TICK_MS = 16;

class StillOwner final : public QV_EffectOwner {
public:
    StillOwner() { m_world.SetIdentity(); }
    QvMatrix12 GetWorldMatrix() const override { return m_world; }
    QvVector3 GetAccumulatedScale() const override { return {1, 1, 1}; }
    bool IsClockRunning() const override { return false; }
    float GetPoseFrame() const override { return 0; }
    const QvMatrix12* FindBoneMatrix(const std::string&) const override { return nullptr; }
    QvMatrix12 m_world;
};

struct Field {
    StillOwner owner;
    qv_graph::QvgDeviceNull device;
    QV_EffectMemoryStreams streams{false};
    std::vector<std::unique_ptr<QV_EffectEmitter>> data;
    std::vector<std::unique_ptr<QV_EftInstEmitter>> emitters;

    Field() {
        qvmSRand(11);
        qvSetEffectStreams(&streams);
        for (int i = 0; i < EMITTERS; ++i) {
            auto d = std::make_unique<QV_EffectEmitter>();
            SEmitterParams& p = d->m_param;
            p.m_fRate = 1e6f;   // capped at 100 a tick
            p.m_iLifetime = 2000;
            for (int axis = 0; axis < 3; ++axis) {
                p.m_aBoxMin[axis] = -50;
                p.m_aBoxMax[axis] = 50;
                p.m_aVelocityMin[axis] = -20;
                p.m_aVelocityMax[axis] = 20;
            }
            p.m_aAccelMin[2] = p.m_aAccelMax[2] = -10;
            auto e = std::make_unique<QV_EftInstEmitter>();
            e->Attach(d.get());
            (void)e->Init(&device, &owner);
            data.push_back(std::move(d));
            emitters.push_back(std::move(e));
        }
        for (uint32_t t = 0; t < 2000 / TICK_MS + 2; ++t) Tick();
    }
    ~Field() {
        for (auto& e : emitters) e->Detach();
        qvSetEffectStreams(nullptr);
    }
    void Tick() {
        for (auto& e : emitters) e->Tick(TICK_MS);
    }
    int64_t Live() const {
        int64_t n = 0;
        for (const auto& e : emitters) n += e->LiveCount();
        return n;
    }
};

void BM_SimulateAtCaps(benchmark::State& state) {
    Field field;
    const int64_t live = field.Live();
    for (auto _ : state) field.Tick();
    state.counters["particles"] = double(live);
    // Particles stepped per second (divide by 1,000 for per millisecond).
    state.counters["stepped"] =
        benchmark::Counter(double(live) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulateAtCaps)->Unit(benchmark::kMillisecond);

void BM_DrawAtCaps(benchmark::State& state) {
    Field field;
    size_t draws = 0;
    for (auto _ : state) {
        field.device.ClearCalls();
        for (auto& e : field.emitters) e->Render(&field.device, 1);
        draws = field.device.CallsNamed("DrawIndexPrimitiveVB").size();
    }
    state.counters["draws_per_frame"] = double(draws);
    state.counters["sprites"] = double(field.Live());
}
BENCHMARK(BM_DrawAtCaps)->Unit(benchmark::kMillisecond);

}  // namespace
