#pragma once
// The engine's window: turns the platform window's events into virtual
// handler calls and, through those, into engine events on a broadcast. Its
// Run is the message pump and the program's main loop: one platform event per
// pass, "WindowTick" when none is waiting, a 100 ms sleep per pass while
// inactive. Main thread only.
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "qv_sys_window.h"

#include <cstdint>

namespace qv_base {
class QvClock;
}

namespace qv_graph {

// Client and window rectangles: left, top, right, bottom.
struct QvRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// The pump's time seams: the clock it reads and the sleep it calls. Tests
// install a stepped clock and a sleep that steps it, so nothing sleeps for real.
using QvWindowSleep = void (*)(uint32_t milliseconds, void* context);

// The quit code of a pump that the display's loss ended.
constexpr int QV_WINDOW_DISPLAY_LOST = 1;

class QvWindow : public qv_base::QvObject {
    QV_OBJECT_DECLARE(QvWindow)
public:
    QvWindow();
    ~QvWindow() override;

    virtual QvSysWindow* GetHandle() const = 0;
    // The drawing surface's size in pixels, and its width over its height;
    // false without a native window or while it has no area (minimised).
    bool GetDrawableSize(int& width, int& height) const;
    bool GetDrawableAspect(float& aspect) const;
    // Wraps an existing platform window, which stays its maker's: the object
    // will not destroy it. Marks the window active. There are no window
    // procedures to replace on this platform, so subclass changes nothing.
    virtual QvWindow* Attach(QvSysWindow* handle, bool subclass) = 0;
    virtual bool Create(const char* title, int x, int y, int width, int height) = 0;
    // Pumps until the quit arrives or, with timeoutMs non-zero, until an idle
    // pass finds the deadline passed. Answers the quit code (0) or that of the
    // last message seen.
    virtual int Run(uint32_t timeoutMs) = 0;
    // The window procedure: handles one platform event.
    virtual void WindowProc(const QvSysEvent& event) = 0;
    // Ends the pump: Run returns code at its next pass (the quit message).
    virtual void PostQuit(int code) = 0;

    virtual bool OnCreate();
    virtual bool OnDestroy();
    virtual bool OnShowWindow(bool show);
    virtual bool OnActivate(bool active);
    virtual bool OnSetFocus(QvWindow* other);
    virtual bool OnKillFocus(QvWindow* other);
    virtual bool OnSize(int width, int height);
    virtual bool OnCopyData(void* data, int size);
    virtual bool OnChar(char ch);
    virtual bool OnKeyDown(char key);
    virtual bool OnKeyUp(char key);
    virtual bool OnPaste(const char* text);
    virtual bool OnMouseMove(int x, int y, int dx, int dy);
    virtual bool OnLButtonDown(int x, int y);
    virtual bool OnLButtonUp(int x, int y);
    virtual bool OnMButtonDown(int x, int y);
    virtual bool OnMButtonUp(int x, int y);
    virtual bool OnRButtonDown(int x, int y);
    virtual bool OnRButtonUp(int x, int y);
    virtual bool OnMouseWheel(int delta, int x, int y);
    virtual bool OnLDrag(int x, int y, int dx, int dy);
    virtual bool OnMDrag(int x, int y, int dx, int dy);
    virtual bool OnRDrag(int x, int y, int dx, int dy);
    virtual bool OnMouseEnter();
    virtual bool OnMouseLeave();
    virtual bool OnMouseHover();
    virtual int OnSetCursor();
    virtual bool OnPaint();
    virtual bool OnTimer();
    virtual bool OnEnterIdle();
    // An input-method composition in progress (GBK, cursor in characters; an
    // empty text ends it). Kept for the edit boxes, which read it back; raises
    // no event.
    virtual void OnComposition(const char* text, int cursor);
    const char* GetComposition() const { return m_szComposition; }
    int GetCompositionCursor() const { return m_iCompositionCursor; }

    // Typed text: the interface (for its edit box with the keys) and the
    // in-game console each ask for a mode; the window takes the widest asked
    // (Off < Plain < Composed), so an open console types even where the
    // interface wants keys only. The interface asks Composed until it says
    // otherwise (a program without an interface takes text as it always did).
    enum class TextInputClient : uint8_t { Interface, Console };
    void SetTextInput(TextInputClient who, QvSysTextInput mode);
    QvSysTextInput GetTextInput() const;

