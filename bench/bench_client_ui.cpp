// A frame of the login screen on llvmpipe: the UI root's tick and the
// desktop's and root's drawing of the sample login layout through the UI
// render device on the graphics device, without a read-back; the goal is
// under 2 ms. The back ends are the game's (the UI render device, the image
// factory and the fonts on FreeType with the installed face the sample start
// file names, drawn through the render device's atlas), so the frame lays out
// and draws its texts as well as the layout's boxes and borders.
// The character frames' tick on the same interface: the player's save points
// and nine combo dots and the death panel counting down, every frame, on a
// clock that moves 16 ms a tick, so that the panel's countdown text is built
// again each second as in the game; the goal is under 20 us and no
// allocation in a tick that builds no text.
// The friend client's login burst on the same interface: "update all" with
// 1,500 short records, then the connection window's three lists rebuilt; the
// goal is under 2 ms.
// The open world map's tick and its player arrow (below).
#include "client_globals.h"
#include "game_client.h"
#include "game_user.h"
#include "gs_friend_clt.h"
#include "qv_base.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_engine_actor.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qv_unicode.h"
#include "qv_window.h"
#include "gs_team.h"
#include "qvg_device_d3d8.h"
#include "qvg_texture.h"
#include "qvui_backend_qv.h"
#include "qvui_desktop.h"
#include "qvui_engine.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_render_device.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_character.h"
#include "ui_layer_world.h"
#include "ui_main.h"
#include "ui_world_map.h"
#include "ui_world_map_test_util.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <memory>

// Allocations counted while a benchmark asks for it (the character tick's
// steady state must make none).
std::atomic<bool> g_bCountAllocs{false};
std::atomic<uint64_t> g_nAllocs{0};

