// The UI render device's CPU cost. A frame of 2,000 images (20 textures of
// 16 x 16 texels, stretched, repeated, mirrored and clipped in turn, laid over
// 800 x 600) drawn through the device on the Direct3D 8-style layer on
// llvmpipe, from BeginRender to EndRender (goal: under 1 ms of the calling
// thread's CPU time; with LP_NUM_THREADS unset llvmpipe rasterises on its own
// threads, with LP_NUM_THREADS=0 on this one). Starting and presenting the
// scene are outside the measured time. The first argument is the run: how
// many images in a row share a texture before the next texture comes; the
// second whether the UI device's atlas is on. Without the atlas each run is
// one draw, so 1 (every image a new texture: 2,000 draws) is the unbatched
// cost and the anchor of the others; 9 is a frame of 9-piece borders, each
// from its own skin; 100 a frame whose images come from 20 skins, each skin's
// images drawn together (20 draws); 2000 one texture for all (one draw: the
// cost of the triangles alone, the floor). With the atlas the 20 small
// textures share a page, so every run length is one draw (the repeated and
// mirrored images each one quad, from copies laid side by side on the page). The same frames on a device that only
// counts its calls measure the UI device's own share without the atlas
// (texture coordinates, vertices, state calls) and report the draws per frame.
// A frame of 200 of those images that also places one new 32 x 32 picture on
// the atlas's page measures what sending the page's new texels costs (the
// texels sent per frame are reported), against the same frame placing nothing.
#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_window.h"
#include "qv_d3d8_device.h"
#include "qvg_device_d3d8.h"
#include "qvg_device_null.h"
#include "qvg_texture.h"
#include "qvui_atlas.h"
#include "qvui_image_qvimpl.h"
#include "qvui_renderdevice_qvimpl.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 800, HEIGHT = 600;
constexpr int IMAGES = 2000, TEXTURES = 20, TEX = 16;

// A 32-bit TGA of size x size texels in a colour of its own.
void WriteTga(const std::string& path, uint32_t seed, int size = TEX) {
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = uint8_t(size);
    out[14] = uint8_t(size);
    out[16] = 32;
    out[17] = 0x28;
    for (int i = 0; i < size * size; ++i) {
        const uint32_t c = (seed * 2654435761u + uint32_t(i) * 40503u) | 0x80000000u;
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(c >> (8 * b)));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

struct Scene {
    std::vector<ui::IUiImage*> images;
    std::vector<ui::SUiRect> rects;
    ui::SUiRect clip{8, 8, WIDTH - 9, HEIGHT - 9};

    void Make(ui::IUiImageFactory& factory, const std::string& dir) {
        for (int t = 0; t < TEXTURES; ++t) {
            const std::string name = "ui" + std::to_string(t) + ".tga";
            WriteTga(dir + "/" + name, uint32_t(t + 1));
            ui::IUiImage* image = factory.LoadImage(name.c_str());
            if (!image) continue;
            image->SetFillMode(t % 4 == 1 ? ui::IUiImage::FILL_REPEAT : ui::IUiImage::FILL_STRETCH);
            image->SetMirror(t % 4 == 2, false);
            images.push_back(image);
        }
        for (int i = 0; i < IMAGES; ++i) {
            const int x = (i * 37) % (WIDTH - 40), y = (i * 53) % (HEIGHT - 40);
            rects.push_back({x, y, x + 15 + i % 24, y + 15 + (i / 7) % 24});
        }
    }
    void Release() {
        for (ui::IUiImage* image : images) image->Release();
        images.clear();
    }
    // run: the images in a row that share a texture; count: the first that many images.
    void Draw(ui::IUiRenderDevice& device, int run, int count = IMAGES) const {
        for (int i = 0; i < count; ++i) {
            device.DrawImage(images[size_t(i / run) % images.size()], rects[size_t(i)], 0,
                             i % 3 == 0 ? &clip : nullptr, 1.0f);
        }
    }
};

// The engine's object and event systems and a GL device on llvmpipe for one
// benchmark, torn down in the order they were made.
struct LlvmpipeRig {
    qv_base::QvEventBroadcast broadcast;
    qv_graph::QvWin32Window window;
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> device;
    bool created = false;

    LlvmpipeRig() {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        window.m_rcClient = {0, 0, WIDTH, HEIGHT};
        device = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
        device->SetEventBroadcast(&broadcast);
        device->SetRenderWindow(&window);
        created = device->CreateDevice();
    }
    ~LlvmpipeRig() {
        if (created) {
            device->GetTextureManager()->Shutdown();
            device->DestroyDevice();
        }
        device.reset();
        broadcast.Shutdown();
        qv_base::qvObjectSystemShutdown();
        qv_base::qvEventSystemShutdown();
    }
    bool Created() const { return created; }
};

std::string ScratchDir() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_ui_draw";
    std::filesystem::create_directories(dir);
    return dir.string();
}

