// The world map's data files and the names of its notes, on the sample
// layout. The first byte chooses: even, the rest is three tables (regions,
// zones, continents) apart at NUL bytes, which the map builds, shows node by
// node and converts the pointer in; odd, the rest is notes, each two bytes of
// cell (the sample world's areas, a few outside) and a name up to the next NUL,
// added for a player standing in the town, shown and cleared. Nothing may
// crash, overrun or hang.
#include "client_globals.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "qv_base.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qv_unicode.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_model.h"
#include "qvui_recording_device.h"
#include "res_language.h"
#include "stage_test_scripts.h"
#include "ui_main.h"
#include "ui_test_images.h"
#include "ui_world_map.h"
#include "ui_world_map_test_util.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Feeds the world map with arbitrary bytes through the libFuzzer entry point,
// LLVMFuzzerTestOneInput. StartMap builds the engine, a desktop, a player and one long-lived map
// on the first call and hands the same objects back afterwards, so setup must finish before either
// path runs. Tables writes its input as files into a scratch folder and tries them on a map of its
// own, while Notes sends events aimed at the shared map and clears them again. Both paths share
// one desktop, which is why each cleans up after itself. The model classes stand in for real ones,
// so a mark that needs a model gets it without a model file.
class AnyMapModel final : public ui::IUiModel {
public:
    bool Load(const char*) override { return true; }
    void Update(int32_t) override {}
    bool PlayPose(const char*) override { return true; }

private:
    ~AnyMapModel() override = default;
};
class AnyMapModels final : public ui::IUiModelFactory {
public:
    ui::IUiModel* CreateModel() override { return new AnyMapModel(); }
};

// StartMap allocates these with new and nothing here deletes them, so they stay valid for every
// input until the process ends.
struct MapWorld {
    ui::QvUiDesktop* desktop = nullptr;
    UiMain* root = nullptr;
    CUiWorldMap* map = nullptr;   // on the sample tables, for the notes
    CGameUser* user = nullptr;
    world_map_test::SAreaWorld* areas = nullptr;
};

// Built before main runs, so its destructor comes after the exit handler that StartMap registers,
// and RemoveMapDir still reads a live path.
fs::path g_mapDir;

void RemoveMapDir() {
    // With an error_code, file system errors are returned and not thrown; an exception leaving an
    // exit handler would terminate the process.
    std::error_code ec;
    fs::remove_all(g_mapDir, ec);
}

// Aborting makes a broken setup show up as a crash, where returning would let the fuzzer run on
// against a map that was never built.
[[noreturn]] void MapFail(const char* what) {
    std::fprintf(stderr, "world map fuzz: %s\n", what);
    std::abort();
}

MapWorld& StartMap() {
    static MapWorld w;
    // The root doubles as the mark of a finished setup; it is set late, after the steps that can
    // still fail on the desktop and the stage.
    if (w.root) return w;
    if (!qv_base::qvBaseInit("+[base.engine]\n", nullptr, 0) || !qv_base::qvSetDefaultCodePage("GBK"))
        MapFail("no engine base");
    // The process id keeps parallel fuzzing processes out of each other's folders.
    g_mapDir = fs::temp_directory_path() / ("ui_world_map_fuzz_" + std::to_string(getpid()));
    fs::create_directories(g_mapDir / "local/cn/language");
    fs::create_directories(g_mapDir / "table");
    fs::copy(fs::path(QV_DATA_DIR) / "ui", g_mapDir / "ui", fs::copy_options::recursive);
    fs::copy(fs::path(QV_DATA_DIR) / "local/cn/language/message.csv", g_mapDir / "local/cn/language/message.csv");
    for (const char* table : {"map_continent.csv", "map_zone.csv", "map_region.csv"})
        fs::copy(fs::path(QV_DATA_DIR) / "local/common/table" / table, g_mapDir / "table" / table);
    // Registered only once the folder has its name. An abort skips exit handlers, so after a crash
    // the folder stays on disk.
    std::atexit(&RemoveMapDir);
    // The relative paths below, such as "ui/" and "local/cn/language/message.csv", resolve against
    // this folder from here on.
    fs::current_path(g_mapDir);
    if (!AddLanguageTable("local/cn/language/message.csv", nullptr)) MapFail("no texts");
    static auto* scripts = new StageTestScripts();
    static auto* uiScripts = new qv_base::QvScriptMgr();
    qv_base::QvIni ini;
    if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !uiScripts->Init(&ini))
        MapFail("no scripts");
    w.desktop = new ui::QvUiDesktop();
    w.desktop->SetScriptManager(uiScripts);
    w.desktop->SetLanguageName("zh");
    if (!w.desktop->Init(std::make_unique<ui::QvUiRecordingDevice>(), std::make_unique<CFramePictureImages>(),
                         std::make_unique<ui::QvUiTestFontManager>(), "ui/", "ui/", "ui/theme/", "ui/start.xml"))
        MapFail("no desktop");
    w.desktop->SetModelFactory(std::make_unique<AnyMapModels>());
    static auto* packet = new qv_base::QvMemPacket();
    if (!packet->Reserve(64000, 2040)) MapFail("no packet");
    static auto* client = new CGameClient();
    SetEntryObjects(packet, client, &scripts->Mgr());
    if (!client->CreateStage("gs_game", nullptr)) MapFail("no world stage");
    // A root without layers: the maps made here are the only ones on the widgets.
    w.root = new UiMain(w.desktop);
    // Must come before the map is made: CMapWidget::Init finds its desktop through GetUiMain and
    // fails without one.
    SetUiMain(w.root);
    w.map = new CUiWorldMap();
    w.map->SetSoundPlayer([](const char*) {});
    if (!w.map->Init()) MapFail("no map on the sample tables");
    w.areas = new world_map_test::SAreaWorld(g_mapDir / "areas");
    w.user = new CGameUser();
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(w.user));
    w.user->EnterScene(&w.areas->gameScene, area_test::Cell(-160), area_test::Cell(-160), 0.0f);
    w.areas->Areas().Update(area_test::Cell(-160), area_test::Cell(-160));
    return w;
}