void* operator new(std::size_t size) {
    if (g_bCountAllocs.load(std::memory_order_relaxed)) g_nAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The counting operators take memory from malloc: the address sanitizer's
// check of matching allocation and release functions would see a mismatch
// where a library's own operator pairs with these.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace {

namespace fs = std::filesystem;

class LoginScreen {
public:
    LoginScreen() {
        m_bReady = qv_base::qvBaseInit("+[base.engine]\n", nullptr, 0) && qv_base::qvSetDefaultCodePage("GBK");
        if (!m_bReady) return;
        m_dir = fs::temp_directory_path() / "bench_client_ui";
        std::error_code ec;
        fs::remove_all(m_dir, ec);
        fs::create_directories(m_dir / "local/cn/language");
        fs::copy(fs::path(QV_DATA_DIR) / "ui", m_dir / "ui", fs::copy_options::recursive);
        fs::copy(fs::path(QV_DATA_DIR) / "misc", m_dir / "misc", fs::copy_options::recursive);   // the key names and bindings
        fs::copy(fs::path(QV_DATA_DIR) / "local/cn/language/message.csv", m_dir / "local/cn/language/message.csv");
        // The world layer's level-up guide loads its script through the client's script manager.
        fs::create_directories(m_dir / "script");
        fs::copy(fs::path(QV_DATA_DIR) / "script/help", m_dir / "script/help", fs::copy_options::recursive);
        fs::create_directories(m_dir / "table");   // the popup table, in the locale folder (the working folder here)
        fs::copy(fs::path(QV_DATA_DIR) / "local/cn/table/popmenu.csv", m_dir / "table/popmenu.csv");
        fs::copy(fs::path(QV_DATA_DIR) / "local/common/table/help.csv", m_dir / "table/help.csv");   // the system menu's help
        for (const char* map : {"map_continent.csv", "map_zone.csv", "map_region.csv"})   // the world map's
            fs::copy(fs::path(QV_DATA_DIR) / "local/common/table" / map, m_dir / "table" / map);
        m_before = fs::current_path();
        fs::current_path(m_dir);
        m_window.m_rcClient = {0, 0, 800, 600};
        m_pDevice = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
        m_pDevice->SetEventBroadcast(qv_base::qvGetEngineBroadcast());
        m_pDevice->SetRenderWindow(&m_window);
        qv_base::QvIni ini;
        m_bReady = AddLanguageTable("local/cn/language/message.csv", nullptr) &&
                   ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") && m_scripts.Init(&ini) &&
                   m_pDevice->CreateDevice() && m_pDevice->GetTextureManager()->Init(m_pDevice.get(), nullptr);
        if (!m_bReady) return;
        // The interface's pictures are found by name in its folder, as the client's [graph.texture.path] says.
        (void)m_pDevice->GetTextureManager()->AddSearchPath("ui/");
        (void)m_pDevice->GetTextureManager()->AddSearchPath(QV_DATA_DIR "/minimap/");   // the world map's arrow
        // The world map's mark of the player is an actor of the sample models.
        m_bReady = m_actors.Init(nullptr);
        m_actors.AddSearchPath(QV_DATA_DIR "/model/actor/", qv_base::QvEngineActor::KIND_ACTOR);
        ui::SUiBackEnd backEnd;
        m_desktop.SetScriptManager(&m_scripts);
        SetEntryObjects(nullptr, nullptr, &m_scripts);
        m_desktop.SetLanguageName("zh");
        m_bReady = ui::UiMakeBackEndQv(*m_pDevice, backEnd) &&
                   m_desktop.Init(std::move(backEnd.device), std::move(backEnd.images), std::move(backEnd.fonts),
                                  "ui/", "ui/", "ui/theme/", "ui/start.xml");
        if (!m_bReady) return;
        m_desktop.SetModelFactory(std::move(backEnd.models));
        m_pRoot = std::make_unique<UiMain>(&m_desktop);
        SetUiMain(m_pRoot.get());
        m_bReady = m_pRoot->Init();
        if (m_bReady) m_pRoot->ShowLayer(UiMain::LAYER_LOGIN);
    }
    ~LoginScreen() {
        SetUiMain(nullptr);
        m_pRoot.reset();
        SetEntryObjects(nullptr, nullptr, nullptr);
        if (m_desktop.GetState() == ui::QvUiDesktop::dsRun) (void)m_desktop.Shutdown();
        if (m_pDevice && m_pDevice->m_bCreated) {
            m_pDevice->GetTextureManager()->Shutdown();
            m_pDevice->DestroyDevice();
        }
        m_pDevice.reset();
        m_actors.Shutdown();
        m_scripts.Shutdown();
        ReleaseLanguageTables();
        std::error_code ec;
        if (!m_before.empty()) fs::current_path(m_before, ec);
        fs::remove_all(m_dir, ec);
        qv_base::qvBaseShutdown();
    }
    bool Ready() const { return m_bReady; }
    ui::QvUiDesktop& Desktop() { return m_desktop; }
    qv_graph::QvgDevice* Device() const { return m_pDevice.get(); }
    // The start file's faces were found (else every text would draw nothing).
    bool HasFonts() const {
        const ui::IUiFontManager* fonts = m_desktop.GetFontManager();
        return fonts != nullptr && fonts->GetDefaultFont() != nullptr && fonts->FindFont("fntTitle") != nullptr;
    }
    void Frame() {
        m_pRoot->Tick(16);
        m_desktop.Update(16);
        (void)m_pDevice->BeginScene();
        (void)m_pDevice->Clear(false, true, true, 0xff000000, 1.0f, 0);
        m_desktop.Render();
        m_pRoot->Render();
        (void)m_pDevice->EndScene();
    }

private:
    bool m_bReady = false;
    fs::path m_dir, m_before;
    qv_graph::QvWin32Window m_window;
    // Made after the engine base and gone before it: it raises device events.
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> m_pDevice;
    qv_base::QvScriptMgr m_scripts;
    qv_base::QvEngineActor m_actors;   // outlives the interface's models
    ui::QvUiDesktop m_desktop;
    std::unique_ptr<UiMain> m_pRoot;
};

void BM_LoginFrame(benchmark::State& state) {
    LoginScreen screen;
    if (!screen.Ready()) {
        state.SkipWithError("the login screen could not start (no GL context?)");
        return;
    }
    if (!screen.HasFonts()) {
        state.SkipWithError("the login screen's font face is not installed");
        return;
    }
    for (int i = 0; i < 5; ++i) screen.Frame();   // glyphs, shaders and textures made once
    for (auto _ : state) {
        screen.Frame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LoginFrame)->Unit(benchmark::kMillisecond);

// The client's millisecond tick in the character benchmark, moved by it.
uint32_t g_nCharacterBenchMs = 0;
uint32_t CharacterBenchTick() { return g_nCharacterBenchMs; }

void BM_CharacterTick(benchmark::State& state) {
    LoginScreen screen;
    if (!screen.Ready()) {
        state.SkipWithError("the interface could not start (no GL context?)");
        return;
    }
    // The world stage keeps the player the frames read.
    CGameClient client;
    UiLayerWorld* world = GetWorldLayer();
    if (!client.CreateStage("gs_game", nullptr) || world == nullptr) {
        state.SkipWithError("no world stage or layer");
        return;
    }
    ui::QvUiWidget* panelText = nullptr;
    if (!screen.Desktop().FindWidget("layWorld.frmMessage.lbReward4", &panelText)) {
        state.SkipWithError("no death panel");
        return;
    }
    // The server's clock is the client's tick since the sync (0 at 0): the
    // player died at its second 0 and may revive within 300 s. The clock
    // moves 16 ms a frame and goes back to the start before the countdown
    // ends (at 0 the panel would accept the revive).
    constexpr uint32_t FRAME_MS = 16, CLOCK_END_MS = 290000;
    g_nCharacterBenchMs = 0;
    client.SetTickSource(&CharacterBenchTick);
    // The panel reads the server's clock from the client the game runs.
    qv_base::QvEngine* scripts = GetScriptMgr();
    SetEntryObjects(nullptr, &client, scripts);
    auto user = std::make_unique<CGameUser>();
    user->GetAttr().Points = 3;
    user->GetAttr().Combo = 5;
    user->GetAttr().Party = 2;
    qv_base::qvNowSeconds = 10;
    user->RestoreDeathState(true, 0, 0, false, false, false);
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(user.get()));
    CUiCharacter& frames = world->GetCharacter();
    for (int i = 0; i < 3; ++i) frames.Tick(16);   // the panel's text made once
    // The ticks on which the shown second changes build the text again;
    // their allocations are counted apart from the other ticks'.
    int64_t rebuilds = 0;
    uint64_t rebuildAllocs = 0;
    g_nAllocs = 0;
    g_bCountAllocs = true;
    for (auto _ : state) {
        const uint32_t second = g_nCharacterBenchMs / 1000;
        g_nCharacterBenchMs = g_nCharacterBenchMs + FRAME_MS >= CLOCK_END_MS ? 0 : g_nCharacterBenchMs + FRAME_MS;
        const uint64_t before = g_nAllocs.load(std::memory_order_relaxed);
        frames.Tick(16);
        if (g_nCharacterBenchMs / 1000 != second) {
            ++rebuilds;
            rebuildAllocs += g_nAllocs.load(std::memory_order_relaxed) - before;
        }
        benchmark::ClobberMemory();
    }
    g_bCountAllocs = false;
    const int64_t steadyTicks = std::max<int64_t>(int64_t(state.iterations()) - rebuilds, 1);
    state.counters["texts_rebuilt"] = double(rebuilds);
    state.counters["allocs_per_tick"] = double(g_nAllocs.load() - rebuildAllocs) / double(steadyTicks);
    state.counters["allocs_per_rebuild"] = rebuilds > 0 ? double(rebuildAllocs) / double(rebuilds) : 0.0;
    // Building the countdown's text allocates: a run whose second changed
    // and that made nothing on those ticks measured a frozen panel.
    if (rebuilds > 0 && rebuildAllocs == 0) state.SkipWithError("the death panel's text was not built again");
    if (panelText->GetText().empty()) state.SkipWithError("the death panel shows no text");
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(nullptr));
    SetEntryObjects(nullptr, nullptr, scripts);
    client.SetTickSource(nullptr);
}
BENCHMARK(BM_CharacterTick)->Unit(benchmark::kMicrosecond);

