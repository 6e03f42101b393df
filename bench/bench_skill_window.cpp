// The skill window's tick while it shows: a worn trump fills its twenty
// buttons (five skills and five final skills, all learned and cooling, and
// ten talents), the public cooldown runs, a release of the user runs the
// casting bar and the ground cursor is up. One iteration is one frame's
// tick; the goal is 0.1 ms. The desktop runs the sample world and skill
// layouts on a recording device with fixed-advance fonts: the window's own
// work without the pixel fill.
//
// The shortcut bars' tick on the same world: the current main page and the
// four extra bars full (58 slots), half of them the user's cooling skills,
// each checked against its release conditions by the skill client, half
// stacks of a countable item counted in the bags. The goal is 0.5 ms, with
// no allocation once the counts' texts are set.
#include "bench_alloc_count.h"
#include "game_client.h"
#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_equipment.h"
#include "gs_item_system.h"
#include "gs_release_expr.h"
#include "gs_skill_class.h"
#include "gs_skill_clt.h"
#include "gs_skill_clt_ui.h"
#include "gs_skill_container.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_system.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_unicode.h"
#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_recording_device.h"
#include "qvui_widget.h"
#include "ui_shortcut.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two benchmarks time one frame's tick each, both on the SSkillWindowBench fixture. The fixture
// builds the script manager, the desktop, the item and skill rows and then a world whose user
// wears the trump and has learned its skills; ok tells the benchmarks whether it got to the end.
// Small fakes for fonts, pictures, tables and host give fixed answers in place of files and input.
// Time is the host's now field, which the loops move by 16 a frame and wind back. The item system
// and, for the shortcut bars, the game world are set through process-wide pointers that have to be
// put back afterwards.
constexpr int32_t TRUMP = 4001;
constexpr int32_t FIRST_SKILL = 500;
constexpr int32_t HERB = 4002;   // a countable item class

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
    // Counts bytes, not characters, at 8 units each. A negative count or one past the end means
    // the whole text, and null has width 0: "Herb" gives 32 for -1 or 9, and 16 for 2.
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

// Both calls answer null, so whatever runs on this desktop has to cope with having no picture.
class CNoImages final : public ui::IUiImageFactory {
public:
    ui::IUiImage* CreateImage() override { return nullptr; }
    ui::IUiImage* LoadImage(const char*) override { return nullptr; }
};

class CBenchSkillClt final : public CGsSkillClt {
protected:
    // Succeeds without reading anything; the rows come from the SSkillWindowBench constructor, so
    // a skill the benchmarks need has to be added there.
    bool LoadTables() override { return true; }
};

class CBenchHost final : public CSkillClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return now; }
    int32_t GetCursorType() override { return cursor; }
    void SetCursor(int32_t type, int32_t) override { cursor = type; }
    // The same point on each call. The user enters at (100, 100), so it lies 50 away, inside the
    // TargetRange of 100 that the skill rows carry.
    bool GetGroundPos(float& x, float& y, float& z) override {
        x = 150.0f;
        y = 100.0f;
        z = 0.0f;
        return true;
    }
    // Borrowed from the fuzz world, which made it; null until the fixture has built that world.
    CGameUser* user = nullptr;
    // The cooldown ends are computed from this start and both loops wind back to a literal 200000,
    // so a new start value needs the same change there.
    uint32_t now = 200000;
    int32_t cursor = 7;
};

struct SSkillWindowBench {
    std::filesystem::path start;
    qv_base::QvScriptMgr scripts;
    std::unique_ptr<ui::QvUiDesktop> desktop;
    CGsItem items;
    CBenchHost host;
    std::unique_ptr<CGameFuzzWorld> fuzz;
    // Borrowed: the world takes ownership when the system is added, so this pointer is dead once
    // fuzz has shut down.
    CBenchSkillClt* system = nullptr;   // the world's "skill" system
    bool ok = false;

