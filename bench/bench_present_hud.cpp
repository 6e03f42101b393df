// Head-up displays: 200 creatures' displays updated and placed on the screen
// in one frame (show rules, level, speech timeout, slogan, projection and
// the line stack), which must stay within 2 ms. The widgets are the
// toolkit's own, made by the headless edit harness (fixed font metrics); the
// toolkit's drawing of them is the interface's own cost and not counted.
#include "bench_present_start.h"
#include "game_creature.h"
#include "game_user.h"
#include "hud.h"
#include "present.h"
#include "present_creature.h"
#include "qvg_device_null.h"
#include "qvm_camera.h"
#include "qvui_edit_harness.h"
#include "qvui_label.h"
#include "qvui_recording_image.h"
#include "qvui_widgets.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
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

// The engine base started once; the displays' label class kept in the link
// first. UiLinkWidgets alone does not keep it in an optimised build: the
// compiler folds its "record is not null" count to a constant and drops the
// references, so the linker leaves the label out and the factory finds no
// class "QvUiLabel" (every display's Init then fails on its first label).
void StartOnce() {
    static const bool started = [] {
        benchmark::DoNotOptimize(&ui::QvUiLabel::s_classType);
        ui::UiLinkWidgets();
        return PresentBenchBroadcast() != nullptr;
    }();
    static_cast<void>(started);
}

void BM_Hud2DFrame(benchmark::State& state) {
    StartOnce();
    const int32_t count = int32_t(state.range(0));
    ui::QvUiEditHarness harness;
    CBenchHudUi hudUi(harness);
    CPresent present;
    CGameUser user;
    user.SetId(1);
    user.GetAttr().Level = 50;
    present.SetLocalUser(&user);
    SHudEnv env;
    env.pUi = &hudUi;
    env.pPresent = &present;
    SetHudEnv(&env);
    g_dwDisplayFlags = DISPLAY_ALWAYS | 0x1 | 0x8 | 0x10 | 0x20 | 0x40 | 0x200 | 0x800;
    qv_graph::QvgDeviceNull device;
    device.SetBackBufferSize(800, 600);
    (void)device.CreateDevice();
    qv_base::QvCamera camera;
    camera.SetProjection(1.0f, 800.0f / 600.0f, 1.0f, 5000.0f);
    camera.LookAt({500, -300, 300}, {500, 500, 0}, {0, 0, 1});
    device.SetCamera(&camera);
    std::vector<std::unique_ptr<CGameUser>> games;
    std::vector<std::unique_ptr<CBenchCre>> cres;
    std::vector<std::unique_ptr<CHudUser>> huds;
    for (int32_t i = 0; i < count; ++i) {
        games.push_back(std::make_unique<CGameUser>());
        games.back()->SetId(2 + i);
        games.back()->SetName("Wanderer" + std::to_string(i));
        games.back()->GetAttr().Level = int16_t(40 + i % 20);
        games.back()->GetAttr().MaxHp.m_nBase = 100;
        games.back()->GetAttr().Hp = 30 + i % 70;
        if (i % 10 == 0) {
            games.back()->SetStallState(true);
            games.back()->SetStallSlogan("Swords and shields");
        }
        cres.push_back(std::make_unique<CBenchCre>(games.back().get()));
        huds.push_back(std::make_unique<CHudUser>());
        if (!huds.back()->Init(cres.back().get(), 0)) {
            state.SkipWithError("a display's Init failed");
            for (auto& hud : huds) hud->Exit(0);
            SetHudEnv(nullptr);
            present.SetLocalUser(nullptr);
            return;
        }
        const float head[3] = {float(50 + (i % 20) * 45), float(50 + (i / 20) * 45), 60.0f};
        huds.back()->SetPos(head);
        if (i % 7 == 0) (void)huds.back()->SetSpeakContent("Anyone selling iron ore?");
    }
    for (auto _ : state) {
        for (auto& hud : huds) benchmark::DoNotOptimize(hud->Render(&camera, &device, 1));
        device.ClearCalls();
    }
    state.counters["per_display"] = benchmark::Counter(double(count) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (auto& hud : huds) hud->Exit(0);
    SetHudEnv(nullptr);
    g_dwDisplayFlags = DISPLAY_ALWAYS;
    present.SetLocalUser(nullptr);
}
BENCHMARK(BM_Hud2DFrame)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
