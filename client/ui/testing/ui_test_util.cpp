/*
 * Builds the world that interface tests run in, then takes it apart in dependency order.
 * ClientUiTest starts the engine base, fills the scratch folder, enters it, and brings up scripts,
 * desktop and client, while the root waits for StartRoot. Its helpers drive the desktop with mouse
 * and character input and read boxes back from the top render widgets. ClientUiLlvmpipeTest runs
 * that setup first, then restarts the same desktop on a drawing device. Global pointers to root,
 * client and world are shared state, so they are cleared at teardown.
 */
#include "ui_test_util.h"

#include "client_globals.h"
#include "client_test_desktop.h"
#include "game_world.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_clock.h"
#include "qv_event_queue.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_unicode.h"
#include "qvg_device_d3d8.h"
#include "qvui_image_qvimpl.h"
#include "qvui_model_qvimpl.h"
#include "qvui_input_box.h"
#include "qvui_messagebox.h"
#include "qvui_renderdevice_qvimpl.h"
#include "qvui_widgetcontainer.h"
#include "res_language.h"
#include "ui_test_images.h"

#include <filesystem>

namespace fs = std::filesystem;


// Copy errors land in ec and are dropped, so a missing table shows only when something reads it.
// Existing copies are overwritten, which lets a fixture call this repeatedly on one folder.
void CopySampleMapTables(const std::string& commonDir) {
    std::error_code ec;
    fs::create_directories(fs::path(commonDir) / "table", ec);
    for (const char* map : {"map_continent.csv", "map_zone.csv", "map_region.csv"})
        fs::copy(fs::path(QV_DATA_DIR) / "local/common/table" / map, fs::path(commonDir) / "table" / map,
                 fs::copy_options::overwrite_existing, ec);
}

// Each ASSERT leaves this method at the first failure, with later members still null. The test
// framework calls TearDown even then, so TearDown has to cope with a half-built fixture.
void ClientUiTest::SetUp() {
    ASSERT_TRUE(qv_base::qvBaseInit("+[base.engine]\n", nullptr, 0)) << qv_base::qvGetLastError();
    ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));
    qv_base::qvRestartClock(m_clock);
    // The logger takes ownership through the smart pointer. The raw pointer is kept for tests to
    // read the log and must not be deleted.
    m_pLog = new qv_test::LogRecorder();
    qv_base::GetLogger()->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(m_pLog));

    const fs::path data = fs::path(QV_DATA_DIR);
    ASSERT_TRUE(client_test::CopySampleUi(data, m_dir.Path()));
    // The popup table, where the world layer's menu reads it: the client's
    // locale folder is the working folder until the client loads its tables.
    fs::create_directories(m_dir.Path() / "table");
    fs::copy(data / "local/cn/table/popmenu.csv", m_dir.Path() / "table/popmenu.csv");
    // The help table, without which the system menu (and so the world layer) does not start.
    fs::copy(data / "local/common/table/help.csv", m_dir.Path() / "table/help.csv");
    CopySampleMapTables(m_dir.Path().string() + "/");
    // Relative paths such as "ui/start.xml" resolve inside the scratch folder from here on.
    m_cwd.emplace(m_dir.Path());

    qv_base::QvIni scriptIni;
    ASSERT_TRUE(scriptIni.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n"));
    ASSERT_TRUE(m_scripts.Init(&scriptIni));
    m_desktop = std::make_unique<ui::QvUiDesktop>();
    m_desktop->SetScriptManager(&m_scripts);
    m_desktop->SetClock(&m_clock);
    ASSERT_TRUE(client_test::StartSampleDesktop(*m_desktop, &m_pDevice, std::make_unique<CFramePictureImages>()));
    m_desktop->SetModelFactory(std::make_unique<CPoseRecordingModels>());

    ASSERT_TRUE(m_packet.Reserve(64000, 2040));
    m_client = std::make_unique<CGameClient>();
    ASSERT_TRUE(m_stageScripts.IsReady());
    // The globals hold plain pointers to members of this fixture, which is why TearDown clears
    // them before the client is destroyed.
    SetEntryObjects(&m_packet, m_client.get(), &m_stageScripts.Mgr());
    ASSERT_TRUE(m_client->GetUserConfig().LoadFromString("[User]\nAccount = \"\"\n"));
    ASSERT_TRUE(m_client->CreateStage("gs_start", nullptr));
    ASSERT_TRUE(m_client->CreateStage("gs_select_char", nullptr));
}

