// The graphics device's own cost per draw on top of the Direct3D 8-style
// layer (goal: under 1 us above the layer): 10k small quads a frame through
// QvgDeviceD3D8 with a render-state block switched every draw (blending flips,
// alpha test every eighth, one stage applied, the vertex format set each
// time), against the same layer calls made directly. Both on llvmpipe.
#include "qv_base_events.h"
#include "qv_d3d8_device.h"
#include "qv_object.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace qv_graph;
using namespace qv_graph_dx8;

namespace {

// Both benchmarks draw the same quads from Quad on a fresh DeviceHolder, one through the device's
// state blocks and one by calling the layer underneath it. Each runs an untimed frame, snapshots
// the GL counters, times whole frames and divides the counter differences by the draws. The gap
// between the two times is the device's own cost, so DeviceFrame and LayerFrame have to keep
// matching quads, states and read-back.
constexpr int SIZE = 64;
constexpr float QUAD = 4.0f;
// Handed to the draw calls as raw memory: four floats, then a 32-bit colour, 20 bytes in the order
// that XYZRHW with DIFFUSE expects. A reordered or added field would break both paths.
struct Vertex { float x, y, z, rhw; uint32_t color; };

void Quad(int i, Vertex v[6]) {
    // The modulus is 60, so a corner is at most 59 and the quad ends at 63, inside the 64-pixel
    // target. For i = 10, x is 70 % 60 = 10 and y is 30.
    const float x = float((i * 7) % int(SIZE - QUAD)), y = float((i * 3) % int(SIZE - QUAD));
    // The unsigned product wraps, and the shift clears its top byte, so alpha stays exactly 0x80:
    // i = 1 gives 0x809E3779.
    const uint32_t c = 0x80000000u | uint32_t(i * 2654435761u >> 8);
    const Vertex q[6] = {{x, y, 0.5f, 1, c}, {x + QUAD, y, 0.5f, 1, c}, {x, y + QUAD, 0.5f, 1, c},
                         {x, y + QUAD, 0.5f, 1, c}, {x + QUAD, y, 0.5f, 1, c}, {x + QUAD, y + QUAD, 0.5f, 1, c}};
    for (int k = 0; k < 6; ++k) v[k] = q[k];
}

struct Systems {
    Systems() {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
    }
};

struct DeviceHolder {
    QvWin32Window window;
    // Declared after the window so that it is destroyed first, as it is given the window's
    // address.
    std::unique_ptr<QvgDeviceD3D8> device;
    bool ok = false;
    DeviceHolder() {
        // A function-local static, so the systems start once per process however many holders are
        // made, and before the device is created.
        static Systems systems;
        window.m_rcClient = {0, 0, SIZE, SIZE};
        device = std::make_unique<QvgDeviceD3D8>();
        device->SetRenderWindow(&window);
        ok = device->CreateDevice();
        if (!ok) return;
        (void)device->SetRenderState(QVGRS_LIGHTING, 0);
        (void)device->SetRenderState(QVGRS_ZENABLE, 0);
        (void)device->SetRenderState(QVGRS_CULLMODE, QVD3DCULL_NONE);
    }
    ~DeviceHolder() {
        if (ok) device->DestroyDevice();
    }
};

QvgRenderState Block(bool blend, bool alphaTest) {
    QvgRenderState b;
    b.bAlphaBlend = blend;
    b.bAlphaTest = alphaTest;
    b.bTwoSided = true;
    b.iStageCount = 1;
    b.aStages[0].iColorOp = QVGTOP_SELECTARG2;
    b.aStages[0].iAlphaOp = QVGTOP_SELECTARG2;
    return b;
}

uint32_t DeviceFrame(QvgDeviceD3D8& d, QvgRenderState blocks[4], int count) {
    (void)d.BeginScene();
    Vertex v[6];
    // The low index bit picks blending and the next picks alpha test: i = 9 gives 1 + 2 * 1 = 3,
    // the block with both on.
    for (int i = 0; i < count; ++i) {
        (void)d.SetShader(&blocks[(i % 2) + 2 * ((i / 8) % 2)]);
        (void)d.SetVertexFormat(QVG_VERTEX_SCREEN);
        Quad(i, v);
        (void)d.DrawPrimitive(QVGPT_TRIANGLELIST, v, 6, 2);
    }
    (void)d.EndScene();
    // Reading back makes the frame's rendering finish inside the timed call, so fill is part of
    // both figures and cancels in the comparison.
    std::vector<uint32_t> pixels;
    (void)d.m_pd3dDevice->ReadBackBuffer(pixels);
    return pixels[0];
}

// The layer calls the device makes for the same frame, made directly.
uint32_t LayerFrame(QvD3DDevice& d, int count) {
    (void)d.BeginScene();
    Vertex v[6];
    bool blend = false, test = false;
    for (int i = 0; i < count; ++i) {
        const bool wantBlend = i % 2 != 0, wantTest = (i / 8) % 2 != 0;
        // The assignment inside the argument records the new value as it is sent, so a call goes
        // out only on a change: at i = 8, 16, 24 and so on for alpha test, and at each draw after
        // the first for blending.
        if (wantTest != test) (void)d.SetRenderState(QVD3DRS_ALPHATESTENABLE, (test = wantTest) ? 1 : 0);
        if (wantBlend != blend) (void)d.SetRenderState(QVD3DRS_ALPHABLENDENABLE, (blend = wantBlend) ? 1 : 0);
        (void)d.SetTextureStageState(0, QVD3DTSS_COLOROP, QVD3DTOP_SELECTARG2);
        (void)d.SetTextureStageState(0, QVD3DTSS_COLORARG1, QVD3DTA_TEXTURE);
        (void)d.SetTextureStageState(0, QVD3DTSS_COLORARG2, QVD3DTA_DIFFUSE);
        (void)d.SetTextureStageState(0, QVD3DTSS_COLORARG0, QVD3DTA_DIFFUSE);
        (void)d.SetTextureStageState(0, QVD3DTSS_ALPHAOP, QVD3DTOP_SELECTARG2);
        (void)d.SetTextureStageState(0, QVD3DTSS_ALPHAARG1, QVD3DTA_TEXTURE);
        (void)d.SetTextureStageState(0, QVD3DTSS_ALPHAARG2, QVD3DTA_DIFFUSE);
        (void)d.SetTextureStageState(0, QVD3DTSS_ALPHAARG0, QVD3DTA_DIFFUSE);
        (void)d.SetTextureStageState(0, QVD3DTSS_RESULTARG, QVD3DTA_CURRENT);
        (void)d.SetTextureStageState(0, QVD3DTSS_TEXCOORDINDEX, 0);
        (void)d.SetTextureStageState(1, QVD3DTSS_COLOROP, QVD3DTOP_DISABLE);
        Quad(i, v);
        (void)d.DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 2, v, sizeof(Vertex));
    }
    (void)d.EndScene();
    std::vector<uint32_t> pixels;
    (void)d.ReadBackBuffer(pixels);
    return pixels[0];
}

