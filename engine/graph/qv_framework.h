#pragma once
// QvFramework: the engine's application object. Setup subscribes it to every
// window, device, render, frame and engine-tick event of the engine-wide
// broadcast and routes each to one virtual operation, which the application
// overrides. Two routes carry the main loop: "WindowTick" runs one engine tick
// (the frame boundary: whatever the frame throws is caught and logged there,
// and the next frame runs), and "EngineTickEnd" has the device render. The
// framework also owns the in-game console (Ctrl and the key left of 1), whose
// lines show the "InGameConsole" logger and whose input runs console commands.
// The console's lines are drawn by an installed IQvConsoleText, else with the
// device's debug font. Main thread only.
#include "qv_console.h"
#include "qv_console_text.h"
#include "qv_log_output.h"
#include "qv_object.h"
#include "qv_smart_ptr.h"
#include "qv_sys_window.h"
#include "qvg_device.h"

#include <cstdint>

namespace qv_base {
class QvClock;
class QvCommandMgr;
class QvLog;
}  // namespace qv_base

namespace qv_graph {

class QvWindow;
class QvFramework;

// The "InGameConsole" logger's output: each record, formatted by the output's
// layout (the message alone), goes into the framework's console lines.
class CLogOutputInGameConsole final : public qv_base::QvLogOutput {
public:
    CLogOutputInGameConsole(std::string name, QvFramework* framework);

protected:
    void DoAppend(const qv_base::QvLogRecord& record) override;

private:
    QvFramework* m_pFramework;
};

class QvFramework : public qv_base::QvObject {
    QV_OBJECT_DECLARE(QvFramework)
public:
    static constexpr uint8_t CONSOLE_KEY = 0xC0;   // the key left of 1
    static constexpr int32_t CONSOLE_LEVEL = 2;    // access level of console lines
    static constexpr uint8_t VK_CONTROL = 0x11;

    QvFramework();
    // Drops the console output (so no record reaches a deleted framework) and
    // the console logger; the object's registrations end with it.
    ~QvFramework() override;

    [[nodiscard]] virtual bool Init() { return true; }
    virtual void Shutdown() {}
    [[nodiscard]] virtual bool OnDeviceReady() { return true; }
    virtual void OnShutdown() {}
    virtual void OnKeyDown(char /*key*/) {}
    virtual void OnKeyUp(char /*key*/) {}
    virtual void OnChar(char /*ch*/) {}
    virtual void OnPaste(const char* /*text*/) {}
    virtual void OnMouseMove(int /*x*/, int /*y*/, int /*dx*/, int /*dy*/) {}
    virtual void OnMouseWheel(int /*delta*/, int /*x*/, int /*y*/) {}
    virtual void OnLButtonDown(int /*x*/, int /*y*/) {}
    virtual void OnLButtonUp(int /*x*/, int /*y*/) {}
    virtual void OnLDrag(int /*x*/, int /*y*/, int /*dx*/, int /*dy*/) {}
    virtual void OnMButtonDown(int /*x*/, int /*y*/) {}
    virtual void OnMButtonUp(int /*x*/, int /*y*/) {}
    virtual void OnMDrag(int /*x*/, int /*y*/, int /*dx*/, int /*dy*/) {}
    virtual void OnRButtonDown(int /*x*/, int /*y*/) {}
    virtual void OnRButtonUp(int /*x*/, int /*y*/) {}
    virtual void OnRDrag(int /*x*/, int /*y*/, int /*dx*/, int /*dy*/) {}
    virtual void OnMouseEnter() {}
    virtual void OnMouseLeave() {}
    virtual void OnMouseHover() {}
    virtual void OnWindowCreate() {}
    virtual void OnWindowDestroy() {}
    virtual void OnShowWindow(bool /*show*/) {}
    virtual void OnActivate(bool /*active*/) {}
    virtual void OnSetFocus(QvWindow* /*other*/) {}
    virtual void OnKillFocus(QvWindow* /*other*/) {}
    virtual void OnSize(int /*width*/, int /*height*/) {}
    virtual void OnCopyData(void* /*data*/, int /*size*/) {}
    virtual void OnReleaseCapture() {}
    virtual void OnSetCursor() {}
    virtual void OnTimer() {}
    virtual void OnDeviceInit() {}
    virtual void OnDeviceShutdown() {}
    virtual void OnDeviceCreate() {}
    virtual void OnDeviceReset() {}
    virtual void OnDeviceLost() {}
    virtual void OnDeviceDestroy() {}
    virtual void OnRenderBegin() {}
    virtual void OnRenderEnd() {}
    virtual void OnRenderScene() {}
    virtual void OnRenderClearZ() {}
    virtual void OnFrameRender(float /*seconds*/) {}
    virtual void OnFrameMove(float /*seconds*/) {}

