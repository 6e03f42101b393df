/*
 * Starts and stops the desktop from the configuration and gives the console a way to operate it.
 * Init publishes the engine as the current one, copies its settings out of the ini, checks driver,
 * graphics device, back-end maker and paths in that order, then hands the back ends to the desktop
 * and adds two console commands. The command handlers are free functions, so they find their
 * desktop through the current-engine pointer. Shutdown undoes a successful Init; after a failed
 * one it does nothing, and the pointer stays set until the destructor clears it.
 */
#include "qvui_engine.h"

#include "qv_ascii.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_command.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qvg_device.h"
#include "qvui_clipboard.h"
#include "qvui_desktop.h"
#include "qvui_desktop_drive.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_render_device.h"
#include "qvui_sound.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUi, qv_base::QvEngine, 0);
QV_EVENT_MAP_NONE(QvUi);

namespace {

// Borrowed. Shutdown and the destructor clear it only while it still points at their own engine,
// so an older engine going away does not drop a newer one that has taken its place.
QvUi* g_pCurrentUi = nullptr;
UiBackEndMaker g_pBackEndMaker = nullptr;

// Falls back to the shared logger when the caller passed no output. The handlers test the result
// for null before printing.
qv_base::QvLog* OutputOf(const qv_base::SmartPtr<qv_base::QvLog>& output) {
    return output.Get() != nullptr ? output.Get() : qv_base::GetLogger();
}

bool HandleUiCommand(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    qv_base::QvLog* out = OutputOf(output);
    QvUi* engine = QvUi::GetCurrent();
    if (!engine || !params) return true;
    QvUiDesktop& desktop = engine->GetDesktop();
    const char* word = params->count > 0 ? params->params[0] : "";
    if (qv_base::qvEqualsNoCase(word, "show")) {
        desktop.SetVisible(true);
    } else if (qv_base::qvEqualsNoCase(word, "hide")) {
        desktop.SetVisible(false);
    } else if (qv_base::qvEqualsNoCase(word, "debug")) {
        desktop.SetDebug(!desktop.IsDebug());
    } else if (qv_base::qvEqualsNoCase(word, "alpha")) {
        // The count includes the word itself: "ui alpha 0.5" gives 2. The result of atof goes on
        // unclamped, so 2.5 is passed as 2.5.
        if (params->count == 2) {
            desktop.SetAlpha(std::atof(params->params[1]));
        } else if (out) {
            out->Info(" ui alpha [alpha_number]   alpha_number is [0.0, 1.0] ");
        }
    } else if (out) {
        out->Info(" ui [show/hide/debug/alpha]\n");
    }
    return true;
}

constexpr const char* DRIVE_USAGE = " uidrive click <path> [button] | type <text> | key <code>\n";

bool HandleDriveCommand(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    qv_base::QvLog* out = OutputOf(output);
    QvUi* engine = QvUi::GetCurrent();
    if (!engine || !params) return true;
    QvUiDesktop& desktop = engine->GetDesktop();
    const char* word = params->count > 0 ? params->params[0] : "";
    bool done = false;
    // The button defaults to the left one. A click that finds no widget prints its own message and
    // returns here, so the usage line below is not added to it.
    if (qv_base::qvEqualsNoCase(word, "click") && (params->count == 2 || params->count == 3)) {
        const int32_t button = params->count == 3 ? std::atoi(params->params[2]) : QvUiDesktop::BUTTON_LEFT;
        done = UiDriveClick(desktop, params->params[1], button);
        if (!done && out) out->Info(" uidrive: no visible widget '%s'\n", params->params[1]);
        return true;
    }
    if (qv_base::qvEqualsNoCase(word, "type") && params->count >= 2) {
        done = UiDriveType(desktop, params->Join(1, -1, false));
    } else if (qv_base::qvEqualsNoCase(word, "key") && params->count == 2) {
        done = UiDriveKey(desktop, std::atoi(params->params[1]));
    }
    // done is still false here for an unknown word, a wrong count, or a type or key that the
    // desktop did not take.
    if (!done && out) out->Info("%s", DRIVE_USAGE);
    return true;
}

}  // namespace

QvUi::QvUi() { SetName("Ui"); }

QvUi::~QvUi() {
    // The desktop is not shut down here; the owner has to call Shutdown first.
    if (m_bInitialised) qv_base::qvLogBaseError("Ui Engine is NOT Shutdown!\n");
    if (g_pCurrentUi == this) g_pCurrentUi = nullptr;
}

void QvUi::SetBackEndMaker(UiBackEndMaker maker) { g_pBackEndMaker = maker; }

QvUi* QvUi::GetCurrent() { return g_pCurrentUi; }

QvUiDesktop& QvUi::GetDesktop() const { return m_pDesktop ? *m_pDesktop : UiMain(); }

