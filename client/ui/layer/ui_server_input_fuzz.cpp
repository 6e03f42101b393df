// What the servers send to the login and selection screens, as the stages
// hand it on: refusal codes with their reply, the world list, the role list,
// the waiting position, PIN requests (with the player's clicks after them)
// and bulletins. The first byte chooses; the rest is the message. The screens
// run on the sample layouts; nothing may crash, overrun or hang.
#include "client_globals.h"
#include "game_client.h"
#include "game_stage_select_char.h"
#include "login_fuzz_input.h"
#include "qv_base.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "qv_unicode.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_model.h"
#include "qvui_recording_device.h"
#include "res_language.h"
#include "stage_test_scripts.h"
#include "ui_bulletin.h"
#include "ui_layer_selectcharacter.h"
#include "ui_main.h"
#include "ui_test_images.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Screens {
    StageTestScripts* scripts = nullptr;
    qv_base::QvScriptMgr* uiScripts = nullptr;
    ui::QvUiDesktop* desktop = nullptr;
    qv_base::QvMemPacket* packet = nullptr;
    CGameClient* client = nullptr;
    UiMain* root = nullptr;
    CGameStageSelectChar* stage = nullptr;
    UiLayerSelectCharacter* select = nullptr;
};

fs::path g_dir;

// Models that load under any name (the recording device draws none).
class AnyModel final : public ui::IUiModel {
public:
    bool Load(const char*) override { return true; }
    void Update(int32_t) override {}
    bool PlayPose(const char*) override { return true; }

private:
    ~AnyModel() override = default;
};
class AnyModels final : public ui::IUiModelFactory {
public:
    ui::IUiModel* CreateModel() override { return new AnyModel(); }
};

void RemoveDir() {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
}

Screens& Start() {
    static Screens s;
    if (s.root) return s;
    if (!qv_base::qvBaseInit("+[base.engine]\n", nullptr, 0) || !qv_base::qvSetDefaultCodePage("GBK"))
        qv_fuzz::Fail("server input fuzz", "no engine base");
    g_dir = fs::temp_directory_path() / ("ui_server_fuzz_" + std::to_string(getpid()));
    fs::create_directories(g_dir / "local/cn/language");
    fs::copy(fs::path(QV_DATA_DIR) / "ui", g_dir / "ui", fs::copy_options::recursive);
    fs::copy(fs::path(QV_DATA_DIR) / "misc", g_dir / "misc", fs::copy_options::recursive);   // the key names and bindings
    fs::copy(fs::path(QV_DATA_DIR) / "local/cn/language/message.csv", g_dir / "local/cn/language/message.csv");
    fs::create_directories(g_dir / "table");   // the popup table, in the locale folder (the working folder here)
    fs::copy(fs::path(QV_DATA_DIR) / "local/cn/table/popmenu.csv", g_dir / "table/popmenu.csv");
    fs::copy(fs::path(QV_DATA_DIR) / "local/common/table/help.csv", g_dir / "table/help.csv");   // the system menu's help
    for (const char* map : {"map_continent.csv", "map_zone.csv", "map_region.csv"})   // the world map's tables
        fs::copy(fs::path(QV_DATA_DIR) / "local/common/table" / map, g_dir / "table" / map);
    std::atexit(&RemoveDir);
    fs::current_path(g_dir);
    if (!AddLanguageTable("local/cn/language/message.csv", nullptr)) qv_fuzz::Fail("server input fuzz", "no texts");
    s.scripts = new StageTestScripts();
    s.uiScripts = new qv_base::QvScriptMgr();
    qv_base::QvIni ini;
    if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !s.uiScripts->Init(&ini))
        qv_fuzz::Fail("server input fuzz", "no scripts");
    s.desktop = new ui::QvUiDesktop();
    s.desktop->SetScriptManager(s.uiScripts);
    s.desktop->SetLanguageName("zh");
    if (!s.desktop->Init(std::make_unique<ui::QvUiRecordingDevice>(), std::make_unique<CFramePictureImages>(),
                         std::make_unique<ui::QvUiTestFontManager>(), "ui/", "ui/", "ui/theme/", "ui/start.xml"))
        qv_fuzz::Fail("server input fuzz", "no desktop");
    s.desktop->SetModelFactory(std::make_unique<AnyModels>());   // the world map's mark of the player
    s.packet = new qv_base::QvMemPacket();
    if (!s.packet->Reserve(64000, 2040)) qv_fuzz::Fail("server input fuzz", "no packet");
    s.client = new CGameClient();
    SetEntryObjects(s.packet, s.client, &s.scripts->Mgr());
    if (!s.client->CreateStage("gs_start", nullptr) || !s.client->CreateStage("gs_select_char", nullptr))
        qv_fuzz::Fail("server input fuzz", "no stages");
    s.stage = dynamic_cast<CGameStageSelectChar*>(s.client->FindStage("gs_select_char"));
    s.root = new UiMain(s.desktop);
    SetUiMain(s.root);
    if (!s.root->Init()) qv_fuzz::Fail("server input fuzz", "no interface");
    s.select = dynamic_cast<UiLayerSelectCharacter*>(s.root->GetLayer(UiMain::LAYER_SELECT));
    if (!s.stage || !s.select) qv_fuzz::Fail("server input fuzz", "no selection");
    static uint32_t tick = 1000;
    s.select->SetTickSource([]() { return tick += 30; });
    return s;
}

