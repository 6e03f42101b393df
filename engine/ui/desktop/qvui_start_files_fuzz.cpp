// Starts a desktop on arbitrary texts as its start file, its theme and the
// language table and layout the start file may name: the input is cut at
// lines "--" into "start.xml", "theme/Default/theme.xml", "lang.csv" and
// "page.xml", read from memory. A desktop that starts takes a click, a key
// and a frame, answers a few lookups and shuts down; one that does not start
// is refused with its reason logged. Nothing may crash, leak or loop, and
// every input has a desktop and script state of its own.
#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_unicode.h"
#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_language.h"
#include "qvui_recording_device.h"
#include "qvui_recording_image.h"
#include "qvui_theme.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

class FixedWidthFont final : public IUiFont {
public:
    void Shutdown() override {}
    void ClearCache() override {}
    void DrawText(const char*, const SUiTextRect&, uint32_t, bool, uint32_t, bool, const SUiTextRect*,
                  int32_t) override {}
    void Flush() override {}
    int32_t GetTextWidth(const char*, int32_t count, int32_t) override { return count * 8; }
    bool FindCharAtOffset(int32_t, SUiTextHit&, const char*, int32_t, int32_t) override { return false; }
    bool HitTest(SUiTextPoint, SUiTextHit&, const char*, const SUiTextRect&, int32_t, int32_t) override {
        return false;
    }
};

class FixedWidthFonts final : public IUiFontManager {
public:
    std::unique_ptr<IUiFont> CreateFont(const char*, const char*, int32_t, const char*) override {
        return std::make_unique<FixedWidthFont>();
    }
};

// Every image name loads, so the image attributes are read.
class StartRecordingImages final : public IUiImageFactory {
public:
    IUiImage* CreateImage() override { return new QvUiRecordingImage(); }
};

constexpr const char* FILES[] = {"start.xml", "theme/Default/theme.xml", "lang.csv", "page.xml"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        return qv_base::qvSetDefaultCodePage("GBK");
    }();
    (void)started;
    qv_fuzz::MemoryFileSystem files;
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, std::size(FILES));
    for (size_t i = 0; i < pieces.size(); ++i) files.files[FILES[i]] = pieces[i];

    qv_base::QvScriptMgr scripts;
    qv_base::QvIni ini;
    if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !scripts.Init(&ini)) {
        qv_fuzz::Fail("ui start files fuzz", "no script manager");
    }
    {
        QvUiDesktop desktop;
        desktop.SetScriptManager(&scripts);
        desktop.SetLanguageName("zh");
        if (desktop.Init(std::make_unique<QvUiRecordingDevice>(), std::make_unique<StartRecordingImages>(),
                         std::make_unique<FixedWidthFonts>(), "", "", "theme/", "start.xml")) {
            if (desktop.GetThemeManager()->GetCurrentTheme() == nullptr)
                qv_fuzz::Fail("ui start files fuzz", "a desktop runs without a theme");
            (void)desktop.OnMouseMove(20, 20);
            (void)desktop.OnMouseDown(1);
            (void)desktop.OnMouseUp(1);
            (void)desktop.OnChar(9);
            desktop.Update(40);
            desktop.Render();
            (void)QvUiDesktop::TranslateText("STRID");
            (void)QvUiDesktop::TranslateText("key");
            (void)desktop.GetLanguageTable()->HasKey("key", "zh");
            if (!desktop.Shutdown()) qv_fuzz::Fail("ui start files fuzz", "a running desktop does not shut down");
        }
    }
    scripts.Shutdown();
    return 0;
}
