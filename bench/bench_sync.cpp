// The client's sync system under the server's traffic: the user stands in a
// scene of 2 x 2 blocks with creatures coming into view round it.
// BM_GridChangedFull: one 103 of 127 view records applied, each creature made,
// read and entered into the scene, where the presentation listening (the
// game's, on the sample world with the engine's actors, bench_sample_present.h)
// makes its presentation creature with its actor: the sample scenario's crowd
// of merchants, wolves and tigers (destroyed again, and their presentations
// gone, outside the timing); goal: under 3 ms. The two below run without a
// presentation. BM_DeferredDeleteWalk: one tick over a wait-for-delete list of
// 1,000 creatures none of which is due yet; goal: under 0.05 ms.
// BM_ServerMoves: 1,000 "action_move_to" (five for each of 200 creatures).
// BM_WorldFrame: the client's frame in the world (see below); goals: 6 ms
// with a crowd of 200 creatures, 2 ms with the sample scenario's creatures.
#include "bench_drawn_desktop.h"
#include "bench_sample_present.h"
#include "client_minimap_host.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "hud.h"
#include "hud_desktop_ui.h"
#include "interactive.h"
#include "item_sample_data.h"
#include "qv_bench.h"
#include "qv_clock.h"
#include "present_area_host.h"
#include "present_camera.h"
#include "present_creature_view.h"
#include "present_shadow_fill.h"
#include "qvm_camera.h"
#include "game_expression.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_clt.h"
#include "gs_item_equipment.h"
#include "gs_npc.h"
#include "gs_shared.h"
#include "gs_sync_clt.h"
#include "gs_sync_formats.h"
#include "gs_task_clt.h"
#include "gs_task_text.h"
#include "kbxb_path_node.h"
#include "kbxb_scene_types.h"
#include "kbxb_test_scene.h"
#include "npc_entries_clt.h"
#include "qv_decl_client_events.h"
#include "qv_dict.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_object.h"
#include "qvg_texture.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_widget.h"
#include "qvitem_app.h"
#include "res_loader.h"
#include "res_npc.h"
#include "scene_area_mgr.h"
#include "scene_minimap.h"
#include "user_task.h"
#include "ui_character.h"
#include "ui_main.h"
#include "ui_map.h"
#include "ui_minimap_hint.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// The model MakeGrid gives its merchants: the sample's NPC merchant figure
// (the beasts are 11 and 15; the merchant's class row names 17).
constexpr int32_t kMerchantModel = 12;

class CBenchHost : public ISyncClientHost {
public:
    CGameScene* CreateScene(CGameWorld* world, int32_t) override {
        scene = std::make_unique<CGameScene>();
        scene->SetWorld(world);
        scene->AttachSceneData(&kbx.scene);
        return scene.get();
    }
    void DestroyScene(CGameWorld*, CGameScene*) override {}
    bool LoadSceneFile(CGameScene*) override { return true; }
    void SetPresentScene(CGameScene*) override {}
    void SendRequestCreature(int32_t) override {}
    void SendUserAction(const SGsUserAction&) override {}
    uint32_t NowTick() override { return now; }
    bool LoadMinimap(const std::string&) override { return true; }
    void SetSceneView(CGameScene*, float, float) override {}
    void RefreshEquipment(CGameCreature*) override {}
    void FilterChatText(std::string&) override {}
    void SetPromptMsg(const char*, const std::string&) override {}
    void SyncServerClocks(uint32_t, uint32_t) override {}
    void RefreshPetWindow(bool) override {}
    void SystemChatKey(const char*) override {}

    KbxTestScene kbx{2, 2, 0, 0};
    std::unique_ptr<CGameScene> scene;
    uint32_t now = 100000;
};

QvMemPacket Reading(const QvMemPacket& written) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    (void)in.LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(), written.GetContentBits());
    return in;
}

