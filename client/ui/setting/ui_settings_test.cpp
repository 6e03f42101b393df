// The settings pages on the sample interface: the sound page and its engines,
// the video page on a recording device with a fake mode list and its
// confirmation on the stepped clock, the interface page on the character's
// settings, the system menu, and what each page saves reading back the same.
#include "ui_audio_setting.h"
#include "ui_interface_setting.h"
#include "ui_system_menu.h"
#include "ui_video_setting.h"

#include "game_client.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_music.h"
#include "qv_sound.h"
#include "qv_window.h"
#include "qvg_device_null.h"
#include "qvui_check_button.h"
#include "qvui_combobox.h"
#include "qvui_listbox.h"
#include "qvui_messagebox.h"
#include "qvui_slider.h"
#include "qvui_widget.h"
#include "ui_key_setting.h"
#include "ui_layer_login.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"
#include "ui_text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so line ends reach a comparison byte for byte. A file that cannot be
// opened gives an empty string instead of a failure, so a wrong path shows up later as text that
// does not match.
std::string SettingsFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the pages raise: "ConfigChange(section)", "RestoreUIWindow",
// "RequestQuitGame", "ToggleSystem(n)".
struct SettingsRaised : qv_base::QvObject {
    // Each handler appends its event in the order raised, so a test compares the whole list and
    // thereby checks order, count and the absence of other recorded events at once. StartWorld
    // empties the list after the interface is up.
    void OnConfigChange(const char* section) { calls.push_back(std::string("ConfigChange(") + section + ")"); }
    void OnRestore() { calls.emplace_back("RestoreUIWindow"); }
    void OnQuit() { calls.emplace_back("RequestQuitGame"); }
    void OnToggleSystem(int32_t state) { calls.push_back("ToggleSystem(" + std::to_string(state) + ")"); }
    std::vector<std::string> calls;
};

// Records each display change the device asks of the window.
class SettingsHost final : public qv_graph::QvgDisplayHost {
public:
    // Sizes as "1280x1024", one entry for each MoveWindow. Only that method records, so the vector
    // counts the windowed mode changes a page causes; the other methods just answer with success
    // or do nothing.
    std::vector<std::string> moves;
    bool ChangeDisplaySettings(int32_t, int32_t, int32_t, int32_t) override { return true; }
    bool RestoreDisplaySettings() override { return true; }
    uint32_t GetWindowStyle(qv_graph::QvWindow*) override { return qv_graph::QVG_WS_OVERLAPPEDWINDOW; }
    void SetWindowStyle(qv_graph::QvWindow*, uint32_t) override {}
    void GetClientOrigin(qv_graph::QvWindow*, int32_t& x, int32_t& y) override { x = y = 0; }
    // The position is dropped and only the size kept, because the tests tell modes apart by size.
    void MoveWindow(qv_graph::QvWindow*, int32_t, int32_t, int32_t w, int32_t h) override {
        moves.push_back(std::to_string(w) + "x" + std::to_string(h));
    }
    void SetWindowSize(qv_graph::QvWindow*, int32_t, int32_t) override {}
    void AdjustWindowRect(int32_t&, int32_t&, int32_t&, int32_t&, uint32_t) override {}
};

// The volumes and the size differ from SETTINGS_USER on purpose: sound 60 against 20, music 40
// against 30, 800x600 against 1024x768. A slider that shows 60 can therefore only have been filled
// from the defaults file.
constexpr const char* SETTINGS_DEFAULTS =
    "[Audio]\nSound = 60\nMusic = 40\n3DSound = true\n"
    "[Graph]\nFullScreen = false\nW = 800\nH = 600\nColorBits = 32\nRefresh = 60\nTextureLevel = 1\n"
    "EffectLevel = 1\nShadowLevel = 1\nPostEffect = false\nScreenUserCount = 50\nCameraLock = true\n";

// The mode here, 1024x768 at 32 bits and 60 Hz in a window, is the one SetUp gives the device. OK
// without a change then asks for no display change. Texture level 2 and shadow level 0 stand at
// opposite ends, so a mix-up of the two lists would show.
constexpr const char* SETTINGS_USER =
    "[User]\nAccount = \"\"\n"
    "[Audio]\nSound = 20\nMusic = 30\n3DSound = false\n"
    "[Graph]\nFullScreen = false\nW = 1024\nH = 768\nColorBits = 32\nRefresh = 60\nTextureLevel = 2\n"
    "EffectLevel = 1\nShadowLevel = 0\nPostEffect = false\nScreenUserCount = 30\nCameraLock = true\n";

