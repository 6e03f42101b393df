/*
 * Turns platform window events into engine events and runs the frame loop. Run takes one event at
 * a time from the queue and hands it to WindowProc, which updates the window's state (keys,
 * buttons, activity, client rectangle) and calls an On... handler; most handlers broadcast an
 * event with the window as its first argument. With the queue empty, Run broadcasts a tick
 * instead. A native window must have been created or attached before Run. Linked windows form one
 * doubly linked list with static head and tail pointers.
 */
#include "qv_window.h"

#include "qv_base_events.h"
#include "qv_clock.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_sys.h"
#include "qv_sys_iconv.h"
#include "qv_text_parse.h"
#include "qvm_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace qv_graph {

using namespace qv_base;

QV_EVENT_MAP_NONE(QvWindow)
QV_OBJECT_IMPLEMENT_ABSTRACT(QvWindow, QvObject, 0);
QV_EVENT_MAP_NONE(QvWin32Window)
QV_OBJECT_IMPLEMENT(QvWin32Window, QvWindow, 0);

namespace {

// The title for the platform (UTF-8) from engine code-page bytes, at most 100 characters.
void TitleToUtf8(const char* gbk, char* out, size_t outSize) {
    // A null title, or a converter that cannot be opened, gives an empty string.
    out[0] = '\0';
    if (gbk == nullptr) return;
    size_t inBytes = 0;
    for (int chars = 0; gbk[inBytes] != '\0' && chars < 100; ++chars) {
        // A GBK character with a first byte of 0x81 or above takes two bytes. "A\xC4\xE3" thus
        // counts as two characters in three bytes. A lead byte right before the terminator counts
        // as one byte, or the loop would step over the end of the string.
        const bool lead = uint8_t(gbk[inBytes]) >= 0x81 && gbk[inBytes + 1] != '\0';
        inBytes += lead ? 2 : 1;
    }
    const QvSysIconv cd = qvSysIconvOpen("UTF-8", "GBK");
    size_t inUsed = 0, outUsed = 0;
    if (cd != QV_SYS_ICONV_NONE) {
        // One byte of the buffer is held back for the terminator written below.
        qvSysIconvConvert(cd, gbk, inBytes, out, outSize - 1, &inUsed, &outUsed);
        qvSysIconvClose(cd);
    }
    out[outUsed] = '\0';
}

}  // namespace

// ---- QvWindow ------------------------------------------------------------------

QvWindow* QvWindow::s_pFirstWindow = nullptr;
// Head and tail are either both null (empty list) or both set; LinkWindow and UnlinkWindow keep it
// so.
QvWindow* QvWindow::s_pLastWindow = nullptr;

QvWindow::QvWindow() = default;
// Without this the list would keep a pointer to a destroyed window.
QvWindow::~QvWindow() { UnlinkWindow(); }

// Each client's wish is stored separately and the platform gets the combined mode, so one client
// turning text off does not take it from the other.
void QvWindow::SetTextInput(TextInputClient who, QvSysTextInput mode) {
    m_aTextInput[size_t(who)] = mode;
    qvSysWindowSetTextInput(GetHandle(), GetTextInput());
}

// The larger mode wins, which relies on the order of the enumerators: Off from the interface and
// Composed from the console give Composed. Only two clients are read, so a further one must be
// added here.
QvSysTextInput QvWindow::GetTextInput() const { return std::max(m_aTextInput[0], m_aTextInput[1]); }

// Appends at the tail. A second call must do nothing, as linking the last window again would make
// it its own neighbour.
void QvWindow::LinkWindow() {
    if (IsLinked()) return;
    m_pPrevWindow = s_pLastWindow;
    m_pNextWindow = nullptr;
    (s_pLastWindow ? s_pLastWindow->m_pNextWindow : s_pFirstWindow) = this;
    s_pLastWindow = this;
    m_pListOwner = this;
}

// Joins the two neighbours to each other, with head or tail standing in for a neighbour that does
// not exist. Removing the only window therefore leaves both null.
void QvWindow::UnlinkWindow() {
    if (!IsLinked()) return;
    (m_pPrevWindow ? m_pPrevWindow->m_pNextWindow : s_pFirstWindow) = m_pNextWindow;
    (m_pNextWindow ? m_pNextWindow->m_pPrevWindow : s_pLastWindow) = m_pPrevWindow;
    m_pPrevWindow = m_pNextWindow = nullptr;
    m_pListOwner = nullptr;
}