struct SyncWorld {
    // gameSystems: the client world's game configuration (its "game system"
    // section), from which the world makes its systems before the user
    // enters, as the client makes its world; null for none. systemsMade says
    // whether they were all made and started.
    explicit SyncWorld(const char* gameSystems = nullptr) {
        (void)qvDeclareAll();
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        qv_base::qvSetEngineBroadcast(&broadcast);
        static_cast<void>(&CGameNpc::s_classType);
        // The classes the client takes from the server: users, NPCs, and the
        // placed NPCs' doors, pick-up NPCs and flags.
        for (int32_t classId : {1005, 1006, 1008, 1009, 1010, 1011, 1012}) world.AllowWireClass(classId);
        if (gameSystems != nullptr) {
            qv_base::QvIni config;
            systemsMade = config.LoadFromString(gameSystems) && world.Init(&config);
        }
        sync.SetWorld(&world);
        sync.SetHost(&host);
        (void)sync.Init(nullptr);
        auto* user = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
        userId = user->GetId();
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        GsSyncWriteUserRecord(&out, user, 0, SGsUserRecordTail{});
        QvMemPacket in = Reading(out);
        sync.OnUserEnterGame(&in);
        out.BeginWrite();
        GsSyncWriteEnterScene(&out, SGsEnterScene{900, 0, 7, "bench", 5000, 5000, 0});
        QvMemPacket sceneIn = Reading(out);
        (void)sync.OnUserEnterScene(&sceneIn);
    }
    ~SyncWorld() {
        present.reset();
        sync.Shutdown();
        world.Shutdown();
        server.Shutdown();
        host.scene.reset();
        qv_base::qvSetEngineBroadcast(nullptr);
    }
    // The presentation on the sample world listens from now on, the client's
    // user its local user; empty, else what did not start. Before MakeGrid:
    // the NPCs' models come from the sample rows it installs. minimap: with
    // the client's minimap host, so the presentation makes its minimap. The
    // user stands at (x, y).
    std::string AttachPresent(int32_t width = 96, int32_t height = 72, bool minimap = false, float x = 5000.0f,
                              float y = 5000.0f) {
        present = std::make_unique<bench_sample::SamplePresent>();
        if (minimap) minimapHost = std::make_unique<CClientMinimapHost>(present->Present());
        std::string error = present->Start(broadcast, width, height, minimapHost.get());
        CGameCreature* user = world.FindCreature(userId);
        if (error.empty() && (user == nullptr || !present->StandUser(*user, x, y)))
            error = "the user does not stand in the sample world";
        return error;
    }
    // Fires the presentation's timers until every creature of the grid has
    // faded out and gone; false when one stays.
    bool ClearPresent() {
        for (int i = 0; i < 100; ++i) {
            bool any = false;
            for (int32_t id : ids) any = any || present->Present().GetPresentCreature(uint32_t(id)) != nullptr;
            if (!any) return true;
            present->Advance(100);
            (void)present->Present().Tick(100);
        }
        return false;
    }
    // A 103 of count records of new server NPCs round the user, in rows of
    // 20 from (4000, 4000), with the sample scenario's models (a merchant
    // and four beasts) when models is set.
    QvMemPacket MakeGrid(int32_t count, bool models = false) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        GsSyncWriteGridCount(&out, count);
        for (int32_t i = 0; i < count; ++i) {
            auto* npc = static_cast<CGameCreature*>(server.CreateObject(1006, 0, 0, 0));
            npc->SetPos({4000.0f + float(i % 20) * 100.0f, 4000.0f + float(i / 20) * 100.0f, 0});
            npc->GetAttr().Name = "Guard";
            static constexpr int32_t kScenarioModels[5] = {kMerchantModel, 11, 11, 15, 15};
            // Their class rows in the sample's NPC table and the attack flag
            // the server's NPC takes from each (the merchant peaceful, the
            // beasts hostile), which the view record carries: the client's
            // relation to them, and so their minimap marks, follow from it.
            static constexpr int32_t kScenarioRows[5] = {1, 8, 11, 18, 24};
            static constexpr int32_t kScenarioAttackFlags[5] = {0, 1, 1, 1, 1};
            if (models) {
                (void)npc->SetModel(kScenarioModels[i % 5]);
                if (auto* row = dynamic_cast<CGameNpc*>(npc)) {
                    row->SetNpcId(kScenarioRows[i % 5]);
                    row->SetAttackFlag(kScenarioAttackFlags[i % 5]);
                }
            }
            GsSyncWriteCreatureInView(&out, npc, 0xFF, false, false);
            ids.push_back(npc->GetId());
        }
        return out;
    }
    // The record (a 102) the scripted server sends the user for what its
    // scenario spawns in view (the game's tables loaded, LoadAllResTables):
    // for a class row, the NPC spawn_class makes (the row's kind of NPC, set
    // up from the row, with its name, level, HP and model), with its dialogue
    // page as the user sees it when the row gives it entries; for kPedlarRow
    // the stall_holder's player keeping a stall (the figure of a school-0
    // player, his slogan, the stall open). Empty, else what could not be made.
    static constexpr int32_t kPedlarRow = 0;
    struct SSpawn {
        int32_t row;
        float x, y;
    };
    std::string MakeSpawn(const SSpawn& spawn, QvMemPacket& out) {
        out.BeginWrite();
        CGameCreature* made = nullptr;
        if (spawn.row == kPedlarRow) {
            auto* holder = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
            int32_t actorId = 0, modelId = 0;
            if (holder == nullptr || FindUserActor(0, 0, &actorId, &modelId) != 1 || !holder->SetModel(modelId))
                return "the pedlar has no school-0 figure";
            const std::string name = "\xbb\xf5\xc0\xc9";   // 货郎
            holder->SetName(name);
            holder->GetAttr().Name = name;
            holder->GetAttr().Level = 10;
            holder->GetAttr().Party = 0;
            holder->GetAttr().Sex = 0;
            holder->GetAttr().MaxHp = {100, 0, 100};
            holder->GetAttr().Hp = 100;
            // 药丸刀剑，价钱公道
            holder->SetStallSlogan("\xd2\xa9\xcd\xe8\xb5\xb6\xbd\xa3\xa3\xac\xbc\xdb\xc7\xae\xb9\xab\xb5\xc0");
            holder->SetStallState(true);
            made = holder;
        } else {
            const SNpc* row = GetNpcRes(spawn.row);
            if (row == nullptr) return "no NPC class " + std::to_string(spawn.row);
            auto* npc = dynamic_cast<CGameNpc*>(
                server.CreateObject(GetNpcClassIdForType(row->Type), 0, spawn.row, 0));
            if (npc == nullptr) return "NPC class " + std::to_string(spawn.row) + " cannot be made";
            npc->SetName(row->name);
            npc->GetAttr().Name = row->name;
            npc->GetAttr().Level = int16_t(std::clamp(row->lev, 1, 200));
            const int32_t hp = std::max(1, row->hp);
            npc->GetAttr().MaxHp = {hp, 0, 100};
            npc->GetAttr().Hp = hp;
            made = npc;
        }
        made->SetPos({spawn.x, spawn.y, 0});
        CInteractive* page = made->IsNpc() ? made->GetInteractive(false) : nullptr;
        const bool withPage = page != nullptr && page->GetEntryCount() > 0;
        if (!GsSyncWriteCreatureInView(&out, made, 0xFF, withPage, false, page, withPage ? userId : 0))
            return "a view record cannot be written";
        ids.push_back(made->GetId());
        return {};
    }
    void DestroyClientCreatures() {
        for (int32_t id : ids) {
            if (CGameCreature* c = world.FindCreature(id)) world.DestroyObject(c, true);
        }
        world.FlushDestroyed();
    }

    qv_base::QvEventBroadcast broadcast;
    CGameWorld world;
    CGameWorld server;
    CBenchHost host;
    CGameSystemSyncClt sync;
    std::vector<int32_t> ids;
    int32_t userId = 0;
    bool systemsMade = false;
    // Outlives the presentation, whose minimap answers to it.
    std::unique_ptr<CClientMinimapHost> minimapHost;
    std::unique_ptr<bench_sample::SamplePresent> present;
};