void BM_FriendLoginBurst(benchmark::State& state) {
    LoginScreen screen;
    if (!screen.Ready()) {
        state.SkipWithError("the interface could not start (no GL context?)");
        return;
    }
    CGameSystemFriendClt friends;
    if (!friends.BindWindow(screen.Desktop(), nullptr)) {
        state.SkipWithError("the sample layout has no connection window");
        return;
    }
    // Two thirds friends (a third of them online), the rest blocked or enemies.
    constexpr uint32_t RECORDS = 1500;
    qv_base::QvMemPacket written(qv_base::QvMemPacket::MAX_BYTES, 0);
    written.BeginWrite();
    written.WriteValue(RECORDS);
    for (uint32_t i = 0; i < RECORDS; ++i) {
        SFriendUser user;
        user.id = 1000 + i;
        user.name = "p" + std::to_string(i * 7919 % RECORDS);
        user.relation = i % 3 != 2 ? SFriendUser::RELATION_FRIEND
                                   : (i % 2 != 0 ? SFriendUser::RELATION_BLOCK : SFriendUser::RELATION_ENEMY);
        user.vavudi = i % 3 == 0 ? 1 : 0;
        user.party = uint8_t(i % 5);
        user.Serialize(written);
    }
    qv_base::QvMemPacket packet;
    if (written.IsError() || !packet.LoadData(written.GetBuffer(), written.GetBytePos(), nullptr, 0)) {
        state.SkipWithError("the list does not fit one packet");
        return;
    }
    for (auto _ : state) {
        packet.BeginRead();
        friends.OnFriendUpdateAllUser(&packet);
        benchmark::ClobberMemory();
    }
    if (friends.GetData().GetCount() != RECORDS) state.SkipWithError("the list was not read whole");
    friends.Shutdown();
}
BENCHMARK(BM_FriendLoginBurst)->Unit(benchmark::kMillisecond);
// The open world map on the town with the player, four teammates and two
// notes: its tick every frame (goal: within 0.1 ms, no allocation while the
// player stands, only the two position texts when it moves), and the arrow
// (its CPU time per frame: the state changes and the four vertices handed to
// the device; the fill is the GPU's).
struct SOpenMap {
    LoginScreen screen;
    CGameClient client;
    std::unique_ptr<world_map_test::SAreaWorld> areas;
    std::unique_ptr<CGameUser> user;
    std::unique_ptr<CTeam> team;
    std::unique_ptr<CGameSystemTeamShared> teams;
    CUiWorldMap* map = nullptr;
    std::string error;

