// The factory with its enumeration records, device creation, the frame, the
// state setters with their cache, lights, viewport, the recording mode and
// state blocks. GL work is in qv_d3d8_draw.cpp and the other facets.
#include "qv_d3d8_device.h"

#include "qv_d3d8_impl.h"
#include "qv_sys_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

void StderrSink(const char* text) { std::fprintf(stderr, "%s\n", text); }
// Never null: qvD3DSetLogSink swaps a null for StderrSink, so qvD3DLog can call it without a test.
// g_noteSink is the opposite case, where null means that notes are switched off.
QvD3DLogSink g_sink = StderrSink;
QvD3DLogSink g_noteSink = nullptr;

// Fog distances, the point size and other float settings travel through the uint32_t render-state
// array as raw bits. memcpy keeps the pattern without breaking aliasing rules: 1.0f becomes
// 0x3F800000, not 1.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Largest width or height a back buffer may have. Init and Reset both test against it, after zero
// sizes have been filled in.
constexpr uint32_t MAX_BACK_BUFFER = 8192;
constexpr uint32_t MAX_PRIMITIVES = 0xFFFFF;   // bounded by 32-bit byte counts of the streaming rings

// Doubles as the bounds check for m_state.rs: SetRenderState and GetRenderState index the array
// only after this accepts the number. CreateStateBlock also uses it to pick the entries of an
// all-states block, so a state added here joins those blocks too.
bool IsKnownRenderState(uint32_t s) {
    switch (s) {
    case QVD3DRS_ZENABLE: case QVD3DRS_FILLMODE: case QVD3DRS_SHADEMODE: case QVD3DRS_ZWRITEENABLE:
    case QVD3DRS_ALPHATESTENABLE: case QVD3DRS_LASTPIXEL: case QVD3DRS_SRCBLEND: case QVD3DRS_DESTBLEND:
    case QVD3DRS_CULLMODE: case QVD3DRS_ZFUNC: case QVD3DRS_ALPHAREF: case QVD3DRS_ALPHAFUNC:
    case QVD3DRS_DITHERENABLE: case QVD3DRS_ALPHABLENDENABLE: case QVD3DRS_FOGENABLE:
    case QVD3DRS_SPECULARENABLE: case QVD3DRS_FOGCOLOR: case QVD3DRS_FOGTABLEMODE: case QVD3DRS_FOGSTART:
    case QVD3DRS_FOGEND: case QVD3DRS_FOGDENSITY: case QVD3DRS_EDGEANTIALIAS: case QVD3DRS_ZBIAS:
    case QVD3DRS_RANGEFOGENABLE: case QVD3DRS_STENCILENABLE: case QVD3DRS_TEXTUREFACTOR:
    case QVD3DRS_CLIPPING: case QVD3DRS_LIGHTING: case QVD3DRS_AMBIENT: case QVD3DRS_FOGVERTEXMODE:
    case QVD3DRS_COLORVERTEX: case QVD3DRS_LOCALVIEWER: case QVD3DRS_NORMALIZENORMALS:
    case QVD3DRS_DIFFUSEMATERIALSOURCE: case QVD3DRS_SPECULARMATERIALSOURCE:
    case QVD3DRS_AMBIENTMATERIALSOURCE: case QVD3DRS_EMISSIVEMATERIALSOURCE: case QVD3DRS_VERTEXBLEND:
    case QVD3DRS_CLIPPLANEENABLE: case QVD3DRS_POINTSIZE: case QVD3DRS_MULTISAMPLEANTIALIAS:
    case QVD3DRS_INDEXEDVERTEXBLENDENABLE: case QVD3DRS_COLORWRITEENABLE: case QVD3DRS_BLENDOP:
        return true;
    default:
        return false;
    }
}

// Render states a pixel-state or vertex-state block captures.
constexpr uint32_t PIXEL_STATES[] = {
    QVD3DRS_ZENABLE, QVD3DRS_FILLMODE, QVD3DRS_SHADEMODE, QVD3DRS_ZWRITEENABLE, QVD3DRS_ALPHATESTENABLE,
    QVD3DRS_LASTPIXEL, QVD3DRS_SRCBLEND, QVD3DRS_DESTBLEND, QVD3DRS_ZFUNC, QVD3DRS_ALPHAREF, QVD3DRS_ALPHAFUNC,
    QVD3DRS_DITHERENABLE, QVD3DRS_FOGSTART, QVD3DRS_FOGEND, QVD3DRS_FOGDENSITY, QVD3DRS_ALPHABLENDENABLE,
    QVD3DRS_ZBIAS, QVD3DRS_STENCILENABLE, QVD3DRS_TEXTUREFACTOR, QVD3DRS_EDGEANTIALIAS,
    QVD3DRS_COLORWRITEENABLE, QVD3DRS_BLENDOP};
// The shade mode and the fog start, end and density stand in both lists, so either kind of partial
// block restores them. An all-states block uses neither list; it walks the known states instead,
// which keeps these four from being entered twice.
constexpr uint32_t VERTEX_STATES[] = {
    QVD3DRS_SHADEMODE, QVD3DRS_SPECULARENABLE, QVD3DRS_CULLMODE, QVD3DRS_FOGENABLE, QVD3DRS_FOGCOLOR,
    QVD3DRS_FOGTABLEMODE, QVD3DRS_FOGSTART, QVD3DRS_FOGEND, QVD3DRS_FOGDENSITY, QVD3DRS_RANGEFOGENABLE,
    QVD3DRS_AMBIENT, QVD3DRS_COLORVERTEX, QVD3DRS_FOGVERTEXMODE, QVD3DRS_CLIPPING, QVD3DRS_LIGHTING,
    QVD3DRS_NORMALIZENORMALS, QVD3DRS_LOCALVIEWER, QVD3DRS_DIFFUSEMATERIALSOURCE,
    QVD3DRS_SPECULARMATERIALSOURCE, QVD3DRS_AMBIENTMATERIALSOURCE, QVD3DRS_EMISSIVEMATERIALSOURCE,
    QVD3DRS_VERTEXBLEND, QVD3DRS_CLIPPLANEENABLE, QVD3DRS_POINTSIZE, QVD3DRS_MULTISAMPLEANTIALIAS,
    QVD3DRS_INDEXEDVERTEXBLENDENABLE};

// Accepts the three named matrices and one texture matrix for each stage. The upper bound matters
// because SetTransform and GetTransform index m_state.texture with state - QVD3DTS_TEXTURE0 and do
// no check of their own.
bool IsTransform(uint32_t s) {
    return s == QVD3DTS_VIEW || s == QVD3DTS_PROJECTION || s == QVD3DTS_WORLD ||
           (s >= QVD3DTS_TEXTURE0 && s < QVD3DTS_TEXTURE0 + QVD3D_MAX_STAGES);
}

