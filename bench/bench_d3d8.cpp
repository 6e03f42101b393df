// The Direct3D 8-style device on llvmpipe: 1k and 10k small quads per frame
// with state churn (blending flips every draw, the alpha-tested program every
// eighth) against a minimal program calling OpenGL directly for the same
// triangles and states (goal: at least 0.8 of its throughput); the streaming
// buffer's MB/s against a memcpy of the same bytes; and the per-draw cost of
// a program-cache hit (key changes every draw) against a steady key; and a
// screenshot of a 1920x1080 back buffer (CopyRects into an image surface) in
// the 32- and 16-bit formats.
#include "qv_d3d8_bench_direct.h"
#include "qv_d3d8_device.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Quad corners are taken modulo SIZE - QUAD = 60, so they start at 0 to 59 and end at 63 at most:
// no quad is clipped by the 64-pixel target. Raising QUAD to SIZE would make that modulus zero.
constexpr uint32_t SIZE = 64;
constexpr float QUAD = 4.0f;

// The field order has to follow FVF: four floats of already transformed position, then the packed
// diffuse colour. DeviceFrame passes sizeof(Vertex) as the stride, so a new field needs a matching
// FVF flag.
struct Vertex { float x, y, z, rhw; QvD3DColor color; };
constexpr uint32_t FVF = QVD3DFVF_XYZRHW | QVD3DFVF_DIFFUSE;

// Owns the 64x64 device for the length of one benchmark. A failed start leaves device null, which
// the benchmarks test before they draw; the states set here are those that stay fixed through the
// run.
struct DeviceHolder {
    QvD3D* d3d = nullptr;
    QvD3DDevice* device = nullptr;
    DeviceHolder() {
        d3d = QvD3D::Create(QVD3D_SDK_VERSION);
        QvD3DPresentParameters pp;
        pp.BackBufferWidth = SIZE;
        pp.BackBufferHeight = SIZE;
        pp.EnableAutoDepthStencil = false;
        if (!d3d || d3d->CreateDevice(0, QVD3DDEVTYPE_HAL, nullptr, 0, pp, &device) != QVD3D_OK) device = nullptr;
        if (!device) return;
        (void)device->SetRenderState(QVD3DRS_LIGHTING, 0);
        (void)device->SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_NONE);
        (void)device->SetRenderState(QVD3DRS_SRCBLEND, QVD3DBLEND_SRCALPHA);
        (void)device->SetRenderState(QVD3DRS_DESTBLEND, QVD3DBLEND_INVSRCALPHA);
        (void)device->SetRenderState(QVD3DRS_ALPHAREF, 1);
        (void)device->SetRenderState(QVD3DRS_ALPHAFUNC, QVD3DCMP_GREATEREQUAL);
        (void)device->SetTextureStageState(0, QVD3DTSS_COLOROP, QVD3DTOP_SELECTARG1);
        (void)device->SetTextureStageState(0, QVD3DTSS_COLORARG1, QVD3DTA_DIFFUSE);
        (void)device->SetTextureStageState(0, QVD3DTSS_ALPHAARG1, QVD3DTA_DIFFUSE);
        (void)device->SetVertexShader(FVF);
    }
    ~DeviceHolder() {
        // The device goes before the QvD3D object that created it.
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};

// Draws count quads with one call per quad, then reads the back buffer. The read needs the
// finished picture, so the cost of rasterising falls inside the timed frame, and the returned
// pixel gives the caller a value to keep alive. The read-back is a fixed cost per frame that
// weighs less per draw as count grows.
uint32_t DeviceFrame(QvD3DDevice& d, int count, bool churn, bool keyEveryDraw) {
    (void)d.BeginScene();
    for (int i = 0; i < count; ++i) {
        // Blending flips on odd draws. The alpha test changes in runs of eight (off for draws 0 to
        // 7, on for 8 to 15) or, with keyEveryDraw, together with blending on each draw. Without
        // churn both states keep whatever an earlier frame on this device left.
        if (churn) {
            (void)d.SetRenderState(QVD3DRS_ALPHABLENDENABLE, i % 2);
            (void)d.SetRenderState(QVD3DRS_ALPHATESTENABLE, keyEveryDraw ? i % 2 : (i / 8) % 2);
        }
        const float x = float((i * 7) % int(SIZE - QUAD)), y = float((i * 3) % int(SIZE - QUAD));
        // The unsigned product wraps and its top 24 bits become the colour: i = 1 gives
        // 0x9E3779B1, then 0x809E3779. Alpha is fixed at 0x80, above the reference of 1, so the
        // alpha test discards no pixel and both programs fill the same area.
        const uint32_t c = 0x80000000u | uint32_t(i * 2654435761u >> 8);
        const Vertex v[6] = {{x, y, 0.5f, 1, c}, {x + QUAD, y, 0.5f, 1, c}, {x, y + QUAD, 0.5f, 1, c},
                             {x, y + QUAD, 0.5f, 1, c}, {x + QUAD, y, 0.5f, 1, c}, {x + QUAD, y + QUAD, 0.5f, 1, c}};
        (void)d.DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 2, v, sizeof(Vertex));
    }
    (void)d.EndScene();
    std::vector<uint32_t> pixels;
    (void)d.ReadBackBuffer(pixels);
    return pixels[0];
}