    SOpenMap() {
        UiLayerWorld* world = GetWorldLayer();
        if (!screen.Ready() || !client.CreateStage("gs_game", nullptr) || world == nullptr) {
            error = "the interface could not start (no GL context?)";
            return;
        }
        GetUiMain()->ShowLayer(UiMain::LAYER_WORLD);
        areas = std::make_unique<world_map_test::SAreaWorld>(fs::current_path() / "areas");
        user = std::make_unique<CGameUser>();
        user->SetDbId(1);
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(user.get()));
        user->EnterScene(&areas->gameScene, area_test::Cell(-160), area_test::Cell(-160), 0.0f);
        areas->Areas().Update(area_test::Cell(-160), area_test::Cell(-160));
        team = std::make_unique<CTeam>();
        for (int i = 0; i < 5; ++i) {
            (void)team->AddMember(i == 0 ? 1 : 100 + i);
            CKyvoTeamData* record = team->GetRecord(i);
            record->m_strName = "member" + std::to_string(i);
            record->m_nGridX = -200 + 15 * i;
            record->m_nGridY = -140;
        }
        teams = std::make_unique<SOneTeam>(team.get());
        map = &world->GetWorldMap();
        map->SetSoundPlayer([](const char*) {});
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleWorldMap, int32_t(1));
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evAddMapNote, int32_t(-150), int32_t(-150), "smith");
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evAddMapNote, int32_t(-120), int32_t(-200), "baker");
        if (!map->IsVisible() || map->GetNotes().size() != 2) error = "the map did not open with its notes";
    }
    ~SOpenMap() {
        if (user) user->LeaveScene();
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(nullptr));
    }
    // A team system of the one team, installed while it lives.
    struct SOneTeam final : CGameSystemTeamShared {
        explicit SOneTeam(CTeam* team) : m_pTeam(team) { SetTeamSystem(this); }
        ~SOneTeam() override { SetTeamSystem(nullptr); }
        bool Init(qv_base::QvIni*) override { return true; }
        void Tick(int32_t) override {}
        void Shutdown() override {}
        int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
        CTeam* GetTeamOf(const CGameCreature*) override { return m_pTeam; }
        CTeam* GetTeamOfMember(int64_t) override { return m_pTeam; }
        CTeam* m_pTeam;
    };
};