void Send(const qv_base::QvEventDef* event, auto... args) { qv_base::qvGetEngineBroadcast()->SendEvent(event, args...); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Screens& s = Start();
    if (size < 1) return 0;
    const uint8_t kind = data[0] % 6;
    ++data;
    --size;
    qv_base::QvMemPacket packet;
    switch (kind) {
    case 0: {   // a refusal: the code, then the reply after it
        if (size < 1) break;
        s.root->ShowLayer(UiMain::LAYER_LOGIN);
        if (LoadFuzzPacket(data + 1, size - 1, packet)) Send(&g_evLoginFail, int8_t(data[0]), static_cast<void*>(&packet));
        break;
    }
    case 1:   // the world list, then OK on the server form
        s.root->ShowLayer(UiMain::LAYER_SELECT);
        if (LoadFuzzPacket(data, size, packet)) (void)s.stage->ReadWorldList(&packet);
        s.select->OnClick_SelSvrOk(nullptr, nullptr);
        break;
    case 2:   // the role list
        s.root->ShowLayer(UiMain::LAYER_SELECT);
        if (LoadFuzzPacket(data, size, packet)) (void)s.stage->ReadRoleList(&packet);
        break;
    case 3: {   // the waiting position
        int32_t position = 0;
        std::memcpy(&position, data, std::min(size, sizeof position));
        s.root->ShowLayer(UiMain::LAYER_SELECT);
        Send(&g_evGameWaitting, position);
        break;
    }
    case 4: {   // a PIN request, then the player's clicks
        if (size < 4) break;
        s.root->ShowLayer(UiMain::LAYER_SELECT);
        uint8_t coordinates[3] = {data[1], data[2], data[3]};
        Send(&g_evReceivePP, int32_t(int8_t(data[0])), static_cast<void*>(data[0] == 1 ? nullptr : coordinates));
        for (size_t i = 4; i < size && i < 200; ++i) {
            const uint8_t b = data[i];
            if (b < 200) {
                const std::string path = "laySelectChar.frmPin.frmChekPoint.btPoint" + std::to_string(b % 10);
                s.select->OnClick_PinDigit(s.desktop->FindWidget(path.c_str()), nullptr);
            } else if (b < 210) {
                s.select->OnClick_PinClear(nullptr, nullptr);
            } else if (b < 220) {
                s.select->OnEnterPinDigit(nullptr, nullptr);
            } else if (b < 230) {
                s.select->OnLeavePinDigit(nullptr, nullptr);
            } else if (b < 240) {
                s.select->OnClick_PinOk(nullptr, nullptr);
            }
            s.select->OnPinTimer();
        }
        break;
    }
    default: {   // bulletins: plays (i16), colour (u32), then a text of up to 255 bytes
        size_t at = 0;
        int added = 0;
        while (at + 7 <= size && added < 8) {
            int16_t plays = 0;
            uint32_t color = 0;
            std::memcpy(&plays, data + at, 2);
            std::memcpy(&color, data + at + 2, 4);
            const size_t length = std::min<size_t>(data[at + 6], size - at - 7);
            const std::string text(reinterpret_cast<const char*>(data + at + 7), length);
            s.root->GetBulletinManager()->AddBulletin(text.c_str(), plays, color);
            at += 7 + length;
            ++added;
        }
        // Long enough for every pass of every bulletin: the queue must empty.
        for (int i = 0; i < 40000 && !s.root->GetBulletinManager()->GetQueue().empty(); ++i) s.root->Tick(250);
        if (!s.root->GetBulletinManager()->GetQueue().empty())
            qv_fuzz::Fail("server input fuzz", "a bulletin never left");
        s.root->Render();
        break;
    }
    }
    (void)s.desktop->CloseMessageBoxes();
    s.desktop->Update(10);
    return 0;
}
