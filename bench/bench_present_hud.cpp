// Head-up displays: 200 creatures' displays updated, placed on the screen
// and drawn in one frame of the screen form, which must stay within 2 ms.
// BM_Hud2DFrame counts the displays' own work alone (show rules, level,
// speech timeout, slogan, projection and the line stack) on the headless
// edit harness's widgets; BM_Hud2DFrameDrawn the client's whole frame on
// llvmpipe, the desktop drawing the widgets, against the same frame with
// no display.
//
// The crowd is what a player sees in a busy town under the shipped display
// options ("interface.basic.display" of client_user.ini): every display
// shows its name, level and blood bar; the guild line is off; speech shows
// only while a creature has spoken in the last 3 s and a slogan only over a
// stall. The goal case is 10% speaking and 5% stalls; the worst case, every
// creature speaking and 10% stalls, is measured beside it.
#include "bench_drawn_desktop.h"
#include "present_harness.h"
#include "game_creature.h"
#include "game_user.h"
#include "hud.h"
#include "present.h"
#include "present_creature.h"
#include "qvg_device_null.h"
#include "qvm_camera.h"
#include "hud_desktop_ui.h"
#include "qvui_edit_harness.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_render_device.h"
#include "qvui_renderdevice_qvimpl.h"
#include "qvui_label.h"
#include "qvui_recording_image.h"
#include "qvui_widgets.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class CBenchHudUi final : public IHudUi {
public:
    explicit CBenchHudUi(ui::QvUiEditHarness& harness) : m_Harness(harness) {}
    ui::QvUiWidget* CreateWidget(int32_t type) override { return m_Harness.Factory().CreateWidget(type, ""); }
    void ReleaseWidget(ui::QvUiWidget* widget) override { widget->Release(); }
    int32_t GetTextWidth(const std::string&, int32_t, const char* text) override { return int32_t(strlen(text)) * 8; }
    ui::IUiImage* LoadImage(const char* name) override {
        ui::IUiImage* image = new ui::QvUiRecordingImage(name);
        image->AddRef();   // the caller's
        return image;
    }
    void DrawRect3D(const float*, const float*, const float*, float, float, uint32_t) override {}
    void DrawImage3D(ui::IUiImage*, const float*, const float*, const float*, float, float, float) override {}
    void DrawText3D(const std::string&, const char*, const float*, const float*, const float*, uint32_t,
                    int32_t) override {}

private:
    ui::QvUiEditHarness& m_Harness;
};

class CBenchCre final : public CPresentCreature {
public:
    explicit CBenchCre(CGameCreature* cre) {
        m_pGameCre = cre;
        m_fAlpha = 1.0f;
    }
    ~CBenchCre() override { m_pGameCre = nullptr; }
};

// The engine base started once; the widget classes (the displays' labels)
// linked first, before the object system starts.
void StartOnce() {
    static const bool started = [] {
        ui::UiLinkWidgets();
        return present_harness::StartHeadlessProcess() != nullptr;
    }();
    static_cast<void>(started);
}

// A fixed clock: the speech boxes stay up for the whole run.
uint32_t FixedNow() { return 100000; }

// The shipped display options: names (own, others', NPCs'), levels, blood
// bars (users' and NPCs'), speech and pets' master lines; no guild line.
constexpr uint32_t kDefaultDisplayOptions =
    DISPLAY_ALWAYS | 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x200 | 0x400 | 0x800;

// Whether the i-th of a crowd is among `percent` of it, spread evenly
// (different strides keep speakers and stalls apart).
bool Among(int32_t i, int32_t percent, int32_t stride) { return (i * stride + stride / 2) % 100 < percent; }

// The displays of count users standing on a grid in front of the camera,
// `speakPercent` of them speaking and `stallPercent` at a stall.
struct SHudCrowd {
    CPresent present;
    CGameUser user;
    SHudEnv env;
    std::vector<std::unique_ptr<CGameUser>> games;
    std::vector<std::unique_ptr<CBenchCre>> cres;
    std::vector<std::unique_ptr<CHudUser>> huds;