// SetUp prepares files, configurations and the device but builds no interface; StartWorld does
// that. Between the two a test can replace the configuration, the defaults file, the mode list or
// create the sound engines, and the pages meet those when they are built. The device, host and
// window are members, so they outlive the root that TearDown destroys.
class UiSettingsTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        // A failed ASSERT in the base's SetUp returns only from that function, so it has to be
        // asked for here before m_client is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "config/client_user_common.ini", SETTINGS_DEFAULTS));
        // The character's defaults are a copy of the shipped file, placed in the scratch folder.
        // The interface page's Default reads this copy, and a test may delete it without touching
        // the source data.
        ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "config/client_user.ini",
                                       SettingsFileText(fs::path(QV_DATA_DIR) / "local/cn/config/client_user.ini")));
        // The text is loaded into the client's configuration in memory. No config.ini is written
        // here; the one test that needs the file makes it itself.
        ASSERT_TRUE(m_client->GetUserConfig().LoadFromString(SETTINGS_USER));
        ASSERT_TRUE(m_client->GetRoleConfig().LoadFromFile("config/client_user.ini"));
        // The device the video page asks: four sizes at 60 Hz (1024x768 at 75
        // too), each at 32 and 16 bits, shown in a window at 1024x768.
        m_device.SetDisplayModes({{640, 480, 32, 60},
                                  {800, 600, 32, 60},
                                  {1024, 768, 32, 60},
                                  {1024, 768, 16, 60},
                                  {1024, 768, 32, 75},
                                  {1280, 1024, 32, 60},
                                  {1280, 1024, 16, 60},
                                  {1680, 1050, 32, 60}});
        // The host is set before the device is made on the window, so that the device's window
        // calls reach the recorder from the start.
        qv_graph::qvgSetDisplayHost(&m_host);
        qv_graph::QvgDevice::SetDevice(&m_device);
        ASSERT_TRUE(m_device.CreateOnWindow(&m_window));
        ASSERT_TRUE(m_device.ChangeDisplayMode(0, 1024, 768, 32, 60));
        // Drops what the set-up's own mode change recorded. Without this each expected list of
        // moves would have to begin with 1024x768.
        m_host.moves.clear();
        qv_base::QvEventBroadcast* b = qv_base::qvGetEngineBroadcast();
        b->AddListener(&g_evConfigChange, &m_raised, &SettingsRaised::OnConfigChange);
        b->AddListener(&g_evRestoreUIWindow, &m_raised, &SettingsRaised::OnRestore);
        b->AddListener(&g_evRequestQuitGame, &m_raised, &SettingsRaised::OnQuit);
        b->AddListener(&g_evToggleSystem, &m_raised, &SettingsRaised::OnToggleSystem);
    }
    // The root, and with it the pages, goes while the device and the host are still set, since a
    // page may reach for them until it is destroyed. Both global pointers are then cleared because
    // they point at members of this fixture.
    void TearDown() override {
        SetUiMain(nullptr);
        m_root.reset();
        qv_graph::QvgDevice::SetDevice(nullptr);
        qv_graph::qvgSetDisplayHost(nullptr);
        ClientUiTest::TearDown();
    }
    // Stage, root and layer come up in this order, and only then are the menu and the video page
    // looked up. A test may call it a second time after resetting the root; both pointers are then
    // taken afresh from the new interface.
    void StartWorld() {
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        ASSERT_TRUE(StartRoot()) << m_pLog->Text("\n");
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pMenu = &GetWorldLayer()->GetSystemMenu();
        m_pVideo = FindVideoSetting();
        ASSERT_NE(m_pVideo, nullptr);
        m_pMenu->Show();   // its buttons open the pages
        // Events raised while the interface came up are dropped, so a test's list begins with its
        // own first action.
        m_raised.calls.clear();
    }
    // These three give null when the path names a widget of another kind, because the cast is
    // checked at run time.
    ui::QvUiSliderV* Slider(const char* path) { return dynamic_cast<ui::QvUiSliderV*>(W(path)); }
    ui::QvUiCheckButton* CheckBox(const char* path) { return dynamic_cast<ui::QvUiCheckButton*>(W(path)); }
    ui::QvUiComboBox* List(const char* path) { return dynamic_cast<ui::QvUiComboBox*>(W(path)); }
    // The texts of the drop list's first column in row order. A path that is no combo box, or a
    // box without a drop list, gives an empty vector, so a comparison fails with a readable
    // message.
    std::vector<std::string> Items(const char* path) {
        std::vector<std::string> items;
        ui::QvUiComboBox* list = List(path);
        if (!list || !list->GetDropList()) return items;
        for (int32_t i = 0; i < list->GetDropList()->getLineCount(); ++i)
            items.push_back(list->GetDropList()->GetCellText(i, 0));
        return items;
    }
    // The player picks an item of a list: its text is shown and the list
    // raises its selection.
    void Pick(const char* path, const std::string& item) {
        ui::QvUiComboBox* list = List(path);
        ASSERT_NE(list, nullptr);
        // The text is not looked up in the drop list, so any string can be shown. Tests of real
        // choices pass the result of SizeItem, RefreshItem or ColorItem, which build the exact
        // item text.
        list->SetText(item.c_str());
        ui::SUiEventArgs args(ui::UI_EVENT_ENTER);
        list->EventSelect.Fire(list, &args);
    }
    // What OK would read from the video page's widgets.
    SVideoSettings ReadVideoPage() {
        CSettingValueList values;
        m_pVideo->ReadWidgets(values);
        // FromList takes the values out of the list again in the order ReadWidgets put them in, so
        // the two must agree on order and types.
        return CUiVideoSetting::FromList(values);
    }
    // The value as stored text, so that "true" and "1" stay different and an untouched value can
    // be told from a rewritten one.
    std::string UserValue(const char* section, const char* key) {
        return m_client->GetUserConfig().GetStringValue(section, key);
    }
    // Makes separate ticks instead of one long one, so a countdown passes through each of its
    // seconds as it does in the game.
    void Ticks(int count, int32_t ms) {
        for (int i = 0; i < count; ++i) m_root->Tick(ms);
    }

    qv_graph::QvgDeviceNull m_device;
    SettingsHost m_host;
    qv_graph::QvWin32Window m_window;
    SettingsRaised m_raised;
    // Neither is owned. Both are null until StartWorld and no longer valid once the root is reset.
    CUiSystemMenu* m_pMenu = nullptr;
    CUiVideoSetting* m_pVideo = nullptr;
};

// ---- The sound page ----

TEST_F(UiSettingsTest, TheSoundPageShowsTheStoredVolumesPreviewsThemAndSavesOnOk) {
    // The engines stand before StartWorld because the page applies the stored values while it is
    // built: 20 becomes a master volume of 0.2 and 30 a music volume of 0.3.
    qv_audio::QvSound sound;   // never started: muted, as without an audio device
    qv_audio::QvMusic music;
    StartWorld();
    CUiAudioSetting& page = m_pMenu->GetAudioSetting();
    EXPECT_EQ(Slider("layWorld.frmAudio.frmSelect.slvAudio")->GetValue(), 20);
    EXPECT_EQ(Slider("layWorld.frmAudio.frmSelect.slvMusic")->GetValue(), 30);
    EXPECT_FLOAT_EQ(sound.GetMasterVolume(), 0.2f);
    EXPECT_FLOAT_EQ(music.GetVolume(), 0.3f);

    Click("layWorld.frmSystemMenu.btSoundSetting");
    ASSERT_TRUE(page.IsVisible());
    // A moved slider is heard at once and nothing is saved.
    Slider("layWorld.frmAudio.frmSelect.slvAudio")->SetValue(37);
    Slider("layWorld.frmAudio.frmSelect.slvMusic")->SetValue(100);
    // The stored switch is false, so one click ticks it. This and the two sliders cover the page's
    // three values, each changed before OK.
    Click("layWorld.frmAudio.frmSelect.ckbAroundAudio");
    EXPECT_FLOAT_EQ(sound.GetMasterVolume(), 0.37f);
    EXPECT_FLOAT_EQ(music.GetVolume(), 1.0f);
    EXPECT_TRUE(sound.Get3DSound());
    EXPECT_EQ(UserValue("Audio", "Sound"), "20");
    EXPECT_TRUE(m_raised.calls.empty());

    Click("layWorld.frmAudio.btOk");
    EXPECT_FALSE(page.IsVisible());
    EXPECT_EQ(UserValue("Audio", "Sound"), "37");
    EXPECT_EQ(UserValue("Audio", "Music"), "100");
    EXPECT_EQ(UserValue("Audio", "3DSound"), "true");
    // Three values were saved but the section is announced once, so a listener that writes the
    // file on this event does so once per OK.
    EXPECT_EQ(m_raised.calls, std::vector<std::string>{"ConfigChange(Audio)"});
    // The two clicks of the menu's button open and close the page, which
    // keeps what it shows.
    Click("layWorld.frmSystemMenu.btSoundSetting");
    EXPECT_TRUE(page.IsVisible());
    EXPECT_EQ(Slider("layWorld.frmAudio.frmSelect.slvAudio")->GetValue(), 37);
    Click("layWorld.frmSystemMenu.btSoundSetting");
    EXPECT_FALSE(page.IsVisible());
}

TEST_F(UiSettingsTest, DefaultThenCancelOnTheSoundPageWritesNothingAndBringsTheStoredVolumesBack) {
    qv_audio::QvSound sound;
    StartWorld();
    // The whole configuration as text. Comparing it at the end catches a changed value and also a
    // key that was added or removed.
    const std::string before = m_client->GetUserConfig().ToString();
    Click("layWorld.frmSystemMenu.btSoundSetting");
    Click("layWorld.frmAudio.btDefaultSetting");
    EXPECT_EQ(Slider("layWorld.frmAudio.frmSelect.slvAudio")->GetValue(), 60);
    EXPECT_EQ(Slider("layWorld.frmAudio.frmSelect.slvMusic")->GetValue(), 40);
    EXPECT_TRUE(CheckBox("layWorld.frmAudio.frmSelect.ckbAroundAudio")->IsChecked());
    EXPECT_FLOAT_EQ(sound.GetMasterVolume(), 0.6f);
    EXPECT_TRUE(m_pMenu->GetAudioSetting().IsVisible()) << "Default leaves the page open";
    // Cancel has to undo the preview as well as the widgets: the engine already plays at 0.6 from
    // Default, and reloading the stored 20 brings it back to 0.2.
    Click("layWorld.frmAudio.btCancel");
    EXPECT_FALSE(m_pMenu->GetAudioSetting().IsVisible());
    EXPECT_EQ(Slider("layWorld.frmAudio.frmSelect.slvAudio")->GetValue(), 20);
    EXPECT_FLOAT_EQ(sound.GetMasterVolume(), 0.2f);
    EXPECT_FALSE(sound.Get3DSound());
    EXPECT_EQ(m_client->GetUserConfig().ToString(), before);
    EXPECT_TRUE(m_raised.calls.empty());
}