void BM_WorldMapTick(benchmark::State& state) {
    SOpenMap open;
    if (!open.error.empty()) {
        state.SkipWithError(open.error.c_str());
        return;
    }
    const bool moving = state.range(0) != 0;
    for (int i = 0; i < 3; ++i) (void)open.map->Tick(16);
    int visible = 0;
    for (int i = 0; i < CUiWorldMap::TEAMMATE_MARKS; ++i) visible += open.map->GetTeammateMark(i)->IsVisible() ? 1 : 0;
    if (visible != 4 || !open.map->GetSelfMark()->IsVisible()) {
        state.SkipWithError("the marks were not placed");
        return;
    }
    int step = 0;
    g_nAllocs = 0;
    g_bCountAllocs = true;
    for (auto _ : state) {
        if (moving) open.user->SetPos({area_test::Cell(-160 + (step++ & 7)), area_test::Cell(-160), 0.0f});
        benchmark::DoNotOptimize(open.map->Tick(16));
    }
    g_bCountAllocs = false;
    state.counters["allocs_per_tick"] =
        benchmark::Counter(double(g_nAllocs.load()) / double(state.iterations() ? state.iterations() : 1));
}
BENCHMARK(BM_WorldMapTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WorldMapArrow(benchmark::State& state) {
    SOpenMap open;
    if (!open.error.empty()) {
        state.SkipWithError(open.error.c_str());
        return;
    }
    (void)open.map->Tick(16);
    qv_graph::QvgDevice* device = open.screen.Device();
    qv_graph::QvgDevice* previous = qv_graph::QvgDevice::GetDevice();
    qv_graph::QvgDevice::SetDevice(device);   // the device the arrow draws on
    if (device == nullptr || !open.map->DrawPlayerArrow()) {
        qv_graph::QvgDevice::SetDevice(previous);
        state.SkipWithError("no device or no arrow");
        return;
    }
    for (int i = 0; i < 3; ++i) {   // its program and texture made once
        (void)device->BeginScene();
        (void)open.map->DrawPlayerArrow();
        (void)device->EndScene();
    }
    // Only the arrow's own work is timed: the scene's end, where the
    // software rasteriser fills what was drawn, runs with the clock paused.
    for (auto _ : state) {
        state.PauseTiming();
        (void)device->BeginScene();
        state.ResumeTiming();
        benchmark::DoNotOptimize(open.map->DrawPlayerArrow());
        state.PauseTiming();
        (void)device->EndScene();
        state.ResumeTiming();
    }
    qv_graph::QvgDevice::SetDevice(previous);
}
BENCHMARK(BM_WorldMapArrow)->Unit(benchmark::kMicrosecond);

}  // namespace

// The system's font matcher keeps its configuration until the process ends;
// that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