// Works from the top down: the root goes while its desktop still exists, the client after the
// globals that point at it, and the engine base last, since the rest is built on it.
void ClientUiTest::TearDown() {
    SetUiMain(nullptr);
    m_root.reset();
    SetEntryObjects(nullptr, nullptr, nullptr);
    m_client.reset();
    // A world still registered here is shut down and deleted by the fixture, so a test that
    // deletes its own must also clear the global.
    if (CGameWorld* world = GetGameWorld()) {
        world->Shutdown();
        delete world;
        SetGameWorld(nullptr);
    }
    // Passes over a desktop that never got running, or that the derived fixture has already shut
    // down.
    if (m_desktop && m_desktop->GetState() == ui::QvUiDesktop::dsRun) {
        EXPECT_TRUE(m_desktop->Shutdown());
    }
    m_desktop.reset();
    m_scripts.Shutdown();
    ReleaseLanguageTables();
    m_cwd.reset();
    qv_base::qvBaseShutdown();
}

// When Init fails the root stays registered and allocated; TearDown removes it.
bool ClientUiTest::StartRoot() {
    m_root = std::make_unique<UiMain>(m_desktop.get());
    SetUiMain(m_root.get());
    return m_root->Init();
}

// A wrong path records a test failure naming it but does not stop the test, so callers must still
// expect null.
ui::QvUiWidget* ClientUiTest::W(const char* path) {
    ui::QvUiWidget* widget = m_desktop->FindWidget(path);
    EXPECT_NE(widget, nullptr) << path;
    return widget;
}

void ClientUiTest::Click(const char* path) { ClickWidget(W(path)); }

// Sends the text byte by byte, so a two-byte GBK character arrives as two OnChar calls. The cast
// passes a byte such as 0xC4 as 196 even where char is signed.
void ClientUiTest::Type(const char* path, const std::string& text) {
    ui::QvUiWidget* widget = W(path);
    if (!widget) return;
    widget->SetFocus();
    m_desktop->SetKeyInputWidget(widget);
    for (char c : text) (void)m_desktop->OnChar(uint8_t(c));
}

int ClientUiTest::VisibleBoxes() const {
    int count = 0;
    // Boxes are frames with their parts (the world's scene label is none).
    for (ui::QvUiWidget* widget : *m_desktop->GetTopRenderWidgets())
        if (widget->IsVisible() && widget->GetChildren() && widget->GetChildren()->GetCount() > 0) ++count;
    return count;
}

// Looks at direct children only. Each match overwrites the one before, so the last edit box of the
// last visible frame wins.
std::string ClientUiTest::BoxText() const {
    std::string text;
    for (ui::QvUiWidget* frame : *m_desktop->GetTopRenderWidgets()) {
        if (!frame->IsVisible() || !frame->GetChildren()) continue;
        for (ui::QvUiWidget* child : *frame->GetChildren())
            if (child->GetType() == ui::UI_TYPE_EDIT_BOX) text = child->GetText();
    }
    return text;
}

ui::QvUiWidget* ClientUiTest::BoxButton(bool ok) const {
    ui::QvUiWidget* found = nullptr;
    for (ui::QvUiWidget* frame : *m_desktop->GetTopRenderWidgets()) {
        if (!frame->IsVisible() || !frame->GetChildren()) continue;
        // Counted afresh for each frame, so "first button" means first within its own box.
        int buttons = 0;
        for (ui::QvUiWidget* child : *frame->GetChildren()) {
            if (child->GetType() != ui::UI_TYPE_BUTTON) continue;
            // With ok true only the first button matches (0 == 0). With ok false every later one
            // does, so a box with a single button yields nothing for Cancel.
            if ((buttons++ == 0) == ok) found = child;
        }
    }
    return found;
}

