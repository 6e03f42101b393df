#pragma once
// Test support of the desktop tests: a font manager whose fonts measure 8
// pixels a byte and draw nothing, an image factory that loads nothing, and a
// fixture that starts a desktop on the fixture theme with a start file the
// test writes, a recording device, a stepped clock and a script manager.
#include "qv_clock.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_recording_device.h"
#include "qvui_widget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ui {

class QvUiTestFont final : public IUiFont {
public:
    QvUiTestFont(const char* name, const char* face, int32_t baseSize, const char* file);
    void Shutdown() override {}
    void ClearCache() override { ++m_nCacheClears; }
    void DrawText(const char*, const SUiTextRect&, uint32_t, bool, uint32_t, bool, const SUiTextRect*,
                  int32_t) override {}
    void Flush() override {}
    int32_t GetTextWidth(const char* text, int32_t count, int32_t size) override;
    bool FindCharAtOffset(int32_t, SUiTextHit&, const char*, int32_t, int32_t) override { return false; }
    bool HitTest(SUiTextPoint, SUiTextHit&, const char*, const SUiTextRect&, int32_t, int32_t) override {
        return false;
    }
    int m_nCacheClears = 0;
};

// Fonts whose face is "missing" fail to load.
class QvUiTestFontManager final : public IUiFontManager {
public:
    std::unique_ptr<IUiFont> CreateFont(const char* fontName, const char* faceName, int32_t baseSize,
                                        const char* fileName) override;
};

class QvUiNoImageFactory final : public IUiImageFactory {
public:
    IUiImage* CreateImage() override { return nullptr; }
    IUiImage* LoadImage(const char*) override { return nullptr; }
};

// Makes a folder the working directory for its lifetime (the program runs in
// its data directory; names in data files are relative to it).
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::filesystem::path& dir);
    ~ScopedWorkingDir();
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
    std::filesystem::path m_before;
};

class UiDesktopTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A start file that loads the fixture page "world.xml" with one font.
    static std::string DefaultStartFile();
    // Writes the start text and starts the desktop on the theme directory
    // (the fixture theme when empty).
    [[nodiscard]] bool Start(const std::string& startText = DefaultStartFile(), const std::string& themeDir = "");
    // The widget at the path (borrowed), failing the test when missing.
    QvUiWidget* W(const char* path);
    // The centre of the widget at the path.
    SUiPoint Centre(const char* path);
    void Click(const char* path, int32_t button = 1);

    qv_base::QvSteppedClock m_clock{100000, 0};
    qv_base::QvScriptMgr m_scripts;
    qv_test::ScratchDir m_dir{"qvui_desktop"};
    std::unique_ptr<QvUiDesktop> m_desktop;
    QvUiRecordingDevice* m_pDevice = nullptr;        // owned by the desktop
    QvUiTestFontManager* m_pFonts = nullptr;         // owned by the desktop
    // The image factory Start hands the desktop (one that loads nothing when null).
    std::unique_ptr<IUiImageFactory> m_pStartImages;
};

}  // namespace ui
