// CGameClient's frame: the timed tick, the render (or the loading picture
// before the client runs), the camera, the input routing and the screenshot.
#include "game_client.h"

#include "game_client_tables.h"
#include "game_object.h"
#include "game_stage.h"
#include "qv_base.h"
#include "qv_file_ansi.h"
#include "qv_log.h"
#include "qv_sys.h"
#include "qv_window.h"
#include "qvg_device.h"
#include "qvm_image.h"

#include <numbers>

using namespace qv_base;

namespace {

// CreateProjection-style angles are radians here: 45 degrees becomes about 0.785.
constexpr float CAMERA_FOV = 45.0f * std::numbers::pi_v<float> / 180.0f;
constexpr float CAMERA_NEAR = 10.0f;
constexpr float CAMERA_FAR = 5000.0f;
constexpr float CAMERA_DISTANCE = 400.0f;
constexpr int32_t VERTEX_FORMAT_TL_TEX = 26;   // pre-transformed, coloured, one texture coordinate
constexpr int32_t PRIMITIVE_TRIANGLE_FAN = 1;

// One vertex of the loading picture: x, y, z, rhw, colour, u, v.
struct SLoadingVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
// DrawPrimitive is handed the raw array, so the layout has to match VERTEX_FORMAT_TL_TEX byte for
// byte: 16 bytes of position, 4 of colour and 8 of texture coordinates, with no padding.
static_assert(sizeof(SLoadingVertex) == 28);

}  // namespace

uint32_t CGameClient::GetServerTime() const { return ServerClockAt(m_dwServerTime, m_dwSyncTick, Now()); }

uint32_t CGameClient::GetServerCalendarTime() const {
    return ServerClockAt(m_dwServerCalendarTime, m_dwSyncTick, Now());
}

// Both server clocks count on from the one m_dwSyncTick, so the three values are replaced
// together. Storing a new tick with only one of the times would shift the other clock.
void CGameClient::SyncServerTime(uint32_t serverTime, uint32_t calendarTime) {
    m_dwServerTime = serverTime;
    m_dwServerCalendarTime = calendarTime;
    m_dwSyncTick = Now();
}

bool CGameClient::ViewAspect(float& aspect) const {
    // The window's drawing surface first (its pixels are what the frame
    // fills); a minimised window has none and leaves the aspect as it was.
    if (m_pWindow && m_pWindow->GetHandle()) return m_pWindow->GetDrawableAspect(aspect);
    // A device set on the client takes precedence over the global one; rendering and screenshots
    // choose theirs the same way.
    const qv_graph::QvgDevice* device = m_pDevice ? m_pDevice : qv_graph::QvgDevice::GetDevice();
    // A height of zero would divide by zero below, so the caller gets false and its aspect stays
    // untouched.
    if (!device || device->GetHeight() <= 0) return false;
    // Both sides are converted before the division: 1280 by 720 gives about 1.78, where integer
    // division would give 1.
    aspect = float(device->GetWidth()) / float(device->GetHeight());
    return true;
}

bool CGameClient::SetupCamera() {
    // This value stands when ViewAspect has no answer, so the camera gets a usable projection even
    // with a minimised window. OnDeviceReset puts in the real aspect later.
    float aspect = 4.0f / 3.0f;
    (void)ViewAspect(aspect);
    m_Camera.SetProjection(CAMERA_FOV, aspect, CAMERA_NEAR, CAMERA_FAR);
    // The look-at height offset is the game camera's own default (30).
    m_Camera.SetDistance(CAMERA_DISTANCE);
    return true;
}

bool CGameClient::OnDeviceReady() { return SetupCamera(); }

void CGameClient::OnDeviceReset() {
    // The 0.0 never reaches the camera, because SetAspect runs only when ViewAspect reports
    // success. The user interface below is told of the reset either way.
    if (float aspect = 0.0f; ViewAspect(aspect)) m_Camera.SetAspect(aspect);
    if (m_pUi) m_pUi->OnDeviceReset();
}

