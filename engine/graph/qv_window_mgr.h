#pragma once
// The "WindowMgr" engine: creates the main window that the engine
// configuration describes ("window.device" and the section its "CreateWnd"
// names), by registered class name, and deletes it at shut-down. Windows it
// creates join the process-wide window list, whose first entry the graph
// service binds the framework to. Window libraries named by the configuration
// are never loaded. Main thread only.
#include "qv_engine.h"

#include <cstdint>

struct QvSysWindow;

namespace qv_base {
class QvIni;
}

namespace qv_graph {

class QvWindow;

class QvWindowMgr : public qv_base::QvEngine {
    QV_OBJECT_DECLARE(QvWindowMgr)
public:
    QvWindowMgr();
    ~QvWindowMgr() override;

    const char* GetName() const override { return "WindowMgr"; }
    [[nodiscard]] bool Init(qv_base::QvIni* config) override;
    void Shutdown() override;
    void Update(int32_t /*elapsedMs*/) override {}
    bool NeedUpdate() override { return false; }

    // Creates a window of the configured class, raises its "WindowCreate" and
    // links it at the end of the window list. Null (logged) on failure; the
    // caller does not own the result beyond what the list and Shutdown do:
    // the main window is deleted by Shutdown, any other by its creator.
    [[nodiscard]] QvWindow* CreateWindow(const char* title, int x, int y, int width, int height, bool doubleClick);
    // Wraps an existing platform window in an object of the configured class
    // and links it like a created window; null (logged) when the class cannot
    // be made. The program itself does not use it.
    [[nodiscard]] QvWindow* AttachWindow(QvSysWindow* handle, bool subclass);
    // Reads the section's "Title", "x", "y", "w", "h", "DoubleClick", "Image".
    [[nodiscard]] QvWindow* CreateWindowFromIni(qv_base::QvIni* config, const char* section);

    static QvWindow* GetFirstWindow();
    // The manager whose Init succeeded last; null before and after its life.
    static QvWindowMgr* GetInstance() { return s_pInstance; }
    // The platform handle of the first window any manager created; null until then.
    static QvSysWindow* GetMainWindowHandle() { return s_hMainWindow; }

    QvWindow* GetMainWindow() const { return m_pMainWindow; }
    const char* GetClassName() const { return m_szClassName; }

    bool m_bIsDynamic = false;

private:
    // An object of the configured class, or null (logged) when it is no window.
    QvWindow* MakeWindowObject();

    char m_szClassName[64] = "QvWindowInst";
    QvWindow* m_pMainWindow = nullptr;   // owned

    static QvWindowMgr* s_pInstance;
    static QvSysWindow* s_hMainWindow;
};

}  // namespace qv_graph
