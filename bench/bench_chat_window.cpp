// The chat window under a busy channel: 20 received lines a second (a
// sender heading, a text and a face each) written into four tabs at 60
// frames a second, every tab near its 512-line bound so the 100-line trim
// keeps coming round. One iteration is one frame: the window's tick, the
// line on every third frame, and the desktop drawing the shown tab on
// llvmpipe with the installed font face. The goal is the worst frame within
// 2 ms, reported as "worst_ms" beside the mean; each frame is timed with the
// calling thread's CPU clock from the tick to the last draw call handed to
// GL (the end of the scene, llvmpipe's fill, is left out), so that a frame
// in which the process was preempted does not count as a slow one. The
// counters say what the frames did: "lines_written", "trims" (frames whose
// line dropped the oldest hundred) and "frames_drawn".
#include "bench_drawn_desktop.h"
#include "game_world.h"
#include "gs_chat_clt.h"
#include "gs_chat_clt_ui.h"
#include "present_harness.h"
#include "qv_bench.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_widgetfactory.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The calling thread's CPU time in milliseconds.
double ChatThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct SChatWindowBench {
    bench_ui::CDrawnDesktop desktop;
    std::unique_ptr<CGameWorld> world;
    CGameSystemChatClt* chat = nullptr;
    std::unique_ptr<CChatCltUi> window;
    std::vector<ui::QvUiEditBox*> displays;
    ui::IUiImage* face = nullptr;
    std::string error;

    bool Start() {
        (void)present_harness::StartHeadlessProcess();   // declarations, events and the broadcast
        if (!desktop.Start(error)) return false;
        world = std::make_unique<CGameWorld>();
        chat = static_cast<CGameSystemChatClt*>(world->AddGameSystem("chat", std::make_unique<CGameSystemChatClt>()));
        window = std::make_unique<CChatCltUi>(*chat);
        face = new ui::QvUiImageSequence();
        face->AddRef();
        window->AddFace(1, face, nullptr);
        ui::QvUiDesktop& ui = desktop.Desktop();
        for (int i = 0; i < 4; ++i) {
            // The tabs lie over each other where the game's chat frame has them.
            auto* box = dynamic_cast<ui::QvUiEditBox*>(ui.GetFactory()->CreateWidget(ui::UI_TYPE_EDIT_BOX, ""));
            if (box == nullptr) {
                error = "the desktop makes no edit box";
                return false;
            }
            ui.AddWidget(box, false);
            box->SetRect({8, 400, 407, 569}, true, false, false);
            box->SetMultiLine(true);
            box->SetWordWrap(true);
            displays.push_back(box);
            window->AddPage(box, nullptr, i == 3 ? std::vector<std::string>{"team"} : std::vector<std::string>{}, {},
                            1);
        }
        // The first tab is the one shown.
        for (size_t i = 1; i < displays.size(); ++i) displays[i]->Hide();
        return true;
    }
    ~SChatWindowBench() {
        if (window) window->Shutdown();
        // Boxes exist only on a started desktop.
        for (ui::QvUiEditBox* box : displays) {
            if (desktop.Desktop().GetState() == ui::QvUiDesktop::dsRun) (void)desktop.Desktop().RemoveWidget(box->GetId());
            box->Release();
        }
        if (face != nullptr) face->Release();
        window.reset();
        world.reset();
        desktop.Stop();
    }
    void WriteLine(int n) {
        window->WriteSender(n % 5 == 0 ? "team" : "near", "[near]", "Speaker" + std::to_string(n % 37), 100 + n % 37, 0);
        window->SetColor(int32_t(0xFFE0E0A0));
        window->WriteText("a line of chat number " + std::to_string(n) + " with some words in it");
        window->WriteFace(1);
        window->EndLine();
        window->SetParagraphEnd();
    }
    // The frame up to the last draw call; false when the scene cannot begin.
    bool Frame(int frame) {
        qv_graph_dx8::QvgDeviceD3D8& device = desktop.Device();
        window->Tick(16);
        if (frame % 3 == 0) WriteLine(frame);
        if (!device.BeginScene()) return false;
        (void)device.Clear(false, true, true, 0xFF203040u, 1.0f, 0);
        desktop.Desktop().Render();
        return true;
    }
};

void BM_ChatWindowBusyFrames(benchmark::State& state) {
    SChatWindowBench bench;
    if (!bench.Start()) {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    qv_graph_dx8::QvgDeviceD3D8& device = bench.desktop.Device();
    // Near the bound: the first trim comes within the run.
    for (int n = 0; n < 480; ++n) bench.WriteLine(n);
    // The first frames make the glyphs and the pictures once, as the client's do.
    for (int warm = 0; warm < 3; ++warm) {
        if (!bench.Frame(1)) {
            state.SkipWithError("the frame cannot be drawn");
            return;
        }
        (void)device.EndScene();
    }
    int frame = 0;
    int64_t lines = 0, trims = 0, drawn = 0;
    double worst = 0, worstTrim = 0;
    for (auto _ : state) {
        const int32_t before = bench.displays[0]->GetLineCount();
        const double start = ChatThreadCpuMs();
        const bool began = bench.Frame(frame);
        const double ms = ChatThreadCpuMs() - start;
        if (began) {
            (void)device.EndScene();
            ++drawn;
        }
        if (frame % 3 == 0) ++lines;
        // The frames that trim apart: the trim is the window's costliest work.
        const bool trimmed = bench.displays[0]->GetLineCount() < before;
        if (trimmed) ++trims;
        double& slot = trimmed ? worstTrim : worst;
        slot = std::max(slot, ms);
        ++frame;
    }
    if (drawn == 0) state.SkipWithError("no frame was drawn");
    state.counters["worst_ms"] = std::max(worst, worstTrim);
    state.counters["worst_trim_ms"] = worstTrim;
    state.counters["lines_in_tab"] = double(bench.displays[0]->GetLineCount());
    state.counters["lines_written"] = double(lines);
    state.counters["trims"] = double(trims);
    state.counters["frames_drawn"] = double(drawn);
}
// 3,000 frames: 50 s of the channel, 1,000 lines, ten trims of each tab.
BENCHMARK(BM_ChatWindowBusyFrames)->Iterations(qv_bench::Iterations(3000))->Unit(benchmark::kMicrosecond);

}  // namespace
