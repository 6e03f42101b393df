// Reads arbitrary texts as layout files into a running desktop (hint texts,
// nesting, names, links, templates, decorations with images and models that
// load), routes a click and a key through what was made, plays a frame of its
// animations, and removes it again; nothing may crash, leak or loop.
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_unicode.h"
#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_model.h"
#include "qvui_recording_image.h"
#include "qvui_xml_loader.h"
#include "qvui_recording_device.h"
#include "qvui_script.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

class NoFont final : public IUiFont {
public:
    void Shutdown() override {}
    void ClearCache() override {}
    void DrawText(const char*, const SUiTextRect&, uint32_t, bool, uint32_t, bool, const SUiTextRect*,
                  int32_t) override {}
    void Flush() override {}
    int32_t GetTextWidth(const char*, int32_t, int32_t) override { return 0; }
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

// Every image name loads, so the image attributes are read.
class RecordingImages final : public IUiImageFactory {
public:
    IUiImage* CreateImage() override { return new QvUiRecordingImage(); }
};

class LoadingModel final : public IUiModel {
public:
    bool Load(const char* name) override {
        m_strName = name;
        return true;
    }
    void Update(int32_t) override {}

private:
    ~LoadingModel() override = default;
};

class LoadingModels final : public IUiModelFactory {
public:
    IUiModel* CreateModel() override { return new LoadingModel(); }
};

struct Harness {
    qv_base::QvScriptMgr scripts;
    QvUiDesktop desktop;
    std::unique_ptr<QvUiXmlLoader> reader;
    QvUiRecordingDevice* device = nullptr;   // owned by the desktop

    Harness() {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        (void)qv_base::qvSetDefaultCodePage("GBK");
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "fuzz_ui_layout";
        std::filesystem::create_directories(dir / "theme/Default");
        std::ofstream(dir / "theme/Default/theme.xml")
            << "<Ui><Theme Name=\"Default\"><Templates><Widget Name=\"tpl\" MouseEvent=\"true\"/>"
               "<Button Name=\"tplBtn\" Text=\"t\"><NormalImage File=\"n.png\"/><Widgets><Widget Name=\"x\"/></Widgets></Button>"
               "</Templates>"
               "<SystemWidgets><Layer Name=\"$laySystem\">"
               "<ScrollBarV Name=\"$AutoSbv\"/><ScrollBarH Name=\"$AutoSbh\"/><Widget Name=\"$DefaultHint\"/>"
               "<Widget Name=\"$PopupMenu\" Show=\"false\"/>"
               "<Widget Name=\"$MessageBox\"><Widget Name=\"$Ok\"/><Widget Name=\"$Cancel\"/></Widget>"
               "<Widget Name=\"$InputBox\"><Widget Name=\"$Ok\"/><Widget Name=\"$Cancel\"/></Widget>"
               "</Layer></SystemWidgets></Theme></Ui>";
        std::ofstream(dir / "start.xml") << "<Ui><Config><Fonts><Font Name=\"f\"/></Fonts></Config></Ui>";
        qv_base::QvIni ini;
        if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !scripts.Init(&ini)) abort();
        desktop.SetScriptManager(&scripts);
        const std::string theme = (dir / "theme").string() + "/";
        const std::string start = (dir / "start.xml").string();
        auto recording = std::make_unique<QvUiRecordingDevice>();
        device = recording.get();
        if (!desktop.Init(std::move(recording), std::make_unique<RecordingImages>(), std::make_unique<NoFonts>(),
                          dir.string().c_str(), "", theme.c_str(), start.c_str())) {
            abort();
        }
        desktop.SetModelFactory(std::make_unique<LoadingModels>());
        reader = std::make_unique<QvUiXmlLoader>(desktop);
    }

    // Removes everything the input made: its widgets, what its frame drew
    // (the device lists every draw until told to forget them) and its layout
    // scripts (each event script has a Lua state of its own, which the
    // desktop's holder keeps until shut down). Kept across inputs, these had
    // run a long run out of memory.
    void Clean() {
        std::vector<int32_t> ids;
        for (QvUiWidget* layer : desktop.GetLayers()) {
            if (layer != desktop.GetSystemLayer()) ids.push_back(layer->GetId());
        }
        for (QvUiWidget* widget : *desktop.GetWidgets()) ids.push_back(widget->GetId());
        for (int32_t id : ids) (void)desktop.RemoveWidget(id);
        device->Clear();
        if (QvUiScript* held = desktop.GetScript()) (void)held->Shutdown();
        // A new reader, which points at no script context of the input's:
        // a layout whose root is not Ui goes on with the last one it had.
        reader = std::make_unique<QvUiXmlLoader>(desktop);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)harness.reader->LoadFromString(text.c_str(), nullptr);
    QvUiDesktop& desktop = harness.desktop;
    (void)desktop.OnMouseMove(20, 20);
    (void)desktop.OnMouseDown(1);
    (void)desktop.OnMouseMove(60, 40);
    (void)desktop.OnMouseUp(1);
    (void)desktop.OnChar(9);
    desktop.Update(40);
    desktop.Render();
    harness.Clean();
    desktop.SetFocusWidget(nullptr);
    return 0;
}