// A null clock or sleep falls back to the platform's. The pointers are kept, so they must outlive
// their use here. A stepped clock needs a sleep that advances it, as otherwise Run's waits would
// not move the time it measures.
void QvWindow::SetTimeSource(const QvClock* clock, QvWindowSleep sleep, void* context) {
    m_pClock = clock;
    m_pfnSleep = sleep;
    m_pSleepContext = context;
}

uint32_t QvWindow::NowMs() const { return (m_pClock ? *m_pClock : qvPlatformClock()).TickMs(); }

void QvWindow::Sleep(uint32_t milliseconds) {
    if (m_pfnSleep) {
        m_pfnSleep(milliseconds, m_pSleepContext);
    } else {
        qvSysSleep(milliseconds);
    }
}

// Key releases that happen while another window has the focus do not arrive as events, so the
// whole table is read anew when this window becomes active.
void QvWindow::RefreshKeyStates() {
    for (int key = 0; key < 256; ++key) m_aKeyDown[key] = qvSysKeyHeld(uint8_t(key));
}

// Without a broadcast the handler answers true, as if nobody had objected. __VA_OPT__ adds the
// comma only when the event has arguments beyond the window, so the same macro serves both forms.
#define QV_WINDOW_RAISE(event, ...) \
    (m_pEventBroadcast ? m_pEventBroadcast->SendEvent(&(event), static_cast<void*>(this) __VA_OPT__(, ) __VA_ARGS__) : true)

bool QvWindow::OnCreate() { return QV_WINDOW_RAISE(g_evWindowCreate); }
bool QvWindow::OnDestroy() { return QV_WINDOW_RAISE(g_evWindowDestroy); }
bool QvWindow::OnShowWindow(bool show) { return QV_WINDOW_RAISE(g_evWindowShowWindow, show); }
bool QvWindow::OnActivate(bool active) { return QV_WINDOW_RAISE(g_evWindowActivate, active); }
bool QvWindow::OnSetFocus(QvWindow* other) { return QV_WINDOW_RAISE(g_evWindowSetFocus, static_cast<void*>(other)); }
bool QvWindow::OnKillFocus(QvWindow* other) {
    return QV_WINDOW_RAISE(g_evWindowKillFocus, static_cast<void*>(other));
}
bool QvWindow::OnSize(int width, int height) { return QV_WINDOW_RAISE(g_evWindowSize, width, height); }
bool QvWindow::OnCopyData(void* data, int size) { return QV_WINDOW_RAISE(g_evWindowCopyData, data, size); }
bool QvWindow::OnChar(char ch) { return QV_WINDOW_RAISE(g_evWindowChar, ch); }
bool QvWindow::OnKeyDown(char key) { return QV_WINDOW_RAISE(g_evWindowKeyDown, key); }
bool QvWindow::OnKeyUp(char key) { return QV_WINDOW_RAISE(g_evWindowKeyUp, key); }
bool QvWindow::OnPaste(const char* text) { return QV_WINDOW_RAISE(g_evWindowPaste, text); }
bool QvWindow::OnMouseMove(int x, int y, int dx, int dy) { return QV_WINDOW_RAISE(g_evWindowMouseMove, x, y, dx, dy); }
bool QvWindow::OnLButtonDown(int x, int y) { return QV_WINDOW_RAISE(g_evWindowLeftButtonDown, x, y); }
bool QvWindow::OnLButtonUp(int x, int y) { return QV_WINDOW_RAISE(g_evWindowLeftButtonUp, x, y); }
bool QvWindow::OnMButtonDown(int x, int y) { return QV_WINDOW_RAISE(g_evWindowMiddleButtonDown, x, y); }
bool QvWindow::OnMButtonUp(int x, int y) { return QV_WINDOW_RAISE(g_evWindowMiddleButtonUp, x, y); }
bool QvWindow::OnRButtonDown(int x, int y) { return QV_WINDOW_RAISE(g_evWindowRightButtonDown, x, y); }
bool QvWindow::OnRButtonUp(int x, int y) { return QV_WINDOW_RAISE(g_evWindowRightButtonUp, x, y); }
bool QvWindow::OnMouseWheel(int delta, int x, int y) { return QV_WINDOW_RAISE(g_evWindowMouseWheel, delta, x, y); }
bool QvWindow::OnLDrag(int x, int y, int dx, int dy) { return QV_WINDOW_RAISE(g_evQvWindowMouseLDrag, x, y, dx, dy); }
bool QvWindow::OnMDrag(int x, int y, int dx, int dy) { return QV_WINDOW_RAISE(g_evQvWindowMouseMDrag, x, y, dx, dy); }
bool QvWindow::OnRDrag(int x, int y, int dx, int dy) { return QV_WINDOW_RAISE(g_evQvWindowMouseRDrag, x, y, dx, dy); }
bool QvWindow::OnMouseEnter() { return QV_WINDOW_RAISE(g_evWindowMouseEnter); }
bool QvWindow::OnMouseLeave() { return QV_WINDOW_RAISE(g_evWindowMouseLeave); }
bool QvWindow::OnMouseHover() { return QV_WINDOW_RAISE(g_evWindowMouseHover); }
// The answer of the broadcast is dropped and 0 is returned in every case.
int QvWindow::OnSetCursor() {
    QV_WINDOW_RAISE(g_evWindowSetCursor);
    return 0;
}
bool QvWindow::OnPaint() { return QV_WINDOW_RAISE(g_evWindowPaint); }
bool QvWindow::OnTimer() { return QV_WINDOW_RAISE(g_evWindowTimer); }
bool QvWindow::OnEnterIdle() { return QV_WINDOW_RAISE(g_evWindowEnterIdle); }