// The next piece up to a NUL (or the end).
std::string Piece(const uint8_t*& data, size_t& size) {
    // For the three bytes 'a', NUL, 'b' the piece is "a", two bytes are used up and 'b' is left.
    // Without a NUL the whole rest is the piece, and with nothing left it is empty.
    const void* nul = std::memchr(data, 0, size);
    const size_t length = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
    std::string piece(reinterpret_cast<const char*>(data), length);
    const size_t used = nul ? length + 1 : length;
    data += used;
    size -= used;
    return piece;
}

void Tables(MapWorld& w, const uint8_t* data, size_t size) {
    const fs::path dir = g_mapDir / "fuzz";
    static const char* const files[3] = {"map_region.csv", "map_zone.csv", "map_continent.csv"};
    fs::create_directories(dir / "table");
    // All three files are rewritten for each input, so no table survives from the one before.
    // Missing pieces become empty files, and bytes after the third NUL are ignored.
    for (const char* file : files) {
        std::ofstream out(dir / "table" / file, std::ios::binary | std::ios::trunc);
        out << Piece(data, size);
    }
    CUiWorldMap map;
    map.SetTableDir(dir.string() + "/");
    map.SetSoundPlayer([](const char*) {});
    // Refused tables are an ordinary outcome here, not a failure; the map is released either way.
    if (map.Init()) {
        for (const auto& [id, zone] : map.GetZones()) map.ShowZone(zone.get());
        for (const auto& [id, continent] : map.GetContinents()) map.ShowContinent(continent.get());
        int32_t x = 0, y = 0;
        (void)w.desktop->OnMouseMove(400, 300);
        if (map.MouseToCell(x, y)) (void)map.AutoWalk(x, y, true);
        (void)map.Tick(16);
    }
    (void)map.Release();
}

void Notes(MapWorld& w, const uint8_t* data, size_t size) {
    // The last pair holds the extremes of int32_t. Its minimum is written as a subtraction because
    // the literal 2147483648 does not fit an int.
    static const int32_t cells[8][2] = {{-160, -160}, {-100, -200}, {100, -100}, {-175, 175},
                                        {250, 125},   {150, 400},   {-256, 511}, {2147483647, -2147483647 - 1}};
    w.map->ShowZoneById(1, 1);
    // Each pass uses up at least the cell byte, so the loop ends even when the names are empty. A
    // byte of 15 gives 15 % 8 = 7, the extreme pair.
    while (size >= 1) {
        const uint8_t at = data[0] % 8;
        ++data;
        --size;
        const std::string name = Piece(data, size);
        // The name cannot hold a NUL, since Piece stops there, so c_str() passes it whole.
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evAddMapNote, cells[at][0], cells[at][1], name.c_str());
    }
    (void)w.map->Tick(16);
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evConfigChange, "Graph");
    // Comes last so that the shared map starts the next input without notes from this one.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evClearAllMapNote);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MapWorld& w = StartMap();
    if (size < 1) return 0;
    const bool notes = (data[0] & 1) != 0;
    ++data;
    --size;
    if (notes)
        Notes(w, data, size);
    else
        Tables(w, data, size);
    return 0;
}
