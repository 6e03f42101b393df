/*
 * Routes the engine's broadcast events to the framework's On... methods and runs the in-game
 * console on top of them. Setup registers the Handle... methods as listeners; many only drop the
 * window or device argument and pass the rest on. A window tick runs one frame through RunFrame,
 * the end of an engine tick makes the device render the scene, and the end of rendering draws the
 * console. While the console is enabled and open, it takes the characters and keeps keys and
 * pasted text from the program. Its log output feeds text back into the same console.
 */
#include "qv_framework.h"

#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_clock.h"
#include "qv_command.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_window.h"

#include <array>
#include <cstdio>
#include <exception>
#include <string>

namespace qv_graph {

using namespace qv_base;

QV_EVENT_MAP_NONE(QvFramework)
QV_OBJECT_IMPLEMENT(QvFramework, QvObject, 0);

namespace {

// Setup and the destructor find the output by this name, so it must be the name the output was
// created with.
constexpr char CONSOLE_OUTPUT_NAME[] = "inGameConsole";

// One vertex of the console panel: pre-transformed position and diffuse colour.
struct ScreenVertex {
    // DrawConsole sets rhw to 1, so x and y are used directly as screen pixels.
    float x, y, z, rhw;
    uint32_t color;
};
// The panel is drawn from a raw array of these as QVG_VERTEX_SCREEN, so padding or an added field
// would shift every vertex after the first.
static_assert(sizeof(ScreenVertex) == 20);

}  // namespace

// ---- The console's log output ------------------------------------------------------

CLogOutputInGameConsole::CLogOutputInGameConsole(std::string name, QvFramework* framework)
    : QvLogOutput(std::move(name)), m_pFramework(framework) {}

// Formats the record into a stack buffer and passes it on as text; the console then splits it at
// line breaks and cuts each piece to its own line size.
void CLogOutputInGameConsole::DoAppend(const QvLogRecord& record) {
    char line[QV_LOG_LINE_MAX];
    FormatLine(record, line, sizeof(line));
    if (m_pFramework) m_pFramework->AddConsoleText(line);
}

// ---- Life ------------------------------------------------------------------------------

QvFramework::QvFramework() = default;

// The output holds a plain pointer to this framework. It must leave the log before the framework
// is gone, because dropping this reference alone would leave it attached if the log is still held
// elsewhere.
QvFramework::~QvFramework() {
    if (m_pConsoleLog) {
        m_pConsoleLog->RemoveOutput(CONSOLE_OUTPUT_NAME);
        m_pConsoleLog.Reset();
    }
}

// A null tick makes RunFrame fall back to the published QvBase. The context is handed back to the
// function untouched, so it has to stay valid for as long as the function is set.
void QvFramework::SetTickFunction(TickFunction tick, void* context) {
    m_pfnTick = tick;
    m_pTickContext = context;
}

bool QvFramework::Setup() {
    // Without a broadcast no events arrive, but the render state and the console log below are
    // still prepared.
    QvEventBroadcast* b = qvGetEngineBroadcast();
    if (b) {
        b->AddListener(&g_evDeviceInit, this, &QvFramework::HandleDeviceInit);
        b->AddListener(&g_evDeviceShutdown, this, &QvFramework::HandleDeviceShutdown);
        b->AddListener(&g_evDeviceCreate, this, &QvFramework::HandleDeviceCreate);
        b->AddListener(&g_evDeviceReset, this, &QvFramework::HandleDeviceReset);
        b->AddListener(&g_evDeviceLost, this, &QvFramework::HandleDeviceLost);
        b->AddListener(&g_evDeviceDestroy, this, &QvFramework::HandleDeviceDestroy);
        b->AddListener(&g_evRenderBegin, this, &QvFramework::HandleRenderBegin);
        // Goes straight to DrawConsole, which itself calls OnRenderEnd as its last step.
        b->AddListener(&g_evRenderEnd, this, &QvFramework::DrawConsole);
        b->AddListener(&g_evRenderScene, this, &QvFramework::HandleRenderScene);
        b->AddListener(&g_evRenderClearZ, this, &QvFramework::HandleRenderClearZ);
        b->AddListener(&g_evFrameMove, this, &QvFramework::HandleFrameMove);
        b->AddListener(&g_evFrameRender, this, &QvFramework::HandleFrameRender);
        b->AddListener(&g_evWindowCreate, this, &QvFramework::HandleWindowCreate);
        b->AddListener(&g_evWindowDestroy, this, &QvFramework::HandleWindowDestroy);
        b->AddListener(&g_evWindowShowWindow, this, &QvFramework::HandleShowWindow);
        b->AddListener(&g_evWindowActivate, this, &QvFramework::HandleActivate);
        b->AddListener(&g_evWindowSetFocus, this, &QvFramework::HandleSetFocus);
        b->AddListener(&g_evWindowKillFocus, this, &QvFramework::HandleKillFocus);
        b->AddListener(&g_evWindowSize, this, &QvFramework::HandleWindowSize);
        b->AddListener(&g_evWindowCopyData, this, &QvFramework::HandleCopyData);
        b->AddListener(&g_evWindowChar, this, &QvFramework::HandleChar);
        b->AddListener(&g_evWindowKeyDown, this, &QvFramework::HandleKeyDown);
        b->AddListener(&g_evWindowKeyUp, this, &QvFramework::HandleKeyUp);
        b->AddListener(&g_evWindowPaste, this, &QvFramework::HandlePaste);
        b->AddListener(&g_evWindowLeftButtonDown, this, &QvFramework::HandleLButtonDown);
        b->AddListener(&g_evWindowLeftButtonUp, this, &QvFramework::HandleLButtonUp);
        b->AddListener(&g_evWindowMiddleButtonDown, this, &QvFramework::HandleMButtonDown);
        b->AddListener(&g_evWindowMiddleButtonUp, this, &QvFramework::HandleMButtonUp);
        b->AddListener(&g_evWindowRightButtonDown, this, &QvFramework::HandleRButtonDown);
        b->AddListener(&g_evWindowRightButtonUp, this, &QvFramework::HandleRButtonUp);
        b->AddListener(&g_evWindowMouseWheel, this, &QvFramework::HandleMouseWheel);
        b->AddListener(&g_evWindowMouseMove, this, &QvFramework::HandleMouseMove);
        b->AddListener(&g_evQvWindowMouseLDrag, this, &QvFramework::HandleLDrag);
        b->AddListener(&g_evQvWindowMouseMDrag, this, &QvFramework::HandleMDrag);
        b->AddListener(&g_evQvWindowMouseRDrag, this, &QvFramework::HandleRDrag);
        b->AddListener(&g_evWindowMouseEnter, this, &QvFramework::HandleMouseEnter);
        b->AddListener(&g_evWindowMouseLeave, this, &QvFramework::HandleMouseLeave);
        b->AddListener(&g_evWindowMouseHover, this, &QvFramework::HandleMouseHover);
        b->AddListener(&g_evWindowReleaseCapture, this, &QvFramework::HandleReleaseCapture);
        b->AddListener(&g_evWindowSetCursor, this, &QvFramework::HandleSetCursor);
        b->AddListener(&g_evWindowTick, this, &QvFramework::HandleWindowTick);
        b->AddListener(&g_evWindowTimer, this, &QvFramework::HandleTimer);
        b->AddListener(&g_evWindowEnterIdle, this, &QvFramework::HandleEnterIdle);
        b->AddListener(&g_evEngineTickBegin, this, &QvFramework::HandleEngineTickBegin);
        b->AddListener(&g_evEngineTickEnd, this, &QvFramework::HandleEngineTickEnd);
    }
    (void)Init();   // the result is not consulted

    // Blending lets the scene show through the panel, whose alpha reaches 176 of 255 at most. The
    // panel's vertices carry a colour and no texture coordinates, so no stages are used.
    m_ConsoleRenderState = QvgRenderState{};
    m_ConsoleRenderState.bAlphaBlend = true;
    m_ConsoleRenderState.iStageCount = 0;

    // On a repeated Setup the earlier output is taken off before m_pConsoleLog may be pointed at
    // another log.
    if (m_pConsoleLog) m_pConsoleLog->RemoveOutput(CONSOLE_OUTPUT_NAME);
    QvLog* graphLog = qvgGetGraphLog();
    // A child of the graph log when there is one, otherwise a log of its own, so the pointer is
    // set in both cases.
    m_pConsoleLog = graphLog ? graphLog->GetChild("InGameConsole") : SmartPtr<QvLog>(new QvLog("InGameConsole"));
    m_pConsoleLog->SetToParent(false);
    // A child log may already carry outputs; clearing them first leaves the console as the only
    // one added here.
    m_pConsoleLog->RemoveAllOutputs();
    SmartPtr<QvLogOutput> output(new CLogOutputInGameConsole(CONSOLE_OUTPUT_NAME, this));
    output->SetLayoutPattern("%m");
    m_pConsoleLog->AddOutput(output);
    return true;
}

// A string_view cannot be built from a null pointer, so null becomes an empty text.
void QvFramework::AddConsoleText(const char* text) { m_console.AddText(text ? text : ""); }

// A clock set in m_pClock replaces the platform clock; the cursor blink takes its time from here.
uint32_t QvFramework::NowMs() const { return (m_pClock ? *m_pClock : qvPlatformClock()).TickMs(); }

// ---- The frame -------------------------------------------------------------------------

bool QvFramework::RunFrame() {
    const char* failure = nullptr;
    // Declared outside the try because e.what() may die with the exception at the end of its
    // handler, while `failure` is still read for the log message below.
    std::string what;
    try {
        // A set tick function replaces the engine update entirely. With neither a function nor a
        // published base, the frame does nothing and still counts as a success.
        if (m_pfnTick) {
            m_pfnTick(m_pTickContext);
        } else if (QvBase* base = QvBase::GetPublished()) {
            base->Update();
        }
        return true;
    } catch (const char* text) {
        failure = text ? text : "(null)";
    } catch (const std::exception& e) {
        what = e.what();
        failure = what.c_str();
    } catch (...) {
        failure = "an exception that is not a text";
    }
    // Reached only after a caught exception, since the normal path returns inside the try.
    ++m_iFrameFailures;
    // The frame is abandoned here; the next "WindowTick" runs the next one.
    const char* stack = "";
    if (QvBase* base = QvBase::GetInstance()) stack = base->GetCallStackText(QV_CALLSTACK_TEXT_DEPTH);
    QvLog* log = qvgGetGraphLog();
    // Falls back from the graph log to the base logger. With neither, the failure shows only in
    // the counter and the false result.
    if (!log) log = GetBaseLogger();
    if (log) log->Error("frame abandoned: %s\ncall stack at the frame boundary:\n%s\n", failure, stack);
    return false;
}

void QvFramework::HandleWindowTick(void* /*window*/) {
    SyncConsoleTextInput();   // the console may have been opened or shut by other means
    RunFrame();
}

void QvFramework::HandleEngineTickEnd() {
    if (m_pDevice) m_pDevice->RenderScene();
}

void QvFramework::HandleWindowSize(void* /*window*/, int width, int height) {
    // The device is resized first, so OnSize already runs against the new size.
    if (m_pDevice) m_pDevice->ResizeToWindow();
    OnSize(width, height);
}

// ---- Keys and the console ------------------------------------------------------------

bool QvFramework::GetKeyState(void* window, uint8_t key) const {
    // The key table of the window that raised the event, else the bound one.
    const QvWindow* source = window ? static_cast<const QvWindow*>(window) : m_pWindow;
    // The event's untyped pointer must really be a QvWindow. With no window from either source,
    // every key counts as up.
    return source && source->IsKeyDown(key);
}

void QvFramework::SyncConsoleTextInput() {
    // The open console takes typed text, whatever the program wants of keys.
    const QvSysTextInput wanted =
        m_bConsoleEnabled && m_bConsoleOpen ? QvSysTextInput::Composed : QvSysTextInput::Off;
    // This runs on every window tick, so the window is told only when the wanted mode differs from
    // the last one.
    if (m_pWindow && wanted != m_eConsoleTextInput) m_pWindow->SetTextInput(QvWindow::TextInputClient::Console, wanted);
    m_eConsoleTextInput = wanted;
}

void QvFramework::HandleKeyDown(void* window, char key) {
    if (m_bConsoleEnabled) {
        // char may be signed, so the key is compared as an unsigned byte; codes from 0x80 up would
        // otherwise be negative.
        if (uint8_t(key) == CONSOLE_KEY && GetKeyState(window, VK_CONTROL)) {
            m_bConsoleOpen = !m_bConsoleOpen;
            // At once: the characters typed next may wait in the same pass.
            SyncConsoleTextInput();
            // The key press that opens or shuts the console is not shown to the program.
            return;
        }
        // The console edits its line from characters, which arrive through HandleChar, so key
        // presses simply end here.
        if (m_bConsoleOpen) return;
    }
    OnKeyDown(key);
}

void QvFramework::HandleKeyUp(void* /*window*/, char key) {
    // Judged by the state at release: the press that shuts the console never reaches OnKeyDown,
    // yet its release can reach OnKeyUp.
    if (m_bConsoleEnabled && m_bConsoleOpen) return;
    OnKeyUp(key);
}

void QvFramework::HandleChar(void* /*window*/, char ch) {
    if (m_bConsoleEnabled && m_bConsoleOpen) {
        HandleConsoleChar(ch);
        return;
    }
    OnChar(ch);
}

void QvFramework::HandlePaste(void* /*window*/, const char* text) {
    // Pasted text goes neither to the program nor into the input line while the console is open.
    if (m_bConsoleEnabled && m_bConsoleOpen) return;
    OnPaste(text);
}

void QvFramework::HandleConsoleChar(char ch) {
    if (ch == '\r') {
        // Enter on a bare prompt runs nothing and adds no line.
        if (m_console.GetTyped().empty()) return;
        // GetTyped is a view into the input buffer; the copy gives the command a text of its own,
        // with a terminating zero.
        const std::string command(m_console.GetTyped());
        // A manager given to the framework goes before the published base's. If neither exists,
        // the command counts as not accepted.
        QvCommandMgr* commands = m_pCommands;
        if (!commands) {
            if (QvBase* base = QvBase::GetPublished()) commands = base->GetCommandMgr();
        }
        // The command receives the console's own log, so what it writes there appears as console
        // lines.
        const bool accepted = commands && commands->Execute(command.c_str(), 0, 0, CONSOLE_LEVEL, m_pConsoleLog, 0);
        // Echoes the line with its prompt, for example "> echo a". This has to come before
        // ResetInput, which wipes it.
        AddConsoleText(m_console.GetInputLine());
        if (!accepted) AddConsoleText("Failed, Unsupported cmd.");
        m_console.ResetInput();
        return;
    }
    if (ch == '\b') {
        m_console.Backspace();
        return;
    }
    // Other bytes are stored as they come, control bytes included; once the line is full they are
    // dropped without notice.
    m_console.Type(ch);
}

void QvFramework::DrawConsole() {
    // Step moves the slide, so its place at the end of the condition matters: the panel advances
    // one step per render end, and only while the console is enabled and a device is set.
    if (m_bConsoleEnabled && m_pDevice && m_console.Step(m_bConsoleOpen)) {
        const int width = m_pDevice->GetWidth(), height = m_pDevice->GetHeight();
        const QvInGameConsole::Panel p = m_console.GetPanel(width, height);
        // The corners run around the rectangle, so a fan over four vertices gives two triangles:
        // 0-1-2 and 0-2-3.
        const ScreenVertex quad[4] = {
            {p.left, p.top, 0.0f, 1.0f, p.color},
            {p.left, p.bottom, 0.0f, 1.0f, p.color},
            {p.right, p.bottom, 0.0f, 1.0f, p.color},
            {p.right, p.top, 0.0f, 1.0f, p.color},
        };
        // The fog setting is remembered and put back after the panel. Lighting is not read first;
        // it is simply switched on afterwards.
        const bool fog = m_pDevice->m_bFogEnable;
        m_pDevice->EnableFog(false);
        m_pDevice->EnableLighting(false);
        m_pDevice->SetShader(&m_ConsoleRenderState);
        m_pDevice->SetVertexFormat(QVG_VERTEX_SCREEN);
        m_pDevice->DrawPrimitive(QVGPT_TRIANGLEFAN, quad, 4, 2);
        m_pDevice->EndShader(&m_ConsoleRenderState);
        m_pDevice->EnableLighting(true);
        m_pDevice->EnableFog(fog);
        // Text shows only at the last slide step: it appears with the fifth opening frame and goes
        // with the first closing one. The blink advances only in those frames too.
        if (m_console.IsFullyOpen()) {
            // Needs at most 99 bytes of input, the cursor and the zero, 101 in all.
            char input[QvInGameConsole::LINE_SIZE + 2];
            std::snprintf(input, sizeof(input), "%s%s", m_console.GetInputLine(),
                          m_console.UpdateBlink(NowMs()) ? "_" : "");
            const auto x = float(QvInGameConsole::TEXT_X);
            // The input line, then the lines above it from the newest up.
            std::array<SQvConsoleTextLine, QvInGameConsole::MAX_LINES + 1> lines;
            // Ends at 21 at most, the input line and 20 text lines, which is the size of the
            // array. The entries only point at `input` and the console's rows, both of which
            // outlive the drawing below.
            size_t count = 0;
            lines[count++] = {x, float(QvInGameConsole::InputY(height)), input};
            for (int i = m_console.GetLineCount() - 1; i >= 0; --i)
                lines[count++] = {x, float(m_console.LineY(height, i)), m_console.GetLine(i)};
            const std::span<const SQvConsoleTextLine> shown(lines.data(), count);
            // When the installed drawer answers false, the whole list is drawn again with the
            // debug font, not just a remainder.
            if (!m_pConsoleText || !m_pConsoleText->DrawLines(shown, QvInGameConsole::TEXT_COLOR)) {
                for (const SQvConsoleTextLine& line : shown)
                    m_pDevice->DrawText(line.x, line.y, QvInGameConsole::TEXT_COLOR, line.text, 0);
            }
        }
    }
    // Called whether or not a panel was drawn, and after it, so what the program draws here lands
    // over the console.
    OnRenderEnd();
}

// ---- Plain routes ------------------------------------------------------------------------

void QvFramework::HandleDeviceInit() { OnDeviceInit(); }
void QvFramework::HandleDeviceShutdown() { OnDeviceShutdown(); }
// The device argument is dropped in these four routes, so the program's methods are not told which
// device raised the event.
void QvFramework::HandleDeviceCreate(void* /*device*/) { OnDeviceCreate(); }
void QvFramework::HandleDeviceReset(void* /*device*/) { OnDeviceReset(); }
void QvFramework::HandleDeviceLost(void* /*device*/) { OnDeviceLost(); }
void QvFramework::HandleDeviceDestroy(void* /*device*/) { OnDeviceDestroy(); }
void QvFramework::HandleRenderBegin() { OnRenderBegin(); }
void QvFramework::HandleRenderScene() { OnRenderScene(); }
void QvFramework::HandleRenderClearZ() { OnRenderClearZ(); }
void QvFramework::HandleFrameMove(float seconds) { OnFrameMove(seconds); }
void QvFramework::HandleFrameRender(float seconds) { OnFrameRender(seconds); }
void QvFramework::HandleWindowCreate(void* /*window*/) { OnWindowCreate(); }
void QvFramework::HandleWindowDestroy(void* /*window*/) { OnWindowDestroy(); }
void QvFramework::HandleShowWindow(void* /*window*/, bool show) { OnShowWindow(show); }
void QvFramework::HandleActivate(void* /*window*/, bool active) { OnActivate(active); }
// The other window arrives untyped and must be a QvWindow or null; a null pointer stays null
// through the cast.
void QvFramework::HandleSetFocus(void* /*window*/, void* other) { OnSetFocus(static_cast<QvWindow*>(other)); }
void QvFramework::HandleKillFocus(void* /*window*/, void* other) { OnKillFocus(static_cast<QvWindow*>(other)); }
// The pointer and size are passed on as received, without a copy or a check.
void QvFramework::HandleCopyData(void* /*window*/, void* data, int size) { OnCopyData(data, size); }
// Mouse events have no console test, so unlike keys and characters they reach the program while
// the console is open.
void QvFramework::HandleLButtonDown(void* /*window*/, int x, int y) { OnLButtonDown(x, y); }
void QvFramework::HandleLButtonUp(void* /*window*/, int x, int y) { OnLButtonUp(x, y); }
void QvFramework::HandleMButtonDown(void* /*window*/, int x, int y) { OnMButtonDown(x, y); }
void QvFramework::HandleMButtonUp(void* /*window*/, int x, int y) { OnMButtonUp(x, y); }
void QvFramework::HandleRButtonDown(void* /*window*/, int x, int y) { OnRButtonDown(x, y); }
void QvFramework::HandleRButtonUp(void* /*window*/, int x, int y) { OnRButtonUp(x, y); }
void QvFramework::HandleMouseWheel(void* /*window*/, int delta, int x, int y) { OnMouseWheel(delta, x, y); }
void QvFramework::HandleMouseMove(void* /*window*/, int x, int y, int dx, int dy) { OnMouseMove(x, y, dx, dy); }
void QvFramework::HandleLDrag(void* /*window*/, int x, int y, int dx, int dy) { OnLDrag(x, y, dx, dy); }
void QvFramework::HandleMDrag(void* /*window*/, int x, int y, int dx, int dy) { OnMDrag(x, y, dx, dy); }
void QvFramework::HandleRDrag(void* /*window*/, int x, int y, int dx, int dy) { OnRDrag(x, y, dx, dy); }
void QvFramework::HandleMouseEnter(void* /*window*/) { OnMouseEnter(); }
void QvFramework::HandleMouseLeave(void* /*window*/) { OnMouseLeave(); }
void QvFramework::HandleMouseHover(void* /*window*/) { OnMouseHover(); }
void QvFramework::HandleReleaseCapture(void* /*window*/) { OnReleaseCapture(); }
void QvFramework::HandleSetCursor(void* /*window*/) { OnSetCursor(); }
void QvFramework::HandleTimer(void* /*window*/) { OnTimer(); }

}  // namespace qv_graph