bool QvUi::Init(qv_base::QvIni* config) {
    // Must come before the pointer is set, because Shutdown clears g_pCurrentUi when it is this
    // engine.
    if (m_bInitialised) Shutdown();
    g_pCurrentUi = this;
    QvUiDesktop& desktop = GetDesktop();
    // A null config, an absent key and a null value come back alike as an empty string, so the
    // path check below needs one test per key.
    const auto text = [config](const char* key) -> std::string {
        const char* value = config && config->FindItem("ui", key) ? config->GetString("ui", key) : nullptr;
        return value ? value : "";
    };
    // Kept apart from the text because an absent Driver is accepted while a present but blank one
    // is refused.
    const bool hasDriver = config && config->FindItem("ui", "Driver");
    const std::string driver = text("Driver");
    const std::string path = text("Path");
    const std::string texturePath = text("TexturePath");
    const std::string themePath = text("ThemePath");
    const std::string startFile = text("StartFile");
    const std::string fontName = text("Font");

    // The same-name and language settings go to the desktop before its Init, so they are in place
    // while that runs. sameName is passed on only when GetBool reports success; otherwise the
    // desktop keeps its own setting.
    bool sameName = true;
    if (config && config->GetBool("ui", "EnableSameName", &sameName)) desktop.SetEnableSameName(sameName);

    if (config && config->FindItem("ui", "LanguageFile")) {
        const std::string languageFile = text("LanguageFile");
        qv_base::QvIni language;
        // A language file that fails to load is logged and the start goes on.
        if (!language.LoadFromFile(languageFile.c_str())) {
            qv_base::qvLogBaseError("can NOT load language file '%s'\n", languageFile.c_str());
        } else if (const char* name = language.FindItem("path", "path") ? language.GetString("path", "path") : nullptr;
                   name && *name) {
            desktop.SetLanguageName(name);
        }
    }

    // Case matters here: "qv" is refused like an unknown name.
    if (hasDriver && driver != "Qv") {
        // The other back end of the original toolkit is not offered; asking
        // for it fails quietly, as it always did.
        if (driver != "GdiPlus") qv_base::qvLogBaseError("Unknown Ui Driver!\n");
        return false;
    }

    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    if (!device) {
        qv_base::qvLogBaseError("Can NOT Get Graph Device!\n");
        return false;
    }

    SUiBackEnd backEnd;
    if (!g_pBackEndMaker || !g_pBackEndMaker(*device, backEnd)) {
        qv_base::qvLogBaseError("[UI] no render back end for the graphics device\n");
        qv_base::qvLogBaseError("Create Ui Desktop Fail!\n");
        return false;
    }
    // TexturePath is not part of this test and may be empty.
    if (path.empty() || themePath.empty() || startFile.empty()) {
        qv_base::qvLogBaseError("[UI] the section \"ui\" needs Path, ThemePath and StartFile\n");
        qv_base::qvLogBaseError("Create Ui Desktop Fail!\n");
        return false;
    }
    // Ownership of device, images and fonts passes to the desktop; models stays in backEnd until
    // the start has succeeded.
    if (!desktop.Init(std::move(backEnd.device), std::move(backEnd.images), std::move(backEnd.fonts), path.c_str(),
                      texturePath.c_str(), themePath.c_str(), startFile.c_str())) {
        qv_base::qvLogBaseError("Create Ui Desktop Fail!\n");
        // The program's start-up message names the file that stopped the interface.
        qv_base::qvSetLastErrorF(qv_base::QV_LAST_ERROR_SIZE - 1, "the user interface did not start: %s",
                                 desktop.GetStartError().c_str());
        return false;
    }
    if (backEnd.models) desktop.SetModelFactory(std::move(backEnd.models));
    if (!fontName.empty() && desktop.GetFontManager()) (void)desktop.GetFontManager()->SetDefaultFont(fontName.c_str());
    // The system clipboard, unless the program handed the desktop another.
    if (!desktop.GetClipboard()) desktop.SetClipboard(std::make_unique<QvUiClipboardImpl_Windows>());
    desktop.SetSound(std::make_unique<QvUiSoundImpl_Qv>());
    bool debug = false;
    if (config && config->GetBool("ui", "Debug", &debug)) desktop.SetDebug(debug);

    qv_base::QvBase* base = qv_base::QvBase::GetInstance();
    qv_base::QvCommandMgr* commands = base ? base->GetCommandMgr() : nullptr;
    if (commands && !m_bCommandsAdded) {
        // "界面系统命令"
        commands->AddCommand("ui", &HandleUiCommand, "\xbd\xe7\xc3\xe6\xcf\xb5\xcd\xb3\xc3\xfc\xc1\xee", 0);
        commands->AddCommand("uidrive", &HandleDriveCommand, "drive the user interface: click, type, key", 0);
        m_bCommandsAdded = true;
    }
    // Set last, so that a failed start leaves Shutdown with nothing to do and the destructor
    // silent.
    m_bInitialised = true;
    return true;
}

void QvUi::Shutdown() {
    if (!m_bInitialised) return;
    (void)GetDesktop().Shutdown();
    qv_base::QvBase* base = qv_base::QvBase::GetInstance();
    qv_base::QvCommandMgr* commands = base ? base->GetCommandMgr() : nullptr;
    if (commands && m_bCommandsAdded) {
        commands->RemoveCommand("ui");
        commands->RemoveCommand("uidrive");
    }
    m_bCommandsAdded = false;
    if (g_pCurrentUi == this) g_pCurrentUi = nullptr;
    m_bInitialised = false;
}

void QvUi::Update(int32_t elapsedMs) {
    if (m_bInitialised) GetDesktop().Update(elapsedMs);
}

}  // namespace ui
