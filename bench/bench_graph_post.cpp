// The glow's processor step per frame at 256 x 256 (goal: under 1 ms on this
// machine): read the small target back, box-blur it and write it again
// (QvgDevice::BlurImage on a readable render target), and for context the
// whole glow frame (scene into "post back", scaled copy, blur, composition)
// on a 256 x 256 back buffer. Both on llvmpipe.
#include "qv_base_events.h"
#include "qv_d3d8_device.h"
#include "qv_object.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_post.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace qv_graph;
using namespace qv_graph_dx8;

namespace {

constexpr int SIZE = 256;

struct Systems {
    Systems() {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
    }
};

// A device whose scene is a white square on black, composed with the glow.
class GlowDevice : public QvgDeviceD3D8 {
public:
    void OnRenderScene() override {
        struct V { float x, y, z, rhw; uint32_t color; };
        const V v[4] = {{96, 96, 0.5f, 1, 0xFFFFFFFF}, {160, 96, 0.5f, 1, 0xFFFFFFFF},
                        {160, 160, 0.5f, 1, 0xFFFFFFFF}, {96, 160, 0.5f, 1, 0xFFFFFFFF}};
        QvgRenderState plain;
        plain.bTwoSided = true;
        (void)SetShader(&plain);
        (void)SetVertexFormat(QVG_VERTEX_SCREEN);
        (void)DrawPrimitive(QVGPT_TRIANGLEFAN, v, 4, 2);
        RenderRedraw();
    }
};

struct DeviceHolder {
    QvWin32Window window;
    std::unique_ptr<GlowDevice> device;
    bool ok = false;
    DeviceHolder() {
        static Systems systems;
        window.m_rcClient = {0, 0, SIZE, SIZE};
        device = std::make_unique<GlowDevice>();
        device->SetRenderWindow(&window);
        ok = device->Init(nullptr) && device->CreateDevice();
        if (!ok) return;
        device->m_dwClearColor = 0xFF000000;
        (void)device->SetRenderState(QVGRS_LIGHTING, 0);
        (void)device->SetRenderState(QVGRS_CULLMODE, QVD3DCULL_NONE);
        device->m_bPostEffect = true;
        device->m_iPostEffectMode = QVG_POST_GLOW;
    }
    ~DeviceHolder() {
        if (ok) device->DestroyDevice();
    }
};

void BM_GlowReadbackBlurUpload(benchmark::State& state) {
    DeviceHolder h;
    if (!h.ok) return state.SkipWithError("no GL context");
    h.device->RenderScene();   // makes the targets and fills "post front"
    const int32_t front = h.device->GetPostFrontTarget();
    if (!front) return state.SkipWithError("no post-effect target");
    for (auto _ : state) h.device->BlurImage(front);
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(BM_GlowReadbackBlurUpload)->Unit(benchmark::kMillisecond);

void BM_GlowFrame(benchmark::State& state) {
    DeviceHolder h;
    if (!h.ok) return state.SkipWithError("no GL context");
    h.device->RenderScene();   // programs and llvmpipe variants built outside the timing
    for (auto _ : state) {
        h.device->RenderScene();
        std::vector<uint32_t> pixels;
        (void)h.device->m_pd3dDevice->ReadBackBuffer(pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_GlowFrame)->Unit(benchmark::kMillisecond);

}  // namespace
