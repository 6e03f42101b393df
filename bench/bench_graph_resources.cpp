// Graphics resources: texture creation against the number of textures made
// (5,000 creations: the time per creation must not grow with the count); the
// worst frame when 50 new textures appear in one frame (decode and upload at
// first use); the vertex stream's MB/s and locks per second against a memcpy
// of the same bytes; and what stays resident after loading the sample
// textures against the sum of their texel sizes.
#include "qv_bench.h"
#include "qv_log.h"
#include "qvg_device_null.h"
#include "qvg_stream.h"
#include "qvg_texture_dev.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using qv_graph::QvgDeviceNull;
using qv_graph_dx8::QvgTextureDev;
using qv_graph_dx8::QvgTextureLayerMemory;

// A 24-bit BMP of side x side texels of one colour.
std::vector<uint8_t> Bmp(int32_t side, uint8_t shade) {
    const int32_t row = (side * 3 + 3) & ~3;
    const int32_t size = 54 + row * side;
    std::vector<uint8_t> b(size_t(size), shade);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    std::memset(b.data(), 0, 54);
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(side));
    put32(22, uint32_t(side));
    b[26] = 1;
    b[28] = 24;
    put32(34, uint32_t(row * side));
    return b;
}

// A directory of `count` small texture files, made once per process.
const std::string& TextureDir(int count) {
    static std::string dirs[2];
    std::string& dir = dirs[count > 1000 ? 1 : 0];
    if (!dir.empty()) return dir;
    dir = (std::filesystem::temp_directory_path() / ("qvg_bench_textures_" + std::to_string(count))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> bmp = Bmp(64, 0x80);
    for (int i = 0; i < count; ++i) {
        std::ofstream out(dir + "/tex" + std::to_string(i) + ".bmp", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    }
    return dir;
}

// Creating `count` textures by name (the index lookup and the sharing check),
// then releasing them; the time per creation is the figure.
void BM_CreateTextures(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string& dir = TextureDir(count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("tex" + std::to_string(i));
    QvgDeviceNull device;
    QvgTextureDev textures;
    (void)textures.Init(&device, nullptr);
    (void)textures.AddSearchPath(dir.c_str());
    std::vector<int32_t> handles(static_cast<size_t>(count));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) handles[size_t(i)] = textures.CreateTexture(names[size_t(i)].c_str(), 1, false, 1, 0, true);
        benchmark::DoNotOptimize(handles.data());
        state.PauseTiming();
        for (int32_t h : handles) (void)textures.ReleaseTexture(h);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateTextures)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// One frame in which 50 textures made earlier are used for the first time:
// each is read, decoded and uploaded. The counter is the worst frame.
void BM_FrameWithFiftyNewTextures(benchmark::State& state) {
    const std::string& dir = TextureDir(500);
    QvgDeviceNull device;
    QvgTextureDev textures;
    (void)textures.Init(&device, nullptr);
    (void)textures.AddSearchPath(dir.c_str());
    double worst = 0;
    int first = 0;
    for (auto _ : state) {
        state.PauseTiming();
        int32_t handles[50];
        for (int i = 0; i < 50; ++i)
            handles[i] = textures.CreateTexture(("tex" + std::to_string((first + i) % 500)).c_str(), 1, false, 1, 0, true);
        first += 50;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int32_t h : handles) (void)textures.UseTexture(0, h);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, ms);
        state.PauseTiming();
        for (int32_t h : handles) (void)textures.ReleaseTexture(h);
        state.ResumeTiming();
    }
    state.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_FrameWithFiftyNewTextures)->Unit(benchmark::kMillisecond);