// Keeps the unfinished input text for later reading instead of broadcasting it. Null clears it,
// and text longer than the buffer is cut.
void QvWindow::OnComposition(const char* text, int cursor) {
    std::snprintf(m_szComposition, sizeof(m_szComposition), "%s", text ? text : "");
    m_iCompositionCursor = cursor;
}

#undef QV_WINDOW_RAISE

// ---- QvWin32Window -------------------------------------------------------------

bool QvWindow::GetDrawableSize(int& width, int& height) const {
    QvSysWindow* handle = GetHandle();
    return handle != nullptr && qvSysWindowDrawableSize(handle, width, height);
}

// Leaves aspect untouched when it returns false. The height check prevents a division by zero; 640
// by 480 gives about 1.33.
bool QvWindow::GetDrawableAspect(float& aspect) const {
    int w = 0, h = 0;
    if (!GetDrawableSize(w, h) || h <= 0) return false;
    aspect = float(w) / float(h);
    return true;
}

// An attached window belongs to whoever created it and is left open.
QvWin32Window::~QvWin32Window() {
    if (m_bOwnsWindow) DestroyNative();
}

// Does nothing outside a relative drag, so callers need not check first.
void QvWin32Window::EndRelativeDrag() {
    if (!m_bRelativeDrag) return;
    m_bRelativeDrag = false;
    (void)qvSysWindowSetRelativeMouse(m_hWnd, false);
}

// Relative mode and capture are given back first, while the handle still names an existing window.
void QvWin32Window::DestroyNative() {
    EndRelativeDrag();
    if (m_bCaptured) qvSysWindowCaptureMouse(m_hWnd, false);
    m_bCaptured = false;
    qvSysWindowDestroy(m_hWnd);
    m_hWnd = nullptr;
}

QvWindow* QvWin32Window::CreateWin32Window(const char* title, int x, int y, int width, int height,
                                           QvEventBroadcast* broadcast) {
    auto* window = new QvWin32Window;
    // Set before Create, because Create raises the creation event through it. The caller owns the
    // returned window.
    window->m_pEventBroadcast = broadcast;
    if (!window->Create(title, x, y, width, height)) {
        delete window;
        return nullptr;
    }
    return window;
}

QvSysWindow* QvWin32Window::CreateNativeWindow(QvWin32Window* window, const char* title, int x, int y, int width,
                                               int height) {
    // A title beginning with '?' is a parameter string whose "title" is the title.
    QvParamString params;
    // If the string does not parse or has no "title", the text is used as it stands, question mark
    // included.
    if (title != nullptr && title[0] == '?' && params.Parse(title + 1)) {
        const char* named = nullptr;
        if (params.Find("title", &named)) title = named;
    }
    // Zero selects the default for that side alone: 0 by 300 becomes 640 by 300. Negative sizes
    // are refused.
    if (width == 0) width = 640;
    if (height == 0) height = 480;
    if (width < 0 || height < 0) return nullptr;
    // TitleToUtf8 passes on at most 100 characters and UTF-8 needs up to four bytes for each, so
    // 401 bytes hold any title with its terminator.
    char utf8[100 * 4 + 1];
    TitleToUtf8(title, utf8, sizeof(utf8));
    return qvSysWindowCreateAt(utf8, x, y, width, height, window->m_dwCreateFlags);
}

