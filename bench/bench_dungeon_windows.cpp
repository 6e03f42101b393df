// The dungeon windows' frame in a team battle of 60 actors (30 a side): the
// per-frame update (bulletin fade, a running kill tip) and the one-second
// state timer with a kill-list rebuild (both sides sorted by kills, deaths
// and id, then listed). The timer runs every iteration here, as if each
// frame were its second; the goal for the two together is under 0.1 ms.
#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_dungeon_clt.h"
#include "qv_clock.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_unicode.h"
#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_recording_device.h"
#include "qvui_widget.h"
#include "ui_dungeons.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

class CFixedFont final : public ui::IUiFont {
public:
    CFixedFont(const char* name, const char* face, int32_t size) {
        m_strFontName = name ? name : "";
        m_strFaceName = face ? face : "";
        m_iBaseSize = size;
    }
    void Shutdown() override {}
    void ClearCache() override {}
    void DrawText(const char*, const ui::SUiTextRect&, uint32_t, bool, uint32_t, bool, const ui::SUiTextRect*,
                  int32_t) override {}
    void Flush() override {}
    // Every byte is 8 units wide. A negative count, or one past the end, means the whole string:
    // "abc" gives 16 for a count of 2, and 24 for -1 or 9. Null text gives 0.
    int32_t GetTextWidth(const char* text, int32_t count, int32_t) override {
        const int32_t length = text ? int32_t(std::strlen(text)) : 0;
        return 8 * (count < 0 || count > length ? length : count);
    }
    bool FindCharAtOffset(int32_t, ui::SUiTextHit&, const char*, int32_t, int32_t) override { return false; }
    bool HitTest(ui::SUiTextPoint, ui::SUiTextHit&, const char*, const ui::SUiTextRect&, int32_t, int32_t) override {
        return false;
    }
};

class CFixedFonts final : public ui::IUiFontManager {
public:
    std::unique_ptr<ui::IUiFont> CreateFont(const char* name, const char* face, int32_t size, const char*) override {
        return std::make_unique<CFixedFont>(name, face, size);
    }
};

class CNoImages final : public ui::IUiImageFactory {
public:
    ui::IUiImage* CreateImage() override { return nullptr; }
    ui::IUiImage* LoadImage(const char*) override { return nullptr; }
};

// The lookup is installed as a plain function without a context argument, so the user it answers
// with has to be a global.
CGameUser* g_pUser = nullptr;
CGameUser* BenchUser() { return g_pUser; }
// Gives every creature the same screen point, the middle of an 800 x 600 screen, so the windows
// need no camera to place what hangs over a head.
bool FixedHead(CGameCreature*, int32_t& x, int32_t& y) {
    x = 400;
    y = 300;
    return true;
}

struct SDungeonBench {
    std::filesystem::path start;
    qv_base::QvScriptMgr scripts;
    std::unique_ptr<ui::QvUiDesktop> desktop;
    std::unique_ptr<CGameFuzzWorld> fuzz;
    CGsDungeonClt system;
    std::unique_ptr<CUiDungeons> windows;
    // The 7 is the number the user is later put into with SetDungeon, and the 3 equals the m_nId
    // of the class registered below. They must be changed together.
    CDungeon dungeon{7, 507, 3};
    // Set only by the constructor's last line. Each early return leaves it false, which makes the
    // benchmark skip instead of running on half a fixture.
    bool ok = false;

