// Loading layouts: the desktop starting on the sample user interface (its
// theme, start file and start-up page) and then loading the sample panels, a
// layout of the size of a real game window (about 130 widgets, every
// decoration, a layout script and event scripts), then shutting down. Images
// "load" through a recording factory, so the figure is the loader's own work
// plus the reading of the files. The goal is under 20 ms for the whole.
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_recording_device.h"
#include "qvui_recording_image.h"
#include "qvui_widgetfactory.h"
#include "qvui_xml_loader.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace ui;

class NoFont final : public IUiFont {
public:
    void Shutdown() override {}
    void ClearCache() override {}
    void DrawText(const char*, const SUiTextRect&, uint32_t, bool, uint32_t, bool, const SUiTextRect*,
                  int32_t) override {}
    void Flush() override {}
    int32_t GetTextWidth(const char* text, int32_t, int32_t) override { return 8 * int32_t(std::strlen(text)); }
    bool FindCharAtOffset(int32_t, SUiTextHit&, const char*, int32_t, int32_t) override { return false; }
    bool HitTest(SUiTextPoint, SUiTextHit&, const char*, const SUiTextRect&, int32_t, int32_t) override {
        return false;
    }
};

class NoFonts final : public IUiFontManager {
public:
    std::unique_ptr<IUiFont> CreateFont(const char*, const char*, int32_t, const char*) override {
        return std::make_unique<NoFont>();
    }
};

// Every name loads, as a picture that only records its settings.
class RecordingImages final : public IUiImageFactory {
public:
    IUiImage* CreateImage() override { return new QvUiRecordingImage(); }
};

// The sample data's folder is the working directory while the run lasts.
class InDataDir {
public:
    InDataDir() : m_before(std::filesystem::current_path()) { std::filesystem::current_path(QV_DATA_DIR); }
    ~InDataDir() {
        std::error_code ignored;
        std::filesystem::current_path(m_before, ignored);
    }

private:
    std::filesystem::path m_before;
};

void BM_StartSampleUiAndLoadSamplePanels(benchmark::State& state) {
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    const InDataDir inData;
    qv_base::QvScriptMgr scripts;
    qv_base::QvIni ini;
    (void)ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n");
    (void)scripts.Init(&ini);
    size_t widgets = 0;
    for (auto _ : state) {
        QvUiDesktop desktop;
        desktop.SetScriptManager(&scripts);
        desktop.SetLanguageName("zh");
        if (!desktop.Init(std::make_unique<QvUiRecordingDevice>(SUiRect{0, 0, 1279, 719}),
                          std::make_unique<RecordingImages>(), std::make_unique<NoFonts>(), "ui/", "ui/", "ui/theme/",
                          "ui/start.xml")) {
            state.SkipWithError("the sample user interface did not start");
            break;
        }
        if (!desktop.LoadLayout("layout/sample_panels.xml", nullptr)) {
            state.SkipWithError(desktop.GetXmlLoader()->GetLastError().c_str());
            break;
        }
        widgets = desktop.GetFactory()->GetLiveCount();
        benchmark::DoNotOptimize(desktop.FindWidget("laySample.frmOptions.popActions"));
        (void)desktop.Shutdown();
    }
    state.counters["widgets"] = double(widgets);
    scripts.Shutdown();
}
BENCHMARK(BM_StartSampleUiAndLoadSamplePanels)->Unit(benchmark::kMillisecond);

}  // namespace