// Times are reported per frame, so a difference of 10 ms between the benchmarks is 1 us per draw.
constexpr int DRAWS = 10000;

void BM_GraphDeviceDrawsWithChurn(benchmark::State& state) {
    DeviceHolder h;
    if (!h.ok) return state.SkipWithError("no GL context");
    // The order has to match the index worked out in DeviceFrame: blending varies fastest.
    QvgRenderState blocks[4] = {Block(false, false), Block(true, false), Block(false, true), Block(true, true)};
    DeviceFrame(*h.device, blocks, DRAWS);   // programs and llvmpipe variants built outside the timing
    // Held by value, so later frames can't change it, and taken after the warm-up so that frame's
    // calls are not counted.
    const QvD3DGlStats before = h.device->m_pd3dDevice->GlStats();
    for (auto _ : state) benchmark::DoNotOptimize(DeviceFrame(*h.device, blocks, DRAWS));
    state.SetItemsProcessed(state.iterations() * DRAWS);
    const QvD3DGlStats& after = h.device->m_pd3dDevice->GlStats();
    state.counters["gl_calls_per_draw"] = double(after.glCalls - before.glCalls) / double(state.iterations() * DRAWS);
    state.counters["lookups_per_draw"] =
        double(after.programLookups - before.programLookups) / double(state.iterations() * DRAWS);
}
BENCHMARK(BM_GraphDeviceDrawsWithChurn)->Unit(benchmark::kMillisecond);

void BM_LayerDrawsWithChurn(benchmark::State& state) {
    DeviceHolder h;
    if (!h.ok) return state.SkipWithError("no GL context");
    QvD3DDevice& d = *h.device->m_pd3dDevice;
    (void)d.SetVertexShader(QVD3DFVF_XYZRHW | QVD3DFVF_DIFFUSE);
    // LayerFrame never sets the vertex format, so it has to be set before this first frame;
    // DeviceFrame sets it on each draw instead.
    LayerFrame(d, DRAWS);
    const QvD3DGlStats before = d.GlStats();
    for (auto _ : state) benchmark::DoNotOptimize(LayerFrame(d, DRAWS));
    state.SetItemsProcessed(state.iterations() * DRAWS);
    const QvD3DGlStats& after = d.GlStats();
    state.counters["gl_calls_per_draw"] = double(after.glCalls - before.glCalls) / double(state.iterations() * DRAWS);
    state.counters["lookups_per_draw"] =
        double(after.programLookups - before.programLookups) / double(state.iterations() * DRAWS);
}
BENCHMARK(BM_LayerDrawsWithChurn)->Unit(benchmark::kMillisecond);

}  // namespace
