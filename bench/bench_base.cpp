// The engine base's own cost of one engine tick: 10 engines that ask for
// updates, 100 plain processes and 100 repeating timers without a target, on
// a stepped clock, with no event system installed.
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_clock.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace qv_base;

namespace {

class IdleEngine final : public QvEngine {
public:
    bool Init(QvIni*) override { return true; }
    void Shutdown() override {}
    void Update(int32_t elapsedMs) override { benchmark::DoNotOptimize(elapsedMs); }
    bool NeedUpdate() override { return true; }
};

class IdleProcess final : public QvProcess {
public:
    IdleProcess() : QvProcess("idle") {}
};

QvEngine* CreateIdle(const char* className, bool& found) {
    found = strcmp(className, "IdleEngine") == 0;
    return found ? new IdleEngine : nullptr;
}

void BM_EngineTick(benchmark::State& state) {
    QvSteppedClock clock(1000000, 1700000000);
    QvBaseServices services;
    services.pClock = &clock;
    services.pfnEngineCreator = &CreateIdle;
    std::string config = "+[base.engine]\n";
    for (int i = 0; i < 10; ++i) config += "e" + std::to_string(i) + "=local,IdleEngine\n";
    if (!qvBaseInit(config.c_str(), nullptr, 0, services)) {
        state.SkipWithError(qvGetLastError());
        return;
    }
    QvBase& base = QvBase::Get();
    for (int i = 0; i < 100; ++i) base.AddProcess(SmartPtr<QvProcess>(new IdleProcess));
    for (int i = 0; i < 100; ++i) qvStartTimer(uint32_t(10 + i), -1, nullptr, i);
    for (auto _ : state) {
        clock.Step(16);
        base.Update();
    }
    state.SetItemsProcessed(state.iterations());
    qvBaseShutdown();
}
BENCHMARK(BM_EngineTick);

}  // namespace
