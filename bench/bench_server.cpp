// The scripted server under load on loopback: whole logins per second (login
// server, redirect, game server, entry with the user record), and the
// server's tick (its network engine's update plus the world) while 200
// scripted clients, on an engine of their own, walk in the world. The goal is
// a tick under 5 ms at 200 clients; "tick_max_ms" and "tick_mean_ms" report it.
// Every user sees every other, so each move goes out to the 199 others in the
// tick's batch: the first tick benchmark has each client walk every 250 ms,
// the second every client move before every tick (the batch's worst case).
// The server's sends go out on its engine's send thread, beside the tick:
// its processor time is reported too, and the server's and the process's.
#include "qvserver_app.h"
#include "qvserver_walker.h"

#include "gs_npc.h"
#include "qv_bench.h"
#include "qv_declarations.h"
#include "qv_md5.h"
#include "qv_net_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr int WALKERS = 200;
constexpr uint32_t MOVE_INTERVAL_MS = 250;   // each client's walking rate

// A server with N accounts ("walkerI", password "pwI") on its own engine,
// and an engine for the clients.
struct Rig {
    explicit Rig(int accounts) {
        static_cast<void>(qvDeclareAll());
        static_cast<void>(&CGameNpc::s_classType);
        dir = std::filesystem::temp_directory_path() / "qvserver_bench";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream file(dir / "accounts.txt");
        for (int i = 0; i < accounts; ++i) {
            QvDigest digest{};
            const std::string password = "pw" + std::to_string(i);
            qv_base::qvMD5Buffer(password.data(), password.size(), digest.data());
            file << "walker" << i << " " << qvDigestHex(digest) << " -\n";
        }
        file.close();
        QvServerOptions options;
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_DATA_DIR) + "/server/sample_scenario.lua";
        ok = serverDevice.Init(nullptr) && clientDevice.Init(nullptr);
        server = std::make_unique<CQvServer>(serverDevice, [](const std::string&) {});
        std::string error;
        ok = ok && server->Start(options, error);
    }
    ~Rig() {
        walkers.clear();
        clientDevice.Update(0);
        server.reset();
        serverDevice.Update(0);
        clientDevice.Shutdown();
        serverDevice.Shutdown();
        std::filesystem::remove_all(dir);
    }
    // One server tick: its engine's update and the world; the time it took
    // (and, in worldSeconds, the world's part: the server's Update).
    // cpuSeconds: the thread's processor time over the tick, which a loaded
    // machine does not stretch as it stretches the wall clock.
    double ServerTick(double* worldSeconds = nullptr, double* cpuSeconds = nullptr) {
        const double cpuStart = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        serverDevice.Update(0);
        const auto engineDone = std::chrono::steady_clock::now();
        server->Update();
        const auto end = std::chrono::steady_clock::now();
        if (worldSeconds != nullptr) *worldSeconds = std::chrono::duration<double>(end - engineDone).count();
        if (cpuSeconds != nullptr) *cpuSeconds = ThreadCpuSeconds() - cpuStart;
        return std::chrono::duration<double>(end - start).count();
    }
    static double ThreadCpuSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    static double ProcessCpuSeconds() {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    void ClientTick(uint32_t intervalMs) {
        clientDevice.Update(0);
        const uint32_t now = clientDevice.GetTickMs();
        for (const auto& walker : walkers) walker->Step(now, intervalMs);
    }
    std::unique_ptr<CQvRoadWalker> MakeWalker(int i) {
        const std::string n = std::to_string(i);
        return std::make_unique<CQvRoadWalker>(clientDevice, "walker" + n, "pw" + n, "Walker" + n);
    }

    CQvServerSystems systems;
    std::filesystem::path dir;
    QV_NetDeviceStd serverDevice;
    QV_NetDeviceStd clientDevice;
    std::unique_ptr<CQvServer> server;
    std::vector<std::unique_ptr<CQvRoadWalker>> walkers;
    bool ok = false;
};