    SHudCrowd() {
        user.SetId(1);
        user.GetAttr().Level = 50;
        present.SetLocalUser(&user);
        env.pPresent = &present;
        env.pNow = &FixedNow;
    }
    ~SHudCrowd() {
        for (auto& hud : huds) hud->Exit(0);
        SetHudEnv(nullptr);
        g_dwDisplayFlags = DISPLAY_ALWAYS;
        present.SetLocalUser(nullptr);
    }
    SHudCrowd(const SHudCrowd&) = delete;
    SHudCrowd& operator=(const SHudCrowd&) = delete;

    // False when a display cannot be made.
    bool Make(IHudUi& ui, int32_t count, int32_t speakPercent, int32_t stallPercent) {
        env.pUi = &ui;
        SetHudEnv(&env);
        g_dwDisplayFlags = kDefaultDisplayOptions;
        for (int32_t i = 0; i < count; ++i) {
            games.push_back(std::make_unique<CGameUser>());
            games.back()->SetId(2 + i);
            games.back()->SetName("Wanderer" + std::to_string(i));
            games.back()->GetAttr().Level = int16_t(40 + i % 20);
            games.back()->GetAttr().MaxHp.m_nBase = 100;
            games.back()->GetAttr().Hp = 30 + i % 70;
            if (Among(i, stallPercent, 53)) {
                games.back()->SetStallState(true);
                games.back()->SetStallSlogan("Swords and shields");
            }
            cres.push_back(std::make_unique<CBenchCre>(games.back().get()));
            huds.push_back(std::make_unique<CHudUser>());
            if (!huds.back()->Init(cres.back().get(), 0)) return false;
            const float head[3] = {float(50 + (i % 20) * 45), float(50 + (i / 20) * 45), 60.0f};
            huds.back()->SetPos(head);
            if (Among(i, speakPercent, 37)) (void)huds.back()->SetSpeakContent("Anyone selling iron ore?");
        }
        return true;
    }
};

void LookAtTheCrowd(qv_base::QvCamera& camera) {
    camera.SetProjection(1.0f, 800.0f / 600.0f, 1.0f, 5000.0f);
    camera.LookAt({500, -300, 300}, {500, 500, 0}, {0, 0, 1});
}

