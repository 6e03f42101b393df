// The bag window's per-frame tick (goal: within 0.05 ms): the shown page
// full, all 30 cells holding usable items still cooling, so every cell runs
// its class's CDTime expression and sets its shading. The window stands on a
// desktop of the sample layout (layout/item.xml with the theme) drawn by the
// recording device, with fonts that measure without drawing: only the
// window's own work is timed. One world with the player, made once.
#include "game_expression.h"
#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_release_expr.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_recording_device.h"
#include "qvui_widget.h"
#include "ui_item.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Answers the item system's questions from two plain fields, so the benchmark picks the player and
// moves the clock itself, while the server time stays constant.
class CBagHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return now; }
    uint32_t GetServerTime() override { return 1700000000; }
    // Null until the player has been created in the world; borrowed, not owned.
    CGameUser* user = nullptr;
    uint32_t now = 100000;
};

// Fonts that measure eight pixels a byte and draw nothing.
class CMeasureFont final : public ui::IUiFont {
public:
    void Shutdown() override {}
    void ClearCache() override {}
    void DrawText(const char*, const ui::SUiTextRect&, uint32_t, bool, uint32_t, bool, const ui::SUiTextRect*,
                  int32_t) override {}
    void Flush() override {}
    // A null text measures 0. A negative count, or one past the end, means the whole string:
    // "Pill" gives 32 for count -1 or 9, and 16 for count 2.
    int32_t GetTextWidth(const char* text, int32_t count, int32_t) override {
        const int32_t length = text != nullptr ? int32_t(std::strlen(text)) : 0;
        return 8 * (count < 0 || count > length ? length : count);
    }
    bool FindCharAtOffset(int32_t, ui::SUiTextHit&, const char*, int32_t, int32_t) override { return false; }
    bool HitTest(ui::SUiTextPoint, ui::SUiTextHit&, const char*, const ui::SUiTextRect&, int32_t, int32_t) override {
        return false;
    }
};
class CMeasureFonts final : public ui::IUiFontManager {
public:
    std::unique_ptr<ui::IUiFont> CreateFont(const char*, const char*, int32_t, const char*) override {
        return std::make_unique<CMeasureFont>();
    }
};
// Both calls return null, so the desktop runs without image objects.
class CNoImages final : public ui::IUiImageFactory {
public:
    ui::IUiImage* CreateImage() override { return nullptr; }
    ui::IUiImage* LoadImage(const char*) override { return nullptr; }
};

// Ids 1 to 4 get a priority record; for any other id the result is false and out stays untouched.
bool AiPriority(int32_t id, SAiCmdPriority* out) {
    if (id < 1 || id > 4) return false;
    *out = SAiCmdPriority{id, 5, 5, false};
    return true;
}