    // Subscribes the 45 handlers on the engine-wide broadcast, calls Init, and
    // makes the console's render state and logger. Called once, with the
    // window and device set (either may be null).
    bool Setup();
    // Appends text to the console lines (split at line breaks, cut to 99 bytes).
    void AddConsoleText(const char* text);
    // One engine tick inside the frame boundary; false when the frame threw
    // (logged with the call stack on the "Graph" logger).
    bool RunFrame();

    // Seams for tests and embedding programs: the engine tick a "WindowTick"
    // runs (null: the engine base's Update), the command manager console lines
    // go to (null: the engine base's) and the clock of the cursor blink
    // (null: the platform's).
    using TickFunction = void (*)(void* context);
    void SetTickFunction(TickFunction tick, void* context);
    void SetCommandMgr(qv_base::QvCommandMgr* commands) { m_pCommands = commands; }
    void SetClock(const qv_base::QvClock* clock) { m_pClock = clock; }
    // What draws the console's text lines (borrowed; null: the device's debug
    // font). The installer takes it away before it goes.
    void SetConsoleText(IQvConsoleText* text) { m_pConsoleText = text; }
    IQvConsoleText* GetConsoleText() const { return m_pConsoleText; }

    const QvInGameConsole& GetConsole() const { return m_console; }
    QvInGameConsole& GetConsole() { return m_console; }
    const QvgRenderState& GetConsoleRenderState() const { return m_ConsoleRenderState; }
    int GetFrameFailures() const { return m_iFrameFailures; }

    // The event handlers, one per subscription.
    void HandleDeviceInit();
    void HandleDeviceShutdown();
    void HandleDeviceCreate(void* device);
    void HandleDeviceReset(void* device);
    void HandleDeviceLost(void* device);
    void HandleDeviceDestroy(void* device);
    void HandleRenderBegin();
    void DrawConsole();
    void HandleRenderScene();
    void HandleRenderClearZ();
    void HandleFrameMove(float seconds);
    void HandleFrameRender(float seconds);
    void HandleWindowCreate(void* window);
    void HandleWindowDestroy(void* window);
    void HandleShowWindow(void* window, bool show);
    void HandleActivate(void* window, bool active);
    void HandleSetFocus(void* window, void* other);
    void HandleKillFocus(void* window, void* other);
    void HandleWindowSize(void* window, int width, int height);
    void HandleCopyData(void* window, void* data, int size);
    void HandleChar(void* window, char ch);
    void HandleKeyDown(void* window, char key);
    void HandleKeyUp(void* window, char key);
    void HandlePaste(void* window, const char* text);
    void HandleLButtonDown(void* window, int x, int y);
    void HandleLButtonUp(void* window, int x, int y);
    void HandleMButtonDown(void* window, int x, int y);
    void HandleMButtonUp(void* window, int x, int y);
    void HandleRButtonDown(void* window, int x, int y);
    void HandleRButtonUp(void* window, int x, int y);
    void HandleMouseWheel(void* window, int delta, int x, int y);
    void HandleMouseMove(void* window, int x, int y, int dx, int dy);
    void HandleLDrag(void* window, int x, int y, int dx, int dy);
    void HandleMDrag(void* window, int x, int y, int dx, int dy);
    void HandleRDrag(void* window, int x, int y, int dx, int dy);
    void HandleMouseEnter(void* window);
    void HandleMouseLeave(void* window);
    void HandleMouseHover(void* window);
    void HandleReleaseCapture(void* window);
    void HandleSetCursor(void* window);
    void HandleWindowTick(void* window);
    void HandleTimer(void* window);
    void HandleEnterIdle(void* /*window*/) {}
    void HandleEngineTickBegin() {}
    void HandleEngineTickEnd();
    // Console input, one byte of "WindowChar" while the console is open.
    void HandleConsoleChar(char ch);
    // Asks the window for typed text while the console is open, none when shut.
    void SyncConsoleTextInput();

    QvWindow* m_pWindow = nullptr;
    QvgDevice* m_pDevice = nullptr;
    // The console may be opened. Set from the configuration by the graph
    // service or by the program; off by default.
    bool m_bConsoleEnabled = false;
    bool m_bConsoleOpen = false;
    qv_base::SmartPtr<qv_base::QvLog> m_pConsoleLog;

private:
    // Whether the key is held, by the window's key table.
    bool GetKeyState(void* window, uint8_t key) const;
    uint32_t NowMs() const;

    QvInGameConsole m_console;
    QvgRenderState m_ConsoleRenderState;
    TickFunction m_pfnTick = nullptr;
    void* m_pTickContext = nullptr;
    qv_base::QvCommandMgr* m_pCommands = nullptr;
    const qv_base::QvClock* m_pClock = nullptr;
    IQvConsoleText* m_pConsoleText = nullptr;
    int m_iFrameFailures = 0;
    QvSysTextInput m_eConsoleTextInput = QvSysTextInput::Off;   // what the console last asked of the window
};

}  // namespace qv_graph