    // The window list, in creation order: the window manager links the windows
    // it made; a window unlinks itself when deleted.
    void LinkWindow();
    void UnlinkWindow();
    bool IsLinked() const { return m_pListOwner != nullptr; }
    static QvWindow* GetFirstWindow() { return s_pFirstWindow; }
    QvWindow* GetNextWindow() const { return m_pNextWindow; }

    // Every key entry = whether the platform reports the key held now.
    void RefreshKeyStates();
    bool IsKeyDown(uint8_t key) const { return m_aKeyDown[key]; }
    void SetTimeSource(const qv_base::QvClock* clock, QvWindowSleep sleep, void* context);

    qv_base::QvEventBroadcast* m_pEventBroadcast = nullptr;
    QvRect m_rcClient;
    QvRect m_rcWindow;
    uint32_t m_iFrameInterval = 0;
    bool m_bAllowSysCommand = true;
    bool m_bCaptureMouse = false;
    bool m_bTrackMouseMove = false;
    bool m_bHandleSetCursor = false;
    bool m_bInterceptClose = false;
    // The display went away under the window: the pump ended with
    // QV_WINDOW_DISPLAY_LOST, whatever m_bInterceptClose says (nothing can be
    // shown to ask), and nothing drawn from then on is seen.
    bool m_bDisplayLost = false;
    bool m_bActive = false;
    bool m_bDoubleClick = true;
    bool m_aKeyDown[256] = {};
    bool m_bLButton = false, m_bMButton = false, m_bRButton = false;
    int32_t m_iLastX = 0, m_iLastY = 0;

protected:
    uint32_t NowMs() const;

    static QvWindow* s_pFirstWindow;
    static QvWindow* s_pLastWindow;
    QvWindow* m_pPrevWindow = nullptr;
    QvWindow* m_pNextWindow = nullptr;
    QvWindow* m_pListOwner = nullptr;   // itself while linked
    void Sleep(uint32_t milliseconds);

    char m_szComposition[32] = {};
    int m_iCompositionCursor = 0;
    // The mode each TextInputClient asks, by its value.
    QvSysTextInput m_aTextInput[2] = {QvSysTextInput::Composed, QvSysTextInput::Off};

    const qv_base::QvClock* m_pClock = nullptr;   // null: the platform clock
    QvWindowSleep m_pfnSleep = nullptr;           // null: the platform sleep
    void* m_pSleepContext = nullptr;
};

// The window on the platform layer. The class name is the one the engine's
// configuration names for the main window.
class QvWin32Window : public QvWindow {
    QV_OBJECT_DECLARE(QvWin32Window)
public:
    QvWin32Window() = default;
    ~QvWin32Window() override;

    // The creation function a window library exports: null on failure.
    static QvWindow* CreateWin32Window(const char* title, int x, int y, int width, int height,
                                       qv_base::QvEventBroadcast* broadcast);

    // Makes the platform window: the parameter-string title, the 640 x 480
    // default client size, centring for x < 0, the title as UTF-8. Null on failure.
    static QvSysWindow* CreateNativeWindow(QvWin32Window* window, const char* title, int x, int y, int width,
                                           int height);

    QvSysWindow* GetHandle() const override { return m_hWnd; }
    QvWindow* Attach(QvSysWindow* handle, bool subclass) override;
    bool Create(const char* title, int x, int y, int width, int height) override;
    int Run(uint32_t timeoutMs) override;
    void WindowProc(const QvSysEvent& event) override;
    void PostQuit(int code) override;

    bool m_bOwnsWindow = true;   // the platform window goes with the object
    uint32_t m_dwCreateFlags = QV_SYS_WINDOW_OPENGL;   // QV_SYS_WINDOW_* for the platform window
    // The window's icon: an image file of the data directory, read at Create
    // (no icon when it is missing or unreadable).
    char m_szIconFile[64] = "icon.bmp";

private:
    void DestroyNative();
    void HandleMouse(const QvSysEvent& event);
    // A right drag turns on relative mouse mode (the cursor stays at the
    // press point, the drag reports the motion itself); it ends with the button.
    void EndRelativeDrag();
    void LoadIcon();
    void Paste();

    QvSysWindow* m_hWnd = nullptr;
    bool m_bMinimised = false;
    bool m_bCaptured = false;
    bool m_bRelativeDrag = false;
    bool m_bQuitPosted = false;
    int m_iQuitCode = 0;
};

}  // namespace qv_graph
