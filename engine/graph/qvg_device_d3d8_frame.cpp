// QvgDeviceD3D8: creation on the engine's window, the frame, loss and reset,
// mode and window changes, and the capabilities log.
#include "qvg_device_d3d8.h"

#include "qv_log.h"
#include "qv_sys_window.h"
#include "qv_window.h"
#include "qvg_device_d3d8_log.h"
#include "qvg_font.h"
#include "qvg_stream_device.h"
#include "qvg_texture_dev.h"
#include "qvg_texture_layer_d3d8.h"
#include "qvm_image.h"

#include <bit>

namespace qv_graph_dx8 {

using namespace qv_base;
using namespace qv_graph;

namespace {

// Brings a Direct3D 8 device up on the engine's window, draws its frames and carries it through
// loss, reset, resizing and mode changes. The object hooks work in pairs: InitDeviceObjects and
// DeleteDeviceObjects handle what lives as long as the device, while RestoreDeviceObjects and
// InvalidateDeviceObjects handle what has to go before a reset and come back after it.
// ResizeToWindow and ResetDevice fill m_d3dpp first and then call ResetD3DDevice, keeping m_bReady
// false until that succeeds. The cached render states, filters and fog values outlive a reset and
// are sent again by RestoreDeviceObjects. LogDeviceCaps turns the device's caps into the ability
// record, the image limits and the usable filters.
bool FrameOk(QvD3DResult r) { return r == QVD3D_OK; }

// Prefers the size the platform reports and falls back to the stored m_rcClient when there is no
// handle or the reported area is empty. A reported 0x0 with a stored 800x600 rectangle therefore
// gives 800x600. A null window gives 0x0.
void ClientSize(QvWindow* window, int32_t& width, int32_t& height) {
    width = height = 0;
    if (!window) return;
    int w = 0, h = 0;
    if (window->GetHandle() && qvSysWindowClientSize(window->GetHandle(), w, h) && w > 0 && h > 0) {
        width = w, height = h;
        return;
    }
    width = window->m_rcClient.Width();
    height = window->m_rcClient.Height();
    // One bad dimension replaces both: 800x0 becomes 640x480, not 800x480.
    if (width <= 0 || height <= 0) width = 640, height = 480;
}

// Switches on the numeric D3DFORMAT value. A format outside the list still gets a text, so the
// result can go straight to a %s.
const char* FormatName(QvD3DFormat f) {
    switch (uint32_t(f)) {
    case 0: return "D3DFMT_UNKNOWN";
    case 20: return "D3DFMT_R8G8B8";
    case 21: return "D3DFMT_A8R8G8B8";
    case 22: return "D3DFMT_X8R8G8B8";
    case 23: return "D3DFMT_R5G6B5";
    case 24: return "D3DFMT_X1R5G5B5";
    case 25: return "D3DFMT_A1R5G5B5";
    case 26: return "D3DFMT_A4R4G4B4";
    case 27: return "D3DFMT_R3G3B2";
    case 28: return "D3DFMT_A8";
    case 29: return "D3DFMT_A8R3G3B2";
    case 30: return "D3DFMT_X4R4G4B4";
    case 40: return "D3DFMT_A8P8";
    case 41: return "D3DFMT_P8";
    case 50: return "D3DFMT_L8";
    case 51: return "D3DFMT_A8L8";
    case 52: return "D3DFMT_A4L4";
    default: return "Unknown format";
    }
}

}  // namespace

// ---- Creation and teardown ----------------------------------------------------------

bool QvgDeviceD3D8::CreateDevice() {
    m_dwMaxMultiSampleFullscreen = 0;
    m_dwMaxMultiSampleWindowed = 0;
    QvWindow* window = m_pRenderWindow ? m_pRenderWindow : m_aDisplaySettings[0].pWindow;
    if (!window) qvAssertFailed("m_hRenderWnd || m_hRenderFullWnd", __FILE__, __LINE__);
    m_pRenderWindow = window;
    m_hWnd = window->GetHandle();   // null: headless
    m_hWndFocus = m_hWnd;
    // Recorded before Create so that ResizeToWindow has a size to compare with and resets only on
    // a real change.
    ClientSize(window, m_iClientWidth, m_iClientHeight);
    // Create reports success as zero, which is turned into the bool used by callers here.
    if (Create() == 0) return true;
    if (QvLog* log = qvgD3D8Log()) log->Error("Create D3D Device FAILED.\n");
    return false;
}

// Queued draws need a live device, so they are flushed before ReleaseD3D.
bool QvgDeviceD3D8::DestroyDevice() {
    FlushPendingDraws();
    ReleaseD3D();
    m_bCreated = false;
    return true;
}

// Reads m_bWindowed, so a caller must store the new mode there first, as ResetDevice does. Without
// a window handle it does nothing and still reports success.
int32_t QvgDeviceD3D8::AdjustWindowForChange() {
    // One window: full screen is the platform window's full-screen state.
    if (m_hWnd) qvSysWindowSetFullscreen(m_hWnd, !m_bWindowed);
    return 0;
}

void QvgDeviceD3D8::JoinTextureManager() {
    // Assigning the new layer destroys the previous one, so the manager must get the new pointer
    // before it touches its layer again. The manager receives a plain pointer; ownership stays in
    // m_pTextureLayer.
    m_pTextureLayer = std::make_unique<QvgTextureLayerD3D8>(m_pd3dDevice);
    auto* textures = dynamic_cast<QvgTextureDev*>(m_pTexture.get());
    if (!textures) return;
    textures->SetLayer(m_pTextureLayer.get());
    // The table is filled first and the support flags are set afterwards. Without an adapter,
    // device info or format source, it stays as this call leaves it.
    textures->FillFormatTable(nullptr);
    // Each entry is supported when the adapter takes it as a texture on the desktop format.
    if (!m_pSource || !CurrentAdapter() || !CurrentDeviceInfo()) return;
    const QvD3DFormat adapterFormat = CurrentAdapter()->d3ddmDesktop.Format;
    for (int32_t i = 0; i < textures->GetFormatCount(); ++i) {
        // The loop index is the table's own format code, and CheckDeviceFormat needs the Direct3D
        // format, hence the translation.
        const QvD3DFormat format = QvgTextureDev::FormatOfCode(uint32_t(i));
        textures->SetFormatSupported(i, m_pSource->CheckDeviceFormat(m_dwAdapter, CurrentDeviceInfo()->DeviceType,
                                                                     adapterFormat, 0, QVD3DRTYPE_TEXTURE, format));
    }
}

void QvgDeviceD3D8::UnbindDeviceObjects() {
    if (!m_pd3dDevice) return;
    // The layer keeps a reference on what is bound: buffers would not be
    // released and a texture target would hold the device from a reset.
    (void)m_pd3dDevice->SetStreamSource(0, nullptr, 0);
    (void)m_pd3dDevice->SetIndices(nullptr, 0);
    // Cleared together with the bindings, so the device does not go on remembering buffers that
    // are no longer set.
    m_pVertexEntry = m_pIndexEntry = nullptr;
    for (uint32_t stage = 0; stage < QVD3D_MAX_STAGES; ++stage) (void)m_pd3dDevice->SetTexture(stage, nullptr);
    QvD3DSurface* back = nullptr;
    if (m_pd3dDevice->GetBackBuffer(0, &back) == QVD3D_OK) {
        QvD3DSurface* depth = nullptr;
        // A target without a depth surface is valid: null is then passed on and there is nothing
        // to release.
        if (m_pd3dDevice->GetDepthStencilSurface(&depth) != QVD3D_OK) depth = nullptr;
        (void)m_pd3dDevice->SetRenderTarget(back, depth);
        // GetBackBuffer and GetDepthStencilSurface each add a reference. Both are given back after
        // SetRenderTarget; a leftover reference would make the next reset fail.
        if (depth) depth->Release();
        back->Release();
    }
}

// The texture layer and the stream buffers are set up before OnDeviceCreate, so the client's hook
// finds both in place. A debug font that cannot be built is logged but does not fail the device.
int32_t QvgDeviceD3D8::InitDeviceObjects() {
    JoinTextureManager();
    m_pDeviceStreams = std::make_unique<QvgDeviceStreams>(*this);
    SetStreamLookup(m_pDeviceStreams.get());
    if (!QvD3DSucceeded(m_pFont->BuildTexture(m_pd3dDevice))) {
        if (QvLog* log = qvgD3D8Log()) log->Error("D3D8: the debug font could not be built.\n");
    }
    OnDeviceCreate();
    return 0;
}

int32_t QvgDeviceD3D8::FinalCleanup() { return 0; }

// Direct3D 8 refuses a reset while default-pool resources are alive, so everything is unbound
// first and then released. OnDeviceLost runs after the unbinding, when the device no longer holds
// references to what the client releases. The post effect's targets, shaders and count buffer go
// too, and PreparePostEffect makes them again when a frame needs them.
int32_t QvgDeviceD3D8::InvalidateDeviceObjects() {
    UnbindDeviceObjects();
    OnDeviceLost();
    ForgetSavedTargets();
    ReleasePostEffect("");
    // A failure is only logged and the method still returns 0.
    if (m_pDeviceStreams && !m_pDeviceStreams->Invalidate()) {
        if (QvLog* log = qvgD3D8Log()) log->Error("D3D8: the stream buffers could not be released.\n");
    }
    m_pFont->ReleaseBuffers();
    return 0;
}

// The target and post-effect releases repeat those of InvalidateDeviceObjects; after it has run,
// ReleasePostEffect finds zero handles and skips them.
int32_t QvgDeviceD3D8::DeleteDeviceObjects() {
    ForgetSavedTargets();
    ReleasePostEffect("Info: ");
    OnDeviceDestroy();
    // The lookup is a plain pointer into m_pDeviceStreams, so it is cleared before that object is
    // destroyed.
    SetStreamLookup(nullptr);
    m_pDeviceStreams.reset();
    m_pFont->ReleaseTexture();
    // The layer itself stays alive, because the texture manager may still point to it; it only
    // lets go of the device.
    if (m_pTextureLayer) m_pTextureLayer->SetDevice(nullptr);
    return 0;
}

// Rebuilds what a reset drops, in dependency order: back buffer description, texture formats, the
// client's objects, then device state and stream buffers. A back buffer format unknown to the
// engine, no usable texture format or missing stream buffers fail the restore; a missing debug
// font does not.
int32_t QvgDeviceD3D8::RestoreDeviceObjects() {
    QvLog* log = qvgD3D8Log();
    const int32_t engineFormat = qvgEngineFormatOf(m_d3dsdBackBuffer.Format);
    if (engineFormat < 0) {
        if (log) log->Error("Backbuffer unsupport format '%s'\n", FormatName(m_d3dsdBackBuffer.Format));
        return QVE_FAIL;
    }
    m_iWidth = int32_t(m_d3dsdBackBuffer.Width);
    m_iHeight = int32_t(m_d3dsdBackBuffer.Height);
    // Relies on the numbering of the engine's format codes: codes up to QVGFMT_R8G8B8 count as 32
    // bits and later ones as 16.
    m_iBits = engineFormat <= QVGFMT_R8G8B8 ? 32 : 16;
    if (const D3DAdapterInfo* adapter = CurrentAdapter()) m_iRefresh = int32_t(adapter->d3ddmDesktop.RefreshRate);
    m_iBackBufferFormat = engineFormat;
    m_iRedrawFormat = engineFormat;
    // Passes the stored material back in because the reset made the device forget it.
    SetMaterial(&m_material);

    // Cleared first, so the flag ends up true only when a HAL device accepts DXT5 textures; on
    // other paths it stays false.
    qvmImageKeepCompressed = false;
    if (m_pSource && CurrentDeviceInfo() && CurrentDeviceInfo()->DeviceType == QVD3DDEVTYPE_HAL && CurrentAdapter()) {
        // A window shares the desktop's format, while full screen uses that of the selected mode.
        const QvD3DFormat adapterFormat =
            m_bWindowed ? CurrentAdapter()->d3ddmDesktop.Format : (CurrentMode() ? CurrentMode()->Format : QVD3DFMT_UNKNOWN);
        qvmImageKeepCompressed = m_pSource->CheckDeviceFormat(m_dwAdapter, QVD3DDEVTYPE_HAL, adapterFormat, 0,
                                                              QVD3DRTYPE_TEXTURE, QVD3DFMT_DXT5);
    }
    if (auto* textures = dynamic_cast<QvgTextureDev*>(m_pTexture.get())) {
        // Needs m_iBits from above, since the back buffer's depth steers the choice of texture
        // formats.
        if (!textures->ChooseFormats(m_iBits)) return QVE_FAIL;
        // Render targets take the opaque choice: it must be a format the back buffer can have.
        const int32_t opaque = textures->GetOpaqueChoice();
        if (opaque != QVGFMT_A8R8G8B8 && opaque != QVGFMT_X8R8G8B8 && opaque != QVGFMT_R5G6B5 &&
            opaque != QVGFMT_X1R5G5B5) {
            if (log) log->Error("Device unsupport any RenderTarget format\n");
            return QVE_FAIL;
        }
    } else {
        ChooseTextureFormats(m_iBits);
    }
    // Runs once the texture formats are chosen, so textures the client makes here can rely on
    // them.
    OnDeviceReset();
    if (m_pFont->GetTexture() && !QvD3DSucceeded(m_pFont->CreateBuffers())) {
        if (log) log->Error("D3D8: the debug font's buffers could not be made.\n");
    }
    RestoreTextureFilters();

    // The cache starts from these defaults; what the client set stays as it set it.
    auto fill = [this](int32_t index, uint32_t value) {
        CachedState& entry = m_aRenderStates[size_t(index)];
        if (!entry.bValid) entry = {true, value};
    };
    fill(QVGRS_ZFUNC, QVD3DCMP_LESSEQUAL);
    fill(QVGRS_ALPHATESTENABLE, m_bAlphaTest ? 1 : 0);
    // Together with GREATEREQUAL below, a reference of 1 rejects only pixels whose alpha is 0;
    // alpha 1 already passes.
    fill(QVGRS_ALPHAREF, 1);
    fill(QVGRS_ALPHAFUNC, QVD3DCMP_GREATEREQUAL);
    fill(QVGRS_CULLMODE, m_bCulling ? uint32_t(m_iDefaultCullMode) : uint32_t(QVD3DCULL_NONE));
    fill(QVGRS_ALPHABLENDENABLE, m_bAlphaBlend ? 1 : 0);
    // The stored blend factors count from 0 and Direct3D's from 1, so a stored 0 is sent as 1,
    // D3DBLEND_ZERO.
    fill(QVGRS_SRCBLEND, uint32_t(m_iSrcBlend + 1));
    fill(QVGRS_DESTBLEND, uint32_t(m_iDestBlend + 1));
    fill(QVGRS_MULTISAMPLEANTIALIAS, 0);
    fill(QVGRS_EDGEANTIALIAS, 0);
    for (int32_t i = 0; i < QVG_MAX_STAGES; ++i) {
        m_aStageTransform[i] = false;
        m_aStageTransformFlags[i] = 257;
    }
    for (int32_t index = 0; index < QVGRS_COUNT; ++index) {
        CachedState& entry = m_aRenderStates[size_t(index)];
        // States that nobody has set and that have no default above are not sent; they keep the
        // value the device has after the reset.
        if (!entry.bValid) continue;
        // The entry is marked invalid before the call so that its value does not pass for one the
        // device already holds.
        entry.bValid = false;
        SetRenderState(index, entry.dwValue);
    }
    // Fog and the texture factor are kept in members of their own, not filled into the cache
    // above, so they are sent separately.
    SendState(QVD3DRS_FOGENABLE, m_bFogEnable ? 1 : 0);
    SendState(QVD3DRS_FOGCOLOR, m_dwFogColor);
    SendState(QVD3DRS_FOGVERTEXMODE, QVD3DFOG_LINEAR);
    // Render states travel as 32-bit words, so the float's bit pattern is sent, not its converted
    // value: 1.0f goes out as 0x3F800000, not as 1.
    SendState(QVD3DRS_FOGSTART, std::bit_cast<uint32_t>(m_fFogStart));
    SendState(QVD3DRS_FOGEND, std::bit_cast<uint32_t>(m_fFogEnd));
    SendState(QVD3DRS_TEXTUREFACTOR, m_dwTextureFactor);
    (void)m_pd3dDevice->SetVertexShader(m_dwFVF);
    if (m_pDeviceStreams && !m_pDeviceStreams->Restore()) {
        if (log) log->Error("D3D8: the stream buffers could not be made.\n");
        return QVE_FAIL;
    }
    return 0;
}

// Sends the filters, address mode and border colour again after a reset. The wanted values are
// copied first and the cached ones overwritten, so that the setters see a change and do not skip
// the call.
void QvgDeviceD3D8::RestoreTextureFilters() {
    const int32_t mip = m_iMipFilter, min = m_iMinFilter, mag = m_iMagFilter, address = m_iTextureAddress;
    const uint32_t border = m_dwBorderColor;
    m_iCachedMip = m_iCachedMin = m_iCachedMag = 4;
    m_iCachedAddress = 5;
    m_dwCachedBorder = 0;
    SetMipFilter(mip);
    SetMinFilter(min);
    SetMagFilter(mag);
    SetTextureAddress(address);
    // Adding one gives a value that differs from every border colour, even 0xFFFFFFFF, which wraps
    // to 0. The 0 set above would not do for a border colour of 0.
    m_dwCachedBorder = border + 1;   // forces the border colour out as well
    SetBorderColor(border);
}

// ---- The frame ------------------------------------------------------------------------

int32_t QvgDeviceD3D8::Render() {
    QvgStatTimer timer(QVGSTAT_RENDER);
    // A scene that cannot begin skips the frame without reporting an error, and before the
    // counters below are reset.
    if (!BeginScene()) return 0;
    qvgStatRollFrame();
    if (m_pDeviceStreams) {
        m_pDeviceStreams->Vertices().ResetFrameStats();
        m_pDeviceStreams->Indices().ResetFrameStats();
    }
    m_dwPrimitives = 0;
    m_dwLockedVertexBytes = 0;
    m_dwLockedIndexBytes = 0;
    // May push "post back" as the render target, so it has to run before the depth query and the
    // clear; both then apply to the target the scene is drawn into.
    PreparePostEffect();
    // Direct3D fails a depth clear on a target that has no depth buffer, so the depth part is
    // requested only when there is one.
    const bool depth = RenderTargetHasDepth();
    if (!Clear(false, true, depth, m_dwClearColor, 1.0f, 0)) return QVE_FAIL;
    OnRenderBegin();
    OnRenderScene();
    OnRenderEnd();
    if (m_bClearZPass) {
        // Clears depth alone: the picture stays, and what OnRenderClearZ draws is no longer hidden
        // by the scene's depth values.
        Clear(false, false, true, 0, 1.0f, 0);
        OnRenderClearZ();
    }
    // Pops the post-effect target if no composition has done so, which must happen before the
    // statistics text is drawn for it to land on the target below.
    EndPostEffect();
    ComposeStatText();
    DrawStatText();
    (void)EndScene();
    return 0;
}

// ---- Mode and window changes -----------------------------------------------------------

void QvgDeviceD3D8::ResizeToWindow() {
    FlushPendingDraws();
    if (!m_pd3dDevice) return;
    int32_t width = 0, height = 0;
    // If the platform reports an empty client area, ClientSize supplies a fallback, so with a
    // window set the back buffer is never asked to be 0 wide or high.
    ClientSize(m_pRenderWindow, width, height);
    // An unchanged size returns early, since a reset would release and rebuild device objects for
    // nothing.
    if (width == m_iClientWidth && height == m_iClientHeight) return;
    m_iClientWidth = width;
    m_iClientHeight = height;
    m_d3dpp.BackBufferWidth = uint32_t(width);
    m_d3dpp.BackBufferHeight = uint32_t(height);
    // Stays false if the reset below fails, so the device is marked ready only after a successful
    // one.
    m_bReady = false;
    if (D3DAdapterInfo* adapter = CurrentAdapter()) {
        // The desktop mode is read again because a windowed back buffer takes its format, which
        // may have changed since the last reset.
        if (m_pSource) m_pSource->GetAdapterDisplayMode(m_dwAdapter, adapter->d3ddmDesktop);
        m_d3dpp.BackBufferFormat = adapter->d3ddmDesktop.Format;
    }
    if (ResetD3DDevice() != 0) {
        ReportFrameworkError(QVD3DAPPERR_RESIZEFAILED, 1);
        return;
    }
    m_bReady = true;
}

bool QvgDeviceD3D8::ResetDevice(bool fullscreen, int32_t width, int32_t height, int32_t bits) {
    FlushPendingDraws();
    QvLog* log = qvgD3D8Log();
    if (log) log->Info("Device reset %s: %dx%dx%d\n", fullscreen ? "Fullscreen" : "Window", width, height, bits);
    if (!m_pd3dDevice) return false;
    const bool windowed = !fullscreen;
    // With the same mode and size, a window needs no reset, because its colour depth comes from
    // the desktop and the bits argument has no effect. Full screen must match in bits as well:
    // 800x600 at 16 bits, asked for 32, goes on to the reset.
    if (windowed == m_bWindowed && uint32_t(width) == m_d3dsdBackBuffer.Width &&
        uint32_t(height) == m_d3dsdBackBuffer.Height) {
        if (windowed) return true;
        if (bits == qvgFormatBits(m_d3dsdBackBuffer.Format)) return true;
    }
    if (fullscreen) {
        // Negative sizes are refused before the cast, which would turn -1 into 4294967295. The
        // mode is selected before the ready flag and the windowed flag change, so a refusal leaves
        // both as they were.
        if (width < 0 || height < 0 || !SelectFullscreenMode(uint32_t(width), uint32_t(height), bits)) {
            if (log) log->Error("Unsupport fullscreen mode(%dx%dx%d).\n", width, height, bits);
            return false;
        }
    } else if (!m_bWindowed && !CanDoWindowed()) {
        return FallBackToWindowed() == 0;
    }
    m_bReady = false;
    m_bWindowed = windowed;
    if (D3DDeviceInfo* device = CurrentDeviceInfo()) device->bWindowed = windowed;
    AdjustWindowForChange();
    if (windowed) {
        // Storing the requested size lets ResizeToWindow find nothing to do once the window
        // reports these same dimensions.
        m_iClientWidth = width;
        m_iClientHeight = height;
        if (m_pRenderWindow) {
            // The left and top edges stay and the far edges move: with left at 100 and a width of
            // 800, right becomes 900.
            m_pRenderWindow->m_rcClient.right = m_pRenderWindow->m_rcClient.left + width;
            m_pRenderWindow->m_rcClient.bottom = m_pRenderWindow->m_rcClient.top + height;
        }
    }
    const D3DDeviceInfo* device = CurrentDeviceInfo();
    // Read after SelectFullscreenMode, so a full-screen reset uses the mode just chosen.
    const D3DModeInfo* mode = CurrentMode();
    m_d3dpp.Windowed = windowed;
    m_d3dpp.MultiSampleType = device ? (windowed ? device->MultiSampleTypeWindowed : device->MultiSampleTypeFullscreen) : 0;
    if (mode) m_d3dpp.AutoDepthStencilFormat = mode->DepthStencilFormat;
    m_d3dpp.hDeviceWindow = m_hWnd;
    if (windowed) {
        m_d3dpp.BackBufferWidth = uint32_t(width);
        m_d3dpp.BackBufferHeight = uint32_t(height);
        // Direct3D 8 expects a windowed back buffer to have the display's format, so the requested
        // bits play no part here.
        if (CurrentAdapter()) m_d3dpp.BackBufferFormat = CurrentAdapter()->d3ddmDesktop.Format;
    } else if (mode) {
        m_d3dpp.BackBufferWidth = mode->Width;
        m_d3dpp.BackBufferHeight = mode->Height;
        m_d3dpp.BackBufferFormat = mode->Format;
    }
    // A failed windowed reset gets a second attempt through FallBackToWindowed. A failed
    // full-screen reset returns false with m_bReady still false.
    if (ResetD3DDevice() != 0) return windowed ? FallBackToWindowed() == 0 : false;
    m_bReady = true;
    return true;
}

bool QvgDeviceD3D8::ToggleFullscreen() {
    FlushPendingDraws();
    return SwitchWindowedMode() == 0;
}

// Selects the mode without issuing a reset of its own, unlike ResetDevice. Negative sizes are
// refused before they are cast to unsigned.
bool QvgDeviceD3D8::SetFullscreenMode(int32_t width, int32_t height, int32_t bits) {
    FlushPendingDraws();
    return width >= 0 && height >= 0 && SelectFullscreenMode(uint32_t(width), uint32_t(height), bits);
}

// ---- Capabilities ----------------------------------------------------------------------

void QvgDeviceD3D8::DowngradeTextureFilters(const QvgD3DCaps8& caps) {
    QvLog* log = qvgD3D8Log();
    // The text goes through "%s", so it is never read as a format string.
    auto say = [log](const char* text) {
        if (log) log->Info("%s", text);
    };
    struct Filter { uint32_t linear, point; const char* linearText; const char* pointText; int32_t* value; };
    const Filter filters[3] = {
        {QVD3DPTFILTERCAPS_MAGFLINEAR, QVD3DPTFILTERCAPS_MAGFPOINT, "    Unsupported D3DPTFILTERCAPS_MAGFLINEAR.\n",
         "    Unsupported D3DPTFILTERCAPS_MAGFPOINT.\n", &m_iMagFilter},
        {QVD3DPTFILTERCAPS_MINFLINEAR, QVD3DPTFILTERCAPS_MINFPOINT, "    Unsupported D3DPTFILTERCAPS_MINFLINEAR.\n",
         "    Unsupported D3DPTFILTERCAPS_MINFPOINT.\n", &m_iMinFilter},
        {QVD3DPTFILTERCAPS_MIPFLINEAR, QVD3DPTFILTERCAPS_MIPFPOINT, "    Unsupported D3DPTFILTERCAPS_MIPFLINEAR.\n",
         "    Unsupported D3DPTFILTERCAPS_MIPFPOINT.\n", &m_iMipFilter},
    };
    // Each filter steps down only as far as needed: linear support keeps the current setting,
    // missing linear gives point, and missing both gives none. A device with only MINFPOINT ends
    // with the minification filter at point. Only the members change here; RestoreTextureFilters
    // passes them to the setters.
    for (const Filter& f : filters) {
        if (caps.TextureFilterCaps & f.linear) continue;
        say(f.linearText);
        *f.value = QVGTEXF_POINT;
        if (!(caps.TextureFilterCaps & f.point)) {
            say(f.pointText);
            *f.value = QVGTEXF_NONE;
        }
    }
}

void QvgDeviceD3D8::LogDeviceCaps() {
    if (m_pd3dDevice) {
        for (int32_t i = 0; i < QVGRS_COUNT; ++i) {
            uint32_t value = 0;
            // Copies the value but leaves bValid alone, so an entry nobody has set still counts as
            // unset and RestoreDeviceObjects can give it its default.
            if (FrameOk(m_pd3dDevice->GetRenderState(qvgRenderStateOf(i), value))) m_aRenderStates[size_t(i)].dwValue = value;
        }
    }
    const QvgD3DCaps8& c = m_d3dCaps;
    QvgAbility& a = m_Ability;
    a.bFullscreenAntialias = !(c.RasterCaps & QVD3DPRASTERCAPS_STRETCHBLTMULTISAMPLE);
    a.iMaxTextureWidth = int32_t(c.MaxTextureWidth);
    a.iMaxTextureHeight = int32_t(c.MaxTextureHeight);
    a.iMaxMultiTextures = int32_t(c.MaxSimultaneousTextures);
    a.iMaxTextureBlendStages = int32_t(c.MaxTextureBlendStages);
    a.bSquareOnly = (c.TextureCaps & QVD3DPTEXTURECAPS_SQUAREONLY) != 0;
    a.bBumpEnvMap = (c.TextureOpCaps & QvD3DTexOpCap(QVD3DTOP_BUMPENVMAP)) != 0;
    a.bDynamicTexture = (c.Caps2 & QVD3DCAPS2_DYNAMICTEXTURES) != 0;
    a.bDotProduct3 = (c.TextureOpCaps & QvD3DTexOpCap(QVD3DTOP_DOTPRODUCT3)) != 0;
    a.bTexOpBumpEnvMap = a.bBumpEnvMap;
    a.bTexOpBumpEnvMapLuminance = (c.TextureOpCaps & QvD3DTexOpCap(QVD3DTOP_BUMPENVMAPLUMINANCE)) != 0;
    a.bMultiplyAdd = (c.TextureOpCaps & QvD3DTexOpCap(QVD3DTOP_MULTIPLYADD)) != 0;
    a.bAddressBorder = (c.TextureAddressCaps & QVD3DPTADDRESSCAPS_BORDER) != 0;
    a.bAddressClamp = (c.TextureAddressCaps & QVD3DPTADDRESSCAPS_CLAMP) != 0;
    a.bAddressWrap = (c.TextureAddressCaps & QVD3DPTADDRESSCAPS_WRAP) != 0;
    a.bMipMap = (c.TextureCaps & QVD3DPTEXTURECAPS_MIPMAP) != 0;
    a.bTssArgTemp = (c.PrimitiveMiscCaps & QVD3DPMISCCAPS_TSSARGTEMP) != 0;
    a.iMaxPrimitiveCount = int32_t(c.MaxPrimitiveCount);
    a.iMaxVertexIndex = int32_t(c.MaxVertexIndex);
    a.iMaxStreams = int32_t(c.MaxStreams);
    a.iMaxStreamStride = int32_t(c.MaxStreamStride);
    // Direct3D packs a shader version as a type marker in the high word, then the major and the
    // minor byte. 0xFFFE0101 is vertex shader 1.1, so major and minor both come out as 1; a device
    // without shaders reports less than version 1.0 and fails the test.
    a.bVertexShader = c.VertexShaderVersion >= 0xFFFE0100u;
    a.bPixelShader = c.PixelShaderVersion >= 0xFFFF0100u;
    a.wVertexShaderMajor = uint16_t((c.VertexShaderVersion >> 8) & 0xFF);
    a.wVertexShaderMinor = uint16_t(c.VertexShaderVersion & 0xFF);
    a.wPixelShaderMajor = uint16_t((c.PixelShaderVersion >> 8) & 0xFF);
    a.wPixelShaderMinor = uint16_t(c.PixelShaderVersion & 0xFF);
    // The image code's global limits follow the current device, so they are written even when
    // there is no logger.
    qvmImageMaxTextureWidth = a.iMaxTextureWidth;
    qvmImageMaxTextureHeight = a.iMaxTextureHeight;
    qvmImageSquareOnly = a.bSquareOnly;
    // A device that can sample two textures at once gets stages 0 and 1 marked usable and the rest
    // 0.
    for (int32_t i = 0; i < QVG_MAX_STAGES; ++i) m_aStageUsable[i] = i < a.iMaxMultiTextures ? 1 : 0;

    QvLog* log = qvgD3D8Log();
    if (log) {
        log->Info("----- Device: %s ----------\n", m_strDeviceStats);
        log->Info("    Maximum texture size: %dx%d\n", a.iMaxTextureWidth, a.iMaxTextureHeight);
        log->Info("    Maximum number of texture stages: %d\n", a.iMaxMultiTextures);
        if (a.bVertexShader)
            log->Info("    Vertex shader version = '%d.%d'\n", a.wVertexShaderMajor, a.wVertexShaderMinor);
        else
            log->Info("    Unsupported vertex shader.\n");
        if (a.bPixelShader)
            log->Info("    Pixel shader version = '%d.%d'\n", a.wPixelShaderMajor, a.wPixelShaderMinor);
        else
            log->Info("    Unsupported pixel shader.\n");
        if (a.bSquareOnly) log->Info("    All textures must be square.\n");
        if (!a.bDynamicTexture) log->Info("    Unsupported dynamic textures.\n");
        if (!a.bBumpEnvMap) log->Info("    Unsupported D3DTOP_BUMPENVMAP.\n");
        if (!a.bDotProduct3) log->Info("    Unsupported D3DTEXOPCAPS_DOTPRODUCT3.\n");
        if (!a.bMultiplyAdd) log->Info("    Unsupported D3DTEXOPCAPS_MULTIPLYADD.\n");
        if (!a.bMipMap) log->Info("    Unsupported D3DPTEXTURECAPS_MIPMAP.\n");
        if (!a.bAddressBorder) log->Info("    Unsupported coordinates border mode.\n");
        if (!a.bAddressClamp) log->Info("    Unsupported coordinates clamp mode.\n");
        if (!a.bAddressWrap) log->Info("    Unsupported coordinates wrap mode.\n");
        if (!a.bFullscreenAntialias) log->Info("    Unsupported fullscrene antialiasing.\n");
        // The fog caps are tested on the raw caps because the ability record filled above has no
        // entry for them.
        if (!(c.RasterCaps & QVD3DPRASTERCAPS_FOGRANGE)) log->Info("    Unsupported fog range.\n");
        if (!(c.RasterCaps & QVD3DPRASTERCAPS_FOGTABLE)) log->Info("    Unsupported fog table.\n");
        if (!(c.RasterCaps & QVD3DPRASTERCAPS_FOGVERTEX)) log->Info("    Unsupported fog vertex.\n");
    }
    // Stays outside the logging block because it changes the filter settings, which must happen
    // without a logger too.
    DowngradeTextureFilters(c);
}

}  // namespace qv_graph_dx8