    SDungeonBench() {
        StartGameFuzzProcess(nullptr);
        (void)qv_base::qvSetDefaultCodePage("GBK");
        qv_base::QvIni ini;
        if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !scripts.Init(&ini)) return;
        // The process id keeps two runs at the same time from sharing one start file.
        start = std::filesystem::temp_directory_path() / ("bench_dungeon_windows_" + std::to_string(getpid()) + ".xml");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the desktop's Init reads it.
        std::ofstream(start) << "<Ui><Config><Fonts><Font TextFace=\"Fixed\" Name=\"fntDefault\" Size=\"12\" "
                                "RenderSize=\"16\"/><Font TextFace=\"Fixed\" Name=\"fntTitle\" Size=\"16\" "
                                "RenderSize=\"20\"/><Font TextFace=\"Fixed\" Name=\"fntKiller\" Size=\"18\" "
                                "RenderSize=\"24\"/></Fonts></Config><Loader><File Name=\"layout/world.xml\"/>"
                                "<File Name=\"layout/dungeon.xml\"/></Loader></Ui>\n";
        desktop = std::make_unique<ui::QvUiDesktop>();
        desktop->SetScriptManager(&scripts);
        if (!desktop->Init(std::make_unique<ui::QvUiRecordingDevice>(), std::make_unique<CNoImages>(),
                           std::make_unique<CFixedFonts>(), QV_DATA_DIR "/ui/", "", QV_DATA_DIR "/ui/theme/",
                           start.string().c_str()))
            return;
        fuzz = std::make_unique<CGameFuzzWorld>();
        g_pUser = static_cast<CGameUser*>(fuzz->World().CreateObject(1005, 0, 0, 0));
        if (g_pUser == nullptr) return;
        CGsDungeonClt::SetUserLookup(&BenchUser);
        CUiDungeons::SetScreenProjector(&FixedHead);
        SetDungeonSystem(&system);
        auto battle = std::make_unique<CDungeonClass>();
        battle->m_nId = 3;
        battle->m_strName = "Arena";
        battle->m_nType = 3;
        if (!system.AddDungeonClass(std::move(battle))) return;
        for (int32_t i = 0; i < 60; ++i) {
            // Actor 0 carries the user's own id, so the user takes part in the battle. The others
            // get 5001 to 5059.
            const uint32_t id = i == 0 ? uint32_t(g_pUser->GetId()) : uint32_t(5000 + i);
            SDungeonActor actor(0, id, "actor" + std::to_string(i));
            // State 0 goes to every fourth actor, 15 in all. Their numbers are even, so all of
            // them stand in faction 1.
            actor.m_byState = uint8_t(i % 4 != 0);
            // Kills repeat every 11 actors (0, 7, 3, 10, ...), which gives ties that the sort must
            // settle by its later keys.
            actor.SetDataInt("k", (i * 7) % 11);
            actor.SetDataInt("bk", (i * 5) % 7);
            dungeon.GetFaction(i % 2 == 0 ? 1 : 2)->m_listActors.push_back(actor);
        }
        system.AddDungeon(&dungeon);
        g_pUser->SetDungeon(7, 1);
        windows = std::make_unique<CUiDungeons>(*desktop, system);
        if (!windows->Init()) return;
        windows->SetBulletin("Hold the gate", 1);
        windows->OnTimer(CUiDungeons::STATE_TIMER);   // the battle frame shown
        windows->ShowKillTip();
        ok = true;
    }
    // Takes things down from the users to the used: the windows hold the desktop and the system,
    // and the system was given the address of the dungeon member. It also runs after a constructor
    // that returned early, hence the checks on the pointers and on the desktop's state.
    ~SDungeonBench() {
        windows.reset();
        system.RemoveDungeon(&dungeon);
        system.Shutdown();
        SetDungeonSystem(nullptr);
        CGsDungeonClt::SetUserLookup(nullptr);
        CUiDungeons::SetScreenProjector(nullptr);
        if (fuzz) fuzz->Shutdown();
        fuzz.reset();
        if (desktop && desktop->GetState() == ui::QvUiDesktop::dsRun) (void)desktop->Shutdown();
        desktop.reset();
        scripts.Shutdown();
        std::error_code ec;
        // The overload with an error code does not throw, which matters in a destructor.
        std::filesystem::remove(start, ec);
    }
};

void BM_DungeonFrameWithBattleListOf60(benchmark::State& state) {
    SDungeonBench bench;
    if (!bench.ok) {
        state.SkipWithError("the dungeon windows did not start");
        return;
    }
    SDungeonActor* scorer = bench.dungeon.GetFaction(2)->GetActor(3);
    int32_t kills = 0;
    for (auto _ : state) {
        // One kill a frame, so each rebuild sorts a changed list.
        scorer->SetDataInt("k", ++kills % 13);
        // The global clock moves by the same 16 ms that Update is given, so code reading either
        // sees the same frame time.
        qv_base::qvNowTick += 16;
        // Comes before the timer, so that the rebuild for this kill falls into the same iteration.
        bench.windows->OnActorDataChanged();
        bench.windows->OnTimer(CUiDungeons::STATE_TIMER);
        bench.windows->Update(16);
        // A tip that has faded out is shown again, so that long runs keep paying for a running
        // tip.
        if (bench.windows->GetKillTipAlpha() <= 0.0f) bench.windows->ShowKillTip();
        benchmark::DoNotOptimize(bench.windows->IsBattleListDirty());
    }
}
BENCHMARK(BM_DungeonFrameWithBattleListOf60)->Unit(benchmark::kMicrosecond);

}  // namespace