// Single source of the limits: GetDeviceCaps hands this out, and Init keeps a copy in m_caps,
// whose MaxActiveLights then bounds SetLight and LightEnable. Raising a number here therefore
// changes what the setters accept, and the light count must stay within the m_state.lights array.
QvD3DCaps MakeCaps() {
    QvD3DCaps c;
    c.DeviceType = QVD3DDEVTYPE_HAL;
    c.DevCaps = QVD3DDEVCAPS_HWTRANSFORMANDLIGHT;
    c.TextureCaps = QVD3DPTEXTURECAPS_ALPHA | QVD3DPTEXTURECAPS_MIPMAP;
    c.VertexProcessingCaps = QVD3DVTXPCAPS_DIRECTIONALLIGHTS | QVD3DVTXPCAPS_POSITIONALLIGHTS |
                             QVD3DVTXPCAPS_LOCALVIEWER;
    c.MaxTextureWidth = c.MaxTextureHeight = 4096;
    c.MaxTextureBlendStages = c.MaxSimultaneousTextures = QVD3D_MAX_STAGES;
    c.MaxActiveLights = 8;
    c.MaxPrimitiveCount = MAX_PRIMITIVES;
    c.MaxVertexIndex = 0xFFFF;
    c.MaxStreams = 1;
    c.MaxStreamStride = 255;
    c.VertexShaderVersion = 0xFFFE0000u;   // none: fixed function only
    c.PixelShaderVersion = 0xFFFF0100u;    // 1.0
    // The combiners draw every operation, the two bump-environment forms included.
    for (uint32_t op = QVD3DTOP_DISABLE; op <= QVD3DTOP_LERP; ++op) c.TextureOpCaps |= 1u << (op - 1);
    return c;
}

// Shared by CheckDeviceType, CheckDepthStencilMatch and Init, so that a format reported as usable
// is also one that device creation accepts.
bool IsBackBufferFormat(QvD3DFormat f) {
    return f == QVD3DFMT_X8R8G8B8 || f == QVD3DFMT_A8R8G8B8 || f == QVD3DFMT_R5G6B5 || f == QVD3DFMT_X1R5G5B5 ||
           f == QVD3DFMT_A1R5G5B5;
}
bool IsDepthFormat(QvD3DFormat f) { return f == QVD3DFMT_D16 || f == QVD3DFMT_D24S8 || f == QVD3DFMT_D24X8; }

}  // namespace

// Passing null brings back the stderr sink rather than silencing the log.
void qvD3DSetLogSink(QvD3DLogSink sink) { g_sink = sink ? sink : StderrSink; }

void qvD3DSetNoteSink(QvD3DLogSink sink) { g_noteSink = sink; }

// Returns before any formatting when no note sink is set, so a note costs next to nothing then.
// Text beyond 1023 characters is cut, because vsnprintf keeps the last byte for the terminator.
void qvD3DNote(const char* format, ...) {
    if (!g_noteSink) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_noteSink(text);
}

void qvD3DLog(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_sink(text);
}

// The new count is held in a local because the object, and m_dwRefCount with it, may be gone by
// the time the value is returned. Callers must not touch the object after a result of 0. The count
// is a plain decrement here, with no check for a call beyond the last reference.
uint32_t QvD3DRefCounted::Release() {
    const uint32_t left = --m_dwRefCount;
    if (left == 0) delete this;
    return left;
}

// ---- Factory and enumeration ----

namespace {
// SDL says 0 when it does not know a mode's refresh rate; the game's settings
// and their defaults count such a mode as 60 Hz.
uint32_t ModeRefresh(int refresh) { return refresh > 0 ? uint32_t(refresh) : 60u; }
}  // namespace

// A wrong version number yields null and a log line, so callers must test the result before using
// the factory.
QvD3D* QvD3D::Create(uint32_t sdkVersion) {
    if (sdkVersion != QVD3D_SDK_VERSION) {
        qvD3DLog("d3d8: SDK version %u is not %u", sdkVersion, QVD3D_SDK_VERSION);
        return nullptr;
    }
    return new QvD3D();
}

// Builds the mode list once; the enumeration methods only read it afterwards. A later change of
// the desktop resolution is not seen by an existing factory. If SDL video cannot start, the preset
// desktop mode and the fixed list remain.
QvD3D::QvD3D() {
    m_desktop = {1024, 768, 60, QVD3DFMT_X8R8G8B8};
    // Remembers who started SDL video. Only a start made here is undone at the end, so a video
    // subsystem the program already runs stays up.
    const bool wasInit = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (wasInit || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        // Without a display the driver's one made-up mode says nothing: the
        // fixed list below stands for the modes a player would be offered.
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool headless =
            driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0)
            m_desktop = {uint32_t(mode.w), uint32_t(mode.h), ModeRefresh(mode.refresh_rate), QVD3DFMT_X8R8G8B8};
        // A count of 0 skips the loop for a headless driver, leaves m_modes empty and so leads to
        // the fixed list. The desktop size is still taken from the driver if it reports one.
        const int count = headless ? 0 : SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            // A mode is dropped if either side is too small: 1280x400 fails on height alone.
            // Should no mode pass, the fixed list is used just as if there were no display.
            if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w < 640 || mode.h < 480) continue;
            // Every mode is offered at 32 bits (a 24-bit desktop included) and at 16.
            for (QvD3DFormat format : {QVD3DFMT_X8R8G8B8, QVD3DFMT_R5G6B5}) {
                const QvD3DDisplayMode m{uint32_t(mode.w), uint32_t(mode.h), ModeRefresh(mode.refresh_rate), format};
                // SDL may list one size and rate several times with different pixel formats. As
                // each is rewritten to the same two formats here, the repeats would show up as
                // identical choices without this test.
                const bool dup = std::any_of(m_modes.begin(), m_modes.end(), [&](const QvD3DDisplayMode& o) {
                    return o.Width == m.Width && o.Height == m.Height && o.RefreshRate == m.RefreshRate &&
                           o.Format == m.Format;
                });
                if (!dup) m_modes.push_back(m);
            }
        }
        if (!wasInit) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Five sizes in two formats give ten entries at 60 Hz, so the mode count is never 0 for the
    // default adapter.
    if (m_modes.empty()) {
        for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {1280u, 1024u}, {1680u, 1050u}})
            for (QvD3DFormat format : {QVD3DFMT_X8R8G8B8, QVD3DFMT_R5G6B5}) m_modes.push_back({w, h, 60, format});
    }
}

// The output is cleared first, so fields other than the two strings read as their defaults. The
// strings are fixed text and are not queried from the driver, which means no GL context is needed
// at this point.
QvD3DResult QvD3D::GetAdapterIdentifier(uint32_t adapter, uint32_t, QvD3DAdapterIdentifier& out) const {
    if (adapter != QVD3DADAPTER_DEFAULT) return QVD3DERR_INVALIDCALL;
    out = {};
    std::snprintf(out.Driver, sizeof out.Driver, "%s", "OpenGL 3.3 core");
    std::snprintf(out.Description, sizeof out.Description, "%s", "OpenGL device");
    return QVD3D_OK;
}

uint32_t QvD3D::GetAdapterModeCount(uint32_t adapter) const {
    return adapter == QVD3DADAPTER_DEFAULT ? static_cast<uint32_t>(m_modes.size()) : 0;
}

QvD3DResult QvD3D::EnumAdapterModes(uint32_t adapter, uint32_t mode, QvD3DDisplayMode& out) const {
    if (adapter != QVD3DADAPTER_DEFAULT || mode >= m_modes.size()) return QVD3DERR_INVALIDCALL;
    out = m_modes[mode];
    return QVD3D_OK;
}