TEST_F(UiSettingsTest, WithoutAudioItemsTheSoundPageShowsZerosAndSilencesTheEngines) {
    // Both sources lose their "Audio" section, since the user configuration lies over the defaults
    // and either one could otherwise supply a value.
    ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "config/client_user_common.ini", "[Graph]\nW = 800\n"));
    ASSERT_TRUE(m_client->GetUserConfig().LoadFromString("[User]\nAccount = \"\"\n"));
    {
        // Without engines the page still loads and shows.
        StartWorld();
        EXPECT_EQ(Slider("layWorld.frmAudio.frmSelect.slvAudio")->GetValue(), 0);
        // The first interface is taken down completely so that the second StartWorld builds new
        // pages, this time with the engines present. The global pointer goes first, so that it
        // never points at a destroyed root.
        SetUiMain(nullptr);
        m_root.reset();
    }
    qv_audio::QvSound sound;
    qv_audio::QvMusic music;
    StartWorld();
    EXPECT_EQ(Slider("layWorld.frmAudio.frmSelect.slvAudio")->GetValue(), 0);
    EXPECT_EQ(Slider("layWorld.frmAudio.frmSelect.slvMusic")->GetValue(), 0);
    EXPECT_FALSE(CheckBox("layWorld.frmAudio.frmSelect.ckbAroundAudio")->IsChecked());
    EXPECT_EQ(sound.GetMasterVolume(), 0.0f);
    EXPECT_EQ(music.GetVolume(), 0.0f);
    // The defaults file has no "Audio" either: Default shows the zeros.
    Slider("layWorld.frmAudio.frmSelect.slvAudio")->SetValue(50);
    Click("layWorld.frmSystemMenu.btSoundSetting");
    // The slider was moved to 50 beforehand, so the 0 that follows shows that Default wrote the
    // widget and did not merely leave it alone.
    Click("layWorld.frmAudio.btDefaultSetting");
    EXPECT_EQ(Slider("layWorld.frmAudio.frmSelect.slvAudio")->GetValue(), 0);
}

// Each number lies beyond one end of its range, and the end itself is expected: sound 250 becomes
// 100, music -5 becomes 0, texture level 7 becomes 2, and 3 people on screen become 10. Width has
// a lower end of 1, while a refresh rate may go down to 0.
TEST_F(UiSettingsTest, StoredValuesOutsideTheWidgetsRangesAreKeptInside) {
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[Audio]\nSound = 250\nMusic = -5\n"
                                   "[Graph]\nTextureLevel = 7\nShadowLevel = -1\nEffectLevel = 3\n"
                                   "ScreenUserCount = 3\nW = -4\nH = 99999\nRefresh = -60\n"
                                   "[interface.basic.misc]\nMapVisible = 500\n"));
    const SAudioSettings audio = CUiAudioSetting::ReadSettings(ini);
    EXPECT_EQ(audio.nSound, 100);
    EXPECT_EQ(audio.nMusic, 0);
    const SVideoSettings video = CUiVideoSetting::ReadSettings(ini);
    EXPECT_EQ(video.nTextureLevel, 2);
    EXPECT_EQ(video.nShadowLevel, 0);
    EXPECT_EQ(video.nEffectLevel, 2);
    EXPECT_EQ(video.nScreenUserCount, 10);
    EXPECT_EQ(video.nWidth, 1);
    EXPECT_EQ(video.nHeight, CUiVideoSetting::DIMENSION_MAX);
    EXPECT_EQ(video.nRefresh, 0);
    EXPECT_EQ(CUiInterfaceSetting::ReadSettings(ini).nMapVisible, 100);
    // The other end of the same range: the map's visibility stops at 1, not at 0.
    ASSERT_TRUE(ini.LoadFromString("[interface.basic.misc]\nMapVisible = 0\n"));
    EXPECT_EQ(CUiInterfaceSetting::ReadSettings(ini).nMapVisible, 1);
}

TEST_F(UiSettingsTest, AKeyTheConfigurationLacksIsReportedAsNotSavedWhileTheOthersAre) {
    ASSERT_TRUE(m_client->GetUserConfig().LoadFromString("[User]\nAccount = \"\"\n[Audio]\nSound = 20\nMusic = 30\n"));
    StartWorld();
    Click("layWorld.frmSystemMenu.btSoundSetting");
    Slider("layWorld.frmAudio.frmSelect.slvAudio")->SetValue(45);
    // Ticks the box whose key is missing from the configuration, so the page holds a value it has
    // no place to save.
    Click("layWorld.frmAudio.frmSelect.ckbAroundAudio");
    // The log is emptied just before OK, so the line looked for below must come from this save.
    m_pLog->Clear();
    Click("layWorld.frmAudio.btOk");
    EXPECT_EQ(UserValue("Audio", "Sound"), "45");
    EXPECT_FALSE(m_client->GetUserConfig().FindItem("Audio", "3DSound")) << "a missing key is not added";
    EXPECT_TRUE(m_pLog->Contains("[Audio] 3DSound is not in the configuration")) << m_pLog->Text("\n");
    EXPECT_EQ(BoxText(), UiText("msg_game_setting_not_saved"));
    EXPECT_EQ(m_raised.calls, std::vector<std::string>{"ConfigChange(Audio)"});
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[Audio]\nSound = 1\n"));
    // The names come back in the order the keys are written. "Sound" is present in the document
    // and so is not among them, which shows that one missing key does not stop the rest.
    EXPECT_EQ(CUiAudioSetting::WriteSettings(ini, SAudioSettings{5, 6, true}),
              (std::vector<std::string>{"Music", "3DSound"}));
}

// ---- The confirmation of the video page ----

