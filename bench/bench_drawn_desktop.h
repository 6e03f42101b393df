#pragma once
// A running desktop for the benchmarks that draw the interface on llvmpipe:
// the shipped fonts (the real face), a script manager, the interface's
// pictures from the sample data's "ui/" folder, and those of the shipped
// layouts asked for that stand without the client (the world layer's own
// windows do; most others need the client's scripts). Needs QV_DATA_DIR. One
// at a time, main thread only.
#include "present_harness.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_unicode.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_texture.h"
#include "qvui_backend_qv.h"
#include "qvui_desktop.h"
#include "qvui_engine.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_language.h"
#include "qvui_render_device.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <memory>
#include <string>

namespace bench_ui {

class CDrawnDesktop {
public:
    ~CDrawnDesktop() { Stop(); }
    // On a device of its own (WIDTH x HEIGHT), or on device, which a started
    // world owns (its texture manager running, its files the engine's): the
    // interface's pictures are then searched there too. layouts: the layout
    // files (under "ui/", e.g. "layout/world.xml") loaded at the start.
    // shippedTexts: the layouts' "$L:" texts from the shipped language table,
    // as the game shows them.
    bool Start(std::string& error, qv_graph_dx8::QvgDeviceD3D8* device = nullptr,
               std::initializer_list<const char*> layouts = {}, bool shippedTexts = false) {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        (void)qv_base::qvSetDefaultCodePage("GBK");
        if (device != nullptr) {
            m_pShared = device;
            device->GetTextureManager()->AddSearchPath(QV_DATA_DIR "/ui/");
        } else {
            m_pPreviousFiles = qv_base::qvGetEngineFileSystem();
            qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
            m_Window.m_rcClient = {0, 0, WIDTH, HEIGHT};
            m_pDevice = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
            m_pDevice->SetEventBroadcast(present_harness::StartHeadlessProcess());
            m_pDevice->SetRenderWindow(&m_Window);
            if (!m_pDevice->CreateDevice()) return Fail(error, "no GL context can be made here");
            if (!m_pDevice->GetTextureManager()->Init(m_pDevice.get(), nullptr))
                return Fail(error, "no texture manager");
            m_pDevice->GetTextureManager()->AddSearchPath(QV_DATA_DIR "/ui/");
            qv_graph::QvgDevice::SetDevice(m_pDevice.get());
        }
        ui::SUiBackEnd backEnd;
        if (!ui::UiMakeBackEndQv(Device(), backEnd)) return Fail(error, "no interface back end");
        qv_base::QvIni ini;
        if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !m_Scripts.Init(&ini))
            return Fail(error, "no script manager");
        // The shipped fonts and the layouts asked for.
        m_StartFile = std::filesystem::temp_directory_path() / ("bench_desktop_" + std::to_string(getpid()) + ".xml");
        std::string start = "<Ui><Config><Fonts>"
                            "<Font TextFace=\"WenQuanYi Zen Hei\" Name=\"fntDefault\" Size=\"12\" RenderSize=\"16\"/>"
                            "<Font TextFace=\"WenQuanYi Zen Hei\" Name=\"fntTitle\" Size=\"16\" RenderSize=\"20\"/>"
                            "<Font TextFace=\"WenQuanYi Zen Hei\" Name=\"fntKiller\" Size=\"18\" RenderSize=\"24\"/>"
                            "</Fonts></Config><Loader>";
        // With the texts, the layouts load after the table (their texts are
        // translated as they load), which the start file cannot name outside
        // the game's folder.
        if (!shippedTexts)
            for (const char* layout : layouts) start += std::string("<File Name=\"") + layout + "\"/>";
        std::ofstream(m_StartFile) << start << "</Loader></Ui>";
        m_pDesktop = std::make_unique<ui::QvUiDesktop>();
        m_pDesktop->SetScriptManager(&m_Scripts);
        if (!m_pDesktop->Init(std::move(backEnd.device), std::move(backEnd.images), std::move(backEnd.fonts),
                              QV_DATA_DIR "/ui/", "", QV_DATA_DIR "/ui/theme/", m_StartFile.c_str()))
            return Fail(error, "the desktop does not start");
        if (shippedTexts) {
            ui::QvUiLanguageTable* texts = m_pDesktop->GetLanguageTable();
            if (texts == nullptr || !texts->AddLanguage("zh", QV_DATA_DIR "/ui/language/zh.csv") ||
                !texts->SetCurrentLanguage("zh"))
                return Fail(error, "the shipped language table does not load");
            for (const char* layout : layouts) {
                if (!m_pDesktop->LoadLayout(layout, nullptr)) return Fail(error, "a layout does not load");
            }
        }
        return true;
    }
    void Stop() {
        if (m_pDesktop && m_pDesktop->GetState() == ui::QvUiDesktop::dsRun) (void)m_pDesktop->Shutdown();
        m_pDesktop.reset();
        m_Scripts.Shutdown();
        m_pShared = nullptr;
        if (m_pDevice) qv_graph::QvgDevice::SetDevice(nullptr);
        if (m_pDevice && m_pDevice->m_bCreated) {
            m_pDevice->GetTextureManager()->Shutdown();
            (void)m_pDevice->DestroyDevice();
        }
        m_pDevice.reset();
        if (m_pPreviousFiles != nullptr) qv_base::qvSetEngineFileSystem(m_pPreviousFiles);
        m_pPreviousFiles = nullptr;
        if (!m_StartFile.empty()) {
            std::error_code ignored;
            std::filesystem::remove(m_StartFile, ignored);
            m_StartFile.clear();
        }
    }
    qv_graph_dx8::QvgDeviceD3D8& Device() { return m_pShared != nullptr ? *m_pShared : *m_pDevice; }
    ui::QvUiDesktop& Desktop() { return *m_pDesktop; }

    static constexpr int32_t WIDTH = 800, HEIGHT = 600;

private:
    static bool Fail(std::string& error, const char* why) {
        error = why;
        return false;
    }
    qv_graph::QvWin32Window m_Window;
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> m_pDevice;
    qv_graph_dx8::QvgDeviceD3D8* m_pShared = nullptr;
    qv_base::QvFile* m_pPreviousFiles = nullptr;
    qv_base::QvScriptMgr m_Scripts;
    std::unique_ptr<ui::QvUiDesktop> m_pDesktop;
    std::filesystem::path m_StartFile;
};

}  // namespace bench_ui

// The system's font matcher keeps its configuration until the process ends;
// that is not a leak of ours. (A benchmark program is one source file, which
// includes this header once.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