// Runs one tick in a fixed order: object timers, stage, presentation, user interface. The clock is
// read between the steps so that the log line can show which of them took the time.
void CGameClient::OnFrameMove(float seconds) {
    if (!m_bRunning) return;
    // The fraction is cut off: 0.0167 seconds becomes 16 ms, and all four steps get that same
    // number.
    const int32_t ms = int32_t(seconds * 1000.0f);
    const uint32_t start = Now();
    CGameObject::TickAllTimers(ms);
    const uint32_t afterTimer = Now();
    if (m_pCurStage) m_pCurStage->Tick(ms);
    const uint32_t afterWorld = Now();
    if (m_pPresent) m_pPresent->Tick(ms);
    const uint32_t afterPresent = Now();
    if (m_pUi) m_pUi->Tick(ms);
    const uint32_t end = Now();
    // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and an
    // end of 0x10 give 32.
    const uint32_t total = end - start;
    const bool slow = total > SLOW_TICK_MS;
    // A slow tick is logged each time, any other only when it beats the longest one logged so far.
    // After a logged tick of 5 ms, one of 7 ms is logged and the next of 7 ms is not.
    if (!slow && total <= m_dwMaxTickLogged) return;
    // Slow ticks leave the record alone; otherwise a single long stall would silence every later
    // record below it.
    if (!slow) m_dwMaxTickLogged = total;
    if (QvLog* log = GetLogger())
        log->Info("client tick time = %d Timer[%d] World[%d] Present[%d] UI[%d]\n", int(total),
                  int(afterTimer - start), int(afterWorld - afterTimer), int(afterPresent - afterWorld),
                  int(end - afterPresent));
}

void CGameClient::OnRenderScene() {
    qv_graph::QvgDevice* device = m_pDevice ? m_pDevice : qv_graph::QvgDevice::GetDevice();
    if (!device) return;
    // Until the client runs, only the loading picture is drawn, and the camera is not handed to
    // the device.
    if (!m_bRunning) {
        OnRenderLoading(*device);
        return;
    }
    // The camera has to be set before the stage and the presentation draw through it. The user
    // interface comes after both and after RenderRedraw, so it lies on top of the world.
    device->SetCamera(&m_Camera);
    if (m_pCurStage) m_pCurStage->Render(device);
    if (m_pPresent) m_pPresent->Render(*device);
    device->RenderRedraw();
    if (m_pUi) m_pUi->Render();
    (void)device->DrawText(0, 0, 0, ".", 0);
}

void CGameClient::OnRenderLoading(qv_graph::QvgDevice& device) {
    const float halfW = float(device.GetWidth()) / 2.0f;
    const float halfH = float(device.GetHeight()) / 2.0f;
    // Centres a square of 512 pixels. At 1024 by 768 it runs from 256 to 768 across and from 128
    // to 640 down; on a surface lower than 512 the top becomes negative.
    const float left = halfW - 256.0f, top = halfH - 256.0f, right = halfW + 256.0f, bottom = halfH + 256.0f;
    constexpr uint32_t COLOR = 0xff303030;
    // The corners go round the square because a fan builds its triangles from corners 0, 1, 2 and
    // 0, 2, 3; another order would leave part of it uncovered. Positions are already pixels, so
    // rhw is 1 and no camera is needed. The texture coordinates stop just short of 0 and 1 to keep
    // sampling off the picture's edge.
    const SLoadingVertex quad[4] = {
        {left, top, 0.0f, 1.0f, COLOR, 0.004f, 0.004f},
        {left, bottom, 0.0f, 1.0f, COLOR, 0.004f, 0.996f},
        {right, bottom, 0.0f, 1.0f, COLOR, 0.996f, 0.996f},
        {right, top, 0.0f, 1.0f, COLOR, 0.996f, 0.004f},
    };
    // The device's fog setting is remembered here and put back at the end, so that the picture is
    // drawn without fog and later drawing finds the state it had.
    const bool fog = device.m_bFogEnable;
    device.EnableFog(false);
    qv_graph::QvgRenderState state;
    // One texture stage is used. With no loading texture it holds 0, and the square is still drawn
    // in its plain colour.
    state.iStageCount = 1;
    // Ending the render state releases the stage's texture: the stage holds a
    // reference of its own (the picture is only drawn while loading).
    state.aStages[0].iTexture =
        m_iLoadingTexture ? device.CreateTexture(m_strLoadingTexture.c_str(), 0, true, 1, 0, false) : 0;
    (void)device.SetShader(&state);
    (void)device.SetVertexFormat(VERTEX_FORMAT_TL_TEX);
    (void)device.DrawPrimitive(PRIMITIVE_TRIANGLE_FAN, quad, 4, 2);
    // This has to follow the draw, and it pairs with the CreateTexture above: each loading frame
    // takes a reference, so leaving it out would pile them up.
    device.ReleaseShader(&state);
    device.EnableFog(fog);
}