TEST_F(UiSettingsTest, ADisplayChangeCountsDownAndComesBackWhenNotConfirmed) {
    // OK applies the new mode first and asks afterwards, so for the length of the countdown the
    // device runs at 1280x1024 while the configuration still says 1024. Going back therefore means
    // reloading and applying the stored values.
    StartWorld();
    Click("layWorld.frmSystemMenu.btVideoSetting");
    ASSERT_TRUE(m_pVideo->IsVisible());
    Pick("frmVedio.frmSelect.cbSize", CUiVideoSetting::SizeItem(1280, 1024));
    Click("frmVedio.btOk");
    EXPECT_EQ(m_host.moves, std::vector<std::string>{"1280x1024"}) << "one display change";
    ASSERT_NE(m_pVideo->GetConfirmBox(), nullptr);
    EXPECT_EQ(VisibleBoxes(), 1);
    EXPECT_EQ(UserValue("Graph", "W"), "1024") << "nothing saved before the player agrees";

    // The count starts from 15 seconds: after 1 second the text shows 14, after 15 seconds 0, and
    // the box still stands then.
    m_root->Tick(1000);
    EXPECT_NE(BoxText().find("14"), std::string::npos) << BoxText();
    Ticks(14, 1000);   // 15 s: the last second shows 0
    EXPECT_NE(BoxText().find('0'), std::string::npos) << BoxText();
    EXPECT_EQ(VisibleBoxes(), 1);
    EXPECT_EQ(m_host.moves.size(), 1u);
    m_root->Tick(1000);   // 16 s: closed, the stored mode back
    EXPECT_EQ(VisibleBoxes(), 0);
    EXPECT_EQ(m_pVideo->GetConfirmBox(), nullptr);
    EXPECT_EQ(m_host.moves, (std::vector<std::string>{"1280x1024", "1024x768"})) << "changed back once";
    // The device is asked as well as the host, because the list of moves only tells what was
    // requested of the window.
    EXPECT_EQ(m_device.GetDisplaySetting(0).iWidth, 1024);
    EXPECT_EQ(UserValue("Graph", "W"), "1024");
    EXPECT_FALSE(m_pVideo->IsVisible());
    EXPECT_EQ(List("frmVedio.frmSelect.cbSize")->GetText(), CUiVideoSetting::SizeItem(1024, 768));
    EXPECT_TRUE(m_raised.calls.empty());
    // One more tick after the box has gone. A countdown that kept running would revert again and
    // add a third move.
    m_root->Tick(1000);
    EXPECT_EQ(m_host.moves.size(), 2u) << "the countdown has ended";
}

TEST_F(UiSettingsTest, OkWithinTheCountdownKeepsAndSavesTheNewMode) {
    StartWorld();
    m_pVideo->Show();
    Pick("frmVedio.frmSelect.cbSize", CUiVideoSetting::SizeItem(1280, 1024));
    Click("frmVedio.btOk");
    Ticks(3, 1000);
    // Agreement after 3 of the 15 seconds. Only this click writes the size and raises
    // "ConfigChange"; OK on the page had done neither.
    ClickWidget(BoxButton(true));
    EXPECT_EQ(VisibleBoxes(), 0);
    EXPECT_EQ(m_pVideo->GetConfirmBox(), nullptr);
    EXPECT_EQ(UserValue("Graph", "W"), "1280");
    EXPECT_EQ(UserValue("Graph", "H"), "1024");
    EXPECT_EQ(m_raised.calls, std::vector<std::string>{"ConfigChange(Graph)"});
    EXPECT_FALSE(m_pVideo->IsVisible());
    // Twenty seconds is longer than the whole countdown, so a count left running after the
    // agreement would be seen as a move back to 1024x768.
    Ticks(20, 1000);
    EXPECT_EQ(m_host.moves, std::vector<std::string>{"1280x1024"}) << "kept: nothing reverts later";
}

TEST_F(UiSettingsTest, TheHighlightAlwaysAsksAndNoChangeSavesAtOnce) {
    StartWorld();
    m_pVideo->Show();
    // The widgets hold the mode the device already runs in and the post-effect is off, so there is
    // nothing to confirm and the page saves at once.
    Click("frmVedio.btOk");
    EXPECT_EQ(m_pVideo->GetConfirmBox(), nullptr) << "nothing changed: saved at once";
    EXPECT_EQ(m_raised.calls, std::vector<std::string>{"ConfigChange(Graph)"});
    EXPECT_TRUE(m_host.moves.empty());

    // The page is shown again because the OK above closed it, and a click does not reach a hidden
    // widget.
    m_pVideo->Show();
    Click("frmVedio.frmSelect.ckbHighLight");
    Click("frmVedio.btOk");
    // The effect is already on while the question stands, just as a new display mode would be; the
    // refusal below has to switch it off again.
    EXPECT_TRUE(m_device.m_bPostEffect);
    EXPECT_EQ(m_device.m_iPostEffectMode, 0);
    ASSERT_NE(m_pVideo->GetConfirmBox(), nullptr) << "the post-effect asks even with the mode unchanged";
    EXPECT_EQ(VisibleBoxes(), 1);
    ClickWidget(m_pVideo->GetConfirmBox()->GetCancelButton());
    EXPECT_EQ(VisibleBoxes(), 0);
    EXPECT_EQ(m_pVideo->GetConfirmBox(), nullptr);
    EXPECT_FALSE(m_device.m_bPostEffect) << "refused: the stored switch comes back";
    EXPECT_EQ(UserValue("Graph", "PostEffect"), "false");
}

TEST_F(UiSettingsTest, ABoxClosedByTheDesktopRevertsAndIsForgotten) {
    StartWorld();
    m_pVideo->Show();
    Pick("frmVedio.frmSelect.cbSize", CUiVideoSetting::SizeItem(1280, 1024));
    Click("frmVedio.btOk");
    ASSERT_NE(m_pVideo->GetConfirmBox(), nullptr);
    // Leaving the world closes every box: the page must not keep a box the
    // desktop deletes.
    m_root->HideLayer(UiMain::LAYER_WORLD);
    EXPECT_EQ(m_pVideo->GetConfirmBox(), nullptr);
    EXPECT_EQ(m_host.moves, (std::vector<std::string>{"1280x1024", "1024x768"}));
    Ticks(20, 1000);
    EXPECT_EQ(m_host.moves.size(), 2u);
}

// ---- The video page's lists ----

TEST_F(UiSettingsTest, TheVideoListsComeFromTheDevicesModes) {
    StartWorld();
    const std::string wide = UiText("MSG_SETTING_WIDTH_SCREEN_FLAG");
    // An empty mark would make the wide item below look like an unmarked one, and the comparison
    // would prove nothing.
    ASSERT_FALSE(wide.empty());
    // Eight modes give four sizes: 640x480 is left out, 1024x768 appears once although three modes
    // have it, and only 1680x1050 (1.6 to 1) carries the wide mark.
    EXPECT_EQ(Items("frmVedio.frmSelect.cbSize"),
              (std::vector<std::string>{"   800*600    ", "   1024*768    ", "   1280*1024    ", "   1680*1050" + wide}));
    EXPECT_EQ(List("frmVedio.frmSelect.cbSize")->GetText(), "   1024*768    ");
    const std::string hz = UiText("MSG_SETTING_REFRESH_HZ");
    // The rates are those of the size shown. 1024x768 has modes at 60 and 75 Hz, and 60 is offered
    // once although it exists at two depths.
    EXPECT_EQ(Items("frmVedio.frmSelect.cbRefresh"),
              (std::vector<std::string>{"   60" + hz + "    ", "   75" + hz + "    "}));
    EXPECT_EQ(List("frmVedio.frmSelect.cbRefresh")->GetText(), "   60" + hz + "    ");
    const std::string bits = UiText("MSG_SETTING_COLOR_FLAG");
    // The depths depend on the rate shown too: 1024x768 at 60 Hz has both 32 and 16 bits, in the
    // device's order.
    EXPECT_EQ(Items("frmVedio.frmSelect.cbColor"),
              (std::vector<std::string>{"       32" + bits + "    ", "       16" + bits + "    "}));
    EXPECT_EQ(List("frmVedio.frmSelect.cbTexture")->GetText(), UiText("MSG_SETTING_QUALITY_HEIGHT"));
    EXPECT_EQ(List("frmVedio.frmSelect.cbShadow")->GetText(), UiText("MSG_SETTING_QUALITY_LOW"));
    EXPECT_EQ(Items("frmVedio.frmSelect.cbTexture"),
              (std::vector<std::string>{UiText("MSG_SETTING_QUALITY_HEIGHT"), UiText("MSG_SETTING_QUALITY_MIDDLE"),
                                        UiText("MSG_SETTING_QUALITY_LOW")}));
    EXPECT_EQ(Slider("frmVedio.frmSelect.slvPeople")->GetValue(), 30);

    // Windowed: the colour and refresh lists and their captions are off
    // until the full-screen box is ticked.
    for (const char* path : {"frmVedio.frmSelect.cbColor", "frmVedio.frmSelect.cbRefresh",
                             "frmVedio.frmSelect.lbColor", "frmVedio.frmSelect.lbRefresh"})
        EXPECT_FALSE(W(path)->IsEnabled()) << path;
    m_pVideo->Show();
    Click("frmVedio.frmSelect.ckbFullScreen");
    EXPECT_TRUE(W("frmVedio.frmSelect.cbRefresh")->IsEnabled());
    EXPECT_TRUE(W("frmVedio.frmSelect.lbColor")->IsEnabled());

    // A size the device lacks, applied in a window: the game runs in it, so
    // it is offered first beside the device's and shown.
    ASSERT_TRUE(m_client->GetUserConfig().SetInt("Graph", "W", 1366));
    m_pVideo->Reload();
    EXPECT_EQ(List("frmVedio.frmSelect.cbSize")->GetText(), "   1366*768" + wide);
    EXPECT_EQ(Items("frmVedio.frmSelect.cbSize").size(), 5u);
}