// An owned earlier window is destroyed before the new one is tried, so after a failure there is no
// window at all. Clearing m_bQuitPosted lets Run work again after an earlier quit.
bool QvWin32Window::Create(const char* title, int x, int y, int width, int height) {
    if (m_bOwnsWindow) DestroyNative();
    m_hWnd = nullptr;
    m_bQuitPosted = false;
    QvSysWindow* handle = CreateNativeWindow(this, title, x, y, width, height);
    if (handle == nullptr) {
        // "创建窗口 '%s' 失败。\n"
        qvLogBaseError("\xB4\xB4\xBD\xA8\xB4\xB0\xBF\xDA '%s' \xCA\xA7\xB0\xDC\xA1\xA3\n", title ? title : "");
        return false;
    }
    m_hWnd = handle;
    int w = 0, h = 0;
    // The size is read back from the platform, which need not grant exactly what was asked for.
    qvSysWindowClientSize(m_hWnd, w, h);
    m_rcClient = {0, 0, w, h};
    qvSysWindowOuterRect(m_hWnd, m_rcWindow.left, m_rcWindow.top, m_rcWindow.right, m_rcWindow.bottom);
    // A mode chosen before the native window existed takes effect here.
    qvSysWindowSetTextInput(m_hWnd, GetTextInput());
    LoadIcon();
    // Raised after handle, rectangles and icon are in place, so listeners can already use them.
    OnCreate();
    m_bActive = true;
    return true;
}

// Ends on a posted quit with its code, or with 0 once the time-out has passed; a time-out of 0
// means no limit. A quit posted before the call returns at once without a tick.
int QvWin32Window::Run(uint32_t timeoutMs) {
    const bool hasDeadline = timeoutMs != 0;
    // The sum may wrap: 0xFFFFFFF0 plus 32 gives 0x10. At 0xFFFFFFF8 the signed difference to it
    // is -24, so 24 ms remain.
    const uint32_t deadline = NowMs() + timeoutMs;
    QV_ASSERT(m_hWnd!=NULL);
    if (m_bQuitPosted) return m_iQuitCode;
    int lastCode = 0;
    for (;;) {
        QvSysEvent event;
        // Sampled before polling, so once a quit is seen no further event is taken from the queue
        // and no tick is sent.
        const bool quit = m_bQuitPosted;
        const bool removed = quit || qvSysWindowPollEvent(m_hWnd, event);
        // Slows an inactive window to about ten passes a second. The time is read after this wait,
        // so it does not count as part of the frame.
        if (!m_bActive) Sleep(100);
        const uint32_t now = NowMs();
        if (quit) {
            lastCode = m_iQuitCode;
            break;
        }
        // Going straight back to the poll means that queued input is handled before the next tick
        // and that the deadline is not tested in between. Even Run(1) therefore empties the queue
        // and sends a tick, unless a quit comes first.
        if (removed) {
            WindowProc(event);
            continue;
        }
        if (m_pEventBroadcast) m_pEventBroadcast->SendEvent(&g_evWindowTick, static_cast<void*>(this));
        if (m_iFrameInterval != 0) {
            // With an interval of 16 ms, a tick that took 5 ms is followed by a wait of 11; one
            // that took 20 ms gets none.
            const uint32_t spent = NowMs() - now;
            if (spent < m_iFrameInterval) Sleep(m_iFrameInterval - spent);
        }
        // Wrapping difference: past the deadline when now - deadline is below 2^31.
        if (hasDeadline && int32_t(now - deadline) > 0) break;
    }
    return lastCode;
}

// The icon is optional: on any failure the window simply keeps the one it has, and Create still
// succeeds.
void QvWin32Window::LoadIcon() {
    if (m_szIconFile[0] == '\0') return;
    if (!qvIsSafeRelativePath(m_szIconFile)) {
        qvLogBaseError("window icon '%s' refused: not a name inside the data directory\n", m_szIconFile);
        return;
    }
    QvmImage image;
    if (!image.LoadFromFile(m_szIconFile) || image.compressed || !image.data) return;
    qvSysWindowSetIcon(m_hWnd, image.data, image.width, image.height);
}

void QvWin32Window::Paste() {
    std::string text;
    // The text lives only until this call returns, so a handler must copy what it wants to keep.
    if (qvSysWindowClipboardText(m_hWnd, text)) OnPaste(text.c_str());
}