void BM_DeviceSmallDraws(benchmark::State& state) {
    DeviceHolder h;
    if (!h.device) return state.SkipWithError("no GL context");
    const int count = int(state.range(0));
    DeviceFrame(*h.device, 64, true, false);   // builds the two programs outside the timing
    // Taken after the warm-up, so the counter covers the timed frames alone. It still includes the
    // calls for the scene and the read-back, spread over count draws.
    const uint64_t callsBefore = h.device->GlStats().glCalls;
    for (auto _ : state) benchmark::DoNotOptimize(DeviceFrame(*h.device, count, true, false));
    // One item is one quad, here and in the direct OpenGL runs, so their item rates can be divided
    // by each other.
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["gl_calls_per_draw"] =
        double(h.device->GlStats().glCalls - callsBefore) / double(state.iterations() * count);
}
BENCHMARK(BM_DeviceSmallDraws)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DirectGlSmallDraws(benchmark::State& state) {
    auto direct = QvD3DDirectGlBench::Create(SIZE, SIZE);
    if (!direct) return state.SkipWithError("no GL context");
    const int count = int(state.range(0));
    // The same 64-quad warm-up as on the device side, to keep first-use costs out of both
    // measurements.
    direct->DrawQuads(64, QUAD, true);
    for (auto _ : state) benchmark::DoNotOptimize(direct->DrawQuads(count, QUAD, true));
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DirectGlSmallDraws)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same without state changes.
void BM_DeviceSteadyDraws(benchmark::State& state) {
    DeviceHolder h;
    if (!h.device) return state.SkipWithError("no GL context");
    // With churn off, blending and the alpha test stay as the device was created, since
    // DeviceHolder sets neither.
    DeviceFrame(*h.device, 64, false, false);
    for (auto _ : state) benchmark::DoNotOptimize(DeviceFrame(*h.device, 1000, false, false));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DeviceSteadyDraws)->Unit(benchmark::kMillisecond);

void BM_DirectGlSteadyDraws(benchmark::State& state) {
    auto direct = QvD3DDirectGlBench::Create(SIZE, SIZE);
    if (!direct) return state.SkipWithError("no GL context");
    direct->DrawQuads(64, QUAD, false);
    for (auto _ : state) benchmark::DoNotOptimize(direct->DrawQuads(1000, QUAD, false));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DirectGlSteadyDraws)->Unit(benchmark::kMillisecond);