TEST_F(UiSettingsTest, ASizeChangeKeepsTheRateAndDepthItOffers) {
    StartWorld();
    const std::string hz = UiText("MSG_SETTING_REFRESH_HZ");
    const std::string bits = UiText("MSG_SETTING_COLOR_FLAG");
    // 16 bits is chosen because 1024x768 and 1280x1024 both have it at 60 Hz while 1680x1050 does
    // not, so the next two size changes show the choice kept and then replaced.
    Pick("frmVedio.frmSelect.cbColor", CUiVideoSetting::ColorItem(16));
    // 1280x1024 offers 60 Hz as well: the rate shown stays, and so does 16 bits.
    Pick("frmVedio.frmSelect.cbSize", CUiVideoSetting::SizeItem(1280, 1024));
    EXPECT_EQ(Items("frmVedio.frmSelect.cbRefresh"), std::vector<std::string>{"   60" + hz + "    "});
    EXPECT_EQ(List("frmVedio.frmSelect.cbRefresh")->GetText(), "   60" + hz + "    ");
    EXPECT_EQ(List("frmVedio.frmSelect.cbColor")->GetText(), "       16" + bits + "    ");
    // 1680x1050 has no 16-bit mode: its first depth shows.
    Pick("frmVedio.frmSelect.cbSize", CUiVideoSetting::SizeItem(1680, 1050));
    EXPECT_EQ(List("frmVedio.frmSelect.cbColor")->GetText(), "       32" + bits + "    ");
    // Back to 1024x768, then 75 Hz: only 32 bits there.
    Pick("frmVedio.frmSelect.cbSize", CUiVideoSetting::SizeItem(1024, 768));
    // The rate narrows the depths in its turn. The device's only mode for 1024x768 at 75 Hz has 32
    // bits.
    Pick("frmVedio.frmSelect.cbRefresh", CUiVideoSetting::RefreshItem(75));
    EXPECT_EQ(Items("frmVedio.frmSelect.cbColor"), std::vector<std::string>{"       32" + bits + "    "});
    // A quality list showing no quality text reads as the middle level.
    List("frmVedio.frmSelect.cbTexture")->SetText("?");
    const SVideoSettings read = ReadVideoPage();
    EXPECT_EQ(read.nTextureLevel, 1);
    EXPECT_EQ(read.nShadowLevel, 0);
    EXPECT_EQ(read.nWidth, 1024);
    EXPECT_EQ(read.nRefresh, 75);
    EXPECT_EQ(read.nScreenUserCount, 30);
}

// The adapter lists no mode the lists take (a virtual display with one small
// mode): the mode the game runs in is offered all the same, so each list
// shows it and its drop-down has it to choose.
TEST_F(UiSettingsTest, WithoutALargeEnoughModeTheCurrentModeIsOffered) {
    // Only the list of modes is replaced; the device still runs in the 1024x768 mode SetUp gave
    // it. The page is built afterwards and finds nothing it can take from the list.
    m_device.SetDisplayModes({{640, 480, 32, 60}});
    StartWorld();
    EXPECT_EQ(Items("frmVedio.frmSelect.cbSize"), std::vector<std::string>{"   1024*768    "});
    EXPECT_EQ(List("frmVedio.frmSelect.cbSize")->GetText(), "   1024*768    ");
    EXPECT_EQ(Items("frmVedio.frmSelect.cbRefresh"),
              std::vector<std::string>{"   60" + std::string(UiText("MSG_SETTING_REFRESH_HZ")) + "    "});
    EXPECT_EQ(Items("frmVedio.frmSelect.cbColor"),
              std::vector<std::string>{"       32" + std::string(UiText("MSG_SETTING_COLOR_FLAG")) + "    "});
    m_pVideo->Show();
    Click("frmVedio.btOk");
    // OK saves what the lists show. An empty list would have been read as 0, so these values
    // confirm that the running mode got into the widgets.
    EXPECT_EQ(UserValue("Graph", "W"), "1024");
    EXPECT_EQ(UserValue("Graph", "H"), "768");
    EXPECT_EQ(UserValue("Graph", "Refresh"), "60");
    EXPECT_EQ(UserValue("Graph", "ColorBits"), "32");
    EXPECT_TRUE(m_host.moves.empty()) << "no mode of 0x0 was asked for";
}

// Stored values the display lacks, with a mode the game runs in: each list
// shows the stored value where the display offers it, else the running
// mode's, else what it showed, else its first item; rates follow the size
// shown and depths its rate.
TEST_F(UiSettingsTest, StoredValuesTheDisplayLacksShowTheRunningMode) {
    StartWorld();
    // The running mode is moved away from the stored 1024x768 at 32 bits, so that falling back to
    // it can be told from keeping what the lists showed at the start.
    ASSERT_TRUE(m_device.ChangeDisplayMode(0, 1280, 1024, 16, 60));
    struct SCase {
        const char* what;
        int32_t width, height, bits, refresh;
        std::string size, rate, depth;
    };
    // The cases run on one page in this order, and what a case leaves in the lists is there for
    // the next. In the last one the display has only 60 Hz and 32 bits at 1680x1050, so the stored
    // 75 Hz and 16 bits both give way.
    const SCase cases[] = {
        {"nothing of it offered", 1600, 1200, 24, 85, CUiVideoSetting::SizeItem(1280, 1024),
         CUiVideoSetting::RefreshItem(60), CUiVideoSetting::ColorItem(16)},
        {"the size offered, not its rate or depth", 1024, 768, 24, 85, CUiVideoSetting::SizeItem(1024, 768),
         CUiVideoSetting::RefreshItem(60), CUiVideoSetting::ColorItem(16)},
        {"all of it offered", 1024, 768, 32, 75, CUiVideoSetting::SizeItem(1024, 768),
         CUiVideoSetting::RefreshItem(75), CUiVideoSetting::ColorItem(32)},
        {"a depth neither the running mode nor the last shown has there", 1680, 1050, 16, 75,
         CUiVideoSetting::SizeItem(1680, 1050), CUiVideoSetting::RefreshItem(60), CUiVideoSetting::ColorItem(32)},
    };
    for (const SCase& c : cases) {
        SVideoSettings stored;
        stored.nWidth = c.width;
        stored.nHeight = c.height;
        stored.nColorBits = c.bits;
        stored.nRefresh = c.refresh;
        CSettingValueList values;
        CUiVideoSetting::ToList(stored, values);
        // Writes the widgets directly, without applying the values. The running mode thus stays
        // 1280x1024 at 16 bits and 60 Hz through all cases.
        m_pVideo->WriteWidgets(values);
        EXPECT_EQ(List("frmVedio.frmSelect.cbSize")->GetText(), c.size) << c.what;
        EXPECT_EQ(List("frmVedio.frmSelect.cbRefresh")->GetText(), c.rate) << c.what;
        EXPECT_EQ(List("frmVedio.frmSelect.cbColor")->GetText(), c.depth) << c.what;
    }
}