// Takes a handle without owning it: an owned earlier window is destroyed, the new one is not
// destroyed with this object. No creation event is raised and the rectangles are not read.
QvWindow* QvWin32Window::Attach(QvSysWindow* handle, bool /*subclass*/) {
    if (m_bOwnsWindow) DestroyNative();
    m_bOwnsWindow = false;
    m_hWnd = handle;
    m_bActive = true;
    return this;
}

// The first quit wins: PostQuit(3) followed by PostQuit(0) leaves 3.
void QvWin32Window::PostQuit(int code) {
    if (m_bQuitPosted) return;
    m_bQuitPosted = true;
    m_iQuitCode = code;
}

// Button states come from the mask in each event and not from counting presses, so a press or
// release that was missed corrects itself with the next mouse event.
void QvWin32Window::HandleMouse(const QvSysEvent& e) {
    m_bLButton = (e.buttons & QV_SYS_BUTTON_LEFT) != 0;
    m_bMButton = (e.buttons & QV_SYS_BUTTON_MIDDLE) != 0;
    m_bRButton = (e.buttons & QV_SYS_BUTTON_RIGHT) != 0;
    switch (e.kind) {
        case QvSysEventKind::MouseMove: {
            // Leaves the last position as it was, so untracked moves do not shift the start of the
            // next delta.
            if (!m_bTrackMouseMove) return;
            // Relative mode is for a drag with the right button alone; another button going down,
            // or the right one coming up, ends it at the next move.
            const bool rightOnly = m_bRButton && !m_bLButton && !m_bMButton;
            if (!rightOnly) EndRelativeDrag();
            if (m_bRelativeDrag) {
                // The cursor stays at the press point; the motion is the drag.
                OnRDrag(m_iLastX, m_iLastY, e.dx, e.dy);
                return;
            }
            // From a last position of 5,5 a move to 6,6 gives a delta of 1,1.
            const int dx = e.x - m_iLastX, dy = e.y - m_iLastY;
            bool dragged = true;
            // One move raises at most one drag, with left before middle before right, however many
            // buttons are held.
            if (m_bLButton) {
                OnLDrag(e.x, e.y, dx, dy);
            } else if (m_bMButton) {
                OnMDrag(e.x, e.y, dx, dy);
            } else if (m_bRButton) {
                OnRDrag(e.x, e.y, dx, dy);
                // The rest of the drag in relative mode, anchored where the
                // cursor is now (without that mode: absolute positions).
                m_bRelativeDrag = qvSysWindowSetRelativeMouse(m_hWnd, true);
                // Stored here because the early return at the end of the method skips the usual
                // update once relative mode is on.
                m_iLastX = e.x;
                m_iLastY = e.y;
            } else {
                dragged = false;
                OnMouseMove(e.x, e.y, dx, dy);
            }
            // Capture begins with the first dragging move and not with the press, so a plain click
            // never captures the mouse.
            if (dragged && m_bCaptureMouse && !m_bCaptured) {
                qvSysWindowCaptureMouse(m_hWnd, true);
                m_bCaptured = true;
            }
            break;
        }
        case QvSysEventKind::ButtonDown:
            if (e.button == QV_SYS_BUTTON_LEFT) OnLButtonDown(e.x, e.y);
            if (e.button == QV_SYS_BUTTON_MIDDLE) OnMButtonDown(e.x, e.y);
            if (e.button == QV_SYS_BUTTON_RIGHT) OnRButtonDown(e.x, e.y);
            break;
        case QvSysEventKind::ButtonUp:
            if (m_bRelativeDrag && !m_bRButton) {
                // The release happens where the drag left the cursor.
                const QvSysEvent atAnchor = [&] {
                    QvSysEvent copy = e;
                    copy.x = m_iLastX;
                    copy.y = m_iLastY;
                    return copy;
                }();
                EndRelativeDrag();
                // Runs the method once more with the position replaced. Relative mode is already
                // off, so the second pass takes the ordinary path: a drag anchored at 40,30
                // reports its release there, whatever position the event carried.
                HandleMouse(atAnchor);
                return;
            }
            if (e.button == QV_SYS_BUTTON_LEFT) OnLButtonUp(e.x, e.y);
            if (e.button == QV_SYS_BUTTON_MIDDLE) OnMButtonUp(e.x, e.y);
            if (e.button == QV_SYS_BUTTON_RIGHT) OnRButtonUp(e.x, e.y);
            // Any button release ends the capture; if another button is still held, the next
            // dragging move starts it again.
            if (m_bCaptureMouse && m_bCaptured) {
                qvSysWindowCaptureMouse(m_hWnd, false);
                m_bCaptured = false;
            }
            break;
        case QvSysEventKind::Wheel: OnMouseWheel(e.delta, e.x, e.y); break;
        default: return;
    }
    if (m_bRelativeDrag) return;   // the anchor stays until the drag ends
    m_iLastX = e.x;
    m_iLastY = e.y;
}

