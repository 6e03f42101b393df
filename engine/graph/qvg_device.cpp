/*
 * Implements the shared part of the graphics device: textures, the render-target stack, camera
 * matrices, debug lines, display settings and an image blur. Texture calls pass to the texture
 * manager, while drawing and target changes go to operations such as DrawPrimitive and
 * SetRenderTarget. Device and frame callbacks inform the texture manager and raise events on the
 * broadcast. Calls that change the target, the vertex format or a texture in use flush pending
 * draws first, so that queued work is drawn with the state it was issued under. Shutdown expects
 * the render-target stack to be empty.
 */
#include "qvg_device.h"

#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_command.h"
#include "qv_event_broadcast.h"
#include "qv_file.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_math.h"
#include "qv_window.h"
#include "qv_sys_window.h"
#include "qvm_camera.h"

#include <bit>
#include <cstring>
#include <strings.h>
#include <unordered_map>

namespace qv_graph {

using namespace qv_base;

QV_EVENT_MAP_NONE(QvgDevice)
QV_OBJECT_IMPLEMENT_ABSTRACT(QvgDevice, QvObject, 0);

QvgDevice* QvgDevice::s_pDevice = nullptr;

namespace {

// Read once, in the QvgDevice constructor; a factory set later has no effect on a device that
// already exists.
QvgTextureFactory g_textureFactory = nullptr;
bool g_bDesktopModeChanged = false;
std::vector<uint32_t> g_blurScratch;   // kept between BlurImage calls

// MakeColor's rule: each channel clamped to 0..255, packed ARGB.
uint32_t PackColor(float r, float g, float b, float a) {
    auto clamp = [](float v) -> uint32_t {
        const int i = int(v);
        return uint32_t(i < 0 ? 0 : (i > 255 ? 255 : i));
    };
    return (clamp(a) << 24) | (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

// Handed to DrawPrimitive as raw memory under QVG_VERTEX_DEBUG, so field order and size are part
// of that format.
struct DebugVertex {
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(DebugVertex) == 16, "debug vertices are position and diffuse colour");

DebugVertex MakeVertex(const QvVector3& p, uint32_t color) { return {p.x, p.y, p.z, color}; }

// Drives the platform window: the desktop mode follows the window's full-screen
// state (the platform restores it on focus loss by itself).
class DefaultDisplayHost final : public QvgDisplayHost {
public:
    // The four mode numbers are ignored: the first linked window simply goes full screen. Without
    // a window it still answers true, so the desktop counts as changed and a later restore is
    // made.
    bool ChangeDisplaySettings(int32_t, int32_t, int32_t, int32_t) override {
        if (QvWindow* window = QvWindow::GetFirstWindow(); window && window->GetHandle())
            qvSysWindowSetFullscreen(window->GetHandle(), true);
        return true;
    }
    bool RestoreDisplaySettings() override {
        if (QvWindow* window = QvWindow::GetFirstWindow(); window && window->GetHandle())
            qvSysWindowSetFullscreen(window->GetHandle(), false);
        return true;
    }
    // Styles live only in this table; a window that was not given one yet counts as an ordinary
    // overlapped window.
    uint32_t GetWindowStyle(QvWindow* window) override {
        auto it = m_styles.find(window);
        return it == m_styles.end() ? QVG_WS_OVERLAPPEDWINDOW : it->second;
    }
    void SetWindowStyle(QvWindow* window, uint32_t style) override { m_styles[window] = style; }
    void GetClientOrigin(QvWindow* window, int32_t& x, int32_t& y) override {
        x = window ? window->m_rcClient.left : 0;
        y = window ? window->m_rcClient.top : 0;
    }
    void MoveWindow(QvWindow*, int32_t, int32_t, int32_t, int32_t) override {}
    void SetWindowSize(QvWindow*, int32_t, int32_t) override {}
    void AdjustWindowRect(int32_t&, int32_t&, int32_t&, int32_t&, uint32_t) override {}

private:
    std::unordered_map<QvWindow*, uint32_t> m_styles;
};

DefaultDisplayHost g_defaultHost;
QvgDisplayHost* g_pDisplayHost = nullptr;

QvgTextureItem g_depthBackBuffer;   // stands for "the saved back-buffer depth surface"

}  // namespace

void qvgSetTextureFactory(QvgTextureFactory factory) { g_textureFactory = factory; }
QvgTextureFactory qvgGetTextureFactory() { return g_textureFactory; }

// Only the pointer is kept, so the host must stay alive until another is set; null goes back to
// the default host.
void qvgSetDisplayHost(QvgDisplayHost* host) { g_pDisplayHost = host; }
QvgDisplayHost& qvgGetDisplayHost() { return g_pDisplayHost ? *g_pDisplayHost : g_defaultHost; }

QvLog* qvgGetGraphLog() {
    QvLog* root = GetLogger();
    return root ? root->GetChild("Graph").Get() : nullptr;
}

// Without a logger the message is dropped and its arguments are not evaluated. The do-while makes
// the macro one statement, so it can stand under an if without braces, as in
// ResumeDefaultDisplayMode.
#define QVG_LOG(level, ...)                                  \
    do {                                                     \
        if (QvLog* graphLog = qvgGetGraphLog()) graphLog->level(__VA_ARGS__); \
    } while (0)

// ---- Construction -------------------------------------------------------------

QvgDevice::QvgDevice() {
    m_matView.SetIdentity();
    m_matProjection.SetIdentity();
    m_matInvView.SetIdentity();
    m_matBillboard.SetIdentity();
    m_matViewProjection.SetIdentity();
    for (int32_t i = 0; i < QVG_DISPLAY_SETTINGS; ++i) m_aDisplaySettings[i].iIndex = i;
    // The factory receives a device whose derived part is not built yet, so it may keep the
    // pointer but must not count on overrides of a derived class.
    if (g_textureFactory) m_pTexture.reset(g_textureFactory(this));
}

QvgDevice::~QvgDevice() {
    // The commands stay registered; their handlers reach the device only through GetDevice.
    if (s_pDevice == this) s_pDevice = nullptr;
}

void QvgDevice::SetTextureManager(std::unique_ptr<QvgTexture> manager) { m_pTexture = std::move(manager); }

// A broadcast of the device's own wins over the engine's. Both may be missing, so the raising
// helpers test the result.
QvEventBroadcast* QvgDevice::GetEventBroadcast() const { return m_pBroadcast ? m_pBroadcast : qvGetEngineBroadcast(); }

// The device travels as a void pointer made from QvgDevice*, so a listener has to cast back to
// exactly that type first.
void QvgDevice::RaiseDeviceEvent(const QvEventDef& event) {
    if (QvEventBroadcast* broadcast = GetEventBroadcast()) broadcast->SendEvent(&event, static_cast<void*>(this));
}

void QvgDevice::RaiseEvent(const QvEventDef& event) {
    if (QvEventBroadcast* broadcast = GetEventBroadcast()) broadcast->SendEvent(&event);
}

void QvgDevice::RaiseTimeEvent(const QvEventDef& event, float seconds) {
    if (QvEventBroadcast* broadcast = GetEventBroadcast()) broadcast->SendEvent(&event, seconds);
}

bool QvgDevice::HasTextureManager(const char* operation) const {
    if (m_pTexture) return true;
    QVG_LOG(Error, "QvgDevice::%s: no texture manager.\n", operation);
    return false;
}

// ---- Init and Shutdown --------------------------------------------------------

bool QvgDevice::Init(QvIni* ini) {
    // The texture manager comes first, so that it is set up when listeners hear g_evDeviceInit. A
    // missing manager is logged but does not stop Init.
    if (HasTextureManager("Init")) m_pTexture->Init(this, ini);
    RaiseEvent(g_evDeviceInit);
    if (!m_pCommands) {
        if (QvBase* base = QvBase::GetPublished()) m_pCommands = base->GetCommandMgr();
    }
    // The flag keeps a second Init from adding the commands twice.
    if (m_pCommands && !m_bCommandsRegistered) {
        m_pCommands->AddCommand("gstat", &QvgDevice::HandleGstatCommand, "\xCD\xBC\xD0\xCE\xCF\xB5\xCD\xB3\xB5\xC4\xCD\xB3\xBC\xC6", 0);
        m_pCommands->AddCommand("dumptex", &QvgDevice::HandleDumptexCommand, "dump texture info", 0);
        m_bCommandsRegistered = true;
    }
    bool autoCreate = false;
    if (ini && !ini->GetBool("graph.device", "AutoCreate", &autoCreate)) autoCreate = false;
    // Without AutoCreate, Init succeeds and leaves creation to a later CreateOnWindow. With it,
    // the lack of a window makes Init fail, although the event and the commands above are already
    // done.
    if (!autoCreate) return true;
    QvWindow* window = QvWindow::GetFirstWindow();
    if (!window) return false;
    return CreateOnWindow(window);
}

// The texture manager shuts down while the device still exists, then the device goes, and the
// desktop mode comes back last. Each pushed render target must have been popped by now.
void QvgDevice::Shutdown() {
    QV_ASSERT(m_iRenderTargetStackSize==0);
    if (m_pTexture) m_pTexture->Shutdown();
    DestroyDevice();
    RaiseEvent(g_evDeviceShutdown);
    ResumeDefaultDisplayMode();
}

// ---- Base answers of the virtual operations -----------------------------------

bool QvgDevice::SaveRenderTargetToFile(const char*, bool) {
    QVG_LOG(Warn, "\xB4\xED\xCE\xF3: \xB5\xB1\xC7\xB0\xC9\xE8\xB1\xB8\xB2\xBB\xD6\xA7\xB3\xD6\xB1\xA3\xB4\xE6\xE4\xD6\xC8\xBE\xB6\xD4\xCF\xF3\xB5\xBD\xCE\xC4\xBC\xFE\xB5\xC4\xB9\xA6\xC4\xDC.\n");
    return false;
}

bool QvgDevice::SaveRenderTargetToStream(QvArchive*, bool) {
    QVG_LOG(Warn, "\xB4\xED\xCE\xF3: \xB5\xB1\xC7\xB0\xC9\xE8\xB1\xB8\xB2\xBB\xD6\xA7\xB3\xD6\xB1\xA3\xB4\xE6\xE4\xD6\xC8\xBE\xB6\xD4\xCF\xF3\xB5\xBD\xC1\xF7\xB5\xC4\xB9\xA6\xC4\xDC.\n");
    return false;
}

uint32_t QvgDevice::GetAvailableTextureMem() { return 0; }
// The base device knows no statistics, so gstat reports a failure unless a derived device
// overrides SetStat.
bool QvgDevice::GetStat(const char*) { return false; }
bool QvgDevice::SetStat(const char*, bool) { return false; }

bool QvgDevice::ReportError(const char* text) {
    QVG_LOG(Error, "\xB4\xED\xCE\xF3: %s.\n", text ? text : "");
    return true;
}

void QvgDevice::OnDeviceCreate() { RaiseDeviceEvent(g_evDeviceCreate); }

// The texture manager handles the reset before listeners hear of it, so they meet textures that
// have already been through it. OnDeviceLost keeps the same order.
void QvgDevice::OnDeviceReset() {
    if (m_pTexture) m_pTexture->OnDeviceReset();
    RaiseDeviceEvent(g_evDeviceReset);
}

void QvgDevice::OnDeviceLost() {
    if (m_pTexture) m_pTexture->OnDeviceLost();
    RaiseDeviceEvent(g_evDeviceLost);
}

void QvgDevice::OnDeviceDestroy() { RaiseDeviceEvent(g_evDeviceDestroy); }

// Mirrors OnRenderEnd: the texture manager opens the frame before the listeners are called and
// closes it after them, so their texture use falls inside the frame.
void QvgDevice::OnRenderBegin() {
    if (m_pTexture) m_pTexture->OnFrameBegin();
    RaiseEvent(g_evRenderBegin);
}

void QvgDevice::OnRenderScene() { RaiseEvent(g_evRenderScene); }

void QvgDevice::OnRenderEnd() {
    RaiseEvent(g_evRenderEnd);
    if (m_pTexture) m_pTexture->OnFrameEnd();
}

void QvgDevice::OnRenderClearZ() { RaiseEvent(g_evRenderClearZ); }
void QvgDevice::OnFrameRender(double, float elapsed) { RaiseTimeEvent(g_evFrameRender, elapsed); }
void QvgDevice::OnFrameMove(double, float elapsed) { RaiseTimeEvent(g_evFrameMove, elapsed); }

// ---- Vertex format and textures -------------------------------------------------

bool QvgDevice::SetVertexFormat(uint32_t code) {
    // Draws still queued were issued for the old format, so they go out before it changes.
    FlushPendingDraws();
    m_dwVertexFormat = code;
    return ApplyVertexFormat();
}

int32_t QvgDevice::CreateTexture(const char* name, int32_t alphaKind, bool loadNow, int32_t mipCount,
                                 int32_t formatType, bool qualityManage) {
    // In the create calls 0 stands for no texture; otherwise the manager's own answer is passed on
    // unchanged.
    if (!HasTextureManager("CreateTexture")) return 0;
    return m_pTexture->CreateTexture(name, alphaKind, loadNow, mipCount, formatType, qualityManage);
}

int32_t QvgDevice::CreateMemoryTexture(const void* data, int32_t size, int32_t alphaKind, int32_t mipCount,
                                       int32_t formatType) {
    if (!HasTextureManager("CreateMemoryTexture")) return 0;
    return m_pTexture->CreateMemoryTexture(data, size, alphaKind, mipCount, formatType);
}

int32_t QvgDevice::CreateDynamicTexture(int32_t width, int32_t height, bool loadNow) {
    if (!HasTextureManager("CreateDynamicTexture")) return 0;
    return m_pTexture->CreateDynamicTexture(width, height, loadNow);
}

int32_t QvgDevice::CreateBumpMap(int32_t width, int32_t height, int32_t kind) {
    if (!HasTextureManager("CreateBumpMap")) return 0;
    return m_pTexture->CreateBumpMap(width, height, kind);
}

int32_t QvgDevice::CreateRenderTarget(int32_t width, int32_t height, bool readable) {
    if (!HasTextureManager("CreateRenderTarget")) return 0;
    return m_pTexture->CreateRenderTarget(width, height, readable);
}

int32_t QvgDevice::CreateDepthStencil(bool loadNow) {
    if (!HasTextureManager("CreateDepthStencil")) return 0;
    return m_pTexture->CreateDepthStencil(loadNow);
}

bool QvgDevice::ReleaseTexture(int32_t handle) {
    // Queued draws may still use this texture, so they go out before it is released; updates,
    // stage changes and locks flush for the same reason.
    FlushPendingDraws();
    if (!HasTextureManager("ReleaseTexture")) return false;
    return m_pTexture->ReleaseTexture(handle) != 0;
}

bool QvgDevice::UpdateDynamicTexture(int32_t handle, const uint32_t* pixels) {
    FlushPendingDraws();
    if (!HasTextureManager("UpdateDynamicTexture")) return false;
    return m_pTexture->UpdateDynamicTexture(handle, pixels);
}

bool QvgDevice::UpdateDynamicTextureRect(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                         const uint32_t* pixels, int32_t pitch) {
    FlushPendingDraws();
    if (!HasTextureManager("UpdateDynamicTextureRect")) return false;
    return m_pTexture->UpdateDynamicTextureRect(handle, x, y, width, height, pixels, pitch);
}

bool QvgDevice::UseTexture(int32_t stage, int32_t handle) {
    FlushPendingDraws();
    if (!HasTextureManager("UseTexture")) return false;
    return m_pTexture->UseTexture(stage, handle);
}

bool QvgDevice::LockTexture(int32_t handle, QvgTextureLock* lock) {
    FlushPendingDraws();
    if (!HasTextureManager("LockTexture")) return false;
    return m_pTexture->LockTexture(handle, lock);
}

void QvgDevice::UnlockTexture(QvgTextureLock* lock) {
    if (HasTextureManager("UnlockTexture")) m_pTexture->UnlockTexture(lock);
}

namespace {
QvFile* FileSystem() {
    QvBase* base = QvBase::GetPublished();
    return base ? base->GetFileSystem() : nullptr;
}
}  // namespace

// Works on the device from GetDevice and gives up quietly when the device, its texture manager,
// the name, the path or the file system is missing. The file cache is asked by path, so the name
// is resolved first.
void QvgDevice::CacheTextureFile(const char* name) {
    QvgDevice* device = GetDevice();
    if (!device || !device->m_pTexture || !name) return;
    const char* path = device->m_pTexture->FindTextureFile(name);
    QvFile* files = FileSystem();
    if (path && files) files->CacheFile(path);
}

void QvgDevice::UncacheTextureFile(const char* name) {
    QvgDevice* device = GetDevice();
    if (!device || !device->m_pTexture || !name) return;
    const char* path = device->m_pTexture->FindTextureFile(name);
    QvFile* files = FileSystem();
    if (path && files) files->UncacheFile(path);
}

// ---- Render-target stack -------------------------------------------------------

QvgTextureItem* QvgDevice::QvgDepthBackBuffer() { return &g_depthBackBuffer; }

// An entry is written only after SetRenderTarget has worked, so a false answer leaves the stack as
// it was; PopRenderTarget relies on that. A handle whose slot is 0 fails without a message, while
// other bad slots are logged.
bool QvgDevice::PushRenderTarget(int32_t target, int32_t depth) {
    FlushPendingDraws();
    if (!HasTextureManager("PushRenderTarget")) return false;
    const int32_t slot = m_pTexture->FindSlot(target);
    if (slot == 0) return false;
    if (slot < 1 || slot >= m_pTexture->GetSlotCount() || !m_pTexture->GetItem(slot)) {
        QVG_LOG(Warn, "\xB4\xED\xCE\xF3: \xCC\xF9\xCD\xBC" "ID\xB4\xED\xCE\xF3\xA3\xAC\xB2\xBB\xC4\xDC\xD5\xD2\xB5\xBD\xCF\xE0\xD3\xA6\xB5\xC4\xCC\xF9\xCD\xBC.\n");
        return false;
    }
    // Checked before the target changes, so a full stack keeps the present target in place.
    if (m_iRenderTargetStackSize >= QVG_RENDER_TARGET_STACK) {
        QVG_LOG(Error, "QvgDevice::PushRenderTarget: the render-target stack is full (%d entries).\n",
                QVG_RENDER_TARGET_STACK);
        return false;
    }
    QvgTextureItem* item = m_pTexture->GetItem(slot);
    m_pTexture->TouchItem(item);
    QvgTextureItem* depthItem = nullptr;
    // The back buffer's depth has no texture slot, so one fixed item represents it. Other depth
    // handles are looked up, and a null item means no depth surface.
    if (depth == QVG_DEPTH_BACKBUFFER) {
        depthItem = QvgDepthBackBuffer();
    } else if (depth != QVG_DEPTH_NONE) {
        const int32_t depthSlot = m_pTexture->FindSlot(depth);
        depthItem = depthSlot > 0 ? m_pTexture->GetItem(depthSlot) : nullptr;
    }
    if (!SetRenderTarget(item, depthItem)) {
        QVG_LOG(Warn, "\xB4\xED\xCE\xF3: SetRenderTarget\xB4\xED\xCE\xF3.\xBF\xC9\xC4\xDC\xCA\xC7RenderTarget\xC3\xBB\xD3\xD0\xB4\xB4\xBD\xA8\xBB\xF2\xD5\xDF\xCE\xDE\xD0\xA7\xBB\xF2\xD5\xDF\xC3\xBB\xD3\xD0\xD5\xFD\xC8\xB7\xB5\xC4\xB4\xB4\xBD\xA8.\n");
        return false;
    }
    // Handles are stored, not item pointers, so a later pop looks the items up afresh.
    m_aRenderTargetStack[m_iRenderTargetStackSize++] = {target, depth};
    return true;
}

bool QvgDevice::PopRenderTarget() {
    FlushPendingDraws();
    // With A and B pushed, the size goes from 2 to 1. A is then taken off as well, leaving 0, and
    // pushed again, which writes it back to entry 0 and makes the size 1. Popping the last entry,
    // or an empty stack, calls ResetRenderTarget instead.
    if (m_iRenderTargetStackSize > 0) --m_iRenderTargetStackSize;
    if (m_iRenderTargetStackSize == 0) return ResetRenderTarget();
    // Re-apply the new top: push it once more and drop the duplicate.
    const RenderTargetEntry top = m_aRenderTargetStack[--m_iRenderTargetStackSize];
    const bool ok = PushRenderTarget(top.iTarget, top.iDepth);
    if (!ok) {
        ++m_iRenderTargetStackSize;   // the entry stays; the failed push kept nothing
        return false;
    }
    return true;
}

bool QvgDevice::RenderTargetHasDepth() const {
    if (m_iRenderTargetStackSize == 0) return true;
    return m_aRenderTargetStack[m_iRenderTargetStackSize - 1].iDepth != QVG_DEPTH_NONE;
}

// ---- Camera and projection -----------------------------------------------------

void QvgDevice::SetCamera(QvCamera* camera) {
    m_pCamera = camera;
    // Null keeps the last matrices, so WorldToScreen and ScreenToRay go on working with them.
    if (!camera) return;
    // These are copies: a camera that moves later has to be set again before the device sees the
    // change.
    m_matView = camera->GetView();
    m_matProjection = camera->GetProjection();
    m_matView.GetInverse(m_matInvView);
    m_matBillboard = m_matInvView;
    // Row 3 of the inverse view is the camera's position; clearing it leaves the rotation alone,
    // which turns a shape to face the camera without moving it.
    m_matBillboard.Set(3, 0, 0.0f);
    m_matBillboard.Set(3, 1, 0.0f);
    m_matBillboard.Set(3, 2, 0.0f);
    // Points are row vectors here, so the view stands left of the projection; the result goes into
    // the first argument.
    m_matView.Multiply(m_matViewProjection, m_matProjection);
    SetTransform(QVGTS_VIEW, &m_matView);
    SetTransform(QVGTS_PROJECTION, &m_matProjection);
}

// Multiplies the point as a row vector; column 2, the depth, is not needed. Divided by cw, both
// axes run from -1 to 1, with y upwards while screen y runs down: at 800 x 600, 0.5 and 0.5 give
// pixel 600,150. The point is expected in front of the camera, where cw is not zero.
void QvgDevice::WorldToScreen(const QvVector3& p, int32_t* x, int32_t* y) const {
    const QvMatrix16& m = m_matViewProjection;
    const float cx = p.x * m.Get(0, 0) + p.y * m.Get(1, 0) + p.z * m.Get(2, 0) + m.Get(3, 0);
    const float cy = p.x * m.Get(0, 1) + p.y * m.Get(1, 1) + p.z * m.Get(2, 1) + m.Get(3, 1);
    const float cw = p.x * m.Get(0, 3) + p.y * m.Get(1, 3) + p.z * m.Get(2, 3) + m.Get(3, 3);
    if (x) *x = int32_t((cx / cw * 0.5f + 0.5f) * float(m_iWidth));
    if (y) *y = int32_t((0.5f - cy / cw * 0.5f) * float(m_iHeight));
}

// Undoes the projection for one pixel: x and y are mapped to -1..1, y is flipped, and both are
// divided by the projection's scale. The camera looks along its negative z axis, hence minus r2.
// At 800 x 600 the pixel 400,300 makes c and b 0, so the ray runs straight ahead. The origin is
// the eye; width and height must not be zero.
void QvgDevice::ScreenToRay(int32_t x, int32_t y, QvVector3& origin, QvVector3& direction) const {
    const float c = (2.0f * float(x) / float(m_iWidth) - 1.0f) / m_matProjection.Get(0, 0);
    const float b = -(2.0f * float(y) / float(m_iHeight) - 1.0f) / m_matProjection.Get(1, 1);
    QvVector3 r0, r1, r2;
    m_matInvView.GetRow(0, r0);
    m_matInvView.GetRow(1, r1);
    m_matInvView.GetRow(2, r2);
    direction = r0 * c + r1 * b - r2;
    direction.Normalize();
    m_matInvView.GetRow(3, origin);
}

// ---- Debug drawing -------------------------------------------------------------

void QvgDevice::DrawLine(const QvVector3& from, const QvVector3& to, const uint32_t* color) {
    const uint32_t c = color ? *color : m_dwDebugColor;
    const DebugVertex v[2] = {MakeVertex(from, c), MakeVertex(to, c)};
    // Read before SetVertexFormat overwrites it, so that the caller's format can be put back after
    // the draw.
    const uint32_t saved = m_dwVertexFormat;
    SetShader(&m_DebugRenderState);
    SetVertexFormat(QVG_VERTEX_DEBUG);
    DrawPrimitive(QVGPT_LINELIST, v, 2, 1);
    SetVertexFormat(saved);
    EndShader(&m_DebugRenderState);
}

void QvgDevice::DrawBox(const QvVector3& halfSize, const QvMatrix16& matrix, const uint32_t* color) {
    // Counts on qvmBoxCorners going round one face with 0 to 3 and round the opposite face with 4
    // to 7, corner i facing corner i + 4. Twelve edges with two ends each make the 24 vertices
    // below.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    const uint32_t c = color ? *color : m_dwDebugColor;
    QvVector3 corners[8];
    qvmBoxCorners(halfSize, matrix, corners);
    DebugVertex v[24];
    for (int e = 0; e < 12; ++e) {
        v[2 * e] = MakeVertex(corners[kEdges[e][0]], c);
        v[2 * e + 1] = MakeVertex(corners[kEdges[e][1]], c);
    }
    const uint32_t saved = m_dwVertexFormat;
    SetShader(&m_DebugRenderState);
    SetVertexFormat(QVG_VERTEX_DEBUG);
    DrawPrimitive(QVGPT_LINELIST, v, 24, 12);
    EndShader(&m_DebugRenderState);
    SetVertexFormat(saved);
}

// Turns two corners into a half size and a centre: min (1,0,0) and max (3,4,6) give half (1,2,3)
// and centre (2,2,3). The matrix holds no rotation, so the box stays aligned with the axes.
void QvgDevice::DrawAABB(const QvVector3& min, const QvVector3& max, const uint32_t* color) {
    const QvVector3 half = (max - min) * 0.5f;
    const QvVector3 centre = (min + max) * 0.5f;
    QvMatrix16 m;
    m.SetIdentity();
    m.Set(3, 0, centre.x);
    m.Set(3, 1, centre.y);
    m.Set(3, 2, centre.z);
    DrawBox(half, m, color);
}

void QvgDevice::DrawAxes(const QvMatrix16& matrix, float length) {
    QvVector3 origin;
    matrix.GetRow(3, origin);
    const uint32_t colors[3] = {0xff0000, 0xff00, 0xff};
    DebugVertex v[6];
    for (int axis = 0; axis < 3; ++axis) {
        // A fresh copy for each axis, so the three moves do not add up; row 3 of the moved copy is
        // the far end of the line.
        QvMatrix16 moved = matrix;
        if (axis == 0) moved.TranslateX(length);
        if (axis == 1) moved.TranslateY(length);
        if (axis == 2) moved.TranslateZ(length);
        QvVector3 end;
        moved.GetRow(3, end);
        v[2 * axis] = MakeVertex(origin, colors[axis]);
        v[2 * axis + 1] = MakeVertex(end, colors[axis]);
    }
    const uint32_t saved = m_dwVertexFormat;
    SetShader(&m_DebugRenderState);
    SetVertexFormat(QVG_VERTEX_DEBUG);
    DrawPrimitive(QVGPT_LINELIST, v, 6, 3);
    SetVertexFormat(saved);
    EndShader(&m_DebugRenderState);
}

bool QvgDevice::SetMaterialColor(float r, float g, float b, float a) {
    // Channels are given from 0 to 1; values outside that range end at 0 or 255 in PackColor.
    const uint32_t color = PackColor(r * 255.0f, g * 255.0f, b * 255.0f, a * 255.0f);
    m_material.dwDiffuse = color;
    m_material.dwAmbient = color;
    m_material.dwSpecular = 0;
    m_material.dwEmissive = 0;
    return SetMaterial(&m_material);
}

// ---- Display settings ----------------------------------------------------------

void QvgDevice::SetDisplaySetting(int32_t index, QvWindow* window, bool resize) {
    if (index < 0 || index >= QVG_DISPLAY_SETTINGS) return;
    QvgDisplaySetting& s = m_aDisplaySettings[index];
    // The slot starts afresh, so a size or position kept from an earlier mode change is lost. The
    // index picks the kind: 0 is a plain window, 1 a popup that changes the desktop mode, 2
    // exclusive full screen.
    s = QvgDisplaySetting{};
    s.iIndex = index;
    s.bValid = true;
    s.bResizeWindow = resize;
    s.pWindow = window;
    // Takes the style the window has at this moment, so slot 0 should be set while the window
    // still has its ordinary frame.
    s.dwStyle = qvgGetDisplayHost().GetWindowStyle(window) | QVG_WS_VISIBLE;
    if (index == 1) {
        s.dwStyle = QVG_WS_POPUP | QVG_WS_VISIBLE | QVG_WS_BORDER;
        s.bChangeDisplayMode = true;
    } else if (index == 2) {
        s.bExclusive = true;
    }
}

bool QvgDevice::CreateOnWindow(QvWindow* window) {
    QV_ASSERT(window!=NULL);
    if (m_bCreated) {
        QVG_LOG(Error, "\xD6\xD8\xB8\xB4\xB3\xF5\xCA\xBC\xBB\xAF" "Device '\xD2\xD1\xBE\xAD\xB3\xF5\xCA\xBC\xBB\xAF'\n");
        return true;
    }
    // Only slots 0 and 1 become valid here; ChangeDisplayMode refuses slot 2 until
    // SetDisplaySetting has been called for it.
    SetDisplaySetting(0, window, true);
    SetDisplaySetting(1, window, true);
    if (!CreateDevice()) return false;
    // Set only after success, so a failed creation can be tried again.
    m_bCreated = true;
    return true;
}

bool QvgDevice::ChangeDisplayMode(int32_t setting, int32_t width, int32_t height, int32_t bits, int32_t refresh) {
    if (setting < 0 || setting >= QVG_DISPLAY_SETTINGS || !m_aDisplaySettings[setting].bValid) return false;
    QvgDisplaySetting& s = m_aDisplaySettings[setting];
    s.iWidth = width;
    s.iHeight = height;
    s.iBits = bits;
    s.iRefresh = refresh;
    if (setting == m_iCurrentDisplaySetting && width == m_iWidth && height == m_iHeight && bits == m_iBits &&
        refresh == m_iRefresh)
        return true;

    QvgDisplayHost& host = qvgGetDisplayHost();
    QvgDisplaySetting& current = m_aDisplaySettings[m_iCurrentDisplaySetting];
    // Notes where the window is now, so that coming back to this setting puts it there again. When
    // the setting stays the same, current and s are one object and the window keeps its place.
    host.GetClientOrigin(current.pWindow, current.x, current.y);
    QvWindow* window = s.pWindow;
    // Going from a setting with its own desktop mode to one without restores the desktop before
    // the window gets its style and place.
    if (s.bChangeDisplayMode) {
        ChangeDesktopMode(s);
        host.SetWindowSize(window, 10, 10);
    } else if (current.bChangeDisplayMode) {
        ResumeDefaultDisplayMode();
    }
    // The style comes before the move, because AdjustWindowRect below works out the frame from the
    // same style.
    if (s.dwStyle != host.GetWindowStyle(window)) host.SetWindowStyle(window, s.dwStyle);
    const int32_t x = s.bChangeDisplayMode ? 0 : s.x;
    const int32_t y = s.bChangeDisplayMode ? 0 : s.y;

    // Exclusive full screen is left to the device: staying in it resets the device to the new
    // size, entering it sets the mode and then toggles, and leaving it only toggles. These paths
    // return before the window is moved.
    if (setting == 2 || m_iCurrentDisplaySetting == 2) {
        bool ok;
        if (setting == 2 && m_iCurrentDisplaySetting == 2) {
            ok = ResetDevice(true, width, height, bits);
        } else if (setting == 2) {
            ok = SetFullscreenMode(s.iWidth, s.iHeight, s.iBits) && ToggleFullscreen();
        } else {
            ok = ToggleFullscreen();
        }
        m_iCurrentDisplaySetting = setting;
        return ok;
    }
    if (s.bResizeWindow) {
        // Starts as the wanted client area, which the host then widens by the frame: 800 x 600 at
        // 100,100 starts as 100,100 to 900,700.
        int32_t left = x, top = y, right = x + width, bottom = y + height;
        host.AdjustWindowRect(left, top, right, bottom, s.dwStyle);
        host.MoveWindow(window, left, top, right - left, bottom - top);
    }
    ResizeToWindow();
    m_iCurrentDisplaySetting = setting;
    return true;
}

void QvgDevice::ChangeDesktopMode(const QvgDisplaySetting& setting) {
    QVG_LOG(Info, "QvgDevice: \xC7\xD0\xBB\xBB\xB7\xD6\xB1\xE6\xC2\xCA %dx%dx%dx%d.\n", setting.iWidth, setting.iHeight,
            setting.iBits, setting.iRefresh);
    if (!qvgGetDisplayHost().ChangeDisplaySettings(setting.iWidth, setting.iHeight, setting.iBits,
                                                   setting.iRefresh)) {
        QVG_LOG(Warn, "QvgDevice: \xC7\xD0\xBB\xBB\xB7\xD6\xB1\xE6\xC2\xCA\xCA\xA7\xB0\xDC.\n");
        return;
    }
    // Reached only when the host accepted the change, so a refused one leaves nothing to restore.
    g_bDesktopModeChanged = true;
}

void QvgDevice::ResumeDefaultDisplayMode() {
    // Does nothing without an earlier change. The flag is cleared even when the restore fails, so
    // each change gets one attempt.
    if (!g_bDesktopModeChanged) return;
    QVG_LOG(Info, "ResumeDefaultDisplayMode.\n");
    if (!qvgGetDisplayHost().RestoreDisplaySettings())
        QVG_LOG(Info, "QvgDevice: \xC7\xD0\xBB\xBB\xB7\xD6\xB1\xE6\xC2\xCA\xCA\xA7\xB0\xDC.\n");
    g_bDesktopModeChanged = false;
}

bool QvgDevice::IsDesktopModeChanged() { return g_bDesktopModeChanged; }

// ---- Redraw-image blur ---------------------------------------------------------

namespace {
// The masked mean of a 3 x 3 neighbourhood, (sum of (p & mask)) / 9 & mask,
// equals the mean of the channel's own values (rounded down) put back in
// place, so each pixel's channels are spread into 16-bit lanes of one word
// (nine values of at most eight bits never carry into the next lane) and the
// neighbourhood is summed as three column sums.
std::vector<uint64_t> g_blurLanes;   // kept between BlurImage calls

// Reads the whole image into lanes before writing any result, so a blurred pixel does not feed its
// neighbours. Rows are taken as packed, w pixels apart. There may be at most four masks, one for
// each 16-bit lane and each entry of shifts. The shared buffers allow one blur at a time.
template <class Pixel>
void BlurPixels(Pixel* pixels, int32_t w, int32_t h, const uint32_t* masks, int maskCount) {
    const size_t count = size_t(w) * size_t(h);
    if (g_blurScratch.size() < count) g_blurScratch.resize(count);
    uint32_t* out = g_blurScratch.data();
    for (size_t i = 0; i < count; ++i) out[i] = pixels[i];   // the border stays as it was
    if (w >= 3 && h >= 3) {
        int shifts[4] = {};
        for (int m = 0; m < maskCount; ++m) shifts[m] = std::countr_zero(masks[m]);
        // One extra row of w words holds the column sums. The pointers are taken after the resize,
        // which may move the storage.
        if (g_blurLanes.size() < count + size_t(w)) g_blurLanes.resize(count + size_t(w));
        uint64_t* lanes = g_blurLanes.data();
        uint64_t* columns = lanes + count;   // one row of column sums
        for (size_t i = 0; i < count; ++i) {
            uint64_t v = 0;
            // Brings channel m down to bit 0 and puts it in lane m: green, 0x07E0 in a 565 pixel,
            // is shifted right by 5 and then left by 16.
            for (int m = 0; m < maskCount; ++m) v |= uint64_t((uint32_t(pixels[i]) & masks[m]) >> shifts[m]) << (16 * m);
            lanes[i] = v;
        }
        for (int32_t y = 1; y < h - 1; ++y) {
            const uint64_t* above = lanes + size_t(y - 1) * size_t(w);
            // Adds rows y - 1, y and y + 1 once for each column, so a pixel then adds three sums
            // instead of nine values.
            for (int32_t x = 0; x < w; ++x) columns[x] = above[x] + above[x + w] + above[x + 2 * w];
            uint32_t* row = out + size_t(y) * size_t(w);
            for (int32_t x = 1; x < w - 1; ++x) {
                const uint64_t sum = columns[x - 1] + columns[x] + columns[x + 1];
                // Built from the masks alone, so the top bit of a 555 pixel, which no mask covers,
                // becomes 0 in averaged pixels. The division drops the remainder: a sum of 100
                // gives 11.
                uint32_t joined = 0;
                for (int m = 0; m < maskCount; ++m)
                    joined |= ((uint32_t(sum >> (16 * m)) & 0xFFFFu) / 9u) << shifts[m];
                row[x] = joined;
            }
        }
    }
    for (size_t i = 0; i < count; ++i) pixels[i] = Pixel(out[i]);
}
}  // namespace

// Blurs the texture in place. The pixel layout comes from m_iRedrawFormat and not from the
// texture, so the handle has to name a texture of that format. Other formats, a missing texture
// manager or a failed lock end the call without a message.
void QvgDevice::BlurImage(int32_t handle) {
    static const uint32_t masks32[4] = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
    static const uint32_t masks565[3] = {0xF800, 0x07E0, 0x001F};
    static const uint32_t masks555[3] = {0x7C00, 0x03E0, 0x001F};
    const int32_t format = m_iRedrawFormat;
    if (format != QVGFMT_A8R8G8B8 && format != QVGFMT_X8R8G8B8 && format != QVGFMT_R5G6B5 &&
        format != QVGFMT_X1R5G5B5)
        return;
    if (!m_pTexture) return;
    QvgTextureLock lock;
    if (!m_pTexture->LockTexture(handle, &lock)) return;
    if (lock.pBits && lock.iWidth > 0 && lock.iHeight > 0) {
        if (format == QVGFMT_A8R8G8B8 || format == QVGFMT_X8R8G8B8)
            BlurPixels(static_cast<uint32_t*>(lock.pBits), lock.iWidth, lock.iHeight, masks32, 4);
        else
            BlurPixels(static_cast<uint16_t*>(lock.pBits), lock.iWidth, lock.iHeight,
                       format == QVGFMT_R5G6B5 ? masks565 : masks555, 3);
    }
    // Runs for each lock that worked, even when there was nothing to blur.
    m_pTexture->UnlockTexture(&lock);
}

// ---- Console commands ----------------------------------------------------------

bool QvgDevice::HandleGstatCommand(QvCommandParams* params, SmartPtr<QvLog> output) {
    QvLog* out = output.Get() ? output.Get() : qvgGetGraphLog();
    if (params && params->count == 2) {
        const char* value = params->params[1];
        // Anything but on, true or 1 switches the option off, so "gstat fps yes" turns fps off.
        const bool on = strcasecmp(value, "on") == 0 || strcasecmp(value, "true") == 0 || strcmp(value, "1") == 0;
        QvgDevice* device = GetDevice();
        const bool ok = device && device->SetStat(params->params[0], on);
        if (out) out->Info(ok ? " set OK!" : " set FAILED!");
    }
    // The usage text also follows the answer to a set.
    if (out) out->Info(" gstat [option] [on/off]\n   option = [fps/vmem/vbuf/render/tex/coll/mem/file/all");
    return true;
}

bool QvgDevice::HandleDumptexCommand(QvCommandParams*, SmartPtr<QvLog>) {
    QvgDevice* device = GetDevice();
    // Without a device or a texture manager nothing is dumped, and the command still answers true.
    if (device && device->m_pTexture) device->m_pTexture->Dump(true);
    return true;
}

}  // namespace qv_graph

#undef QVG_LOG