// A window never given a display mode: its device's current setting keeps
// the width -1, so no running mode stands in for the stored rate and depth,
// which this display does not offer.
class UiVideoUnsetModeTest : public UiSettingsTest {
protected:
    void SetUp() override {
        UiSettingsTest::SetUp();
        if (HasFatalFailure()) return;
        // Never made on a window: no setting takes a mode.
        m_bare.SetDisplayModes({{1024, 768, 16, 75}, {1024, 768, 24, 75}, {1280, 1024, 24, 60}});
        // Replaces the base fixture's device as the current one before StartWorld, so the pages
        // see only this one. The base's TearDown clears the pointer before m_bare is destroyed.
        qv_graph::QvgDevice::SetDevice(&m_bare);
    }
    qv_graph::QvgDeviceNull m_bare;
};

TEST_F(UiVideoUnsetModeTest, OnOpeningEveryListShowsAModeTheDisplayOffers) {
    StartWorld();   // stored: 1024 x 768 at 32 bits and 60 Hz
    // The condition the test rests on: a width of -1 marks a setting that was never given a mode.
    ASSERT_EQ(m_bare.GetDisplaySetting(m_bare.GetCurrentDisplaySetting()).iWidth, -1);
    EXPECT_EQ(List("frmVedio.frmSelect.cbSize")->GetText(), CUiVideoSetting::SizeItem(1024, 768));
    // The stored 60 Hz is not offered at 1024x768, no running mode can stand in, and so the first
    // rate, 75, is shown. The depths at that rate are 16 and 24; the stored 32 is missing and the
    // first, 16, is shown.
    EXPECT_EQ(Items("frmVedio.frmSelect.cbRefresh"), std::vector<std::string>{CUiVideoSetting::RefreshItem(75)});
    EXPECT_EQ(List("frmVedio.frmSelect.cbRefresh")->GetText(), CUiVideoSetting::RefreshItem(75));
    EXPECT_EQ(Items("frmVedio.frmSelect.cbColor"),
              (std::vector<std::string>{CUiVideoSetting::ColorItem(16), CUiVideoSetting::ColorItem(24)}));
    EXPECT_EQ(List("frmVedio.frmSelect.cbColor")->GetText(), CUiVideoSetting::ColorItem(16));
    // Reading the widgets gives a mode the display has, and not the stored 60 Hz and 32 bits, so
    // an OK would store something that can be used.
    const SVideoSettings read = ReadVideoPage();
    EXPECT_EQ(read.nWidth, 1024);
    EXPECT_EQ(read.nHeight, 768);
    EXPECT_EQ(read.nRefresh, 75);
    EXPECT_EQ(read.nColorBits, 16);

    // A stored size the display lacks keeps what the lists show, the
    // player's last choices among them.
    Pick("frmVedio.frmSelect.cbColor", CUiVideoSetting::ColorItem(24));
    ASSERT_TRUE(m_client->GetUserConfig().SetInt("Graph", "W", 800));
    ASSERT_TRUE(m_client->GetUserConfig().SetInt("Graph", "H", 600));
    m_pVideo->Reload();
    EXPECT_EQ(List("frmVedio.frmSelect.cbSize")->GetText(), CUiVideoSetting::SizeItem(1024, 768));
    EXPECT_EQ(List("frmVedio.frmSelect.cbRefresh")->GetText(), CUiVideoSetting::RefreshItem(75));
    EXPECT_EQ(List("frmVedio.frmSelect.cbColor")->GetText(), CUiVideoSetting::ColorItem(24));
}

TEST_F(UiSettingsTest, ThePagesAreMadeByNameAndTheirBaseIsNot) {
    m_pLog->Clear();
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGameSettingComm"), nullptr);
    EXPECT_TRUE(m_pLog->Contains("Cannot instanciate abstract class CGameSettingComm.")) << m_pLog->Text("\n");
    for (const char* name : {"CUiAudioSetting", "CUiVideoSetting", "CUiInterfaceSetting", "CUiSystemMenu"}) {
        SCOPED_TRACE(name);
        qv_base::QvObject* made = qv_base::QvClassType::CreateObjectByName(name);
        ASSERT_NE(made, nullptr);
        // Only the sound and video pages derive from the common base. The interface page and the
        // menu are made by name too but follow their own path.
        EXPECT_EQ(made->IsKindOf(&CGameSettingComm::s_classType),
                  std::string_view(name) == "CUiAudioSetting" || std::string_view(name) == "CUiVideoSetting");
        // The object is deleted without Init ever having run, so each destructor must cope with a
        // page that never found its widgets or attached a handler.
        delete made;
    }
}

// Leading blanks are skipped, a sign is taken, and reading stops at the first other character: "
// 32*" gives 32. Text without a leading number gives 0, and a number too large for an int gives
// the largest int, 2147483647.
TEST(UiVideoSettingText, StrToIntReadsTheLeadingInteger) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"   1024", 1024}, {"60 Hz", 60}, {"", 0},           {"abc", 0},
                 {"  -7x", -7},   {"   32*", 32}, {"99999999999", 2147483647}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
    // Three blanks and the nine characters of "1280*1024" make the first 12; the rest is the place
    // where a wide size carries its mark.
    EXPECT_EQ(CUiVideoSetting::SizeItem(1280, 1024).substr(0, 12), "   1280*1024");
    EXPECT_EQ(CUiVideoSetting::SizeItem(1280, 1024).substr(12), "    ") << "5:4 is not wide";
}

// ---- The interface page ----