// Own state is mostly updated before the handler is called, so listeners that query the window
// during an event see the new state.
void QvWin32Window::WindowProc(const QvSysEvent& e) {
    switch (e.kind) {
        case QvSysEventKind::KeyDown:
            m_aKeyDown[e.key] = true;
            OnKeyDown(char(e.key));
            break;
        case QvSysEventKind::KeyUp:
            // Releasing Alt goes no further than this event.
            m_aKeyDown[e.key] = false;
            OnKeyUp(char(e.key));
            break;
        case QvSysEventKind::Char: OnChar(char(e.ch)); break;
        case QvSysEventKind::MouseMove:
        case QvSysEventKind::ButtonDown:
        case QvSysEventKind::ButtonUp:
        case QvSysEventKind::Wheel: HandleMouse(e); break;
        case QvSysEventKind::Minimise:
            // Remembered so that gaining the focus while minimised does not make the window
            // active.
            m_bMinimised = true;
            m_bActive = false;
            OnActivate(false);
            break;
        case QvSysEventKind::Restore:
            m_bMinimised = false;
            m_bActive = true;
            // Read before OnActivate, so its listeners do not see keys as held that were released
            // elsewhere.
            RefreshKeyStates();
            OnActivate(true);
            break;
        case QvSysEventKind::FocusGained:
            m_bActive = !m_bMinimised;
            if (m_bActive) RefreshKeyStates();
            OnActivate(m_bActive);
            // Read again because the listeners of OnActivate have run since, and because a
            // minimised window skipped the first reading.
            RefreshKeyStates();
            OnSetFocus(nullptr);
            break;
        case QvSysEventKind::FocusLost:
            // The button release may go to another window, so the drag cannot wait for it.
            EndRelativeDrag();
            m_bActive = false;
            OnActivate(false);
            OnKillFocus(nullptr);
            break;
        case QvSysEventKind::Shown:
            OnShowWindow(true);
            m_bActive = true;
            break;
        case QvSysEventKind::Hidden: OnShowWindow(false); break;
        case QvSysEventKind::SizeEnd:
            // Sizes reported while the window is inactive are ignored, and the client rectangle
            // keeps its last value.
            if (m_bActive) {
                const QvRect old = m_rcClient;
                m_rcClient = {0, 0, e.width, e.height};
                qvSysWindowOuterRect(m_hWnd, m_rcWindow.left, m_rcWindow.top, m_rcWindow.right, m_rcWindow.bottom);
                // The rectangles are updated first, so listeners read the new size. An end of
                // sizing with the same width and height raises nothing.
                if (old.Width() != e.width || old.Height() != e.height) OnSize(e.width, e.height);
            }
            break;
        case QvSysEventKind::Close:
            // An intercepted close only notifies the engine's broadcast, and the loop goes on.
            // Otherwise the destroy event is raised and the quit posted, while the native window
            // itself stays until DestroyNative runs.
            if (m_bInterceptClose) {
                if (QvEventBroadcast* engine = qvGetEngineBroadcast()) engine->SendEvent(&g_evwnd_close);
            } else if (!m_bQuitPosted) {
                OnDestroy();
                PostQuit(0);
            }
            break;
        case QvSysEventKind::Editing: OnComposition(e.text, e.x); break;
        case QvSysEventKind::Paste: Paste(); break;
        case QvSysEventKind::DisplayLost:
            // Reported once, even if the platform repeats the event. This path ignores
            // m_bInterceptClose, and a quit code posted earlier is kept.
            if (m_bDisplayLost) break;
            m_bDisplayLost = true;
            qvLogBaseError("window: the display went away; the program ends\n");
            if (!m_bQuitPosted) {
                OnDestroy();
                PostQuit(QV_WINDOW_DISPLAY_LOST);
            }
            break;
        case QvSysEventKind::None: break;
    }
}

}  // namespace qv_graph