// The press and release carry no position, so the pointer is moved first, to the middle: edges 100
// and 140 give 120. The desktop decides what lies there, so a widget covering this one may take
// the click.
void ClientUiTest::ClickWidget(ui::QvUiWidget* widget) {
    if (!widget) return;
    const ui::SUiRect r = widget->GetRect();
    (void)m_desktop->OnMouseMove(r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2);
    (void)m_desktop->OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT);
    (void)m_desktop->OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
}

// The clock steps first, then the engine's stored time is refreshed, and only then are events
// served, so they are judged against the new time. ms must not be negative, because the cast would
// turn -1 into a jump of 4294967295.
void ClientUiTest::Advance(int32_t ms) {
    m_clock.Step(uint32_t(ms));
    qv_base::qvUpdateNowValues(m_clock);
    qv_base::QvEvent::ServiceEvents();
}

void ClientUiLlvmpipeTest::SetUp() {
    ClientUiTest::SetUp();
    // An ASSERT in the base SetUp returns only from that call, so its failure has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    present_harness::SLlvmpipeOptions options;
    options.nWidth = WIDTH;
    options.nHeight = HEIGHT;
    // The layouts name their pictures within the UI folder, as the client's
    // TexturePath does.
    options.texturePaths = {"ui/"};
    // The world map's arrow (the client finds it in the minimap's folder).
    fs::copy(fs::path(QV_DATA_DIR) / "minimap/minimap_arrow.tga", m_dir.Path() / "ui/minimap_arrow.tga",
             fs::copy_options::overwrite_existing);
    std::string error;
    const present_harness::CLlvmpipeDevice::EStart started =
        m_gl.Start(*qv_base::qvGetEngineBroadcast(), options, error);
    // Skipping leaves the base fixture complete and its desktop running on the recording device;
    // TearDown handles that state too.
    if (started == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
    ASSERT_EQ(started, present_harness::CLlvmpipeDevice::EStart::Started) << error;
    // The desktop is stopped so that the same object can start again with the new render device.
    ASSERT_TRUE(m_desktop->Shutdown());
    auto render = std::make_unique<ui::QvUiRenderDeviceImpl_Qv>();
    ASSERT_TRUE(render->Init(&m_gl.Device()));
    ASSERT_TRUE(m_desktop->Init(std::move(render), std::make_unique<ui::QvUiImageFactoryImpl_Qv>(m_gl.Device()),
                                std::make_unique<ui::QvUiTestFontManager>(), "ui/", "ui/", "ui/theme/",
                                "ui/start.xml"));
    // Engine models on the real device: the world map's mark is one of the
    // sample data's actors.
    m_actors = std::make_unique<qv_base::QvEngineActor>();
    ASSERT_TRUE(m_actors->Init(nullptr));
    present_harness::AddActorSearchPaths(*m_actors, {std::string(QV_DATA_DIR) + "/model/actor/"});
    // Replaces the pose-recording models, so these tests record no poses.
    m_desktop->SetModelFactory(std::make_unique<ui::QvUiModelFactoryImpl_Qv>(m_gl.Device()));
}

// Runs after a skipped start as well, when there is no actor system. The base TearDown then finds
// the root gone and the desktop stopped, and passes over both.
void ClientUiLlvmpipeTest::TearDown() {
    // The root and the desktop let the device's textures go before it stops.
    SetUiMain(nullptr);
    m_root.reset();
    if (m_desktop && m_desktop->GetState() == ui::QvUiDesktop::dsRun) {
        EXPECT_TRUE(m_desktop->Shutdown());
    }
    if (m_actors) m_actors->Shutdown();
    m_actors.reset();
    m_gl.Stop();
    ClientUiTest::TearDown();
}

// Draws the desktop before the root, the same order as CClientUi::Render. A test that has not
// started a root gets the desktop alone.
bool ClientUiLlvmpipeTest::DrawFrame(std::vector<uint32_t>& pixels) {
    return m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        m_desktop->Render();
        if (m_root) m_root->Render();
        return true;
    }, pixels);
}