TEST_F(UiSettingsTest, TheInterfacePageWritesOnlyWhatChangedAndAnnouncesEachSectionOnce) {
    StartWorld();
    qv_base::QvIni& role = m_client->GetRoleConfig();
    const std::string before = role.ToString();
    Click("layWorld.frmSystemMenu.btInterfaceSetting");
    CUiInterfaceSetting& page = m_pMenu->GetInterfaceSetting();
    ASSERT_TRUE(page.IsVisible());
    EXPECT_TRUE(W("layWorld.frmInterfaceSetting.frmBasicOpt")->IsVisible());
    EXPECT_FALSE(W("layWorld.frmInterfaceSetting.frmSuperOpt")->IsVisible());
    EXPECT_TRUE(CheckBox("layWorld.frmInterfaceSetting.frmBasicOpt.ckbShowName")->IsChecked());
    EXPECT_EQ(List("layWorld.frmInterfaceSetting.frmSuperOpt.cbFightInfoFloatType")->GetText(),
              UiText("msg_float_info1"));
    Click("layWorld.frmInterfaceSetting.btOk");
    EXPECT_FALSE(page.IsVisible());
    EXPECT_EQ(role.ToString(), before) << "nothing changed, nothing written";
    EXPECT_TRUE(m_raised.calls.empty());

    page.Show();
    Click("layWorld.frmInterfaceSetting.btSuperOpt");
    EXPECT_TRUE(W("layWorld.frmInterfaceSetting.frmSuperOpt")->IsVisible());
    EXPECT_FALSE(W("layWorld.frmInterfaceSetting.frmBasicOpt")->IsVisible());
    Pick("layWorld.frmInterfaceSetting.frmSuperOpt.cbFightInfoFloatType", UiText("msg_float_info2"));
    // The box is on the other tab, which is hidden now, so it is set directly instead of clicked.
    // OK must read the widgets of both tabs, not only of the one in view.
    CheckBox("layWorld.frmInterfaceSetting.frmBasicOpt.ckbShowLevel")->SetChecked(false);
    Click("layWorld.frmInterfaceSetting.btOk");
    // The float type was changed first, yet the display section is announced first: the order is
    // the page's own and not that of the player's changes.
    EXPECT_EQ(m_raised.calls, (std::vector<std::string>{"ConfigChange(interface.basic.display)",
                                                        "ConfigChange(interface.advanced.floatinfo)"}));
    EXPECT_EQ(role.GetStringValue("interface.basic.display", "ShowLevel"), "false");
    // Starts at -1 so that a call which left the number untouched could not pass for a 0.
    int32_t level = -1;
    ASSERT_TRUE(role.GetInt("interface.basic.display", "ShowLevel", &level));
    EXPECT_EQ(level, 0) << "read back as the integer the readers take";
    EXPECT_EQ(role.GetStringValue("interface.advanced.floatinfo", "FightInfoFloatType"), "msg_float_info2");

    // A text matching neither of the first two saves the third key.
    m_raised.calls.clear();
    page.Show();
    // Only the text is set and no selection is raised, so the page must take the choice from the
    // shown text when OK is pressed.
    List("layWorld.frmInterfaceSetting.frmSuperOpt.cbFightInfoFloatType")->SetText("whatever");
    Click("layWorld.frmInterfaceSetting.btOk");
    EXPECT_EQ(role.GetStringValue("interface.advanced.floatinfo", "FightInfoFloatType"), "msg_float_info3");
    EXPECT_EQ(m_raised.calls, std::vector<std::string>{"ConfigChange(interface.advanced.floatinfo)"});
}

TEST_F(UiSettingsTest, InterfaceDefaultThenCancelLeavesTheSettingsAndReplayRestoresWindows) {
    StartWorld();
    qv_base::QvIni& role = m_client->GetRoleConfig();
    // Both values are moved away from the shipped defaults (shown as ticked and 100), so each
    // later state can be told apart: 0 and 40 from the character, ticked and 100 from Default.
    ASSERT_TRUE(role.SetInt("interface.basic.display", "ShowName", 0));
    ASSERT_TRUE(role.SetInt("interface.basic.misc", "MapVisible", 40));
    const std::string before = role.ToString();
    CUiInterfaceSetting& page = m_pMenu->GetInterfaceSetting();
    // The settings were changed after the page had been built, so opening it has to fetch them
    // anew.
    page.Show();
    EXPECT_FALSE(CheckBox("layWorld.frmInterfaceSetting.frmBasicOpt.ckbShowName")->IsChecked());
    EXPECT_EQ(Slider("layWorld.frmInterfaceSetting.frmBasicOpt.slvMapVisible")->GetValue(), 40);
    Click("layWorld.frmInterfaceSetting.btDefaultSetting");
    EXPECT_TRUE(CheckBox("layWorld.frmInterfaceSetting.frmBasicOpt.ckbShowName")->IsChecked());
    EXPECT_EQ(Slider("layWorld.frmInterfaceSetting.frmBasicOpt.slvMapVisible")->GetValue(), 100);
    Click("layWorld.frmInterfaceSetting.btCancel");
    EXPECT_FALSE(page.IsVisible());
    EXPECT_EQ(role.ToString(), before);
    page.Show();
    Click("layWorld.frmInterfaceSetting.btreplay");
    EXPECT_EQ(m_raised.calls, std::vector<std::string>{"RestoreUIWindow"});

    // Without the defaults file the widgets stay as they are.
    page.Show();
    // The file is removed after Default has already worked once. The failure below shows that each
    // press reads it again and keeps no copy.
    fs::remove(m_dir.Path() / "config/client_user.ini");
    m_pLog->Clear();
    Click("layWorld.frmInterfaceSetting.btDefaultSetting");
    EXPECT_TRUE(m_pLog->Contains("LOG_PROCESS_ERROR(nRetCode)")) << m_pLog->Text("\n");
    EXPECT_FALSE(CheckBox("layWorld.frmInterfaceSetting.frmBasicOpt.ckbShowName")->IsChecked());
}

TEST_F(UiSettingsTest, AnInterfaceKeyTheCharacterLacksIsNotCreatedYetItsSectionIsAnnounced) {
    StartWorld();
    qv_base::QvIni& role = m_client->GetRoleConfig();
    // The shipped settings contain this key, so it is taken out of the character's copy in memory
    // to get the missing case.
    ASSERT_TRUE(role.RemoveItem("interface.advanced.messagebox", "BuySmall"));
    CUiInterfaceSetting& page = m_pMenu->GetInterfaceSetting();
    page.Show();
    CheckBox("layWorld.frmInterfaceSetting.frmSuperOpt.ckBuySmall")->SetChecked(true);
    m_pLog->Clear();
    Click("layWorld.frmInterfaceSetting.btOk");
    EXPECT_FALSE(role.FindItem("interface.advanced.messagebox", "BuySmall"));
    // The section is announced although its one changed value found no key, so a listener must not
    // take the event as proof that something was written.
    EXPECT_EQ(m_raised.calls, std::vector<std::string>{"ConfigChange(interface.advanced.messagebox)"});
    EXPECT_TRUE(m_pLog->Contains("interface.advanced.messagebox.BuySmall is not in the character's settings"))
        << m_pLog->Text("\n");
    EXPECT_EQ(BoxText(), UiText("msg_game_setting_not_saved"));
}

// ---- The system menu ----

