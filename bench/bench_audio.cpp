// The sound device's mix: the cost of positioned effects per second of audio
// (the goal: 32 effects under 2 % of one core), against one effect and
// against the 16-bit clamp of an empty mix.
#include "qv_audio_writer.h"
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qv_sound_dx8.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace qv_audio;

class BenchFiles final : public qv_base::QvFile {
public:
    std::map<std::string, std::vector<uint8_t>> files;
    qv_base::QvArchive* OpenForRead(const char* name, uint32_t) override {
        const auto it = files.find(name);
        if (it == files.end()) return nullptr;
        return new qv_base::QvMemoryArchive(it->second.data(), int32_t(it->second.size()));
    }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
};

constexpr int32_t FRAMES = QV_SOUND_OUTPUT_CHUNK;

void BM_MixPositionedEffects(benchmark::State& state) {
    const int count = int(state.range(0));
    BenchFiles fs;
    QvSoundDeviceDx8 device(&fs);
    if (!device.Init(QvSoundOutput::Manual)) {
        state.SkipWithError("device");
        return;
    }
    // Realistic effects: mono 22050 Hz, mixed tone and noise, each a different file.
    for (int i = 0; i < count; ++i) {
        QvPcm pcm = qvMakeNoiseBurst(22050, 1, 1.5f, 0.4f, uint32_t(100 + i));
        const QvPcm tone = qvMakeTone(22050, 1, 1.5f, 200.0f + 37.0f * float(i), 0.4f);
        for (size_t s = 0; s < pcm.samples.size(); ++s) pcm.samples[s] = int16_t(pcm.samples[s] / 2 + tone.samples[s] / 2);
        const std::string name = "e" + std::to_string(i) + ".wav";
        fs.files[name] = qvWriteWav(pcm);
        QvSound3DParams params;
        params.vPosition = QvVector3(float(i * 37 % 400) - 200.0f, 0.0f, float(i * 53 % 300));
        if (device.Play(name.c_str(), 0.8f, true, true, &params) == 0) {
            state.SkipWithError("play");
            return;
        }
    }
    std::vector<int16_t> out(size_t(FRAMES) * 2);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), int16_t(0));
        device.Mix(out.data(), FRAMES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double audioSeconds = double(state.iterations()) * FRAMES / QV_SOUND_OUTPUT_RATE;
    state.SetItemsProcessed(int64_t(state.iterations()) * FRAMES);
    // Percent of one core per second of audio: elapsed time over audio time, x100.
    state.counters["core_pct"] = benchmark::Counter(audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixPositionedEffects)->Arg(0)->Arg(1)->Arg(32);

}  // namespace