    // Each failure is a plain return, so the object still counts as constructed and the destructor
    // runs on whatever was built up to there. ok is set only in the last statement, from whether
    // the window really shows.
    SSkillWindowBench() {
        StartGameFuzzProcess(nullptr);
        (void)qv_base::qvSetDefaultCodePage("GBK");
        qv_base::QvIni ini;
        if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !scripts.Init(&ini)) return;
        // The process id keeps parallel processes from writing over each other's file. Runs within
        // one process use the same name in turn, and the destructor removes it.
        start = std::filesystem::temp_directory_path() / ("bench_skill_window_" + std::to_string(getpid()) + ".xml");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the desktop is started on it.
        std::ofstream(start) << "<Ui><Config><Fonts><Font TextFace=\"Fixed\" Name=\"fntDefault\" Size=\"12\" "
                                "RenderSize=\"16\"/><Font TextFace=\"Fixed\" Name=\"fntTitle\" Size=\"16\" "
                                "RenderSize=\"20\"/></Fonts></Config><Loader><File Name=\"layout/world.xml\"/>"
                                "<File Name=\"layout/skill.xml\"/></Loader></Ui>\n";
        desktop = std::make_unique<ui::QvUiDesktop>();
        desktop->SetScriptManager(&scripts);
        if (!desktop->Init(std::make_unique<ui::QvUiRecordingDevice>(), std::make_unique<CNoImages>(),
                           std::make_unique<CFixedFonts>(), QV_DATA_DIR "/ui/", "", QV_DATA_DIR "/ui/theme/",
                           start.string().c_str()))
            return;
        SetItemSystem(&items);
        // The benchmark library may call a benchmark function several times, and this system is
        // not a member of the fixture, so rows left by an earlier run are cleared first.
        CGsSkill* skills = GetSkillSystem();
        skills->ClearClasses();
        skills->CreateTables();
        auto trump = std::make_unique<CItemClass>();
        trump->ID = TRUMP;
        trump->m_Type = 1;
        trump->Name = "Azure Blade";
        // Rows 0 to 4 go to the trump's skills, 5 to 9 to its final skills and 10 to 19 to its
        // talents; only the last group is passive. Row 7 is thus skill 507, a final skill, and row
        // 12 is 512, a passive talent.
        for (int32_t i = 0; i < 20; ++i) {
            auto row = std::make_unique<CSkillClass>();
            row->ID = uint16_t(FIRST_SKILL + i);
            row->Name = "Skill" + std::to_string(i);
            row->SkillType = 2;
            row->IsPassive = i >= 10;
            row->IsTalent = i >= 10;
            // One talent, 515, carries 9, above the level 5 the trump gets below; the other rows
            // carry 0.
            row->ActiveLevel = i == 15 ? 9 : 0;
            row->m_ReleaseParam.CDTime = ReleaseCompile("4000");
            row->m_ReleaseParam.TargetRange = 100;
            row->m_ReleaseParam.TargetType = 2;
            (i < 5 ? trump->arrTrumpSkills : i < 10 ? trump->arrTrumpFinalSkills : trump->arrTrumpTalents)
                .push_back(FIRST_SKILL + i);
            skills->AddSkillClass(std::move(row));
        }
        items.AddItemClass(std::move(trump));
        auto herb = std::make_unique<CItemClass>();
        herb->ID = HERB;
        herb->Name = "Herb";
        herb->m_bCountable = true;
        items.AddItemClass(std::move(herb));