TEST_F(UiSettingsTest, TheSystemMenuTogglesItsPagesAndNeverShowsTheReturnToSelection) {
    StartWorld();
    EXPECT_FALSE(W("layWorld.frmSystemMenu.btReturnSelectCharacter")->IsVisible());
    qv_base::QvEventBroadcast* b = qv_base::qvGetEngineBroadcast();
    // StartWorld left the menu open, so the first 4 closes it and the second opens it again.
    b->SendEvent(&g_evToggleSystem, int32_t(4));
    ASSERT_FALSE(m_pMenu->IsVisible()) << "a click closes the open menu";
    b->SendEvent(&g_evToggleSystem, int32_t(4));
    ASSERT_TRUE(m_pMenu->IsVisible());
    EXPECT_FALSE(W("layWorld.frmSystemMenu.btReturnSelectCharacter")->IsVisible());
    const std::pair<const char*, const char*> toggles[] = {
        {"layWorld.frmSystemMenu.btVideoSetting", "frmVedio"},
        {"layWorld.frmSystemMenu.btSoundSetting", "layWorld.frmAudio"},
        {"layWorld.frmSystemMenu.btInterfaceSetting", "layWorld.frmInterfaceSetting"},
        {"layWorld.frmSystemMenu.btKeySetting", "layWorld.frmKeySetting"},
        {"layWorld.frmSystemMenu.btSystemHelp", "layWorld.frmHelp"},
    };
    for (const auto& [button, form] : toggles) {
        SCOPED_TRACE(button);
        Click(button);
        EXPECT_TRUE(W(form)->IsVisible());
        // The same button closes its page. The third click opens it once more, so all five are
        // open when the menu closes and the loop further down has something to check.
        Click(button);
        EXPECT_FALSE(W(form)->IsVisible());
        Click(button);   // left open for HideAll
    }
    // A key press waits for its release; the release closes all.
    b->SendEvent(&g_evToggleSystem, int32_t(1));
    EXPECT_TRUE(m_pMenu->IsVisible());
    b->SendEvent(&g_evToggleSystem, int32_t(2));
    EXPECT_FALSE(m_pMenu->IsVisible());
    // The video page stands outside the world's layer, so hiding the menu's own form would not be
    // enough: the menu has to close each page it opened.
    for (const auto& [button, form] : toggles) EXPECT_FALSE(W(form)->IsVisible()) << form;

    m_pMenu->Show();
    m_raised.calls.clear();
    Click("layWorld.frmSystemMenu.btReturnGame");
    EXPECT_FALSE(m_pMenu->IsVisible());
    Click("layWorld.frmSystemMenu.btExitGame");   // hidden: no click reaches it
    m_pMenu->Show();
    Click("layWorld.frmSystemMenu.btExitGame");
    // The return button raises the toggle event and the menu closes by answering it, which is why
    // "ToggleSystem(4)" is in the list. One quit request, not two, shows that the click on the
    // hidden button did nothing.
    EXPECT_EQ(m_raised.calls, (std::vector<std::string>{"ToggleSystem(4)", "RequestQuitGame"}));
}

TEST_F(UiSettingsTest, AFailingHelpLeavesBothPagesReleasedAndInitFalse) {
    StartWorld();
    // The world's menu is up; a second one meets a help table without its title line.
    ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "table/help.csv", "name,file\r\n"));
    // This second menu finds the same widgets by name as the world's menu. Its sound and interface
    // pages are set up before the help fails, so a failed Init has to release them again.
    auto menu = std::make_unique<CUiSystemMenu>();
    m_pLog->Clear();
    EXPECT_FALSE(menu->Init());
    EXPECT_TRUE(m_pLog->Contains("LOG_PROCESS_ERROR(nUIHelpInitFlag)")) << m_pLog->Text("\n");
    // Released pages hold no widget: their forms shown by hand are not theirs.
    W("layWorld.frmAudio")->Show();
    W("layWorld.frmInterfaceSetting")->Show();
    EXPECT_FALSE(menu->GetAudioSetting().IsVisible());
    EXPECT_FALSE(menu->GetInterfaceSetting().IsVisible());
    EXPECT_FALSE(menu->IsVisible());
    // Nor a handler: the second menu's sound page does not answer the slider.
    qv_audio::QvSound sound;
    Slider("layWorld.frmAudio.frmSelect.slvAudio")->SetValue(77);
    EXPECT_FLOAT_EQ(sound.GetMasterVolume(), 0.77f) << "the world's own page still answers";
    // Destroying the failed menu must take away none of the handlers of the world's own page on
    // the shared slider: 12 still arrives as 0.12.
    menu.reset();
    Slider("layWorld.frmAudio.frmSelect.slvAudio")->SetValue(12);
    EXPECT_FLOAT_EQ(sound.GetMasterVolume(), 0.12f);
}

// ---- Saving and reading back ----

TEST_F(UiSettingsTest, AFailedWriteLeavesConfigIniAndEverySavedValueReadsBack) {
    qv_base::QvEventBroadcast* b = qv_base::qvGetEngineBroadcast();
    // Connects the event to the client's save, so an OK on a page now goes through to config.ini
    // on disk.
    b->AddListener(&g_evConfigChange, m_client.get(), &CGameClient::SaveSettings);
    StartWorld();
    ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "config.ini", "[User]\nAccount = \"old\"\n"));
    // A folder with something in it takes the name config.ini.saving, so no file can be opened
    // there and the write fails. The old config.ini must then still be whole.
    fs::create_directories(m_dir.Path() / "config.ini.saving/blocker");
    Click("layWorld.frmSystemMenu.btSoundSetting");
    Slider("layWorld.frmAudio.frmSelect.slvAudio")->SetValue(55);
    Click("layWorld.frmAudio.btOk");
    EXPECT_EQ(SettingsFileText(m_dir.Path() / "config.ini"), "[User]\nAccount = \"old\"\n");
    // With the folder gone the next save can succeed. It also carries the sound volume of 55,
    // which stayed in the configuration in memory when the first write failed.
    fs::remove_all(m_dir.Path() / "config.ini.saving");

    // Saved for real, the file read again gives what the pages show.
    m_pVideo->Show();
    Pick("frmVedio.frmSelect.cbSize", CUiVideoSetting::SizeItem(1680, 1050));
    Click("frmVedio.frmSelect.ckbCamera");
    Click("frmVedio.btOk");
    // A new size has to be confirmed, so the file is written only after this click.
    ClickWidget(BoxButton(true));
    qv_base::QvIni reread;
    ASSERT_TRUE(reread.LoadFromFile("config.ini"));
    EXPECT_EQ(CUiAudioSetting::ReadSettings(reread), CUiAudioSetting::ReadSettings(m_client->GetUserConfig()));
    EXPECT_EQ(CUiAudioSetting::ReadSettings(reread).nSound, 55);
    const SVideoSettings video = CUiVideoSetting::ReadSettings(reread);
    EXPECT_EQ(video, CUiVideoSetting::ReadSettings(m_client->GetUserConfig()));
    EXPECT_EQ(video.nWidth, 1680);
    EXPECT_FALSE(video.bCameraLock);

    // The interface page's values through a file and back.
    SInterfaceSettings wanted = CUiInterfaceSetting::ReadSettings(m_client->GetRoleConfig());
    // Flips every third box (0, 3, 6 and so on) and leaves the others, so a value stored under a
    // neighbour's key would be noticed when the settings are read back.
    for (size_t i = 0; i < wanted.abChecked.size(); i += 3) wanted.abChecked[i] = !wanted.abChecked[i];
    wanted.nMapVisible = 17;
    wanted.strFloatType = "msg_float_info3";
    std::vector<std::string> missing;
    (void)CUiInterfaceSetting::WriteSettings(m_client->GetRoleConfig(), wanted, missing);
    // The character's settings were loaded from the shipped file, so this also checks that it has
    // a key for each value the page saves.
    EXPECT_TRUE(missing.empty());
    ASSERT_TRUE(m_client->GetRoleConfig().SaveToFile("role.ini"));
    qv_base::QvIni role;
    ASSERT_TRUE(role.LoadFromFile("role.ini"));
    EXPECT_EQ(CUiInterfaceSetting::ReadSettings(role), wanted);
}

}  // namespace