void BM_GridChangedFull(benchmark::State& state) {
    SyncWorld w;
    if (const std::string error = w.AttachPresent(); !error.empty()) return state.SkipWithError(error.c_str());
    const QvMemPacket grid = w.MakeGrid(GS_SYNC_GRID_MAX, true);
    for (auto _ : state) {
        QvMemPacket in = Reading(grid);
        benchmark::DoNotOptimize(w.sync.OnGridChanged(&in));
        state.PauseTiming();
        const char* error = nullptr;
        if (w.world.GetCreatureCount() != GS_SYNC_GRID_MAX + 1) error = "the records were not applied";
        for (int32_t id : w.ids) {
            const CPresentCreature* cre = w.present->Present().GetPresentCreature(uint32_t(id));
            if (error == nullptr && (cre == nullptr || cre->GetActor() == nullptr))
                error = "the presentation made no creature with an actor";
        }
        w.DestroyClientCreatures();
        if (error == nullptr && !w.ClearPresent()) error = "the presentation kept a creature that left";
        // The library refuses to resume the timing after an error.
        if (error != nullptr) {
            state.SkipWithError(error);
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * GS_SYNC_GRID_MAX);
}
BENCHMARK(BM_GridChangedFull)->Unit(benchmark::kMicrosecond);

void BM_DeferredDeleteWalk(benchmark::State& state) {
    SyncWorld w;
    for (int i = 0; i < 8; ++i) {
        QvMemPacket grid = w.MakeGrid(125);
        QvMemPacket in = Reading(grid);
        (void)w.sync.OnGridChanged(&in);
    }
    for (int32_t id : w.ids) w.sync.Event_CreatureLeaveView(id);
    w.host.now += 1000;   // none is due
    for (auto _ : state) {
        w.sync.Tick(0);
        benchmark::DoNotOptimize(w.sync.GetWaitDeleteList().size());
    }
    if (w.sync.GetWaitDeleteList().size() != 1000) state.SkipWithError("the list changed");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DeferredDeleteWalk)->Unit(benchmark::kMicrosecond);

void BM_ServerMoves(benchmark::State& state) {
    SyncWorld w;
    QvMemPacket grid = w.MakeGrid(100);
    QvMemPacket in = Reading(grid);
    (void)w.sync.OnGridChanged(&in);
    QvMemPacket grid2 = w.MakeGrid(100);
    QvMemPacket in2 = Reading(grid2);
    (void)w.sync.OnGridChanged(&in2);
    float step = 0;
    for (auto _ : state) {
        for (int move = 0; move < 5; ++move) {
            step = step > 300 ? 0 : step + 7;
            for (int32_t id : w.ids) {
                const CGameCreature* c = w.world.FindCreature(id);
                const float x = c->GetPos().x, y = c->GetPos().y;
                w.sync.Event_CreatureActionMoveTo(id, x, y, x + step, y - step, 0);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ServerMoves)->Unit(benchmark::kMicrosecond);

double ThreadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// The world's task client, as the client's head displays ask it for the
// marks over NPCs.
CGameSystemTask* BenchTaskSystem() { return GetTaskClt(GetGameWorld()); }
const SNpc* BenchNpcRow(CGameCreature* npc) { return npc != nullptr ? GetNpcRes(npc->GetNpcId()) : nullptr; }

// The rest of the interface root the game shows a new role in the world,
// filled with what the clients put there at the entry, so that the desktop
// draws the same widgets with the same content: the character frame (the
// role's head icon, name and level, its life and inner-force bars at full
// with their "v / m" texts set by the character frame's own rule, the PK
// mode's label), the experience bar's percentage, the network icon's good
// picture, the first help prompt's button, the chat window (its tabs named
// as the channel pages and the team-building entry name them, the display
// boxes and the button column; the input line stays hidden until Enter, as
// in the game), the message pane made clear with its strip and handle, and
// four icons on the main shortcut bar's slots 2 to 5 (where the game's new
// role has four; the bar's action icons here) with the bar's frame picture
// and their bound keys. The character frame, the chat, the shortcut bar and
// the message pane run on the client's systems, its tables and the server's
// records, more than this benchmark hosts, so their widgets are filled here;
// the values are the game's new role's. Empty, else what is missing.
std::string ShowWorldWindows(ui::QvUiDesktop& desktop, const std::string& name) {
    std::string missing;
    auto find = [&](const char* path) {
        ui::QvUiWidget* widget = desktop.FindWidget(path);
        if (widget == nullptr && missing.empty()) missing = std::string("the layouts have no ") + path;
        return widget;
    };
    ui::IUiImageFactory* images = desktop.GetImageFactory();
    auto picture = [&](const char* file, const ui::SUiRect* source = nullptr) {
        ui::IUiImage* image = images != nullptr ? images->LoadImage(file) : nullptr;
        if (image == nullptr && missing.empty()) missing = std::string("no picture ") + file;
        if (image != nullptr && source != nullptr) image->SetSourceRect(*source);
        return image;
    };
    // The character frame, the experience bar and the network icon.
    ui::QvUiWidget* frame = find("layWorld.frmMainChar");
    ui::QvUiWidget* head = find("layWorld.frmMainChar.btCharHead");
    ui::QvUiWidget* label = find("layWorld.frmMainChar.lbName");
    ui::QvUiWidget* level = find("layWorld.frmMainChar.lbCharLev");
    ui::QvUiWidget* life = find("layWorld.frmMainChar.pbCharHP");
    ui::QvUiWidget* force = find("layWorld.frmMainChar.pbCharMP");
    ui::QvUiWidget* mode = find("layWorld.frmMainChar.lbNormal");
    ui::QvUiWidget* exp = find("layWorld.frSystemButton.pbEXP");
    ui::QvUiWidget* net = find("layWorld.frSystemButton.lbNetStatus");
    ui::QvUiWidget* help = find("layWorld.btHelp");
    if (!missing.empty()) return missing;
    frame->Show();
    if (ui::IUiImage* icon = picture("icon/head_1.tga")) {   // the new role's model's head icon
        head->SetBackgroundImage(icon);
        icon->Release();
    }
    label->SetText(name.c_str());
    level->SetText("1");
    (void)CUiCharacter::_SetProgressBar(100, 100, life, true, 0);
    (void)CUiCharacter::_SetProgressBar(1000, 1000, force, true, 0);
    mode->Show();
    (void)CUiCharacter::_SetProgressBar(0, 100, exp, true, 1);
    const ui::SUiRect good{240, 81, 255, 117};   // "ky_004"'s good connection
    if (ui::IUiImage* icon = picture("ky_004", &good)) {
        net->SetBackgroundImage(icon);
        icon->Release();
    }
    help->Show();
    // The chat window's tabs (the desktop's texts are GBK).
    const std::pair<const char*, const char*> tabs[] = {{"layWorld.frMove.History0", "\xd7\xdb\xba\xcf"},
                                                        {"layWorld.frMove.History1", "\xcb\xbd\xc1\xc4"},
                                                        {"layWorld.frMove.History4", "\xd7\xe9\xb6\xd3"}};
    for (const auto& [path, text] : tabs) {
        if (ui::QvUiWidget* tab = find(path)) tab->SetText(text);
    }
    // The message pane: clear, its handle hidden, until the mouse comes.
    for (const char* path : {"layWorld.lbSysInfoMove", "layWorld.lbExtendSysInfo", "layWorld.lbSysInfo"}) {
        if (ui::QvUiWidget* widget = find(path)) widget->SetAlpha(0.0f);
    }
    if (ui::QvUiWidget* handle = find("layWorld.lbExtendSysInfo")) handle->Hide();
    // The shortcut bar: four icons (sit, practise, attack, fuse).
    const ui::SUiRect frameRect{216, 142, 255, 181};   // "ky_007"'s slot frame
    const char* const actions[4] = {"ic_action_sit", "ic_action_pracitice", "ic_action_attack", "ic_action_fuse"};
    for (int32_t slot = 1; slot <= 4; ++slot) {
        const std::string path = "layWorld.frSystemButton.btMainShortcut" + std::to_string(slot);
        auto* button = dynamic_cast<ui::QvUiButton*>(find(path.c_str()));
        ui::IUiImage* icon = picture(actions[slot - 1]);
        ui::IUiImage* lit = picture("ky_007", &frameRect);
        if (button != nullptr) {
            button->SetImages(icon, lit, lit, icon);
            button->SetOverlayText2(std::to_string(slot + 1).c_str(), ui::UiAlign(0, 0), 0, 0xffffffff, 0);
        }
        for (ui::IUiImage* image : {icon, lit}) {
            if (image != nullptr) image->Release();
        }
    }
    return missing;
}

// The item client's host in the benchmark: the user is the sync client's
// user of the benchmark's own world.
class CBenchItemHost final : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    CGameUser* user = nullptr;
};

// The school of the new role bench/game_frame.sh creates (the character
// creation's first, with the first user row's model).
constexpr int32_t kNewRoleSchool = 0;

// The equipment the scripted server gives a new role of kNewRoleSchool as
// it enters (the sample bags and equipment of its school, made from the item
// tables of the data folder as the server's --items makes them), written
// whole as the server sends it after the scene and read by the client's item
// system (items, started here on the same tables for host's user) as it
// reads "daz_item_refresh_equipment": the user wears it, and each piece put
// on tells the presentation. Empty, else what failed.
std::string WearEntryEquipment(CGsItemClt& items, CBenchItemHost& host) {
    std::ostringstream lines;
    if (!qvItemLoadTables(QV_DATA_DIR, "cn", lines)) return "the item tables do not load: " + lines.str();
    if (host.user == nullptr || host.user->GetEquipments() == nullptr) return "the user is no player";
    items.SetHost(&host);
    if (!items.Init(nullptr)) return "the item client does not start";
    qv_base::QvDict record;
    std::string why;
    if (!FillSampleUserItems(&record, &why, kNewRoleSchool)) return "the entry items cannot be made: " + why;
    // The server's side: the record loaded into the role's equipment, then
    // written in the network form.
    CCreatureEquipments worn(nullptr, nullptr);
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    const bool written = worn.Load(&record) && worn.Serialize(&out);
    worn.UnequipAll(true, false, 0);
    if (!written) return "the entry equipment cannot be written";
    QvMemPacket in = Reading(out);
    items.Event_RefreshEquipment(&in);
    for (int32_t slot = 0; slot < CCreatureEquipments::SLOT_COUNT; ++slot)
        if (host.user->GetEquipments()->GetEquipment(slot) != nullptr) return {};
    return "the user wears none of the entry equipment";
}

// BM_WorldFrame's argument for the sample scenario (the label; it places
// what the scenario spawns, 18 creatures, which the "creatures" counter says).
constexpr int32_t kSampleScenario = 5;

// The shipped display options ("interface.basic.display" of client_user.ini):
// names, levels, blood bars, speech and pets' master lines; no guild line.
constexpr uint32_t kShippedDisplayOptions = DISPLAY_ALWAYS | 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x200 | 0x400 | 0x800;

// The client's frame in the world as the game draws it, 800 x 600 on
// llvmpipe, with the creatures bench/game_frame.sh's server spawns come into
// view through the sync client round the user, each as the scripted server
// writes its view record (SyncWorld::MakeSpawn: an NPC of its class row,
// with the row's model, name, level and HP and its dialogue page, with its
// linked effects and head-up display, its name, level and blood bar): with
// 200, the crowd of bench/game/crowd.lua (the sample's kinds in turn, the
// merchant, the wolves and the tigers, in rows of 20, 100 units apart, with
// the user in their middle); with the sample scenario (kSampleScenario), what
// data/server/sample_scenario.lua spawns as the user enters, where it puts
// them (the merchant, the sparring master, the postman, the auctioneer and
// the auction's keeper, the pedlar keeping his stall, the placed door, herb
// and flags, the four beasts and the far wolf pack); the user's own
// character among them (a new role's model wearing the equipment every role
// enters with, its display and the real shadow the game casts for the local
// user). The view is the game camera's as the game starts it (the client's
// camera given the shipped character settings: client_user.ini's turn,
// pitch and distance; the camera's height over the followed point and
// projection), following the user. A frame:
//  - the world stage: every frame an eighth of those that wander in the
//    game (the crowd, the scenario's beasts) is sent a new walk (the
//    server's moves), the sync client's tick and the game world's tick (the
//    walks go on);
//  - the presentation: its tick (placement on the sample terrain, fades,
//    poses, effects, the user's area in the sample scene's areas, the
//    minimap's marks), the actors' update, the scene, the creatures (through
//    the client's creature view: their models lit by the ground, effects,
//    weapons, shadows) and their displays drawn, with the task marks a new
//    role sees (the merchants' errand, the "eff_task_get" glow over their
//    heads), as the world's task client answers them;
//  - the interface: the desktop with the windows the game shows a new role
//    in the world (the world layer's layouts that stand without the client's
//    scripts: world.xml's system buttons, shortcut bar, minimap frame and
//    message pane, world_help.xml's help prompt, char_frames.xml's character
//    frame, chat.xml's chat window; with the shipped texts), filled as the
//    clients fill them (ShowWorldWindows: the character frame, the bars'
//    texts, the chat's tabs and the shortcut bar's icons and keys set here
//    as the character, chat and shortcut clients set them), updated, then
//    drawn with the displays' widgets; the minimap panel draws the
//    presentation's minimap (the sample world's tiles through the mask, the
//    marks the presentation's tick built: the user's arrow and a dot per
//    creature round it, red for the beasts, green for the NPCs at peace, as
//    the relation to the user their rows' attack flags give, the merchants'
//    in the colour of an errand on offer, as their pages offer tasks and the
//    task client answers) through the client's minimap host, with its
//    position label (the user's area and walk cell, in the colour of the
//    user's PK state).
// The world is the client's (GetGameWorld), with the client's task client
// as its "task" system, made from the game configuration before the user
// enters; the user's task data is the record the server sends a new role
// (nothing held or done), so the marks and dots answer as the game's: the
// merchant's errand (task 15) on offer to a role of level 1, the sparring
// master's task (level 10 and up) not.
// The user stands where the game's enters: where the scripted server starts
// a user on the sample path map (so the ground in view is the game's).
// The figure ("frame_cpu_us") is the thread's CPU from the frame's start to
// the last draw call handed to GL; the fill (llvmpipe's own threads, the end
// of the scene and the read-back) is left out, as a software rasteriser's
// pixel rate is not a player's GPU. Run with LP_NUM_THREADS unset for the
// figure (with 0 the main thread fills too). Args: creatures (200: a busy
// view, the crowd; 5: the label of the sample scenario, which places 18 and
// says so in the "creatures" counter).
void BM_WorldFrame(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    // A smoke run draws a small frame: the same paths, a fraction of the pixels.
    const int32_t kWidth = qv_bench::Count(bench_ui::CDrawnDesktop::WIDTH, 200);
    const int32_t kHeight = qv_bench::Count(bench_ui::CDrawnDesktop::HEIGHT, 150);
    // The game's tables, as the scripted server and the client load them:
    // the NPC classes the creatures are made from (their kinds, names,
    // levels, HP and models), the tasks their marks ask about. Released last,
    // once no creature is left.
    struct Tables {
        bool loaded = false;
        Tables() {
            (void)GetGameExpression();   // table cells compile against the game's functions
            loaded = LoadAllResTables(QV_DATA_DIR "/local/cn/language/", QV_DATA_DIR "/local/cn/",
                                      QV_DATA_DIR "/local/common/");
        }
        ~Tables() { ReleaseAllResTables(); }
    } tables;
    if (!tables.loaded) return state.SkipWithError("the game's tables do not load");
    // The dialogue entries the NPC rows name, known before any NPC is made,
    // as the client and the server file them.
    RegisterSharedNpcEntries();
    RegisterTaskEntry();
    // Where the game's user enters: where the scripted server starts a user
    // on the sample path map bench/game_frame.sh gives it (the waypoint
    // nearest the middle of the network, the middle of its cell).
    float userX = 0.0f, userY = 0.0f;
    {
        QvPathNodeMgr paths;
        const QvPathNode* start =
            paths.Load(QV_DATA_DIR "/scene/sample/path.dat", false) ? paths.FindCentral() : nullptr;
        if (start == nullptr) return state.SkipWithError("the sample path map does not load or has no waypoint");
        userX = (float(start->m_iX) + 0.5f) * float(KBX_CELL_SIZE);
        userY = (float(start->m_iY) + 0.5f) * float(KBX_CELL_SIZE);
    }
    // The client's world with its task client, made as the client makes it
    // from its game configuration (data/client_game.ini's "task" system),
    // before the user enters: the head displays' marks and the minimap's
    // dots ask it, the client's world (GetGameWorld) as in the game.
    SyncWorld w("[game system]\ntask = CGameSystemTaskClt\n");
    if (!w.systemsMade || GetTaskClt(&w.world) == nullptr)
        return state.SkipWithError("the world's task client does not start");
    if (const std::string error = w.AttachPresent(kWidth, kHeight, true, userX, userY); !error.empty())
        return state.SkipWithError(error.c_str());
    bench_ui::CDrawnDesktop desktop;
    std::string error;
    // The world layer's layouts the game loads that stand without the
    // client's scripts, with the shipped texts.
    const auto layouts = {"layout/world.xml", "layout/world_help.xml", "layout/char_frames.xml", "layout/chat.xml"};
    if (!desktop.Start(error, &w.present->Device(), layouts, true)) return state.SkipWithError(error.c_str());
    // The world layer shown, as the world stage shows it.
    ui::QvUiWidget* worldLayer = nullptr;
    if (!desktop.Desktop().FindLayer("layWorld", &worldLayer) || worldLayer == nullptr)
        return state.SkipWithError("the world layout has no world layer");
    worldLayer->Show();
    worldLayer->Release();
    CHudDesktopUi hudUi;
    SHudEnv env;
    env.pUi = &hudUi;
    env.pPresent = &w.present->Present();
    env.game.pTaskSystem = &BenchTaskSystem;
    env.game.pNpcRow = &BenchNpcRow;
    std::string layoutError;
    if (!env.layout.LoadFromFile(QV_DATA_DIR "/ui/layout/hud.xml", &layoutError))
        return state.SkipWithError(("the display template: " + layoutError).c_str());
    SetHudEnv(&env);
    // Undone in this order at any return: the presentation's displays hold
    // the desktop's widgets and the display template, the desktop's pictures
    // the world's device.
    struct Restore {
        SyncWorld& world;
        bench_ui::CDrawnDesktop& desktop;
        uint32_t flags;
        std::unique_ptr<IPresentShadowDevice> shadow{};
        ~Restore() {
            world.present->Present().SetCreatureView(nullptr);
            SetPresentShadowDevice(nullptr);
            shadow.reset();
            world.present->StopPresent();
            desktop.Stop();
            world.present.reset();
            SetHudEnv(nullptr);
            SetGameWorld(nullptr);
            g_dwDisplayFlags = flags;
        }
    } restore{w, desktop, g_dwDisplayFlags};
    SetGameWorld(&w.world);
    g_dwDisplayFlags = kShippedDisplayOptions;
    // The creatures drawn through their actors, as the client draws them.
    CPresentCreatureView creatureView;
    w.present->Present().SetCreatureView(&creatureView);
    // The user's own character, as the game shows it from its entry: a new
    // role's model (the sample's first user row, school 0), the equipment it
    // enters with, its display and the real shadow the game casts for the
    // local user (the client's shadow device, the shipped shadow level).
    restore.shadow = CreatePresentShadowDevice(w.present->Device());
    SetPresentShadowDevice(restore.shadow.get());
    CGameCreature* user = w.world.FindCreature(w.userId);
    constexpr int32_t kNewRoleModel = 1;
    if (user == nullptr || !user->SetModel(kNewRoleModel)) return state.SkipWithError("the user has no role model");
    // Named as the game's benchmark role, over its head and in its frame.
    user->GetAttr().Name = "Watcher";
    // At full blood, as the scripted server enters a new role (100 of 100):
    // the bar over its head full, as in the game's frame.
    user->GetAttr().MaxHp = {100, 0, 100};
    user->GetAttr().Hp = 100;
    user->SetName(user->GetAttr().Name);
    w.broadcast.SendEvent(&g_evcre_enter_scene, user, w.host.scene.get());
    if (const CPresentCreature* self = w.present->Present().GetPresentCreature(uint32_t(w.userId));
        self == nullptr || self->GetActor() == nullptr)
        return state.SkipWithError("the user has no actor");
    // What the role wears from its entry, as the scripted server's items
    // give it (the sample bags and equipment of the role's school, made from
    // the item tables of the data folder), written as the server sends the
    // equipment whole after the scene ("daz_item_refresh_equipment") and read
    // by the client's item system, whose equipping tells the presentation:
    // the worn parts' skins and the weapon the figure carries.
    CBenchItemHost itemHost;
    itemHost.user = dynamic_cast<CGameUser*>(user);
    CGsItemClt items;
    struct StopItems {
        CGsItemClt& system;
        ~StopItems() { system.Shutdown(); }
    } stopItems{items};
    if (const std::string why = WearEntryEquipment(items, itemHost); !why.empty())
        return state.SkipWithError(why.c_str());
    // The minimap as the game shows it: the client's minimap host over the
    // presentation's minimap (the sample world's minimap file, its tiles, mask
    // and icons), the world layout's minimap panel drawing it after its
    // picture area at the panel's zoom round the local player (the world
    // stage's user), the position label and the hover hint bound as the
    // client binds them. Undone before the desktop stops.
    UiMain root(&desktop.Desktop());
    SetUiMain(&root);
    CGameStageGame stage;
    CUiMap map;
    CUiMinimapHint hint;
    struct Unbind {
        CClientMinimapHost& host;
        ~Unbind() {
            host.Detach();
            SetUiMain(nullptr);
        }
    } unbind{*w.minimapHost};
    w.broadcast.SendEvent(&g_evSetUser, user);
    w.broadcast.SendEvent(&g_evSetControl, user);
    // The user's task data as the server sends it to a new role after the
    // entry (the task system's command 81: its record, no task held or done),
    // read by the task client for its user, the stage's.
    {
        QvMemPacket record(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        record.BeginWrite();
        CUserTask().Save(record);
        QvMemPacket in = Reading(record);
        CGameSystemTaskClt* tasks = GetTaskClt(&w.world);
        if (tasks->OnRecvTaskUpdate(&in) != 0 || tasks->FindUserTask(dynamic_cast<CGameUser*>(user)) == nullptr)
            return state.SkipWithError("the task client does not take the new role's task data");
    }
    for (const char* folder : {QV_DATA_DIR "/minimap/", QV_DATA_DIR "/minimap/sample/"})
        (void)w.present->Device().GetTextureManager()->AddSearchPath(folder);
    CSceneMinimap* minimap = w.present->Present().GetMinimap();
    if (minimap == nullptr || !minimap->LoadInfo(QV_DATA_DIR "/scene/sample/sample.xml"))
        return state.SkipWithError("the sample minimap does not load");
    if (!map.Init() || !hint.Init()) return state.SkipWithError("the world layout has no minimap panel");
    w.minimapHost->Attach(map, hint);
    // The sample scene's areas, as the client gives every scene it loads
    // (its area, PK area and region tables, the client's area host): the
    // presentation's tick finds the user's area, the label names it.
    SPresentAreaEnv areas;
    areas.strCommonDir = QV_DATA_DIR "/local/common/";
    areas.pHost = &PresentAreaEngineHost();
    areas.pBroadcast = &w.broadcast;
    w.present->Scene().InitAreas(areas);
    if (w.present->Scene().GetAreaScene() == nullptr || !w.present->Scene().GetAreaScene()->IsActive())
        return state.SkipWithError("the sample scene's areas do not load");
    if (const std::string missing = ShowWorldWindows(desktop.Desktop(), user->GetAttr().Name); !missing.empty())
        return state.SkipWithError(missing.c_str());
    // The creatures the game shows, as the scripted server's records bring
    // them: round the user, the sample scenario's or the crowd's.
    std::vector<SyncWorld::SSpawn> spawns;
    // Those that wander in the game (the scenario's beasts, every one of the
    // crowd): the walks go to them.
    std::vector<bool> wanders;
    const bool sample = count == kSampleScenario;
    if (sample) {
        // What data/server/sample_scenario.lua's OnEnter spawns round an
        // entering user (x, y), in its order, at its offsets: the wolf pack
        // (rebirth row 44, far west); the auctioneer (69) and the auction's
        // keeper (70); the pedlar's stall; the merchant (1), the sparring
        // master (2) and the postman (79) from the merchant; the rebirth
        // table's placed NPCs (rows 25 to 29: a door, a herb, a flag, the two
        // war flags) in a row 760 behind; the four beasts (8, 18, 11, 24) at
        // 560 between the axes. Not here: the cub and pet keeper it gives
        // only a role of the taming school (a new role is not), the scripted
        // players (friends and company, not in the scene), and what the
        // merchant's pages bring later.
        struct SPlace {
            int32_t row;
            float dx, dy;
        };
        constexpr float kMerchantX = 42.0f, kMerchantY = -127.0f;
        const SPlace placed[] = {
            {44, -1400.0f, 0.0f},
            {44, -1400.0f, 150.0f},
            {44, -1400.0f, 750.0f},
            {69, -5.0f, -211.0f},
            {70, 130.0f, 60.0f},
            {SyncWorld::kPedlarRow, -90.0f, 60.0f},
            {1, kMerchantX, kMerchantY},
            {2, kMerchantX + 48.0f, kMerchantY + 87.0f},
            {79, kMerchantX - 452.0f, kMerchantY + 184.0f},
        };
        for (const SPlace& place : placed) {
            spawns.push_back({place.row, userX + place.dx, userY + place.dy});
            wanders.push_back(false);
        }
        for (int32_t row = 25; row <= 29; ++row) {
            spawns.push_back({row, userX + float(row - 27) * 200.0f, userY - 760.0f});
            wanders.push_back(false);
        }
        constexpr int32_t kBeasts[4] = {8, 18, 11, 24};
        for (int32_t slot = 1; slot <= 4; ++slot) {
            const float angle = (float(slot) - 0.5f) * 1.5707963f;
            spawns.push_back({kBeasts[slot - 1], userX + std::cos(angle) * 560.0f, userY + std::sin(angle) * 560.0f});
            wanders.push_back(true);
        }
    } else {
        // bench/game/crowd.lua's: the sample's kinds in turn (the merchant,
        // the wolves of levels 5 and 10, the tigers of levels 4 and 9) in
        // rows of 20, 100 units apart, the user in their middle.
        constexpr int32_t kKinds[5] = {1, 8, 18, 11, 24};
        const int32_t rows = (count + 19) / 20;
        for (int32_t at = 0; at < count; ++at) {
            spawns.push_back({kKinds[at % 5], userX + (float(at % 20) - 9.5f) * 100.0f,
                              userY + (float(at / 20) - float(rows - 1) / 2.0f) * 100.0f});
            wanders.push_back(true);
        }
    }
    const int32_t placedCount = int32_t(spawns.size());
    for (const SyncWorld::SSpawn& spawn : spawns) {
        QvMemPacket record(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        if (const std::string why = w.MakeSpawn(spawn, record); !why.empty()) return state.SkipWithError(why.c_str());
        QvMemPacket in = Reading(record);
        if (w.sync.OnGridEnter(&in) != 0) return state.SkipWithError("a record was not applied");
    }
    std::vector<int32_t> walkers;
    for (size_t k = 0; k < w.ids.size(); ++k) {
        const CPresentCreature* cre = w.present->Present().GetPresentCreature(uint32_t(w.ids[k]));
        if (cre == nullptr || cre->GetActor() == nullptr) return state.SkipWithError("a creature has no actor");
        if (wanders[k]) walkers.push_back(w.ids[k]);
    }
    // The game camera as the game starts it, following the user (on the
    // ground): the client's camera given the shipped character
    // settings (client_user.ini's "camera": its turn, pitch and distance),
    // read as the game reads them; its height over the followed point and
    // projection the camera's own.
    qv_base::QvIni settings;
    if (!settings.LoadFromFile(QV_DATA_DIR "/local/cn/config/client_user.ini"))
        return state.SkipWithError(("the character settings: " + std::string(settings.GetErrorText())).c_str());
    CCamera camera;
    camera.SetSettings(&settings, nullptr);
    (void)camera.LoadSettings(float(kWidth) / float(kHeight));
    constexpr float kDeg = 0.0174532924f;
    qv_base::QvCameraGame view;
    view.SetProjection(CCamera::FOV * kDeg, float(kWidth) / float(kHeight), CCamera::NEAR_PLANE, CCamera::FAR_PLANE);
    view.SetHeight(CCamera::UP_OFFSET);
    view.SetYaw(camera.GetYaw() * kDeg);
    view.SetPitch(camera.GetPitch() * kDeg);
    view.SetDistance(camera.GetDistance());
    float ground = 0.0f;
    (void)w.present->Scene().GetGroundHeight(userX, userY, &ground);
    view.SetLookAt({userX, userY, ground});
    // The blocks round the view loaded and drawn once, as at the game's
    // entry; a smoke run (seconds of it under the sanitizers) lets its frames
    // load what they show.
    if (qv_bench::SmokeRun()) {
        (void)w.present->Device().SetCamera(&view);
    } else {
        w.present->LookThrough(view);
    }
    qv_graph_dx8::QvgDeviceD3D8& device = w.present->Device();
    std::vector<uint32_t> pixels;
    uint32_t frameNo = 0;
    double cpu = 0.0;
    uint64_t draws = 0, glCalls = 0, primitives = 0;
    int32_t walks = 0;
    auto frame = [&] {
        constexpr int32_t kMs = 33;
        const double start = ThreadCpuUs();
        const QvD3DGlStats before = device.m_pd3dDevice->GlStats();
        w.host.now += kMs;
        qv_base::qvNowTick += kMs;
        // An eighth of the crowd starts a new walk, back and forth by its place.
        const float step = (frameNo / 8) % 2 == 0 ? 60.0f : -60.0f;
        for (size_t k = frameNo % 8; k < walkers.size(); k += 8) {
            const CGameCreature* c = w.world.FindCreature(walkers[k]);
            if (c == nullptr) continue;
            const float x = c->GetPos().x, y = c->GetPos().y;
            w.sync.Event_CreatureActionMoveTo(walkers[k], x, y, x + step, y + step / 2, 0);
            ++walks;
        }
        ++frameNo;
        w.sync.Tick(kMs);
        w.world.Tick(kMs);
        w.present->Advance(kMs);
        (void)w.present->Present().Tick(kMs);
        w.present->Actors().Update(kMs);
        bool ok = device.BeginScene();
        ok = device.Clear(false, true, true, 0xFF203040u, 1.0f, 0) && ok;
        desktop.Desktop().Update(kMs);
        w.present->Present().Render(&device);
        desktop.Desktop().Render();
        cpu += ThreadCpuUs() - start;
        draws += device.m_pd3dDevice->GlStats().draws - before.draws;
        glCalls += device.m_pd3dDevice->GlStats().glCalls - before.glCalls;
        primitives += device.m_pd3dDevice->GlStats().primitivesDrawn - before.primitivesDrawn;
        (void)device.EndScene();
        return device.m_pd3dDevice->ReadBackBuffer(pixels) && ok;
    };
    // A second of frames first: faded in, walking, glyphs and pictures made.
    for (int i = 0; i < qv_bench::Count(30, 2); ++i) {
        if (!frame()) return state.SkipWithError("the frame cannot be drawn");
    }
    cpu = 0.0;
    draws = glCalls = primitives = 0;
    for (auto _ : state) {
        if (!frame()) {
            state.SkipWithError("the frame cannot be drawn");
            break;
        }
    }
    const double frames = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["frame_cpu_us"] = cpu / frames;
    state.counters["draws"] = double(draws) / frames;
    state.counters["gl_calls"] = double(glCalls) / frames;
    state.counters["primitives"] = double(primitives) / frames;
    state.counters["creatures"] = double(placedCount);
    state.counters["drawn"] = double(w.present->Present().GetRenderCreatures().size());
    benchmark::DoNotOptimize(walks);
    // BENCH_WORLD_SHOT=FILE keeps the last frame as a binary PPM, to set
    // beside the game's screenshot (bench/game_frame.sh's GAME_FRAME_SHOT).
    const char* shot = std::getenv("BENCH_WORLD_SHOT");
    if (shot != nullptr && pixels.size() == size_t(kWidth) * size_t(kHeight)) {
        if (FILE* file = std::fopen(shot, "wb")) {
            std::fprintf(file, "P6 %d %d 255\n", kWidth, kHeight);
            for (const uint32_t pixel : pixels) {
                const unsigned char rgb[3] = {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)};
                (void)std::fwrite(rgb, 1, sizeof rgb, file);
            }
            (void)std::fclose(file);
        }
    }
}
// A smoke run takes the crowd alone (the start is seconds under the sanitizers).
BENCHMARK(BM_WorldFrame)
    ->ArgName("creatures")
    ->Apply([](benchmark::internal::Benchmark* b) {
        b->Arg(200);
        if (!qv_bench::SmokeRun()) b->Arg(kSampleScenario);
    })
    ->Unit(benchmark::kMicrosecond);

}  // namespace
