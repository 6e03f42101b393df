/*
 * Builds windows by registered class name from the engine configuration and keeps the main one
 * until shut-down. Init settles the class name first, then sends the section named by CreateWnd
 * through CreateWindowFromIni, CreateWindow and MakeWindowObject, and owns the result. Windows
 * made by calling CreateWindow or AttachWindow directly stay their caller's to delete. The
 * instance pointer and the main window handle are static, so managers share them.
 */
#include "qv_window_mgr.h"

#include "qv_base.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_window.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace qv_graph {

using namespace qv_base;

QV_EVENT_MAP_NONE(QvWindowMgr)
QV_OBJECT_IMPLEMENT(QvWindowMgr, QvEngine, 0);

QvWindowMgr* QvWindowMgr::s_pInstance = nullptr;
QvSysWindow* QvWindowMgr::s_hMainWindow = nullptr;

namespace {

QvLog* Log() { return GetBaseLogger(); }

// Null becomes an empty string, and long text is cut to size - 1 characters plus the terminator: a
// class name keeps at most 63.
void CopyName(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

QvWindowMgr::QvWindowMgr() { SetName("WindowMgr"); }

QvWindowMgr::~QvWindowMgr() {
    // The list outlives no manager: whatever is still linked leaves it.
    while (QvWindow* window = QvWindow::GetFirstWindow()) window->UnlinkWindow();
    // Another manager may have become the instance since; its pointer stays.
    if (s_pInstance == this) s_pInstance = nullptr;
}

QvWindow* QvWindowMgr::GetFirstWindow() { return QvWindow::GetFirstWindow(); }

bool QvWindowMgr::Init(QvIni* config) {
    static const char* const SECTION = "window.device";
    // Reset first, so an Init without a config does not keep the flag of an earlier one.
    m_bIsDynamic = false;
    if (config) config->GetBool(SECTION, "IsDynamic", &m_bIsDynamic);
    if (m_bIsDynamic) {
        // A library named by the configuration would run unchecked code at start-up.
        const char* library = config->GetString(SECTION, "DynamicLib");
        if (QvLog* log = Log()) {
            log->Error("window.device: IsDynamic is not supported; window library '%s' not loaded\n",
                       library ? library : "window.dll");
        }
        return false;
    }
    const char* className = config ? config->GetString(SECTION, "ClassName") : nullptr;
    CopyName(m_szClassName, sizeof(m_szClassName), className ? className : "QvWindowInst");
    const char* mainSection = config ? config->GetString(SECTION, "CreateWnd") : nullptr;
    if (mainSection) {
        // A window made before (a second Init) stays owned by this manager.
        QvWindow* window = CreateWindowFromIni(config, mainSection);
        if (!window) {
            if (QvLog* log = Log()) log->Error("The main window create failure\xA1\xA3\n");
            return false;
        }
        // The old window goes only once the new one exists: when creation fails, the earlier main
        // window stays in place.
        delete m_pMainWindow;
        m_pMainWindow = window;
    }
    s_pInstance = this;
    return true;
}

void QvWindowMgr::Shutdown() {
    if (m_pMainWindow) {
        // Compared before the delete, because the handle is read from the window object.
        if (s_hMainWindow == m_pMainWindow->GetHandle()) s_hMainWindow = nullptr;
        delete m_pMainWindow;
        m_pMainWindow = nullptr;
    }
    // The main window left the list when it was deleted, so a window found here is one its creator
    // still has to delete.
    if (QvWindow::GetFirstWindow()) {
        // "QvWindowMgr::Shutdown: 尚有窗口未被删除\n"
        if (QvLog* log = Log()) {
            log->Error("QvWindowMgr::Shutdown: \xC9\xD0\xD3\xD0\xB4\xB0\xBF\xDA\xCE\xB4\xB1\xBB\xC9\xBE\xB3\xFD\n");
        }
    }
    if (s_pInstance == this) s_pInstance = nullptr;
}

QvWindow* QvWindowMgr::MakeWindowObject() {
    QvObject* object = QvClassType::CreateObjectByName(m_szClassName);
    // The kind is checked before the cast, because the configuration may name any registered
    // class.
    auto* window = object && object->IsKindOf(&QvWindow::s_classType) ? static_cast<QvWindow*>(object) : nullptr;
    if (!window) {
        // Not registered, abstract, or a class that is no window: nothing to create.
        delete object;
        if (QvLog* log = Log()) log->Info("Create window '%s' failed\n", m_szClassName);
    }
    return window;
}

QvWindow* QvWindowMgr::AttachWindow(QvSysWindow* handle, bool subclass) {
    QvWindow* window = MakeWindowObject();
    if (!window) return nullptr;
    window->m_pEventBroadcast = qvGetEngineBroadcast();
    window->LinkWindow();
    window->Attach(handle, subclass);
    return window;
}

QvWindow* QvWindowMgr::CreateWindow(const char* title, int x, int y, int width, int height, bool doubleClick) {
    QvWindow* window = MakeWindowObject();
    if (!window) return nullptr;
    window->m_bDoubleClick = doubleClick;
    // Set before Create, which raises the creation event through this broadcast.
    window->m_pEventBroadcast = qvGetEngineBroadcast();
    if (!window->Create(title, x, y, width, height)) {
        if (QvLog* log = Log()) log->Info("Create window '%s' failed\n", title ? title : "");
        delete window;
        return nullptr;
    }
    // A handle already held is kept, so a second window does not replace the first.
    if (!s_hMainWindow) s_hMainWindow = window->GetHandle();
    window->LinkWindow();
    if (QvLog* log = Log()) log->Info("Create window '%s' succeed\n", title ? title : "");
    return window;
}

QvWindow* QvWindowMgr::CreateWindowFromIni(QvIni* config, const char* section) {
    if (!config || !section) return nullptr;
    std::string title = "Window";
    if (const char* text = config->GetString(section, "Title")) title = text;
    // Keys the section lacks leave these defaults: 0,0 640x480 with double clicks.
    int32_t x = 0, y = 0, w = 640, h = 480;
    bool doubleClick = true;
    config->GetInt(section, "x", &x);
    config->GetInt(section, "y", &y);
    config->GetInt(section, "w", &w);
    config->GetInt(section, "h", &h);
    config->GetBool(section, "DoubleClick", &doubleClick);
    if (const char* image = config->GetString(section, "Image")) {
        // The window reads the title back out of this parameter text.
        char text[QV_BASE_TEXT_BUFFER_SIZE];
        // Title Game with image a.bmp becomes ?title="Game";image="a.bmp" here; text beyond the
        // buffer is cut.
        std::snprintf(text, sizeof(text), "?title=\"%s\";image=\"%s\"", title.c_str(), image);
        title = text;
    }
    return CreateWindow(title.c_str(), x, y, w, h, doubleClick);
}

}  // namespace qv_graph