// Program-cache hit: the key flips every draw (a lookup per draw) against a steady key.
void BM_DeviceProgramCacheHit(benchmark::State& state) {
    DeviceHolder h;
    if (!h.device) return state.SkipWithError("no GL context");
    const bool flip = state.range(0) != 0;
    // Goes through both keys before timing. Its last draw, i = 63, leaves blending and the alpha
    // test on, and the steady run (flip = 0) then draws with that one key throughout.
    DeviceFrame(*h.device, 64, true, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DeviceFrame(*h.device, 1000, flip, true));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    // Read as it stands: the warm-up is not subtracted and the value is not divided by the draws,
    // unlike gl_calls_per_draw.
    state.counters["lookups"] = double(h.device->GlStats().programLookups);
}
BENCHMARK(BM_DeviceProgramCacheHit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Streaming: a dynamic vertex buffer filled 48 KiB at a time with
// NOOVERWRITE locks, DISCARD when it wraps, as the engine's rings use it.
void BM_StreamingUpload(benchmark::State& state) {
    DeviceHolder h;
    if (!h.device) return state.SkipWithError("no GL context");
    // The ring holds 85 whole chunks (4,177,920 of 4,194,304 bytes); the last 16 KiB stay unused
    // because a chunk is never split.
    constexpr uint32_t RING = 4u << 20, CHUNK = 48 * 1024;
    QvD3DVertexBuffer* ring = nullptr;
    if (h.device->CreateVertexBuffer(RING, QVD3DUSAGE_DYNAMIC | QVD3DUSAGE_WRITEONLY, 0, QVD3DPOOL_DEFAULT, &ring) !=
        QVD3D_OK)
        return state.SkipWithError("no buffer");
    std::vector<uint8_t> source(CHUNK);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 31 / 7);
    // Kept across iterations: one iteration writes 64 chunks, so the first wrap comes at the 22nd
    // chunk of the second.
    uint32_t offset = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            const bool wrap = offset + CHUNK > RING;
            if (wrap) offset = 0;
            uint8_t* p = nullptr;
            // NOOVERWRITE promises not to touch bytes already handed over, which holds while
            // offset only advances. Going back to 0 breaks that promise, so the wrapping lock must
            // be DISCARD, which gives up the old contents.
            if (ring->Lock(offset, CHUNK, &p, wrap ? QVD3DLOCK_DISCARD : QVD3DLOCK_NOOVERWRITE) != QVD3D_OK) break;
            std::memcpy(p, source.data(), CHUNK);
            benchmark::DoNotOptimize(p);
            (void)ring->Unlock();
            offset += CHUNK;
        }
    }
    // Released here, while the holder's device is still alive.
    ring->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * 64 * CHUNK);
}
BENCHMARK(BM_StreamingUpload);

void BM_MemcpySameBytes(benchmark::State& state) {
    // Chunk size, ring size and wrap rule match BM_StreamingUpload, so both walk the same offsets
    // and their byte rates compare directly.
    std::vector<uint8_t> source(48 * 1024, 1), target(4u << 20);
    size_t offset = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            if (offset + source.size() > target.size()) offset = 0;
            std::memcpy(target.data() + offset, source.data(), source.size());
            benchmark::DoNotOptimize(target.data() + offset);
            offset += source.size();
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 64 * int64_t(source.size()));
}
BENCHMARK(BM_MemcpySameBytes);

void BM_ScreenshotReadback1080p(benchmark::State& state) {
    // Makes its own device, as DeviceHolder's back buffer is fixed at 64x64.
    QvD3D* d3d = QvD3D::Create(QVD3D_SDK_VERSION);
    QvD3DDevice* device = nullptr;
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = 1920;
    pp.BackBufferHeight = 1080;
    if (!d3d || d3d->CreateDevice(0, QVD3DDEVTYPE_HAL, nullptr, 0, pp, &device) != QVD3D_OK) {
        state.SkipWithError("no GL context");
        if (d3d) d3d->Release();
        return;
    }
    const auto format = QvD3DFormat(state.range(0));
    // Both start null: if GetBackBuffer fails, the && skips CreateImageSurface, and the guarded
    // releases at the end still work.
    QvD3DSurface *back = nullptr, *shot = nullptr;
    const bool ok = device->GetBackBuffer(0, &back) == QVD3D_OK &&
                    device->CreateImageSurface(1920, 1080, format, &shot) == QVD3D_OK;
    (void)device->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
    for (auto _ : state) {
        // A failed setup is reported here too, so that it leaves through the shared cleanup below.
        // SkipWithError does not end the loop by itself, hence the break.
        if (!ok || device->CopyRects(back, nullptr, 0, shot, nullptr) != QVD3D_OK) {
            state.SkipWithError("copy failed");
            break;
        }
        QvD3DLockedRect locked;
        // The lock is part of the timed work, as a screenshot needs the pixels where the CPU can
        // read them.
        if (shot->LockRect(locked, nullptr, QVD3DLOCK_READONLY) == QVD3D_OK) {
            benchmark::DoNotOptimize(locked.pBits);
            (void)shot->UnlockRect();
        }
    }
    // One item is one pixel, 2,073,600 per shot, which makes the 32-bit and 16-bit runs
    // comparable.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1920 * 1080);
    if (shot) shot->Release();
    if (back) back->Release();
    device->Release();
    d3d->Release();
}
BENCHMARK(BM_ScreenshotReadback1080p)->Arg(QVD3DFMT_X8R8G8B8)->Arg(QVD3DFMT_R5G6B5)->Unit(benchmark::kMillisecond);

}  // namespace