QvD3DResult QvD3D::GetAdapterDisplayMode(uint32_t adapter, QvD3DDisplayMode& out) const {
    if (adapter != QVD3DADAPTER_DEFAULT) return QVD3DERR_INVALIDCALL;
    out = m_desktop;
    return QVD3D_OK;
}

// An invalid adapter is a caller's error, while an unsupported type or format is a normal negative
// answer, hence the two different codes. The other check methods keep the same split. Display
// formats are limited to the two that the mode list offers.
QvD3DResult QvD3D::CheckDeviceType(uint32_t adapter, QvD3DDevType type, QvD3DFormat displayFormat,
                                   QvD3DFormat backBufferFormat, bool) const {
    if (adapter != QVD3DADAPTER_DEFAULT) return QVD3DERR_INVALIDCALL;
    if (type != QVD3DDEVTYPE_HAL) return QVD3DERR_NOTAVAILABLE;
    if (displayFormat != QVD3DFMT_X8R8G8B8 && displayFormat != QVD3DFMT_R5G6B5) return QVD3DERR_NOTAVAILABLE;
    return IsBackBufferFormat(backBufferFormat) ? QVD3D_OK : QVD3DERR_NOTAVAILABLE;
}

QvD3DResult QvD3D::CheckDeviceFormat(uint32_t adapter, QvD3DDevType type, QvD3DFormat, uint32_t usage,
                                     QvD3DResourceType, QvD3DFormat format) const {
    if (adapter != QVD3DADAPTER_DEFAULT) return QVD3DERR_INVALIDCALL;
    if (type != QVD3DDEVTYPE_HAL) return QVD3DERR_NOTAVAILABLE;
    // The depth-stencil usage asks a different question and must be settled first: a depth format
    // such as D24S8 is accepted here but would fall to the default case in the colour list below.
    if (usage & QVD3DUSAGE_DEPTHSTENCIL) return IsDepthFormat(format) ? QVD3D_OK : QVD3DERR_NOTAVAILABLE;
    switch (format) {
    case QVD3DFMT_A8R8G8B8: case QVD3DFMT_X8R8G8B8: case QVD3DFMT_R5G6B5: case QVD3DFMT_X1R5G5B5:
    case QVD3DFMT_A1R5G5B5: case QVD3DFMT_A4R4G4B4:
        return QVD3D_OK;
    default:
        return QVD3DERR_NOTAVAILABLE;
    }
}

QvD3DResult QvD3D::CheckDepthStencilMatch(uint32_t adapter, QvD3DDevType type, QvD3DFormat, QvD3DFormat target,
                                          QvD3DFormat depth) const {
    if (adapter != QVD3DADAPTER_DEFAULT) return QVD3DERR_INVALIDCALL;
    if (type != QVD3DDEVTYPE_HAL || !IsBackBufferFormat(target) || !IsDepthFormat(depth)) return QVD3DERR_NOTAVAILABLE;
    return QVD3D_OK;
}

// Only a sample count of 0 is supported, which agrees with Init refusing a non-zero
// MultiSampleType.
QvD3DResult QvD3D::CheckDeviceMultiSampleType(uint32_t adapter, QvD3DDevType type, QvD3DFormat, bool,
                                              uint32_t multiSample) const {
    if (adapter != QVD3DADAPTER_DEFAULT) return QVD3DERR_INVALIDCALL;
    return type == QVD3DDEVTYPE_HAL && multiSample == 0 ? QVD3D_OK : QVD3DERR_NOTAVAILABLE;
}

QvD3DResult QvD3D::GetDeviceCaps(uint32_t adapter, QvD3DDevType type, QvD3DCaps& out) const {
    if (adapter != QVD3DADAPTER_DEFAULT) return QVD3DERR_INVALIDCALL;
    if (type != QVD3DDEVTYPE_HAL) return QVD3DERR_NOTAVAILABLE;
    out = MakeCaps();
    return QVD3D_OK;
}

// On success the caller receives the device's reference and params holds the size actually used,
// so a request with zero sizes comes back filled in. On failure *device is null and params is left
// as it was.
QvD3DResult QvD3D::CreateDevice(uint32_t adapter, QvD3DDevType type, QvSysWindow* focusWindow, uint32_t,
                                QvD3DPresentParameters& params, QvD3DDevice** device) {
    if (!device) return QVD3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != QVD3DADAPTER_DEFAULT) return QVD3DERR_INVALIDCALL;
    if (type != QVD3DDEVTYPE_HAL) return QVD3DERR_NOTAVAILABLE;
    QvSysWindow* window = params.hDeviceWindow ? params.hDeviceWindow : focusWindow;
    auto* created = new QvD3DDevice();
    const QvD3DResult r = created->Init(params, window, false);
    if (!QvD3DSucceeded(r)) {
        // Init may have stopped at almost any point. The destructor copes because it tests m_gl
        // and the held pointers before it frees anything.
        created->Release();
        return r;
    }
    params.BackBufferWidth = created->m_dwWidth;
    params.BackBufferHeight = created->m_dwHeight;
    *device = created;
    return QVD3D_OK;
}

// Makes a device without window or GL: m_gl stays null, the setters still validate and keep their
// state, and accepted calls are written as text to m_recorded. The resolved size is not copied
// back to params, unlike in CreateDevice.
QvD3DResult QvD3D::CreateRecordingDevice(QvD3DPresentParameters& params, QvD3DDevice** device) {
    if (!device) return QVD3DERR_INVALIDCALL;
    auto* created = new QvD3DDevice();
    const QvD3DResult r = created->Init(params, nullptr, true);
    if (!QvD3DSucceeded(r)) {
        created->Release();
        *device = nullptr;
        return r;
    }
    *device = created;
    return QVD3D_OK;
}

// ---- Device life ----

QvD3DDevice::QvD3DDevice() = default;

// Lines are cut at 255 characters. The text is copied into m_recorded, so the local buffer may go
// out of scope.
void QvD3DDevice::Record(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_recorded.push_back({text});
}