void CGameClient::OnSetCursor() {
    if (m_pCursor) m_pCursor->Refresh();
}

void CGameClient::OnMouseEnter() {
    // The pointer came back over the window: it shows the game's cursor again.
    if (m_pCursor) m_pCursor->Refresh();
}

// Input routing: the user interface first (a true answer ends there), then
// the current stage, then the presentation.

void CGameClient::OnLButtonDown(int x, int y) {
    if (!m_bRunning) return;
    if (m_pUi && m_pUi->OnMouseDown(UI_BUTTON_LEFT, x, y)) return;
    if (m_pCurStage) m_pCurStage->OnLButtonDown(x, y);
    // The stage gives no answer, so it cannot keep a click from the presentation. OnMouse carries
    // no position; coordinates reach the presentation through StoreMouse on moves and drags.
    if (m_pPresent) m_pPresent->OnMouse(PRESENT_MOUSE_LDOWN);
}

void CGameClient::OnLButtonUp(int x, int y) {
    if (!m_bRunning) return;
    // Press and release are routed separately: a release the user interface takes is not passed
    // on, even if the stage received the press.
    if (m_pUi && m_pUi->OnMouseUp(UI_BUTTON_LEFT, x, y)) return;
    if (m_pCurStage) m_pCurStage->OnLButtonUp(x, y);
    if (m_pPresent) m_pPresent->OnMouse(PRESENT_MOUSE_LUP);
}

void CGameClient::OnRButtonDown(int x, int y) {
    if (!m_bRunning) return;
    if (m_pUi && m_pUi->OnMouseDown(UI_BUTTON_RIGHT, x, y)) return;
    if (m_pCurStage) m_pCurStage->OnRButtonDown(x, y);
    if (m_pPresent) m_pPresent->OnMouse(PRESENT_MOUSE_RDOWN);
}

void CGameClient::OnRButtonUp(int x, int y) {
    // The cursor is handled before the user interface is asked, since a true answer there returns
    // at once. The keep_walk cursor is the exception and survives the release.
    if (!m_bRunning) return;
    // A right release always ends a special cursor, whoever takes the release.
    if (m_pCursor && m_pCursor->IsReady() && m_pCursor->GetCurrentType() != game_cursor_keep_walk)
        (void)m_pCursor->SetCursor(game_cursor_normal, nullptr);
    if (m_pUi && m_pUi->OnMouseUp(UI_BUTTON_RIGHT, x, y)) return;
    if (m_pCurStage) m_pCurStage->OnRButtonUp(x, y);
    if (m_pPresent) m_pPresent->OnMouse(PRESENT_MOUSE_RUP);
}

void CGameClient::OnMButtonDown(int x, int y) {
    if (!m_bRunning) return;
    if (m_pUi && m_pUi->OnMouseDown(UI_BUTTON_MIDDLE, x, y)) return;
    if (m_pCurStage) m_pCurStage->OnMButtonDown(x, y);
    if (m_pPresent) m_pPresent->OnMouse(PRESENT_MOUSE_MDOWN);
}

void CGameClient::OnMButtonUp(int x, int y) {
    if (!m_bRunning) return;
    if (m_pUi && m_pUi->OnMouseUp(UI_BUTTON_MIDDLE, x, y)) return;
    if (m_pCurStage) m_pCurStage->OnMButtonUp(x, y);
    if (m_pPresent) m_pPresent->OnMouse(PRESENT_MOUSE_MUP);
}

void CGameClient::OnMouseMove(int x, int y, int dx, int dy) {
    if (!m_bRunning) return;
    // A move cannot be consumed: the user interface, the stage and the presentation all see it.
    if (m_pUi) m_pUi->OnMouseMove(x, y);
    if (m_pCurStage) m_pCurStage->OnMouseMove(x, y, dx, dy);
    if (m_pPresent) m_pPresent->StoreMouse(x, y, dx, dy);
}