// A stream manager over memory buffers, so the figure is the manager's own cost.
class MemoryStreams final : public qv_graph_dx8::QvRenderStreamD3d {
public:
    ~MemoryStreams() override { ReleaseAllStreams(); }

protected:
    bool DeviceCreateBuffer(uint32_t size, bool, void** buffer) override {
        m_buffers.push_back(std::make_unique<std::vector<uint8_t>>(size));
        *buffer = m_buffers.back().get();
        return true;
    }
    bool DeviceLockBuffer(void* buffer, uint32_t offset, uint32_t, uint32_t, void** data) override {
        *data = static_cast<std::vector<uint8_t>*>(buffer)->data() + offset;
        return true;
    }
    bool DeviceUnlockBuffer(void*) override { return true; }
    bool DeviceReleaseBuffer(void*) override { return true; }
    bool IsIndexManager() const override { return false; }

private:
    std::vector<std::unique_ptr<std::vector<uint8_t>>> m_buffers;
};

// Lock, write `bytes` of vertices (stride 24), unlock; frames of 1,000 locks.
void BM_StreamLocks(benchmark::State& state) {
    const uint32_t bytes = uint32_t(state.range(0));
    MemoryStreams streams;
    const uint32_t sizes[4] = {512000, 512000, 512000, 512000};
    (void)streams.Init(4, sizes);
    (void)streams.CreateHWStreams();
    std::vector<uint8_t> source(bytes, 0x5A);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            uint32_t id = 0;
            void* p = streams.Lock(&id, bytes, 24, nullptr, nullptr);
            std::memcpy(p, source.data(), bytes);
            benchmark::DoNotOptimize(p);
            (void)streams.Unlock(id);
        }
        streams.ResetFrameStats();
    }
    state.SetItemsProcessed(state.iterations() * 1000);   // locks
    state.SetBytesProcessed(int64_t(state.iterations()) * 1000 * bytes);
}
BENCHMARK(BM_StreamLocks)->Arg(240)->Arg(4800);

// The anchor: the same bytes copied into a buffer of the ring's size.
void BM_StreamMemcpy(benchmark::State& state) {
    const uint32_t bytes = uint32_t(state.range(0));
    std::vector<uint8_t> ring(512000 * 4), source(bytes, 0x5A);
    size_t at = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            if (at + bytes > ring.size()) at = 0;
            std::memcpy(ring.data() + at, source.data(), bytes);
            benchmark::DoNotOptimize(ring.data() + at);
            at += (bytes + 23) / 24 * 24;
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(int64_t(state.iterations()) * 1000 * bytes);
}
BENCHMARK(BM_StreamMemcpy)->Arg(240)->Arg(4800);

// Loads every sample texture with its device object and reports what stays:
// the device textures' bytes, the source bytes the manager keeps, and the sum
// of the texel sizes (4 bytes a texel over the decoded levels).
void BM_SampleTexturesResident(benchmark::State& state) {
    std::vector<std::string> dirs;
    for (const char* sub : {"actor", "effect", "scene", "local"})
        if (std::filesystem::is_directory(std::string(QV_DATA_DIR) + "/" + sub)) dirs.push_back(std::string(QV_DATA_DIR) + "/" + sub);
    for (auto _ : state) {
        QvgDeviceNull device;
        QvgTextureDev textures;
        (void)textures.Init(&device, nullptr);
        for (const std::string& dir : dirs) (void)textures.AddSearchPath(dir.c_str());
        std::vector<int32_t> handles;
        for (const std::string& dir : dirs)
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                const std::string ext = entry.path().extension().string();
                if (ext != ".bmp" && ext != ".dds" && ext != ".tga" && ext != ".jpg") continue;
                handles.push_back(textures.CreateTexture(entry.path().stem().string().c_str(), 2, true, 0, 0, true));
            }
        state.counters["textures"] = double(handles.size());
        state.counters["texel_bytes"] = double(textures.GetDeviceTextureBytes());
        state.counters["device_bytes"] =
            double(static_cast<QvgTextureLayerMemory*>(textures.GetLayer())->GetLiveBytes());
        state.counters["kept_source_bytes"] = double(textures.GetSourceBytes());
        for (int32_t h : handles) (void)textures.ReleaseTexture(h);
    }
}
BENCHMARK(BM_SampleTexturesResident)->Iterations(qv_bench::Iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace
