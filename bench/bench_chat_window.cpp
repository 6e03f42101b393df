// The chat window under a busy channel: 20 received lines a second (a
// sender heading, a text and a face each) written into four tabs at 60
// frames a second, every tab near its 512-line bound so the 100-line trim
// keeps coming round. One iteration is one frame (the window's tick, and the
// line on every third frame); the goal is the worst frame within 2 ms of
// CPU time, reported as "worst_ms" beside the mean. The tabs are the
// headless edit harness's boxes: the window's and the boxes' own work
// (building, laying out, trimming lines) without the pixel fill.
#include "game_world.h"
#include "gs_chat_clt.h"
#include "gs_chat_clt_ui.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qvui_edit_harness.h"
#include "qvui_editbox.h"
#include "qvui_image.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SChatWindowBench {
    qv_base::QvEventBroadcast broadcast;
    CGameWorld world;
    ui::QvUiEditHarness harness;
    CGameSystemChatClt* chat = nullptr;
    std::unique_ptr<CChatCltUi> window;
    std::vector<ui::QvUiEditBox*> displays;
    ui::IUiImage* face = nullptr;

    SChatWindowBench() {
        (void)qvDeclareAll();
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        qv_base::qvSetEngineBroadcast(&broadcast);
        chat = static_cast<CGameSystemChatClt*>(world.AddGameSystem("chat", std::make_unique<CGameSystemChatClt>()));
        window = std::make_unique<CChatCltUi>(*chat);
        face = new ui::QvUiImageSequence();
        face->AddRef();
        window->AddFace(1, face, nullptr);
        for (int i = 0; i < 4; ++i) {
            displays.push_back(harness.MakeBox({0, 0, 399, 169}));
            displays.back()->SetMultiLine(true);
            displays.back()->SetWordWrap(true);
            window->AddPage(displays.back(), nullptr, i == 3 ? std::vector<std::string>{"team"} : std::vector<std::string>{},
                            {}, 1);
        }
    }
    ~SChatWindowBench() {
        window->Shutdown();
        for (ui::QvUiEditBox* box : displays) box->Release();
        face->Release();
    }
    void WriteLine(int n) {
        window->WriteSender(n % 5 == 0 ? "team" : "near", "[near]", "Speaker" + std::to_string(n % 37), 100 + n % 37, 0);
        window->SetColor(int32_t(0xFFE0E0A0));
        window->WriteText("a line of chat number " + std::to_string(n) + " with some words in it");
        window->WriteFace(1);
        window->EndLine();
        window->SetParagraphEnd();
    }
};

void BM_ChatWindowBusyFrames(benchmark::State& state) {
    SChatWindowBench bench;
    // Near the bound: the first trim comes within the run.
    for (int n = 0; n < 480; ++n) bench.WriteLine(n);
    int frame = 0;
    double worst = 0, worstTrim = 0;
    for (auto _ : state) {
        const int32_t before = bench.displays[0]->GetLineCount();
        const auto start = std::chrono::steady_clock::now();
        bench.window->Tick(16);
        if (frame % 3 == 0) bench.WriteLine(frame);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The frames that trim apart: the trim is the window's costliest work.
        double& slot = bench.displays[0]->GetLineCount() < before ? worstTrim : worst;
        slot = std::max(slot, ms);
        ++frame;
    }
    benchmark::DoNotOptimize(bench.displays[0]->GetLineCount());
    state.counters["worst_ms"] = std::max(worst, worstTrim);
    state.counters["worst_trim_ms"] = worstTrim;
    state.counters["lines_in_tab"] = double(bench.displays[0]->GetLineCount());
}
BENCHMARK(BM_ChatWindowBusyFrames)->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