        fuzz = std::make_unique<CGameFuzzWorld>();
        host.user = static_cast<CGameUser*>(fuzz->World().CreateObject(1005, 0, 0, 0));
        if (host.user == nullptr || host.user->GetSkills() == nullptr || host.user->GetEquipments() == nullptr) return;
        host.user->EnterScene(fuzz->MakeScene(), 100.0f, 100.0f, 0.0f);
        // In the world under its name, as the client makes it: the shortcut
        // bars find it there for the skills' release conditions.
        system = static_cast<CBenchSkillClt*>(fuzz->World().AddGameSystem("skill", std::make_unique<CBenchSkillClt>()));
        system->SetHost(&host);
        if (!system->Init(nullptr)) return;
        std::unique_ptr<CItemInstance> item = items.CreateItem(TRUMP);
        if (item == nullptr) return;
        item->m_Level = 5;
        // Hands the item over, so its level has to be set before this call.
        host.user->GetEquipments()->PutInSlot(0, std::move(item), false, false, false);
        // Only the ten active skills are learned. Their cooldowns end 300 apart, from 201000 for
        // skill 500 to 203700 for 509. The loops' clock tops out at 203008, so it passes the ends
        // of the first seven in a round and stays short of those of 507, 508 and 509.
        for (int32_t i = 0; i < 10; ++i) {
            if (!host.user->GetSkills()->AddSkillById(FIRST_SKILL + i, false)) return;
            host.user->GetSkills()->GetSkill(FIRST_SKILL + i)->m_dwCDEnd = host.now + 1000 + 300 * uint32_t(i);
        }
        host.user->GetSkills()->SetPublicCD(1000);
        system->GetOperator()->m_nGroundSkillId = FIRST_SKILL;
        system->GetUiSkill()->Show();
        ok = system->GetUiSkill()->IsVisible();
    }
    // The order matters. The world goes first, while the desktop and the item rows it was used
    // with still exist; the item pointer is cleared before items dies as a member; the desktop
    // goes before the script manager it was given. The null and state checks cover a constructor
    // that returned early.
    ~SSkillWindowBench() {
        if (fuzz) fuzz->Shutdown();   // and with it the skill system
        fuzz.reset();
        SetItemSystem(nullptr);
        if (desktop && desktop->GetState() == ui::QvUiDesktop::dsRun) (void)desktop->Shutdown();
        desktop.reset();
        scripts.Shutdown();
        // The error_code form does not throw, so a missing file, or the empty path left by an
        // early return, does no harm in a destructor.
        std::error_code ec;
        std::filesystem::remove(start, ec);
    }
};

void BM_SkillWindowVisibleTick(benchmark::State& state) {
    SSkillWindowBench bench;
    if (!bench.ok) {
        state.SkipWithError("the skill window did not start");
        return;
    }
    CUiSkill* window = bench.system->GetUiSkill();
    // The clock climbs from 200000 in steps of 16 to 203008, which takes 188 frames, and the next
    // frame sets it back to 200000.
    for (auto _ : state) {
        // Round the same four seconds: the buttons keep cooling.
        bench.host.now = bench.host.now >= 203000 ? 200000 : bench.host.now + 16;
        window->Tick();
    }
    benchmark::DoNotOptimize(window->GetSkillButton(0)->GetCoolDown());
}
BENCHMARK(BM_SkillWindowVisibleTick)->Unit(benchmark::kMicrosecond);

