#pragma once
// Test support of the client's interface: the engine base with its event
// broadcast, a copy of the sample interface data (layouts, theme, texts) in a
// scratch folder that is the working folder, a desktop started on it with
// fonts that measure 8 pixels a byte and a recording device, a client with
// the login and select stages, and the root with its layers.
#include "game_client.h"
#include "llvmpipe_device.h"
#include "qv_clock.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qv_engine_actor.h"
#include "qvui_model.h"
#include "qvui_recording_device.h"
#include "stage_test_scripts.h"
#include "ui_main.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A model that loads under any name and records the poses played on it: the
// world map's mark of the player wears one.
class CPoseRecordingModel final : public ui::IUiModel {
public:
    bool Load(const char* name) override {
        m_strName = name ? name : "";
        return true;
    }
    void Update(int32_t) override {}
    bool PlayPose(const char* pose) override {
        poses.emplace_back(pose ? pose : "");
        return true;
    }
    std::vector<std::string> poses;

private:
    ~CPoseRecordingModel() override = default;
};
class CPoseRecordingModels final : public ui::IUiModelFactory {
public:
    ui::IUiModel* CreateModel() override { return new CPoseRecordingModel(); }
};

// Copies the sample world map's three tables into commonDir + "table/", where
// a fixture that loads the resource tables from commonDir lets the world
// layer's map read them.
void CopySampleMapTables(const std::string& commonDir);

class ClientUiTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the root with the default layers; false when its Init fails.
    [[nodiscard]] bool StartRoot();
    ui::QvUiWidget* W(const char* path);
    void Click(const char* path);
    void Type(const char* path, const std::string& text);
    // The text of the last visible message box, empty when none shows.
    std::string BoxText() const;
    int VisibleBoxes() const;
    // The OK (first) or Cancel (second) button of the visible box; null when none.
    ui::QvUiWidget* BoxButton(bool ok) const;
    void ClickWidget(ui::QvUiWidget* widget);
    // Delivers the posted events that are due after ms more milliseconds.
    void Advance(int32_t ms);

    StageTestScripts m_stageScripts;
    qv_test::ScratchDir m_dir{"client_ui"};
    std::optional<ui::ScopedWorkingDir> m_cwd;
    qv_test::LogRecorder* m_pLog = nullptr;    // owned by the root logger
    qv_base::QvSteppedClock m_clock{100000, 0};
    qv_base::QvScriptMgr m_scripts;
    std::unique_ptr<ui::QvUiDesktop> m_desktop;
    ui::QvUiRecordingDevice* m_pDevice = nullptr;   // owned by the desktop
    qv_base::QvMemPacket m_packet;
    std::unique_ptr<CGameClient> m_client;
    std::unique_ptr<UiMain> m_root;
};

// The same interface drawn on an llvmpipe device of the client's frame size:
// the desktop started again with the device's render device and image
// factory. A test is skipped where no GL context can be made; the root is the
// test's to start.
class ClientUiLlvmpipeTest : public ClientUiTest {
protected:
    static constexpr int32_t WIDTH = 800;
    static constexpr int32_t HEIGHT = 600;

    void SetUp() override;
    void TearDown() override;
    // One frame of the desktop and the root, cleared to black, as
    // CLlvmpipeDevice::DrawFrame reads it.
    [[nodiscard]] bool DrawFrame(std::vector<uint32_t>& pixels);

    present_harness::CLlvmpipeDevice m_gl;
    // The actor system the interface's models (the world map's mark) show
    // through; stopped after the root and the desktop.
    std::unique_ptr<qv_base::QvEngineActor> m_actors;
};