// Replaces the whole state at once, bypassing the setters and their cache. m_dwWidth, m_dwHeight
// and m_bHasDepth must already hold their new values, since the depth test and the viewport are
// derived from them. Bound textures are not part of this; Reset releases those itself.
void QvD3DDevice::SetDefaultState() {
    // Starting from a fresh State gives every field not named below its initial value, so lights,
    // material and the remaining matrices are reset as well.
    State s;
    auto& rs = s.rs;
    rs[QVD3DRS_ZENABLE] = m_bHasDepth ? QVD3DZB_TRUE : QVD3DZB_FALSE;
    rs[QVD3DRS_FILLMODE] = QVD3DFILL_SOLID;
    rs[QVD3DRS_SHADEMODE] = QVD3DSHADE_GOURAUD;
    rs[QVD3DRS_ZWRITEENABLE] = 1;
    rs[QVD3DRS_LASTPIXEL] = 1;
    rs[QVD3DRS_SRCBLEND] = QVD3DBLEND_ONE;
    rs[QVD3DRS_DESTBLEND] = QVD3DBLEND_ZERO;
    rs[QVD3DRS_CULLMODE] = QVD3DCULL_CCW;
    rs[QVD3DRS_ZFUNC] = QVD3DCMP_LESSEQUAL;
    rs[QVD3DRS_ALPHAFUNC] = QVD3DCMP_ALWAYS;
    rs[QVD3DRS_FOGSTART] = FloatBits(0.0f);
    rs[QVD3DRS_FOGEND] = FloatBits(1.0f);
    rs[QVD3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[QVD3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[QVD3DRS_CLIPPING] = 1;
    rs[QVD3DRS_LIGHTING] = 1;
    rs[QVD3DRS_COLORVERTEX] = 1;
    rs[QVD3DRS_LOCALVIEWER] = 1;
    rs[QVD3DRS_DIFFUSEMATERIALSOURCE] = QVD3DMCS_COLOR1;
    rs[QVD3DRS_SPECULARMATERIALSOURCE] = QVD3DMCS_COLOR2;
    rs[QVD3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[QVD3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[QVD3DRS_COLORWRITEENABLE] = QVD3DCOLORWRITEENABLE_ALL;
    rs[QVD3DRS_BLENDOP] = QVD3DBLENDOP_ADD;
    for (uint32_t i = 0; i < QVD3D_MAX_STAGES; ++i) {
        auto& t = s.tss[i];
        // Stage 0 multiplies the texture with the current colour and takes its alpha from the
        // first argument, the texture. The later stages start disabled, so texturing uses one
        // stage until the caller enables more.
        t[QVD3DTSS_COLOROP] = i == 0 ? QVD3DTOP_MODULATE : QVD3DTOP_DISABLE;
        t[QVD3DTSS_ALPHAOP] = i == 0 ? QVD3DTOP_SELECTARG1 : QVD3DTOP_DISABLE;
        t[QVD3DTSS_COLORARG1] = t[QVD3DTSS_ALPHAARG1] = QVD3DTA_TEXTURE;
        t[QVD3DTSS_COLORARG2] = t[QVD3DTSS_ALPHAARG2] = QVD3DTA_CURRENT;
        t[QVD3DTSS_COLORARG0] = t[QVD3DTSS_ALPHAARG0] = t[QVD3DTSS_RESULTARG] = QVD3DTA_CURRENT;
        // Each stage reads the texture coordinate set of its own number: stage 1 uses set 1.
        t[QVD3DTSS_TEXCOORDINDEX] = i;
        t[QVD3DTSS_ADDRESSU] = t[QVD3DTSS_ADDRESSV] = t[QVD3DTSS_ADDRESSW] = QVD3DTADDRESS_WRAP;
        t[QVD3DTSS_MAGFILTER] = t[QVD3DTSS_MINFILTER] = QVD3DTEXF_POINT;
        t[QVD3DTSS_MIPFILTER] = QVD3DTEXF_NONE;
        t[QVD3DTSS_MAXANISOTROPY] = 1;
        s.texture[i] = QvD3DIdentity();
    }
    s.viewport = {0, 0, m_dwWidth, m_dwHeight, 0.0f, 1.0f};
    m_state = s;
    // The state was replaced without going through the setters, so nothing has been marked as
    // changed yet. The shadow copy is dropped, both dirty flags are raised and every version
    // counter moves on, so a comparison with a number noted earlier no longer matches.
    if (m_gl) {
        m_gl->shadow.valid = false;
        m_gl->keyDirty = m_gl->statesDirty = true;
        for (auto& v : m_gl->versions) ++v;
    }
}

// Sizes and formats are checked before anything is created, so a refused request leaves no GL work
// to undo. The recording device passes the same checks and then leaves before the GL part, which
// makes its answers to bad parameters match those of a real device.
QvD3DResult QvD3DDevice::Init(const QvD3DPresentParameters& params, QvSysWindow* window, bool recording) {
    m_bRecording = recording;
    m_pWindow = window;
    m_bWindowed = params.Windowed;
    m_caps = MakeCaps();
    uint32_t width = params.BackBufferWidth, height = params.BackBufferHeight;
    int clientW = 0, clientH = 0;
    // Width and height are filled in separately. A request of 0x600 in a 1024x768 client area
    // becomes 1024x600; if the client size cannot be had, it becomes 640x600.
    if ((width == 0 || height == 0) && qvSysWindowClientSize(window, clientW, clientH)) {
        width = width ? width : uint32_t(clientW);
        height = height ? height : uint32_t(clientH);
    }
    if (width == 0) width = 640;
    if (height == 0) height = 480;
    if (width > MAX_BACK_BUFFER || height > MAX_BACK_BUFFER) {
        qvD3DLog("d3d8: back buffer %ux%u is larger than %u", width, height, MAX_BACK_BUFFER);
        return QVD3DERR_INVALIDCALL;
    }
    if (params.BackBufferFormat != QVD3DFMT_UNKNOWN && !IsBackBufferFormat(params.BackBufferFormat)) {
        qvD3DLog("d3d8: back-buffer format %u is not offered", unsigned(params.BackBufferFormat));
        return QVD3DERR_INVALIDCALL;
    }
    if (params.EnableAutoDepthStencil && !IsDepthFormat(params.AutoDepthStencilFormat)) {
        qvD3DLog("d3d8: depth format %u is not offered", unsigned(params.AutoDepthStencilFormat));
        return QVD3DERR_INVALIDCALL;
    }
    if (params.MultiSampleType != 0) return QVD3DERR_NOTAVAILABLE;
    // These fields have to be set before SetDefaultState, which reads them for the viewport and
    // the depth test.
    m_dwWidth = width;
    m_dwHeight = height;
    m_bHasDepth = params.EnableAutoDepthStencil;
    // Vertical sync applies to full screen only; a windowed device presents without it whatever
    // interval was asked for.
    m_bVsync = !params.Windowed && params.FullScreen_PresentationInterval != QVD3DPRESENT_INTERVAL_IMMEDIATE;
    if (recording) {
        SetDefaultState();
        Record("CreateDevice %u %u", width, height);
        return QVD3D_OK;
    }
    m_gl = std::make_unique<QvD3DGl>();
    // Points the call counter into this device's own statistics, so the GL table must not outlive
    // the device.
    m_gl->calls = &m_stats.glCalls;
    // Without a context (or its functions) the device holds no GL state, so
    // its destructor must not reach for GL either.
    if (!qvD3DCreateContext(*m_gl, window)) {
        m_gl.reset();
        return QVD3DERR_NOTAVAILABLE;
    }
    // A context exists from here on, so it has to be destroyed by hand before m_gl is dropped.
    // Once m_gl is null the destructor would skip that step.
    if (!m_gl->Load()) {
        qvD3DDestroyContext(*m_gl);
        m_gl.reset();
        return QVD3DERR_NOTAVAILABLE;
    }
    const QvD3DResult r = CreateGlObjects();
    // m_gl is kept on this failure, unlike the two above: the context and its functions work, so
    // the destructor can delete whatever objects were made and then the context.
    if (!QvD3DSucceeded(r)) return r;
    SetDefaultState();
    if (!window && m_gl->sdlContext == nullptr) return QVD3D_OK;
    if (!params.Windowed) qvSysWindowSetFullscreen(window, true);
    return QVD3D_OK;
}

// The order matters. References to buffers, targets and textures are given up and the remaining
// textures detached while the GL context still exists; then the device's own GL objects go, and
// the context last, because GL objects cannot be deleted without it.
QvD3DDevice::~QvD3DDevice() {
    if (m_pStream) m_pStream->Release();
    if (m_pIndices) m_pIndices->Release();
    ReleaseTargets();
    for (QvD3DTexture*& t : m_stageTextures) {
        if (t) t->Release();
        t = nullptr;
    }
    DetachTextures();
    if (m_gl) {
        DestroyGlObjects();
        qvD3DDestroyContext(*m_gl);
    }
}

QvD3DResult QvD3DDevice::TestCooperativeLevel() const { return m_bLost ? QVD3DERR_DEVICENOTRESET : QVD3D_OK; }

// The call is recorded before it is checked, so the text also shows a refused BeginScene. The
// state setters do the reverse and record only what passed their checks. Scenes do not nest: a
// second call before EndScene fails.
QvD3DResult QvD3DDevice::BeginScene() {
    if (m_bRecording) Record("BeginScene");
    if (m_bInScene) return QVD3DERR_INVALIDCALL;
    m_bInScene = true;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::EndScene() {
    if (m_bRecording) Record("EndScene");
    if (!m_bInScene) return QVD3DERR_INVALIDCALL;
    m_bInScene = false;
    // Reached only when a scene was really open, so an unmatched EndScene sets no fence.
    if (m_gl) FenceFrame();
    return QVD3D_OK;
}

// Reports the back buffer's size with a fixed rate and format; neither the real desktop mode nor
// the factory's mode list is consulted.
QvD3DResult QvD3DDevice::GetDisplayMode(QvD3DDisplayMode& out) const {
    out = {m_dwWidth, m_dwHeight, 60, QVD3DFMT_X8R8G8B8};
    return QVD3D_OK;
}

uint32_t QvD3DDevice::GetAvailableTextureMem() const {
    return 256u * 1024u * 1024u;   // a software rasteriser's "video memory" is system memory
}

// All checks come first, so a refused Reset leaves the device as it was. After them it gives up
// the bindings, resizes the back buffer and restores the default state. Finished state blocks in
// m_blocks survive, with the values they held.
QvD3DResult QvD3DDevice::Reset(QvD3DPresentParameters& params) {
    if (m_bRecording) Record("Reset %u %u", params.BackBufferWidth, params.BackBufferHeight);
    // A default-pool buffer that is still bound to the device also blocks the Reset, because the
    // bindings are released only further down. Callers must unbind and release such resources
    // first; those in other pools may stay alive.
    for (const QvD3DBuffer* b : m_buffers) {
        if (b->m_desc.Pool == QVD3DPOOL_DEFAULT) {
            qvD3DLog("d3d8: Reset refused: default-pool buffers are still alive");
            return QVD3DERR_INVALIDCALL;
        }
    }
    for (const QvD3DTexture* t : m_textures) {
        if (t->m_desc.Pool == QVD3DPOOL_DEFAULT) {
            qvD3DLog("d3d8: Reset refused: default-pool textures (render targets, dynamic) are still alive");
            return QVD3DERR_INVALIDCALL;
        }
    }
    for (const QvD3DSurface* s : m_surfaces) {
        if (s->m_kind == QvD3DSurface::Kind::DepthStencil) {
            qvD3DLog("d3d8: Reset refused: depth-stencil surfaces are still alive");
            return QVD3DERR_INVALIDCALL;
        }
    }
    uint32_t width = params.BackBufferWidth, height = params.BackBufferHeight;
    int clientW = 0, clientH = 0;
    if ((width == 0 || height == 0) && qvSysWindowClientSize(m_pWindow, clientW, clientH)) {
        width = width ? width : uint32_t(clientW);
        height = height ? height : uint32_t(clientH);
    }
    // An unknown size falls back to the present one here, not to the 640x480 that Init uses.
    if (width == 0) width = m_dwWidth;
    if (height == 0) height = m_dwHeight;
    if (width > MAX_BACK_BUFFER || height > MAX_BACK_BUFFER) return QVD3DERR_INVALIDCALL;
    if (params.EnableAutoDepthStencil && !IsDepthFormat(params.AutoDepthStencilFormat)) return QVD3DERR_INVALIDCALL;
    // The window is switched only when the mode really changes, so a plain change of size does not
    // leave and re-enter full screen. The old m_bWindowed is needed for the comparison and is
    // overwritten just after.
    if (m_bWindowed != params.Windowed && m_pWindow) qvSysWindowSetFullscreen(m_pWindow, !params.Windowed);
    m_bWindowed = params.Windowed;
    m_bVsync = !params.Windowed && params.FullScreen_PresentationInterval != QVD3DPRESENT_INTERVAL_IMMEDIATE;
    m_dwWidth = width;
    m_dwHeight = height;
    m_bHasDepth = params.EnableAutoDepthStencil;
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    if (m_pStream) m_pStream->Release();
    if (m_pIndices) m_pIndices->Release();
    m_pStream = nullptr;
    m_pIndices = nullptr;
    m_dwBaseVertex = 0;
    ReleaseTargets();
    for (QvD3DTexture*& t : m_stageTextures) {
        if (t) t->Release();
        t = nullptr;
    }
    // The stage textures were cleared directly rather than through a setter, so GL must be told
    // that its texture bindings are out of date.
    if (m_gl) m_gl->texturesDirty = true;
    m_dwPixelShader = 0;
    m_bInScene = false;
    // A state block still being recorded is thrown away. If the flag stayed set, later setter
    // calls would go on collecting entries instead of changing the device.
    m_bRecordingBlock = false;
    m_pending.clear();
    if (m_gl) {
        const QvD3DResult r = ResizeBackBuffer();
        if (!QvD3DSucceeded(r)) return r;
    }
    // Has to follow the new size and depth flag, or the viewport would keep the old dimensions.
    SetDefaultState();
    m_bLost = false;
    return QVD3D_OK;
}

// ---- States ----

QvD3DResult QvD3DDevice::SetRenderState(uint32_t state, uint32_t value) {
    if (!IsKnownRenderState(state)) {
        qvD3DLog("d3d8: unknown render state %u", state);
        return QVD3DERR_INVALIDCALL;
    }
    // While a block is being recorded the setter only stores an entry: the device state, the text
    // record and the GL flags stay untouched. The value takes effect when ApplyStateBlock calls
    // this setter again. The other setters follow the same pattern.
    if (m_bRecordingBlock) {
        BlockEntry e{BlockItem::RenderState};
        e.index = state;
        e.value = value;
        AddToBlock(e);
        return QVD3D_OK;
    }
    if (m_bRecording) Record("SetRenderState %u %u", state, value);
    // With caching on, an equal value stops here and causes no GL work. It comes after Record, so
    // the text still lists the repeated call. With caching off, every call marks its group as
    // changed.
    if (m_bStateCaching && m_state.rs[state] == value) return QVD3D_OK;
    m_state.rs[state] = value;
    if (!m_gl) return QVD3D_OK;
    // Nothing is sent to GL here; the change is only marked. Plain values such as fog colour or
    // alpha reference bump their uniform group, depth, cull and blend settings raise statesDirty,
    // and the rest raise keyDirty. A new state that needs neither of the first two falls to
    // keyDirty by default.
    switch (state) {
    case QVD3DRS_AMBIENT: m_gl->Bump(QVU_MATERIAL); break;
    case QVD3DRS_FOGCOLOR: case QVD3DRS_FOGSTART: case QVD3DRS_FOGEND: case QVD3DRS_FOGDENSITY:
        m_gl->Bump(QVU_FOG);
        break;
    case QVD3DRS_ALPHAREF: m_gl->Bump(QVU_ALPHAREF); break;
    case QVD3DRS_TEXTUREFACTOR: m_gl->Bump(QVU_TFACTOR); break;
    case QVD3DRS_ZENABLE: case QVD3DRS_ZWRITEENABLE: case QVD3DRS_ZFUNC: case QVD3DRS_CULLMODE:
    case QVD3DRS_FILLMODE: case QVD3DRS_SRCBLEND: case QVD3DRS_DESTBLEND: case QVD3DRS_BLENDOP:
    case QVD3DRS_ALPHABLENDENABLE: case QVD3DRS_COLORWRITEENABLE:
        m_gl->statesDirty = true;
        break;
    default: m_gl->keyDirty = true; break;
    }
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::GetRenderState(uint32_t state, uint32_t& value) const {
    if (!IsKnownRenderState(state)) return QVD3DERR_INVALIDCALL;
    value = m_state.rs[state];
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    // Types run from 1 to QVD3D_TSS_COUNT - 1, with 12 refused. CreateStateBlock skips the same
    // number, so the two must be changed together.
    if (stage >= QVD3D_MAX_STAGES || type == 0 || type >= QVD3D_TSS_COUNT || type == 12) {
        qvD3DLog("d3d8: bad texture stage state %u of stage %u", type, stage);
        return QVD3DERR_INVALIDCALL;
    }
    if (m_bRecordingBlock) {
        BlockEntry e{BlockItem::StageState};
        e.index = stage;
        e.sub = type;
        e.value = value;
        AddToBlock(e);
        return QVD3D_OK;
    }
    if (m_bRecording) Record("SetTextureStageState %u %u %u", stage, type, value);
    if (m_bStateCaching && m_state.tss[stage][type] == value) return QVD3D_OK;
    m_state.tss[stage][type] = value;
    if (!m_gl) return QVD3D_OK;
    switch (type) {
    case QVD3DTSS_ADDRESSU: case QVD3DTSS_ADDRESSV: case QVD3DTSS_ADDRESSW: case QVD3DTSS_BORDERCOLOR:
    case QVD3DTSS_MAGFILTER: case QVD3DTSS_MINFILTER: case QVD3DTSS_MIPFILTER: case QVD3DTSS_MIPMAPLODBIAS:
    case QVD3DTSS_MAXMIPLEVEL: case QVD3DTSS_MAXANISOTROPY:
        // Both flags are needed: one names the stage whose sampler changed, the other says that
        // the texture bindings need another look at all.
        m_gl->samplerDirty[stage] = true;   // MAXMIPLEVEL: checked with the stage's texture
        m_gl->texturesDirty = true;
        break;
    case QVD3DTSS_BUMPENVMAT00: case QVD3DTSS_BUMPENVMAT01: case QVD3DTSS_BUMPENVMAT10: case QVD3DTSS_BUMPENVMAT11:
    case QVD3DTSS_BUMPENVLSCALE: case QVD3DTSS_BUMPENVLOFFSET:
        m_gl->Bump(QVU_BUMP);
        break;
    default: m_gl->keyDirty = true; break;
    }
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t& value) const {
    if (stage >= QVD3D_MAX_STAGES || type == 0 || type >= QVD3D_TSS_COUNT) return QVD3DERR_INVALIDCALL;
    value = m_state.tss[stage][type];
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::SetTransform(uint32_t state, const QvD3DMatrix& matrix) {
    if (!IsTransform(state)) {
        qvD3DLog("d3d8: unknown transform %u", state);
        return QVD3DERR_INVALIDCALL;
    }
    if (m_bRecordingBlock) {
        BlockEntry e{BlockItem::Transform};
        e.index = state;
        e.matrix = matrix;
        AddToBlock(e);
        return QVD3D_OK;
    }
    if (m_bRecording) Record("SetTransform %u", state);
    // IsTransform has already limited the values, so whatever is not one of the three named
    // matrices is a texture matrix and the subtraction gives a valid stage.
    QvD3DMatrix* target = state == QVD3DTS_WORLD        ? &m_state.world
                          : state == QVD3DTS_VIEW       ? &m_state.view
                          : state == QVD3DTS_PROJECTION ? &m_state.projection
                                                        : &m_state.texture[state - QVD3DTS_TEXTURE0];
    // Compares bits, not numbers. A matrix with -0.0 where the old one had 0.0 counts as changed,
    // which costs an extra update but never loses one.
    if (m_bStateCaching && std::memcmp(target, &matrix, sizeof matrix) == 0) return QVD3D_OK;
    *target = matrix;
    if (m_gl) {
        m_gl->Bump(state >= QVD3DTS_TEXTURE0 && state < QVD3DTS_TEXTURE0 + QVD3D_MAX_STAGES ? QVU_TEXTURE
                                                                                         : QVU_TRANSFORM);
        if (state == QVD3DTS_VIEW) m_gl->Bump(QVU_LIGHTS);   // lights live in camera space
    }
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::GetTransform(uint32_t state, QvD3DMatrix& matrix) const {
    if (!IsTransform(state)) return QVD3DERR_INVALIDCALL;
    matrix = state == QVD3DTS_WORLD        ? m_state.world
             : state == QVD3DTS_VIEW       ? m_state.view
             : state == QVD3DTS_PROJECTION ? m_state.projection
                                           : m_state.texture[state - QVD3DTS_TEXTURE0];
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::SetViewport(const QvD3DViewport& v) {
    const uint32_t targetW = TargetWidth(), targetH = TargetHeight();
    // Testing X and Y against the target first keeps the unsigned subtractions from wrapping. On a
    // 640-wide target X = 600 allows a width of 40 and refuses 41; X = 700 fails before 640 - 700
    // could turn into a huge number. Adding X and Width instead could overflow and pass.
    const bool inside = v.Width > 0 && v.Height > 0 && v.X <= targetW && v.Y <= targetH &&
                        v.Width <= targetW - v.X && v.Height <= targetH - v.Y;
    // NaN fails these comparisons, so it is refused as well. MinZ may be greater than MaxZ, since
    // the two are not compared with each other.
    const bool depthOk = v.MinZ >= 0.0f && v.MinZ <= 1.0f && v.MaxZ >= 0.0f && v.MaxZ <= 1.0f;
    if (!inside || !depthOk) {
        qvD3DLog("d3d8: viewport %u,%u %ux%u z %g..%g lies outside the %ux%u target", v.X, v.Y, v.Width, v.Height,
                 double(v.MinZ), double(v.MaxZ), targetW, targetH);
        return QVD3DERR_INVALIDCALL;
    }
    if (m_bRecordingBlock) {
        BlockEntry e{BlockItem::Viewport};
        e.viewport = v;
        AddToBlock(e);
        return QVD3D_OK;
    }
    if (m_bRecording) Record("SetViewport %u %u %u %u %g %g", v.X, v.Y, v.Width, v.Height, double(v.MinZ),
                             double(v.MaxZ));
    m_state.viewport = v;
    if (m_gl) {
        m_gl->statesDirty = true;
        m_gl->Bump(QVU_SCREEN);
    }
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::GetViewport(QvD3DViewport& v) const {
    v = m_state.viewport;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::SetMaterial(const QvD3DMaterial& material) {
    if (m_bRecordingBlock) {
        BlockEntry e{BlockItem::Material};
        e.material = material;
        AddToBlock(e);
        return QVD3D_OK;
    }
    if (m_bRecording) Record("SetMaterial");
    m_state.material = material;
    if (m_gl) m_gl->Bump(QVU_MATERIAL);
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::GetMaterial(QvD3DMaterial& material) const {
    material = m_state.material;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::SetLight(uint32_t index, const QvD3DLight& light) {
    const bool typeOk = light.Type >= QVD3DLIGHT_POINT && light.Type <= QVD3DLIGHT_DIRECTIONAL;
    // Written as positive tests so that NaN in the range or in an attenuation factor is refused
    // along with negative values.
    const bool valuesOk = light.Range >= 0.0f && light.Attenuation0 >= 0.0f && light.Attenuation1 >= 0.0f &&
                          light.Attenuation2 >= 0.0f && !std::isnan(light.Range);
    if (index >= m_caps.MaxActiveLights || !typeOk || !valuesOk) {
        qvD3DLog("d3d8: light %u refused (type %u, range %g)", index, light.Type, double(light.Range));
        return QVD3DERR_INVALIDCALL;
    }
    if (m_bRecordingBlock) {
        BlockEntry e{BlockItem::Light};
        e.index = index;
        e.light = light;
        AddToBlock(e);
        return QVD3D_OK;
    }
    if (m_bRecording) Record("SetLight %u %u", index, light.Type);
    auto& slot = m_state.lights[index];
    slot.light = light;
    slot.set = true;
    if (m_gl) {
        m_gl->Bump(QVU_LIGHTS);
        // A disabled light has no part in the key, so redefining it only bumps the light values.
        // For an enabled one the key is marked too, since the new definition may have another
        // type.
        if (slot.enabled) m_gl->keyDirty = true;
    }
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::GetLight(uint32_t index, QvD3DLight& light) const {
    // A light that was never defined is an error, not a default. LightEnable defines an unset
    // light when it turns it on, so this call succeeds after that.
    if (index >= m_state.lights.size() || !m_state.lights[index].set) return QVD3DERR_INVALIDCALL;
    light = m_state.lights[index].light;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::LightEnable(uint32_t index, bool enable) {
    if (index >= m_caps.MaxActiveLights) return QVD3DERR_INVALIDCALL;
    if (m_bRecordingBlock) {
        BlockEntry e{BlockItem::LightEnable};
        e.index = index;
        e.value = enable;
        AddToBlock(e);
        return QVD3D_OK;
    }
    if (m_bRecording) Record("LightEnable %u %d", index, enable ? 1 : 0);
    auto& slot = m_state.lights[index];
    // Happens outside block recording only; a recorded LightEnable creates the default light when
    // the block is applied. Disabling an unset light leaves it unset.
    if (enable && !slot.set) {
        // An enabled light that was never set is the default white directional light.
        slot.light = QvD3DLight{};
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        slot.set = true;
        if (m_gl) m_gl->Bump(QVU_LIGHTS);
    }
    if (m_bStateCaching && slot.enabled == enable) return QVD3D_OK;
    slot.enabled = enable;
    if (m_gl) m_gl->keyDirty = true;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::GetLightEnable(uint32_t index, bool& enable) const {
    if (index >= m_state.lights.size()) return QVD3DERR_INVALIDCALL;
    enable = m_state.lights[index].enabled;
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::SetVertexShader(uint32_t fvf) {
    // Refuses formats for which no vertex size can be worked out, and any value with bits above
    // the low twelve, such as 0x1000.
    if (QvD3DFvfStride(fvf) == 0 || (fvf & ~0xFFFu)) {
        qvD3DLog("d3d8: vertex format 0x%x is not a fixed-function format", fvf);
        return QVD3DERR_INVALIDCALL;
    }
    if (m_bRecordingBlock) {
        BlockEntry e{BlockItem::Fvf};
        e.value = fvf;
        AddToBlock(e);
        return QVD3D_OK;
    }
    if (m_bRecording) Record("SetVertexShader 0x%x", fvf);
    if (m_bStateCaching && m_state.fvf == fvf) return QVD3D_OK;
    m_state.fvf = fvf;
    if (m_gl) m_gl->keyDirty = true;
    return QVD3D_OK;
}

// ---- State blocks ----

void QvD3DDevice::AddToBlock(const BlockEntry& entry) {
    // A later setting of the same state replaces the earlier one.
    for (BlockEntry& e : m_pending) {
        // The replaced entry keeps its place in the list, so entries are applied in the order in
        // which each state was first set. Stage states need sub in the comparison, or two types of
        // one stage would overwrite each other.
        if (e.item == entry.item && e.index == entry.index && e.sub == entry.sub &&
            entry.item != BlockItem::LightEnable) {
            e = entry;
            return;
        }
        if (e.item == entry.item && entry.item == BlockItem::LightEnable && e.index == entry.index) {
            e = entry;
            return;
        }
    }
    m_pending.push_back(entry);
}

// Goes through the public setters, so validation, caching, change marks and recording work as for
// direct calls. It must not run while a block is being recorded, as the setters would then add to
// m_pending; ApplyStateBlock makes sure of that.
void QvD3DDevice::ApplyEntry(const BlockEntry& e) {
    QvD3DResult r = QVD3D_OK;
    switch (e.item) {
    case BlockItem::RenderState: r = SetRenderState(e.index, e.value); break;
    case BlockItem::StageState: r = SetTextureStageState(e.index, e.sub, e.value); break;
    case BlockItem::Transform: r = SetTransform(e.index, e.matrix); break;
    case BlockItem::Viewport: r = SetViewport(e.viewport); break;
    case BlockItem::Material: r = SetMaterial(e.material); break;
    case BlockItem::Light: r = SetLight(e.index, e.light); break;
    case BlockItem::LightEnable: r = LightEnable(e.index, e.value != 0); break;
    // A stored format of 0 is skipped, which leaves the device's current vertex format in force.
    case BlockItem::Fvf: r = e.value ? SetVertexShader(e.value) : QVD3D_OK; break;
    }
    (void)r;   // entries were valid when recorded; a viewport may no longer fit after a reset (logged)
}

// Refreshes only the value of an entry; item, index and sub stay as they are and say what to read.
// The indexes need no check here because they were validated by a setter or produced by
// CreateStateBlock.
void QvD3DDevice::CaptureEntry(BlockEntry& e) const {
    switch (e.item) {
    case BlockItem::RenderState: e.value = m_state.rs[e.index]; break;
    case BlockItem::StageState: e.value = m_state.tss[e.index][e.sub]; break;
    case BlockItem::Transform: (void)GetTransform(e.index, e.matrix); break;
    case BlockItem::Viewport: e.viewport = m_state.viewport; break;
    case BlockItem::Material: e.material = m_state.material; break;
    case BlockItem::Light: e.light = m_state.lights[e.index].light; break;
    case BlockItem::LightEnable: e.value = m_state.lights[e.index].enabled; break;
    case BlockItem::Fvf: e.value = m_state.fvf; break;
    }
}

QvD3DResult QvD3DDevice::BeginStateBlock() {
    if (m_bRecording) Record("BeginStateBlock");
    if (m_bRecordingBlock) return QVD3DERR_INVALIDCALL;
    m_bRecordingBlock = true;
    m_pending.clear();
    return QVD3D_OK;
}

// The values are those given while recording, not those of the device. The first dead slot is
// reused before the list grows: with handles 1, 2 and 3 in use, deleting 2 makes the next block
// handle 2 again, so an old copy of a deleted handle may come to name a new block.
QvD3DResult QvD3DDevice::EndStateBlock(uint32_t& handle) {
    if (m_bRecording) Record("EndStateBlock");
    if (!m_bRecordingBlock) return QVD3DERR_INVALIDCALL;
    m_bRecordingBlock = false;
    size_t slot = 0;
    while (slot < m_blocks.size() && m_blocks[slot].live) ++slot;
    if (slot == m_blocks.size()) m_blocks.emplace_back();
    m_blocks[slot].live = true;
    m_blocks[slot].entries = std::move(m_pending);
    // A moved-from vector is valid but its content is unspecified, so it is emptied explicitly.
    m_pending.clear();
    // Handles are slot + 1, which keeps 0 free to mean no block; the other block methods refuse it
    // and subtract one again.
    handle = static_cast<uint32_t>(slot + 1);
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::ApplyStateBlock(uint32_t handle) {
    if (m_bRecording) Record("ApplyStateBlock %u", handle);
    // Refused during block recording, because the setters would collect the entries in m_pending
    // instead of applying them.
    if (handle == 0 || handle > m_blocks.size() || !m_blocks[handle - 1].live || m_bRecordingBlock)
        return QVD3DERR_INVALIDCALL;
    for (const BlockEntry& e : m_blocks[handle - 1].entries) ApplyEntry(e);
    return QVD3D_OK;
}

// Reads the current device values into the entries the block already has. It never adds entries,
// so a state that was not in the block when it was made stays out.
QvD3DResult QvD3DDevice::CaptureStateBlock(uint32_t handle) {
    if (m_bRecording) Record("CaptureStateBlock %u", handle);
    if (handle == 0 || handle > m_blocks.size() || !m_blocks[handle - 1].live || m_bRecordingBlock)
        return QVD3DERR_INVALIDCALL;
    for (BlockEntry& e : m_blocks[handle - 1].entries) CaptureEntry(e);
    return QVD3D_OK;
}

QvD3DResult QvD3DDevice::DeleteStateBlock(uint32_t handle) {
    if (m_bRecording) Record("DeleteStateBlock %u", handle);
    if (handle == 0 || handle > m_blocks.size() || !m_blocks[handle - 1].live) return QVD3DERR_INVALIDCALL;
    // The slot stays in the vector so that the handles of later blocks remain valid; it only
    // becomes free for reuse.
    m_blocks[handle - 1].live = false;
    m_blocks[handle - 1].entries.clear();
    return QVD3D_OK;
}

// Works in two steps: it first lists which states belong to the type, then fills in all their
// values with CaptureEntry. The device state itself does not change. It is refused while a block
// is being recorded.
QvD3DResult QvD3DDevice::CreateStateBlock(QvD3DStateBlockType type, uint32_t& handle) {
    if (m_bRecording) Record("CreateStateBlock %u", unsigned(type));
    if (type < QVD3DSBT_ALL || type > QVD3DSBT_VERTEXSTATE || m_bRecordingBlock) return QVD3DERR_INVALIDCALL;
    std::vector<BlockEntry> entries;
    auto addState = [&](uint32_t s) {
        BlockEntry e{BlockItem::RenderState};
        e.index = s;
        entries.push_back(e);
    };
    // An all-states block counts as both pixel and vertex, so it also picks up the stage states,
    // lights and vertex format below.
    const bool pixel = type != QVD3DSBT_VERTEXSTATE, vertex = type != QVD3DSBT_PIXELSTATE;
    if (type == QVD3DSBT_ALL) {
        for (uint32_t s = 0; s < QVD3D_RENDERSTATE_COUNT; ++s)
            if (IsKnownRenderState(s)) addState(s);
    } else {
        if (pixel) for (uint32_t s : PIXEL_STATES) addState(s);
        if (vertex) for (uint32_t s : VERTEX_STATES) addState(s);
    }
    if (pixel) {
        for (uint32_t stage = 0; stage < QVD3D_MAX_STAGES; ++stage)
            for (uint32_t t = 1; t < QVD3D_TSS_COUNT; ++t) {
                // SetTextureStageState refuses type 12, so an entry for it would fail and be
                // logged on every apply.
                if (t == 12) continue;
                BlockEntry e{BlockItem::StageState};
                e.index = stage;
                e.sub = t;
                entries.push_back(e);
            }
    }
    if (vertex) {
        for (uint32_t i = 0; i < 8; ++i) {
            // Lights not defined by now are left out for good: one defined and enabled later is
            // neither changed nor switched off when this block is applied. The definition is
            // entered before the enable flag, so that after a Reset the light is defined before
            // LightEnable sees it.
            if (!m_state.lights[i].set) continue;
            BlockEntry light{BlockItem::Light};
            light.index = i;
            entries.push_back(light);
            BlockEntry on{BlockItem::LightEnable};
            on.index = i;
            entries.push_back(on);
        }
        entries.push_back(BlockEntry{BlockItem::Fvf});
    }
    // Matrices, viewport and material belong to the all-states type alone; pixel and vertex blocks
    // leave them untouched.
    if (type == QVD3DSBT_ALL) {
        for (uint32_t t : {uint32_t(QVD3DTS_WORLD), uint32_t(QVD3DTS_VIEW), uint32_t(QVD3DTS_PROJECTION)}) {
            BlockEntry e{BlockItem::Transform};
            e.index = t;
            entries.push_back(e);
        }
        for (uint32_t i = 0; i < QVD3D_MAX_STAGES; ++i) {
            BlockEntry e{BlockItem::Transform};
            e.index = QVD3DTS_TEXTURE0 + i;
            entries.push_back(e);
        }
        entries.push_back(BlockEntry{BlockItem::Viewport});
        entries.push_back(BlockEntry{BlockItem::Material});
    }
    for (BlockEntry& e : entries) CaptureEntry(e);
    size_t slot = 0;
    while (slot < m_blocks.size() && m_blocks[slot].live) ++slot;
    if (slot == m_blocks.size()) m_blocks.emplace_back();
    m_blocks[slot].live = true;
    m_blocks[slot].entries = std::move(entries);
    handle = static_cast<uint32_t>(slot + 1);
    return QVD3D_OK;
}