void BM_ShortcutBarTick(benchmark::State& state) {
    SSkillWindowBench bench;
    if (!bench.ok) {
        state.SkipWithError("the skill window did not start");
        return;
    }
    CGameUser* user = bench.host.user;
    CItemContainer* bags = user->GetItems();
    if (bags == nullptr) {
        state.SkipWithError("the user has no bags");
        return;
    }
    bags->InitDefaultBags();
    std::vector<uint32_t> herbs;
    for (int i = 0; i < 12; ++i) {
        std::unique_ptr<CItemInstance> herb = bench.items.CreateItem(HERB);
        if (herb == nullptr) break;
        // Fixed ids, 70001 to 70012, because the slot records below name a stack by its runtime
        // id.
        herb->m_RuntimeId = uint32_t(70001 + i);
        herbs.push_back(herb->m_RuntimeId);
        int32_t bag = 0, row = 0, column = 0;
        if (!bags->AddItem(herb, &bag, &row, &column)) break;
    }
    if (herbs.size() != 12) {
        state.SkipWithError("the herbs did not go into the bags");
        return;
    }
    // From here on each way out has to put the old world back, since the bench's world dies with
    // this function. The inner block makes the bars die before that on the normal path.
    CGameWorld* previous = GetGameWorld();
    SetGameWorld(&bench.fuzz->World());
    {
        CUiShortcut bars;
        if (!bars.Init(bench.desktop.get())) {
            SetGameWorld(previous);
            state.SkipWithError("the shortcut bars did not start");
            return;
        }
        // The callbacks capture locals by reference, which holds because bars is declared after
        // them and dies first.
        bars.SetUserLookup([&]() { return user; });
        bars.SetClock([&]() { return bench.host.now; });
        // Drops the packet and reports it as sent, so no server is needed.
        bars.SetSender([](qv_base::QvMemPacket&) { return true; });
        bars.Event_ToggelShortcut(1, 1, 1, 1, 0);
        // Every slot of the first main page and the four bars: skills and
        // stacks by turns.
        std::vector<uint8_t> block = {0, 0};
        int16_t count = 0;
        // Appends one 16-byte record, little-endian: slot in bytes 0 and 1, type in 2, id in 4 to
        // 7, class in 8 to 11, zero elsewhere. Even counts make a skill, odd ones a stack, and
        // both lists repeat: count 0 gives skill 500, count 1 stack 70001 (bytes 71 11 01 00),
        // count 20 skill 500 again and count 25 stack 70001 again.
        const auto add = [&](uint16_t slot) {
            const bool skill = count % 2 == 0;
            const uint32_t id = skill ? uint32_t(FIRST_SKILL + count / 2 % 10) : herbs[size_t(count / 2 % 12)];
            const uint32_t classId = skill ? 0u : uint32_t(HERB);
            const uint16_t type = skill ? 1 : 2;
            const uint8_t record[16] = {uint8_t(slot), uint8_t(slot >> 8), uint8_t(type), 0,
                                        uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24),
                                        uint8_t(classId), uint8_t(classId >> 8), uint8_t(classId >> 16),
                                        uint8_t(classId >> 24), 0, 0, 0, 0};
            block.insert(block.end(), record, record + 16);
            ++count;
        };
        for (uint16_t index = 0; index < CUiShortcut::MAIN_SHORTCUT_NUM; ++index)
            add(uint16_t(CUiShortcut::FIRST_MAIN_SLOT_ID + index));
        for (int column = 0; column < CUiShortcut::MAX_SHORTCUT_COLUMN; ++column) add(uint16_t(15 * 24 + column + 1));
        for (int line = 3; line <= 14; ++line)
            for (int column : {22, 23}) add(uint16_t(line * 24 + column + 1));
        // The leading count is known only now; 58 goes in as the bytes 3A 00.
        block[0] = uint8_t(count);
        block[1] = uint8_t(uint16_t(count) >> 8);
        if (count != 58 || !bars.LoadBlock(block)) {
            SetGameWorld(previous);
            state.SkipWithError("the bars did not take the 58 slots");
            return;
        }
        bars.SetPage(1);
        bars.Tick(16);   // the counts' texts are set once
        // Read after the settling tick, so what the set-up allocated stays out of the difference.
        const int64_t before = g_allocations.load();
        for (auto _ : state) {
            bench.host.now = bench.host.now >= 203000 ? 200000 : bench.host.now + 16;
            bars.Tick(16);
        }
        const int64_t allocations = g_allocations.load() - before;
        state.counters["slots"] = double(count);
        state.counters["allocs/frame"] =
            benchmark::Counter(double(allocations) / double(std::max<int64_t>(state.iterations(), 1)));
        // A label and not an error, so the timing is still reported.
        if (allocations != 0) state.SetLabel("allocates in steady state");
        benchmark::DoNotOptimize(bars.MainSlot(0, 0).dCoolDown);
        bars.Shutdown();
    }
    SetGameWorld(previous);
}
BENCHMARK(BM_ShortcutBarTick)->Unit(benchmark::kMicrosecond);

}  // namespace