void BM_FrameOf2000ImagesOnLlvmpipe(benchmark::State& state) {
    const int run = int(state.range(0));
    const bool atlas = state.range(1) != 0;
    LlvmpipeRig rig;
    if (!rig.Created()) {
        state.SkipWithError("no GL context can be made here");
        return;
    }
    qv_graph_dx8::QvgDeviceD3D8* device = rig.device.get();
    const std::string dir = ScratchDir();
    (void)device->GetTextureManager()->Init(device, nullptr);
    device->GetTextureManager()->AddSearchPath(dir.c_str());
    {
        ui::QvUiRenderDeviceImpl_Qv uiDevice;
        (void)uiDevice.Init(device);
        uiDevice.EnableAtlas(atlas);
        ui::QvUiImageFactoryImpl_Qv factory(*device);
        Scene scene;
        scene.Make(factory, dir);
        if (scene.images.size() != size_t(TEXTURES)) {
            state.SkipWithError("the textures did not load");
            scene.Release();
            return;
        }
        // The first frame makes the device's programs for these states (llvmpipe compiles them).
        for (int warm = 0; warm < 2; ++warm) {
            (void)device->BeginScene();
            uiDevice.BeginRender();
            scene.Draw(uiDevice, run);
            uiDevice.EndRender();
            (void)device->EndScene();
        }
        const uint64_t drawsBefore = device->GetD3DDevice()->GlStats().draws;
        for (auto _ : state) {
            state.PauseTiming();
            (void)device->BeginScene();
            (void)device->Clear(false, true, true, 0xff000000, 1.0f, 0);
            state.ResumeTiming();
            uiDevice.BeginRender();
            scene.Draw(uiDevice, run);
            uiDevice.EndRender();
            state.PauseTiming();
            (void)device->EndScene();
            state.ResumeTiming();
        }
        state.counters["images"] = IMAGES;
        // GL draws per frame (the frame's Z clear is no draw): a frame that drew nothing is a fault.
        const double draws = double(device->GetD3DDevice()->GlStats().draws - drawsBefore) / double(state.iterations());
        state.counters["draws/frame"] = draws;
        if (draws < 1.0) state.SkipWithError("the frame drew nothing");
        scene.Release();
    }
}
BENCHMARK(BM_FrameOf2000ImagesOnLlvmpipe)
    ->ArgNames({"run", "atlas"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({9, 0})
    ->Args({9, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({2000, 0})
    ->Unit(benchmark::kMicrosecond);

// A frame of 200 images from the page that also places a new 32 x 32
// picture on it (argument 1), or places nothing (0, the anchor). The
// pictures are taken in turn from a set loaded before; when all are placed
// they are evicted outside the measured time and placed again.
void BM_FramePlacingANewPictureOnLlvmpipe(benchmark::State& state) {
    constexpr int FRAME_IMAGES = 200, NEW_PICTURES = 64, NEW_SIZE = 32;
    const bool places = state.range(0) != 0;
    LlvmpipeRig rig;
    if (!rig.Created()) {
        state.SkipWithError("no GL context can be made here");
        return;
    }
    qv_graph_dx8::QvgDeviceD3D8* device = rig.device.get();
    const std::string dir = ScratchDir();
    for (int p = 0; p < NEW_PICTURES; ++p)
        WriteTga(dir + "/new" + std::to_string(p) + ".tga", uint32_t(100 + p), NEW_SIZE);
    (void)device->GetTextureManager()->Init(device, nullptr);
    device->GetTextureManager()->AddSearchPath(dir.c_str());
    {
        ui::QvUiRenderDeviceImpl_Qv uiDevice;
        (void)uiDevice.Init(device);
        uiDevice.EnableAtlas(true);
        ui::QvUiImageFactoryImpl_Qv factory(*device);
        Scene scene;
        scene.Make(factory, dir);
        std::vector<ui::IUiImage*> pictures;
        for (int p = 0; p < NEW_PICTURES; ++p) {
            if (ui::IUiImage* image = factory.LoadImage(("new" + std::to_string(p) + ".tga").c_str()))
                pictures.push_back(image);
        }
        auto evictAll = [&] {
            for (ui::IUiImage* image : pictures)
                ui::UiAtlasEvict(device, static_cast<ui::QvUiImageImpl_Qv*>(image)->GetTexture());
        };
        auto frame = [&](ui::IUiImage* picture) {
            uiDevice.BeginRender();
            scene.Draw(uiDevice, 1, FRAME_IMAGES);
            if (picture) uiDevice.DrawImage(picture, {700, 500, 700 + NEW_SIZE - 1, 500 + NEW_SIZE - 1}, 0, nullptr, 1.0f);
            uiDevice.EndRender();
        };
        if (scene.images.size() != size_t(TEXTURES) || pictures.size() != size_t(NEW_PICTURES)) {
            state.SkipWithError("the textures did not load");
        } else {
            // Programs compiled, the scene's pictures and every new one placed once (their own textures made).
            for (ui::IUiImage* picture : pictures) {
                (void)device->BeginScene();
                frame(picture);
                (void)device->EndScene();
            }
            evictAll();
            const QvD3DGlStats& stats = device->GetD3DDevice()->GlStats();
            const uint64_t texelsBefore = stats.texelsUploaded, drawsBefore = stats.draws;
            size_t next = 0;
            for (auto _ : state) {
                state.PauseTiming();
                if (next == pictures.size()) {
                    evictAll();
                    next = 0;
                }
                (void)device->BeginScene();
                (void)device->Clear(false, true, true, 0xff000000, 1.0f, 0);
                state.ResumeTiming();
                frame(places ? pictures[next++] : nullptr);
                state.PauseTiming();
                (void)device->EndScene();
                state.ResumeTiming();
            }
            const double frames = double(state.iterations());
            state.counters["texels sent/frame"] = double(stats.texelsUploaded - texelsBefore) / frames;
            const double draws = double(stats.draws - drawsBefore) / frames;
            state.counters["draws/frame"] = draws;
            if (draws < 1.0) state.SkipWithError("the frame drew nothing");
        }
        for (ui::IUiImage* image : pictures) image->Release();
        scene.Release();
    }
}
BENCHMARK(BM_FramePlacingANewPictureOnLlvmpipe)->ArgName("places")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Textures known by name, 16 x 16 each, without device objects (the UI
// device's atlas, which reads device textures, leaves them alone).
class SizedTextures final : public qv_graph::QvgTexture {
public:
    bool Init(qv_graph::QvgDevice*, qv_base::QvIni*) override { return true; }
    void Shutdown() override {}
    void ChooseTextureFormats(int32_t) override {}
    int32_t CreateTexture(const char*, int32_t, bool, int32_t, int32_t, bool) override { return ++m_iLast; }
    int32_t CreateMemoryTexture(const void*, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t CreateDynamicTexture(int32_t, int32_t, bool) override { return 0; }
    int32_t CreateBumpMap(int32_t, int32_t, int32_t) override { return 0; }
    int32_t CreateRenderTarget(int32_t, int32_t, bool) override { return 0; }
    int32_t CreateDepthStencil(bool) override { return 0; }
    int32_t ReleaseTexture(int32_t) override { return 1; }
    int32_t GetTextureSize(int32_t) override { return 0; }
    bool UseTexture(int32_t, int32_t) override { return true; }
    bool UpdateTexture(int32_t, const uint32_t*) override { return false; }
    bool UpdateDynamicTexture(int32_t, const uint32_t*) override { return false; }
    bool LockTexture(int32_t, qv_graph::QvgTextureLock*) override { return false; }
    void UnlockTexture(qv_graph::QvgTextureLock*) override {}
    const qv_graph::QvgTextureInfo* GetTextureInfo(int32_t) override { return &m_info; }
    const char* GetTextureFileName(int32_t) override { return nullptr; }
    bool AddSearchPath(const char*) override { return true; }
    const char* FindTextureFile(const char*) override { return nullptr; }
    void RescanSearchPaths() override {}
    void SetVideoMemoryBudget(uint32_t) override {}
    uint32_t GetUsedCount() override { return 0; }
    uint32_t GetUsedBytes() override { return 0; }
    uint32_t GetCachedCount() override { return 0; }
    uint32_t GetCachedBytes() override { return 0; }
    uint32_t GetDeviceTextureCount() override { return 0; }
    uint32_t GetDeviceTextureBytes() override { return 0; }
    uint32_t GetVideoMemoryBudget() override { return 0; }
    uint32_t GetFreeVideoMemory() override { return 0; }
    void Dump(bool) override {}
    void OnDeviceReset() override {}
    void OnDeviceLost() override {}
    void OnFrameBegin() override {}
    void OnFrameEnd() override {}
    int32_t FindSlot(int32_t handle) override { return handle; }
    int32_t GetSlotCount() override { return m_iLast + 1; }
    qv_graph::QvgTextureItem* GetItem(int32_t) override { return nullptr; }
    void TouchItem(qv_graph::QvgTextureItem*) override {}
    SizedTextures() {
        m_info.iWidth = TEX;
        m_info.iHeight = TEX;
    }

private:
    qv_graph::QvgTextureInfo m_info;
    int32_t m_iLast = 0;
};

// Counts the calls the UI device makes and keeps the last vertices, doing nothing else.
class CountingDevice final : public qv_graph::QvgDeviceNull {
public:
    bool DrawPrimitive(int32_t, const void* vertices, int32_t count, int32_t) override {
        ++draws;
        last = vertices;
        benchmark::DoNotOptimize(static_cast<const uint8_t*>(vertices)[size_t(count) * 28 - 1]);
        return true;
    }
    bool DrawIndexPrimitive(int32_t, const void* vertices, int32_t count, const uint16_t* indices, int32_t indexCount,
                            int32_t) override {
        ++draws;
        last = vertices;
        benchmark::DoNotOptimize(static_cast<const uint8_t*>(vertices)[size_t(count) * 28 - 1]);
        benchmark::DoNotOptimize(indices[indexCount - 1]);
        return true;
    }
    bool SetShader(qv_graph::QvgRenderState* state) override {
        benchmark::DoNotOptimize(state->aStages[0].iTexture);
        return true;
    }
    bool ApplyVertexFormat() override { return true; }
    bool SetRenderState(int32_t, uint32_t) override { return true; }
    uint32_t GetRenderState(int32_t) override { return 0; }
    bool Clear(bool, bool, bool, uint32_t, float, uint32_t) override { return true; }
    void EnableFog(bool) override {}
    void SetMinFilter(int32_t) override {}
    void SetMagFilter(int32_t) override {}
    void SetMipFilter(int32_t) override {}
    bool SetMaterial(const qv_graph::QvgMaterial*) override { return true; }
    bool SetMaterialRGBA(const qv_base::QvVector4&, const qv_base::QvVector4&, const qv_base::QvVector4&,
                         const qv_base::QvVector4&, float) override {
        return true;
    }
    int64_t draws = 0;
    const void* last = nullptr;
};

void BM_FrameOf2000ImagesOwnCost(benchmark::State& state) {
    const int run = int(state.range(0));
    CountingDevice device;
    device.SetTextureManager(std::make_unique<SizedTextures>());
    device.m_iWidth = WIDTH;
    device.m_iHeight = HEIGHT;
    ui::QvUiRenderDeviceImpl_Qv uiDevice;
    (void)uiDevice.Init(&device);
    ui::QvUiImageFactoryImpl_Qv factory(device);
    Scene scene;
    scene.Make(factory, ScratchDir());
    for (auto _ : state) {
        uiDevice.BeginRender();
        scene.Draw(uiDevice, run);
        uiDevice.EndRender();
    }
    benchmark::DoNotOptimize(device.last);
    state.counters["draws/frame"] = double(device.draws) / double(state.iterations());
    if (device.draws == 0) state.SkipWithError("the frame drew nothing");
    scene.Release();
}
BENCHMARK(BM_FrameOf2000ImagesOwnCost)->Arg(1)->Arg(9)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