void BM_ServerLogins(benchmark::State& state) {
    Rig rig(1);
    if (!rig.ok) return state.SkipWithError("the server did not start");
    int64_t logins = 0;
    for (auto _ : state) {
        std::unique_ptr<CQvRoadWalker> walker = rig.MakeWalker(0);
        if (!walker->Start("127.0.0.1", rig.server->GetLoginPort())) return state.SkipWithError("no connection");
        while (walker->GetState() != EQvWalkerState::World) {
            if (walker->GetState() == EQvWalkerState::Failed) return state.SkipWithError(walker->GetFailure().c_str());
            rig.ServerTick();
            rig.clientDevice.Update(0);
            rig.serverDevice.Wait(1);
        }
        walker->Close();
        rig.clientDevice.Update(0);
        ++logins;
    }
    state.counters["logins"] = benchmark::Counter(double(logins), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServerLogins)->Unit(benchmark::kMillisecond)->UseRealTime();

void TickWith200Walkers(benchmark::State& state, uint32_t intervalMs) {
    Rig rig(WALKERS);
    if (!rig.ok) return state.SkipWithError("the server did not start");
    // Everyone in the world first (not measured); clients arrive a few per
    // tick, as real ones do.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        for (int k = 0; k < 2 && rig.walkers.size() < size_t(WALKERS); ++k) {
            rig.walkers.push_back(rig.MakeWalker(int(rig.walkers.size())));
            rig.walkers.back()->Start("127.0.0.1", rig.server->GetLoginPort());
        }
        rig.ServerTick();
        rig.ClientTick(MOVE_INTERVAL_MS);
        rig.serverDevice.Wait(1);
        const bool all = rig.walkers.size() == size_t(WALKERS) &&
                         std::all_of(rig.walkers.begin(), rig.walkers.end(), [](const auto& w) {
                             return w->GetState() == EQvWalkerState::World || w->GetState() == EQvWalkerState::Failed;
                         });
        if (all) break;
        if (std::chrono::steady_clock::now() > end) return state.SkipWithError("the clients did not all enter");
    }
    double longest = 0, total = 0, worldTotal = 0, cpuTotal = 0;
    int64_t ticks = 0;
    const double sendCpuStart = rig.serverDevice.GetSendThreadCpuSeconds();
    const double processCpuStart = Rig::ProcessCpuSeconds();
    for (auto _ : state) {
        rig.ClientTick(intervalMs);
        rig.clientDevice.Wait(1);
        double world = 0, cpu = 0;
        const double took = rig.ServerTick(&world, &cpu);
        cpuTotal += cpu;
        state.SetIterationTime(took);
        longest = std::max(longest, took);
        total += took;
        worldTotal += world;
        ++ticks;
    }
    state.counters["tick_max_ms"] = longest * 1000.0;
    state.counters["tick_mean_ms"] = ticks > 0 ? total / double(ticks) * 1000.0 : 0.0;
    // The world's share (the rest is the network engine: reading, framing,
    // compressing and scrambling every view's messages, the socket calls).
    state.counters["world_mean_ms"] = ticks > 0 ? worldTotal / double(ticks) * 1000.0 : 0.0;
    state.counters["tick_cpu_mean_ms"] = ticks > 0 ? cpuTotal / double(ticks) * 1000.0 : 0.0;
    // The sends the tick hands to the engine's send thread cost processor
    // time there, beside the tick: the server's own is the sum of the two.
    // The process's covers the whole loop, the clients' engine and steps too.
    rig.serverDevice.SettleSends();
    const double sendCpu = rig.serverDevice.GetSendThreadCpuSeconds() - sendCpuStart;
    const double processCpu = Rig::ProcessCpuSeconds() - processCpuStart;
    state.counters["send_thread_cpu_mean_ms"] = ticks > 0 ? sendCpu / double(ticks) * 1000.0 : 0.0;
    state.counters["server_cpu_mean_ms"] = ticks > 0 ? (cpuTotal + sendCpu) / double(ticks) * 1000.0 : 0.0;
    state.counters["process_cpu_per_loop_ms"] = ticks > 0 ? processCpu / double(ticks) * 1000.0 : 0.0;
    state.counters["in_world"] = double(rig.server->GetStats().m_dwEntered);
}

void BM_ServerTickWith200Walkers(benchmark::State& state) { TickWith200Walkers(state, MOVE_INTERVAL_MS); }
BENCHMARK(BM_ServerTickWith200Walkers)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(qv_bench::Iterations(2000));

void BM_ServerTickWith200WalkersAllMoving(benchmark::State& state) { TickWith200Walkers(state, 1); }
BENCHMARK(BM_ServerTickWith200WalkersAllMoving)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(qv_bench::Iterations(500));

}  // namespace