// The screen form's per-frame work alone: show rules, level, speech timeout,
// slogan, projection and the line stack of every display; widgets of the
// headless edit harness (fixed font metrics), no drawing.
void BM_Hud2DFrame(benchmark::State& state) {
    StartOnce();
    const int32_t count = int32_t(state.range(0));
    ui::QvUiEditHarness harness;
    CBenchHudUi hudUi(harness);
    SHudCrowd crowd;
    qv_graph::QvgDeviceNull device;
    device.SetBackBufferSize(800, 600);
    (void)device.CreateDevice();
    qv_base::QvCamera camera;
    LookAtTheCrowd(camera);
    device.SetCamera(&camera);
    if (!crowd.Make(hudUi, count, int32_t(state.range(1)), int32_t(state.range(2)))) {
        state.SkipWithError("a display's Init failed");
        return;
    }
    state.SetLabel(std::to_string(state.range(1)) + "% speaking, " + std::to_string(state.range(2)) + "% stalls");
    for (auto _ : state) {
        for (auto& hud : crowd.huds) benchmark::DoNotOptimize(hud->Render(&camera, &device, 1));
        device.ClearCalls();
    }
    state.counters["per_display"] = benchmark::Counter(double(count) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Hud2DFrame)->ArgNames({"displays", "speak%", "stall%"})->Args({200, 10, 5})->Args({200, 100, 10})->Unit(benchmark::kMicrosecond);

// The client's frame of the screen form on llvmpipe: the displays placed,
// then the running desktop draws every widget with its render device and
// real fonts, the frame waited for to the end by reading it back. The
// displays' template is the shipped one, their pictures the shipped ones.
// Count 0 is the anchor: the same frame with no display (clear, desktop and
// read-back alone).
//
// Run it twice, because llvmpipe rasterises on threads of its own and reads
// LP_NUM_THREADS once a process:
//  - LP_NUM_THREADS=0, "main thread": every pixel filled on the calling
//    thread; the CPU column is the whole cost of the frame and steady on a
//    busy machine (the tests' determinism setting);
//  - LP_NUM_THREADS unset, "llvmpipe threads": as the client runs, one
//    rasteriser thread a core; the Time column (wall) is the player's frame,
//    the CPU column only the main thread's share.
// The 2 ms goal is a player's frame, so it is judged on the second, taken
// on a quiet machine; the first says how much work the frame is. The label
// names the form each figure was taken in.
// Keeps the batches of quads the render device sends (a frame's, for the floor).
class CBatchRecorder final : public ui::IUiBatchObserver {
public:
    struct SBatch {
        qv_graph::QvgRenderState state;
        std::vector<ui::SUiVertexScreenTex> vertices;
    };
    void OnBatch(const qv_graph::QvgRenderState& state, const ui::SUiVertexScreenTex* vertices, size_t quads) override {
        batches.push_back({state, std::vector<ui::SUiVertexScreenTex>(vertices, vertices + quads * 4)});
    }
    std::vector<SBatch> batches;
};

// The calling thread's CPU time in microseconds.
double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// How llvmpipe fills this process's frames.
std::string RasterForm() {
    const char* threads = getenv("LP_NUM_THREADS");
    if (threads == nullptr) return "llvmpipe threads: Time is the frame";
    if (strcmp(threads, "0") == 0) return "main thread: CPU is the frame";
    return std::string("LP_NUM_THREADS=") + threads + ": Time is the frame";
}

// Args: displays, % speaking, % at a stall, floor. The floor (1) is the
// frame's pixels alone: the quads one frame of the displays sent, kept with
// their render states and drawn again every frame in the same batches,
// between the same clear and read-back, with no display, widget or text
// work; the frame above it is what the displays' and the desktop's code
// add. It checks that it lights the very pixels of the displays' frame.
void DrawnFrames(benchmark::State& state, bool walking) {
    StartOnce();
    const int32_t count = int32_t(state.range(0));
    const bool floor = state.range(3) != 0;
    bench_ui::CDrawnDesktop desktop;
    std::string error;
    if (!desktop.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        CHudDesktopUi hudUi;
        SHudCrowd crowd;
        std::string layoutError;
        if (!crowd.env.layout.LoadFromFile(QV_DATA_DIR "/ui/layout/hud.xml", &layoutError)) {
            state.SkipWithError(("the display template: " + layoutError).c_str());
            return;
        }
        qv_base::QvCamera camera;
        LookAtTheCrowd(camera);
        qv_graph_dx8::QvgDeviceD3D8& device = desktop.Device();
        device.SetCamera(&camera);
        if (!crowd.Make(hudUi, count, int32_t(state.range(1)), int32_t(state.range(2)))) {
            state.SkipWithError("a display's Init failed");
            return;
        }
        std::string label = count == 0 ? "anchor, no display" : std::to_string(count) + " users, names+levels+bars, " +
                                                                   std::to_string(state.range(1)) + "% speaking, " +
                                                                   std::to_string(state.range(2)) + "% stalls";
        if (floor) label += ", floor: its quads alone";
        if (walking) label += ", all walking";
        label += "; " + RasterForm();
        state.SetLabel(label);
        std::vector<uint32_t> pixels;
        // The main thread's CPU from the clear to the end of the interface's
        // draw calls (displays, desktop, the quads handed to GL), without
        // the end of the scene and the read-back: the part of the frame the
        // floor's replay stands in for, steadier than the whole on a busy machine.
        double codeMicros = 0;
        uint32_t frames = 0;
        auto frame = [&] {
            if (!device.BeginScene()) return false;
            (void)device.Clear(false, true, true, 0xFF203040u, 1.0f, 0);
            const double start = ThreadCpuMicros();
            if (walking) {
                // A step across the view and back on the next frame: a few pixels each time.
                const float step = frames++ % 2 == 0 ? 3.0f : -3.0f;
                for (auto& hud : crowd.huds) {
                    const float* at = hud->GetPos();
                    const float moved[3] = {at[0] + step, at[1], at[2]};
                    hud->SetPos(moved);
                }
            }
            for (auto& hud : crowd.huds) benchmark::DoNotOptimize(hud->Render(&camera, &device, 1));
            desktop.Desktop().Render();
            codeMicros += ThreadCpuMicros() - start;
            (void)device.EndScene();
            return device.m_pd3dDevice->ReadBackBuffer(pixels);
        };
        // The first frames make the glyphs and pictures; the client's do too,
        // once, not every frame.
        for (int warm = 0; warm < 3; ++warm) {
            if (!frame()) {
                state.SkipWithError("the frame cannot be drawn");
                return;
            }
        }
        std::function<bool()> drawn = frame;
        CBatchRecorder recorder;
        std::vector<uint16_t> indices;
        auto* uiDevice = dynamic_cast<ui::QvUiRenderDeviceImpl_Qv*>(desktop.Desktop().GetRenderDevice());
        auto replay = [&] {
            if (!device.BeginScene()) return false;
            (void)device.Clear(false, true, true, 0xFF203040u, 1.0f, 0);
            const double start = ThreadCpuMicros();
            uiDevice->BeginRender();
            for (CBatchRecorder::SBatch& batch : recorder.batches) {
                const int32_t quads = int32_t(batch.vertices.size() / 4);
                device.SetShader(&batch.state);
                device.SetVertexFormat(ui::UI_FORMAT_SCREEN_TEX);
                (void)device.DrawIndexPrimitive(qv_graph::QVGPT_TRIANGLELIST, batch.vertices.data(), quads * 4,
                                                indices.data(), quads * 6, quads * 2);
            }
            uiDevice->EndRender();
            codeMicros += ThreadCpuMicros() - start;
            (void)device.EndScene();
            return device.m_pd3dDevice->ReadBackBuffer(pixels);
        };
        if (floor) {
            if (uiDevice == nullptr) {
                state.SkipWithError("the desktop does not draw with the engine's render device");
                return;
            }
            uiDevice->SetBatchObserver(&recorder);
            const bool recorded = frame();
            uiDevice->SetBatchObserver(nullptr);
            const std::vector<uint32_t> shown = pixels;
            size_t most = 0, quads = 0;
            for (const CBatchRecorder::SBatch& batch : recorder.batches) {
                most = std::max(most, batch.vertices.size() / 4);
                quads += batch.vertices.size() / 4;
            }
            // Two triangles each, all of which llvmpipe's main thread sets up and bins.
            state.counters["quads/frame"] = double(quads);
            for (size_t q = 0; q < most; ++q)
                for (size_t corner : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(q * 4 + corner));
            if (!recorded || !replay() || pixels != shown) {
                state.SkipWithError("the replayed quads do not light the frame's pixels");
                return;
            }
            drawn = replay;
        }
        const uint64_t drawsBefore = device.GetD3DDevice()->GlStats().draws;
        codeMicros = 0;
        for (auto _ : state) {
            if (!drawn()) {
                state.SkipWithError("the frame cannot be drawn");
                break;
            }
        }
        state.counters["ui_cpu_us"] = codeMicros / double(std::max<int64_t>(state.iterations(), 1));
        // GL draws per frame (the clear is none): the displays' share shows how well they batch.
        state.counters["draws/frame"] =
            double(device.GetD3DDevice()->GlStats().draws - drawsBefore) / double(std::max<int64_t>(state.iterations(), 1));
        if (count > 0)
            state.counters["per_display"] = benchmark::Counter(
                double(count) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    desktop.Stop();
}
void BM_Hud2DFrameDrawn(benchmark::State& state) { DrawnFrames(state, false); }
BENCHMARK(BM_Hud2DFrameDrawn)
    ->ArgNames({"displays", "speak%", "stall%", "floor"})
    ->Args({0, 0, 0, 0})
    ->Args({200, 10, 5, 0})
    ->Args({200, 10, 5, 1})
    ->Args({200, 100, 10, 0})
    ->Args({200, 100, 10, 1})
    ->Unit(benchmark::kMicrosecond);

// The same frame while every creature walks: each display moves its lines
// every frame (their texts unchanged), against the same anchor.
void BM_Hud2DFrameWalking(benchmark::State& state) { DrawnFrames(state, true); }
BENCHMARK(BM_Hud2DFrameWalking)
    ->ArgNames({"displays", "speak%", "stall%", "floor"})
    ->Args({200, 10, 5, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
