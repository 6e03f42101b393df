// The creature sync form for a tick's worth of creatures: 1,000 creatures
// each written into its own packet (state block and model id, as the server
// sends every visible creature) and read back into mirror creatures. The
// creatures differ in name, party, position and facing; each written form is
// checked once so that the work cannot be dropped.
#include "game_creature.h"
#include "qv_event.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qv_base::QvMemPacket;

constexpr int CREATURES = 1000;
// Writer and reader pass the same flags, so both sides handle the same parts of the form.
constexpr int32_t FLAGS = CGameCreature::SYNC_STATE | CGameCreature::SYNC_MODEL;

// Index i ties the three vectors together: creature i is written into packet i and read back into
// mirror i.
struct Crowd {
    std::vector<std::unique_ptr<CGameCreature>> creatures;
    std::vector<std::unique_ptr<CGameCreature>> mirrors;
    std::vector<QvMemPacket> packets;

    Crowd() {
        packets.reserve(CREATURES);
        static bool started = false;
        // Each benchmark run builds its own Crowd, so the static flag keeps the event and object
        // systems from being started twice. They start before the first creature is made.
        if (!started) {
            qv_base::qvEventSystemStartup();
            qv_base::qvObjectSystemInit();
            started = true;
        }
        for (int i = 0; i < CREATURES; ++i) {
            auto c = std::make_unique<CGameCreature>();
            SCreatureAttr& a = c->GetAttr();
            a.Name = "creature_" + std::to_string(i);
            a.Party = int8_t(i % 6);
            a.Level = int16_t(1 + i % 99);
            a.MaxHp.m_nBase = 100 + i;
            // Hp runs from 50 to 99 and stays below the base maximum: creature 0 has 50 of 100,
            // creature 49 has 99 of 149, creature 50 has 50 of 150.
            a.Hp = 50 + i % 50;
            c->SetPos({float(i) * 1.5f, float(i % 37) * 3.0f, 0.0f});
            c->SetDir({float(i % 7) - 3.0f, float(i % 5) - 2.0f, 0.0f});
            creatures.push_back(std::move(c));
            mirrors.push_back(std::make_unique<CGameCreature>());
            packets.emplace_back(QvMemPacket::MAX_BYTES / 64, 64);
        }
    }
};

void BM_SyncWrite1000(benchmark::State& state) {
    Crowd crowd;
    for (auto _ : state) {
        for (int i = 0; i < CREATURES; ++i) {
            QvMemPacket& packet = crowd.packets[size_t(i)];
            packet.BeginWrite();
            crowd.creatures[size_t(i)]->SerializeSync(&packet, FLAGS);
        }
        // The pointer escapes here and the clobber below makes memory count as read, so the
        // compiler must keep the packet writes.
        benchmark::DoNotOptimize(crowd.packets.data());
        benchmark::ClobberMemory();
    }
    if (crowd.packets[0].IsError() || crowd.packets[0].GetContentBytes() < 60) {
        state.SkipWithError(("bad form: " + std::to_string(crowd.packets[0].GetContentBytes())).c_str());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CREATURES);
}
BENCHMARK(BM_SyncWrite1000)->Unit(benchmark::kMicrosecond);

// The packets are written and loaded before the loop, so only reading is timed.
void BM_SyncRead1000(benchmark::State& state) {
    Crowd crowd;
    std::vector<QvMemPacket> received;
    received.reserve(CREATURES);
    for (int i = 0; i < CREATURES; ++i) {
        QvMemPacket& out = crowd.packets[size_t(i)];
        out.BeginWrite();
        crowd.creatures[size_t(i)]->SerializeSync(&out, FLAGS);
        received.emplace_back();
        if (!received.back().LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()))
            state.SkipWithError("load failed");
    }
    for (auto _ : state) {
        for (int i = 0; i < CREATURES; ++i) {
            QvMemPacket& packet = received[size_t(i)];
            // The same packet is read again in every iteration, so reading has to restart from its
            // beginning.
            packet.BeginRead();
            // The call is the same as for writing; the packet's mode decides the direction. From
            // the second iteration on, a mirror receives values it already holds.
            crowd.mirrors[size_t(i)]->SerializeSync(&packet, FLAGS);
        }
        benchmark::DoNotOptimize(crowd.mirrors.data());
        benchmark::ClobberMemory();
    }
    // Mirrors start without a name, so the last one proves that the read reached the end. The
    // index is CREATURES - 1 and must change with it.
    if (crowd.mirrors[999]->GetAttr().Name != "creature_999") state.SkipWithError("read failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * CREATURES);
}
BENCHMARK(BM_SyncRead1000)->Unit(benchmark::kMicrosecond);

}  // namespace