void BM_BagWindowTickCoolingPage(benchmark::State& state) {
    StartGameFuzzProcess(&AiPriority);
    (void)GetGameExpression();
    qv_base::QvEventBroadcast broadcast;
    broadcast.Init();
    // Kept to be put back at the end, since the broadcast set here is a local that dies with the
    // function.
    qv_base::QvEventBroadcast* previous = qv_base::qvGetEngineBroadcast();
    qv_base::qvSetEngineBroadcast(&broadcast);
    CGsItem lender;
    SetItemSystem(&lender);
    auto row = std::make_unique<CItemClass>();
    row->ID = 100;
    row->m_Type = 20;
    row->m_UseType = 2;
    row->m_bCountable = true;
    row->m_MaxCount = 20;
    row->m_Party = 5;
    row->Name = "Pill";
    // At level 50, which the player gets below, this gives 5000, more than the longest cooldown
    // set on a cell (3900).
    row->m_ReleaseParam.CDTime = ReleaseCompile("Level * 100");
    (void)lender.AddItemClass(std::move(row));

    // The sample layout of the window alone, with the theme's templates.
    const std::filesystem::path start =
        std::filesystem::temp_directory_path() / ("bench_bag_" + std::to_string(getpid()) + ".xml");
    // The stream is a temporary, so the file is closed at the end of this statement, before the
    // desktop reads it. The process id in the name keeps parallel runs apart.
    std::ofstream(start) << "<Ui><Config><Fonts><Font TextFace=\"any\" Name=\"fntDefault\" Size=\"12\" "
                            "RenderSize=\"16\"/></Fonts></Config><Loader><File Name=\"layout/item.xml\"/></Loader></Ui>";
    qv_base::QvScriptMgr scripts;
    qv_base::QvIni ini;
    const bool scripted = ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") && scripts.Init(&ini);
    auto desktop = std::make_unique<ui::QvUiDesktop>();
    desktop->SetScriptManager(&scripts);
    // False once the ini, the scripts or the desktop fails. The player, the window and the
    // desktop's shutdown depend on it, and nothing returns early, so the teardown below runs on
    // failure too.
    const bool started =
        scripted && desktop->Init(std::make_unique<ui::QvUiRecordingDevice>(ui::SUiRect{0, 0, 799, 599}),
                                  std::make_unique<CNoImages>(), std::make_unique<CMeasureFonts>(), QV_DATA_DIR "/ui/",
                                  "", QV_DATA_DIR "/ui/theme/", start.string().c_str());

    CGameFuzzWorld world;
    CBagHost host;
    auto made = std::make_unique<CGsItemClt>();
    // Ownership moves into the world below, so a raw pointer is kept for the later calls.
    CGsItemClt* system = made.get();
    system->SetHost(&host);
    CGameUser* user = nullptr;
    if (started && world.World().AddGameSystem("item", std::move(made)) && system->Init(nullptr))
        user = static_cast<CGameUser*>(world.World().CreateObject(1005, 0, 0, 0));
    auto window = started ? std::make_unique<CUiItem>(*desktop, *system) : nullptr;
    // The null tests come first, so the window is initialised only when both it and the player
    // exist.
    if (user == nullptr || window == nullptr || !window->Init()) {
        state.SkipWithError("the window or the player cannot be made");
    } else {
        host.user = user;
        user->GetAttr().Level = 50;
        user->GetItems()->InitDefaultBags();
        for (int32_t r = 0; r < CUiItem::ROWS; ++r) {
            for (int32_t c = 0; c < CUiItem::COLUMNS; ++c) {
                std::unique_ptr<CItemInstance> item = lender.CreateItem(100);
                item->m_Count = 3;
                item->m_RuntimeId = uint32_t(1000 + r * 6 + c);
                // Ends are staggered by 100 a cell: 101000 for the first, and 100000 + 1000 + 29 *
                // 100 = 103900 for the last, at row 4, column 5.
                item->m_CooldownEnd = host.now + 1000 + uint32_t(r * 6 + c) * 100;
                (void)user->GetItems()->AddItemAt(item, 0, r, c, 0);
            }
        }
        window->SetPage(0, nullptr);
        window->Refresh();
        // The mask below wraps the clock within 100000 to 100511 however many iterations run, so
        // even the first cell, ending at 101000, never finishes cooling.
        uint32_t step = 0;
        for (auto _ : state) {
            // The clock moves, inside every item's cooldown.
            host.now = 100000 + (step++ & 511);
            window->Tick(1);
            benchmark::DoNotOptimize(window->GetCell(0, 4, 5));
        }
        state.counters["shade_last"] = window->GetCell(0, 4, 5)->GetCoolDown();
    }
    // The window goes first because it was built on the desktop and the item system; the desktop
    // goes before the script manager it was given.
    window.reset();
    system->Shutdown();
    world.Shutdown();
    if (started) (void)desktop->Shutdown();
    desktop.reset();
    scripts.Shutdown();
    std::error_code ignored;
    // The error_code overload does not throw, so a failed removal cannot cut the teardown short.
    std::filesystem::remove(start, ignored);
    // The global pointer is cleared because lender is a local of this function.
    SetItemSystem(nullptr);
    qv_base::qvSetEngineBroadcast(previous);
}
BENCHMARK(BM_BagWindowTickCoolingPage)->Unit(benchmark::kMicrosecond);

}  // namespace