void CGameClient::OnLDrag(int x, int y, int dx, int dy) {
    if (!m_bRunning) return;
    // The user interface has no drag call of its own here; it follows a drag as ordinary movement.
    if (m_pUi) m_pUi->OnMouseMove(x, y);
    if (m_pCurStage) m_pCurStage->OnLDrag(x, y, dx, dy);
    if (m_pPresent) m_pPresent->StoreMouse(x, y, dx, dy);
}

void CGameClient::OnMDrag(int x, int y, int dx, int dy) {
    if (!m_bRunning) return;
    if (m_pUi) m_pUi->OnMouseMove(x, y);
    if (m_pCurStage) m_pCurStage->OnMDrag(x, y, dx, dy);
    if (m_pPresent) m_pPresent->StoreMouse(x, y, dx, dy);
}

void CGameClient::OnRDrag(int x, int y, int dx, int dy) {
    if (!m_bRunning) return;
    if (m_pUi) m_pUi->OnMouseMove(x, y);
    if (m_pCurStage) m_pCurStage->OnRDrag(x, y, dx, dy);
    if (m_pPresent) {
        // Only the right drag turns the camera. The turn comes before StoreMouse, so this step's
        // position is handed over only after the turn.
        m_pPresent->TurnCamera(x, y, dx, dy);
        m_pPresent->StoreMouse(x, y, dx, dy);
    }
}

void CGameClient::OnMouseWheel(int delta, int x, int y) {
    if (!m_bRunning) return;
    if (m_pUi && m_pUi->OnMouseWheel(delta, x, y)) return;
    if (m_pCurStage) m_pCurStage->OnMouseWheel(delta, x, y);
    if (m_pPresent) m_pPresent->Zoom(delta, x, y);
}

void CGameClient::OnKeyDown(char key) {
    if (!m_bRunning) return;
    // A plain char may be signed, and codes above 127 would then turn negative: 0xBA would arrive
    // as -70 instead of 186. Keys go to the user interface and the stage, not to the presentation.
    const auto vk = static_cast<uint8_t>(key);
    if (m_pUi && m_pUi->OnKeyDown(vk)) return;
    if (m_pCurStage) m_pCurStage->OnKeyDown(vk);
}

void CGameClient::OnKeyUp(char key) {
    if (!m_bRunning) return;
    const auto vk = static_cast<uint8_t>(key);
    if (m_pUi && m_pUi->OnKeyUp(vk)) return;
    if (m_pCurStage) m_pCurStage->OnKeyUp(vk);
}

void CGameClient::OnChar(char ch) {
    if (!m_bRunning) return;
    if (m_pUi && m_pUi->OnChar(ch)) return;
    if (m_pCurStage) m_pCurStage->OnChar(ch);
}

void CGameClient::OnPaste(const char* text) {
    // Null text is dropped here, and a paste goes to the user interface alone.
    if (!m_bRunning || !text) return;
    if (m_pUi) m_pUi->OnPaste(text);
}

void CGameClient::ScreenShot(int32_t flag) { (void)ScreenShotAt(flag, qvSysLocalNow()); }

// Returns the name of the written file, or an empty string for every other outcome: flag 1, no
// name, a file already there, no device or a failed write. Of these only the failed write is
// logged here. Taking the time as a parameter lets a caller fix the name.
std::string CGameClient::ScreenShotAt(int32_t flag, const QvSysLocalTime& time) {
    if (flag == 1) return {};
    const std::optional<std::string> name = MakeScreenShotName(time);
    if (!name) return {};
    // Two shots in one second: the second is skipped.
    if (QvFileAnsi::GetInstance().FileExists(name->c_str())) return {};
    qv_graph::QvgDevice* device = m_pDevice ? m_pDevice : qv_graph::QvgDevice::GetDevice();
    if (!device) return {};
    qvmImageSetJpegQuality(100);
    if (!device->SaveRenderTargetToFile(name->c_str(), true)) {
        if (QvLog* log = GetLogger()) log->Error("screenshot '%s' could not be written\n", name->c_str());
        return {};
    }
    if (QvLog* log = GetLogger()) log->Info("screenshot saved to %s\n", name->c_str());
    return *name;
}
