/*
 * Carries out the engine's drawing interface on a Direct3D 8 style device: engine enum values
 * become device values through small tables, and repeated state is filtered out by remembering
 * what was last sent. State setters and draws first flush draws still pending, so that those go
 * out under the state they were issued with. Draw calls depend on earlier calls: the vertex format
 * fixes the stride, and SetStream and SetIndices record the buffer slices whose offsets later
 * draws add in. Per-frame statistics are gathered along the way and composed into on-screen text.
 */
#include "qvg_device_d3d8.h"

#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_engine.h"
#include "qv_event_broadcast.h"
#include "qv_file.h"
#include "qv_hardware.h"
#include "qv_log.h"
#include "qv_var.h"
#include "qv_window.h"
#include "qvg_device_d3d8_log.h"
#include "qvg_font.h"
#include "qvg_post.h"
#include "qvg_stat.h"
#include "qvg_stream_device.h"
#include "qvg_texture_dev.h"
#include "qvg_texture_layer_d3d8.h"
#include "qvm_image.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qv_graph_dx8 {

using namespace qv_base;
using namespace qv_graph;

QV_EVENT_MAP_NONE(QvgDeviceD3D8)
QV_OBJECT_IMPLEMENT(QvgDeviceD3D8, QvgDevice, 0);

namespace {

// Indexed by the QVGRS_ values, so the order here must follow that enumeration. SetRenderState
// reads it directly after its own range check. An entry left off the end would compile and become
// 0, since the array size is fixed by QVGRS_COUNT.
constexpr uint32_t kRenderStates[QVGRS_COUNT] = {
    QVD3DRS_ZENABLE, QVD3DRS_ZWRITEENABLE, QVD3DRS_ZFUNC, QVD3DRS_COLORWRITEENABLE, QVD3DRS_ALPHATESTENABLE,
    QVD3DRS_ALPHAREF, QVD3DRS_ALPHAFUNC, QVD3DRS_CULLMODE, QVD3DRS_DITHERENABLE, QVD3DRS_LIGHTING,
    QVD3DRS_ALPHABLENDENABLE, QVD3DRS_SRCBLEND, QVD3DRS_DESTBLEND, QVD3DRS_AMBIENT, QVD3DRS_FILLMODE,
    QVD3DRS_DIFFUSEMATERIALSOURCE, QVD3DRS_SPECULARMATERIALSOURCE, QVD3DRS_AMBIENTMATERIALSOURCE,
    QVD3DRS_EMISSIVEMATERIALSOURCE, QVD3DRS_SPECULARENABLE, QVD3DRS_BLENDOP, QVD3DRS_MULTISAMPLEANTIALIAS,
    QVD3DRS_NORMALIZENORMALS, QVD3DRS_EDGEANTIALIAS,
};

// Pairs an engine vertex format code with the flexible vertex format the device takes. The codes
// are sparse, so qvgFvfOf searches the pairs instead of indexing them.
struct FvfEntry { uint32_t code, fvf; };
constexpr FvfEntry kFvfs[] = {
    {5, 0x012}, {9, 0x042}, {10, 0x044}, {17, 0x102}, {18, 0x104}, {21, 0x112}, {25, 0x142}, {26, 0x144},
    {29, 0x152}, {33, 0x202}, {34, 0x204}, {37, 0x212}, {41, 0x242}, {42, 0x244}, {45, 0x252}, {69, 0x312},
    {73, 0x342}, {77, 0x352}, {133, 0x412}, {137, 0x442}, {141, 0x452}, {285, 0x1D2},
};

constexpr uint32_t kPrimitives[6] = {QVD3DPT_TRIANGLELIST, QVD3DPT_TRIANGLEFAN, QVD3DPT_TRIANGLESTRIP,
                                     QVD3DPT_LINELIST, QVD3DPT_LINESTRIP, QVD3DPT_POINTLIST};
// World, view and projection, in the order SetTransform and GetTransform index them by mode.
// Texture matrices have their own methods and are not reached through this table.
constexpr uint32_t kTransforms[3] = {QVD3DTS_WORLD, QVD3DTS_VIEW, QVD3DTS_PROJECTION};
// The last entry is 0, the same value Lookup gives for a light type outside the table.
constexpr uint32_t kLightTypes[4] = {QVD3DLIGHT_POINT, QVD3DLIGHT_SPOT, QVD3DLIGHT_DIRECTIONAL, 0};
constexpr uint32_t kFilters[4] = {QVD3DTEXF_NONE, QVD3DTEXF_POINT, QVD3DTEXF_LINEAR, QVD3DTEXF_ANISOTROPIC};
// Read in both directions: SetTextureAddress maps an engine mode to a device value, and
// GetTextureAddress searches for the device value to get the mode back. A new entry also needs the
// loop bound in GetTextureAddress raised.
constexpr uint32_t kAddresses[5] = {QVD3DTADDRESS_WRAP, QVD3DTADDRESS_MIRROR, QVD3DTADDRESS_CLAMP,
                                    QVD3DTADDRESS_BORDER, QVD3DTADDRESS_MIRRORONCE};
// Engine lock modes are positions in this table, not device flag bits. Mode 2, for instance,
// becomes the discard flag, and a mode past the end becomes 0, a plain lock.
constexpr uint32_t kLocks[5] = {0, QVD3DLOCK_READONLY, QVD3DLOCK_DISCARD, QVD3DLOCK_NOOVERWRITE, QVD3DLOCK_NOSYSLOCK};
// Argument 0 maps to 15, which is also the fallback qvgTextureArgOf uses for a value outside the
// table, so both cases send the same argument.
constexpr uint32_t kTextureArgs[7] = {15, QVD3DTA_DIFFUSE, QVD3DTA_CURRENT, QVD3DTA_TEXTURE, QVD3DTA_TFACTOR,
                                      QVD3DTA_SPECULAR, QVD3DTA_TEMP};

// Bounds-checked table read. The sign is tested before the cast to size_t, because a negative
// index would otherwise turn into a huge unsigned one. With the five-entry address table, index 4
// reads the last entry while 5 and -1 both give the fallback.
template <size_t N>
uint32_t Lookup(const uint32_t (&table)[N], int32_t index, uint32_t fallback = 0) {
    return index >= 0 && size_t(index) < N ? table[index] : fallback;
}

// Copies the matrix bytes as they stand, with no transpose, so both types must hold their elements
// in the same order and size. FromLayer is the exact reverse.
QvD3DMatrix ToLayer(const QvMatrix16& m) {
    QvD3DMatrix out;
    std::memcpy(out.m, m.Ptr(), sizeof out.m);
    return out;
}

QvMatrix16 FromLayer(const QvD3DMatrix& m) {
    QvMatrix16 out;
    std::memcpy(out.Ptr(), m.m, sizeof m.m);
    return out;
}

// Splits a colour with alpha in the top byte into floats from 0 to 1. For example 0x80FF0000 gives
// red 1, green 0, blue 0 and alpha 128/255, about 0.502.
QvD3DColorValue Unpack(uint32_t argb) {
    return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
            float(argb >> 24) / 255.0f};
}

// Scales to a byte by truncating, not rounding, then clamps. So 0.5 gives 127, 1.2 gives 306 and
// is cut to 255, and a negative value such as -0.1 gives 0. The clamp keeps one channel from
// spilling into its neighbour in Pack.
uint32_t PackChannel(float v) {
    const int i = int(v * 255.0f);
    return uint32_t(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// Puts the channels in the order Unpack reads them: alpha, red, green, blue from the top byte
// down. Opaque red, (1, 0, 0, 1), gives 0xFFFF0000.
uint32_t Pack(float r, float g, float b, float a) {
    return (PackChannel(a) << 24) | (PackChannel(r) << 16) | (PackChannel(g) << 8) | PackChannel(b);
}

bool Ok(QvD3DResult r) { return r == QVD3D_OK; }

}  // namespace

// Returns null when no root logger exists yet, so callers test the result before writing to it.
QvLog* qvgD3D8Log() {
    QvLog* root = GetLogger();
    return root ? root->GetChild("d3d8").Get() : nullptr;
}

uint32_t qvgRenderStateOf(int32_t index) { return Lookup(kRenderStates, index); }

// Linear search through the short table; code 21 gives 0x112. A code not listed falls back to
// position-only vertices instead of failing, and the stride that ApplyVertexFormat derives follows
// that fallback.
uint32_t qvgFvfOf(uint32_t code) {
    for (const FvfEntry& e : kFvfs)
        if (e.code == code) return e.fvf;
    return QVD3DFVF_XYZ;
}

uint32_t qvgPrimitiveOf(int32_t type) { return Lookup(kPrimitives, type); }
uint32_t qvgTextureArgOf(int32_t arg) { return Lookup(kTextureArgs, arg, 15); }

// Maps a device pixel format to the engine's own format number. A format with no counterpart gives
// -1, so the result has to be tested before it is used as an index.
int32_t qvgEngineFormatOf(QvD3DFormat format) {
    if (uint32_t(format) == 30) return QVGFMT_X4R4G4B4;   // X4R4G4B4
    switch (format) {
    case QVD3DFMT_A8R8G8B8: return QVGFMT_A8R8G8B8;
    case QVD3DFMT_X8R8G8B8: return QVGFMT_X8R8G8B8;
    case QVD3DFMT_R8G8B8: return QVGFMT_R8G8B8;
    case QVD3DFMT_A4R4G4B4: return 3;
    case QVD3DFMT_A1R5G5B5: return 4;
    case QVD3DFMT_R5G6B5: return QVGFMT_R5G6B5;
    case QVD3DFMT_X1R5G5B5: return QVGFMT_X1R5G5B5;
    default: return -1;
    }
}

// ---- Construction -----------------------------------------------------------------

QvgDeviceD3D8::QvgDeviceD3D8() {
    // These defaults are in place before Init runs. The two timing variables are owned by this
    // device through unique pointers, even after the variable registry has been given their
    // addresses.
    m_strName = "DeviceDX8";
    m_pFont = std::make_unique<CD3DFont>("Courier New", 10, CD3DFont::BOLD);
    m_bUseDepthBuffer = true;
    m_bPostEffectAllowed = true;   // until the post-effect programs cannot be made
    // Float variables without a range; they join the live registry now, or when it goes live.
    m_pGraphTime = std::make_unique<QvVar>("gstat_graph", QvVar::VF_FLOAT, 0.0f, 1.0f, 0.0f);
    m_pRenderTime = std::make_unique<QvVar>("gstat_render", QvVar::VF_FLOAT, 0.0f, 1.0f, 0.0f);
    qvgD3D8Log();   // opens the "d3d8" channel
    // The program installs the factory at start-up (QvgTextureDev::Install);
    // without one this device still gets its own manager.
    if (!m_pTexture) SetTextureManager(std::make_unique<QvgTextureDev>());
}

QvgDeviceD3D8::~QvgDeviceD3D8() {
    // The operations' timing is process-wide: a device that went with its
    // lines shown must not leave the next one reading the clock per call.
    if (m_statSwitches.Is(QvgStatSwitches::RENDER) || m_statSwitches.Is(QvgStatSwitches::VBUF))
        qvgStatSetOperationsTimed(false);
    // Either pointer being set is enough, so a device that was only partly created is torn down
    // too. This comes before the texture manager is destroyed below.
    if (m_pd3dDevice || m_pD3D) ReleaseD3D();
    // The manager releases its textures through the layer seam, which goes with this device.
    m_pTexture.reset();
}

bool QvgDeviceD3D8::Init(QvIni* ini) {
    // Without a published base the timing variables stay private to the device. RenderScene still
    // writes them and the statistics still read them, so registration is not a precondition for
    // either.
    if (QvBase* base = QvBase::GetPublished()) {
        base->GetVariables().Register(m_pGraphTime.get());
        base->GetVariables().Register(m_pRenderTime.get());
    }
    const bool ok = QvgDevice::Init(ini);
    if (ok) {
        // Focus events are wired up only after the base initialisation has succeeded. The handlers
        // read the current display setting, which means little before that.
        if (QvEventBroadcast* broadcast = GetEventBroadcast()) {
            broadcast->AddListener(&g_evWindowSetFocus, this, &QvgDeviceD3D8::OnWindowSetFocus);
            broadcast->AddListener(&g_evWindowKillFocus, this, &QvgDeviceD3D8::OnWindowKillFocus);
        }
    }
    return ok;
}

// Gaining focus switches the desktop back to the chosen mode, but only for a setting that changes
// the display mode. A windowed setting leaves the desktop alone. OnWindowKillFocus undoes the
// switch under the same condition.
void QvgDeviceD3D8::OnWindowSetFocus(void*, void*) {
    const QvgDisplaySetting& setting = m_aDisplaySettings[m_iCurrentDisplaySetting];
    if (setting.bChangeDisplayMode) ChangeDesktopMode(setting);
}

void QvgDeviceD3D8::OnWindowKillFocus(void*, void*) {
    // The platform window minimises itself when a full-screen window loses focus.
    if (m_aDisplaySettings[m_iCurrentDisplaySetting].bChangeDisplayMode) ResumeDefaultDisplayMode();
}

// The base shuts down first while the texture manager still exists; then the manager goes. After
// this m_pTexture is null, which ApplyTextureStage, ReleaseShader and ChooseTextureFormats each
// check for.
void QvgDeviceD3D8::Shutdown() {
    QvgDevice::Shutdown();
    m_pTexture.reset();
}

// The number of texture stages that loops may touch: what the hardware reports, clamped to 0 and
// QVG_MAX_STAGES. A negative report gives 0, so the filter and address setters then loop zero
// times.
int32_t QvgDeviceD3D8::StageLimit() const {
    const int32_t limit = m_Ability.iMaxMultiTextures;
    return limit < 0 ? 0 : (limit > QVG_MAX_STAGES ? QVG_MAX_STAGES : limit);
}

// The direct route to the device, past the cache in m_aRenderStates. It times and counts the calls
// that really go out, so the statistics can set them against the number of requests. The caller
// must have checked m_pd3dDevice, as it is used here untested.
bool QvgDeviceD3D8::SendState(uint32_t state, uint32_t value) {
    QvgStatTimer timer(QVGSTAT_SET_STATE_REAL);
    ++m_qwStateCalls;
    return Ok(m_pd3dDevice->SetRenderState(state, value));
}

// Stage states have no shared cache like the render states; callers that want to skip repeats keep
// their own last value. The device pointer is not tested here either.
bool QvgDeviceD3D8::SendStageState(int32_t stage, uint32_t type, uint32_t value) {
    return Ok(m_pd3dDevice->SetTextureStageState(uint32_t(stage), type, value));
}

// ---- Shaders, scene, clear ----------------------------------------------------------

uint32_t QvgDeviceD3D8::CreatePixelShader(const char* asmText) {
    // The layer knows a fixed set of programs by their text; any other is refused (0).
    uint32_t handle = 0;
    // A missing device, missing text and a refused program all give 0, the same handle that
    // SetPixelShader takes for switching programs off.
    if (!m_pd3dDevice || !asmText || !Ok(m_pd3dDevice->CreatePixelShader(asmText, handle))) return 0;
    return handle;
}
int32_t QvgDeviceD3D8::DeletePixelShader(uint32_t handle) {
    return m_pd3dDevice ? m_pd3dDevice->DeletePixelShader(handle) : QVD3DERR_INVALIDCALL;
}
bool QvgDeviceD3D8::SetPixelShader(uint32_t handle) {
    FlushPendingDraws();
    // Without a device, asking for handle 0 still succeeds, since nothing is bound anyway. A real
    // handle fails.
    return m_pd3dDevice ? Ok(m_pd3dDevice->SetPixelShader(handle)) : handle == 0;
}

void QvgDeviceD3D8::FrameMove() {
    QvgStatTimer timer(QVGSTAT_TICK);
    AdvanceFrame();
}

// Hands the frame's time and elapsed time to OnFrameMove and reports success unconditionally, so a
// failure inside OnFrameMove does not reach the caller through the return value.
int32_t QvgDeviceD3D8::AppFrameMove() {
    OnFrameMove(double(m_fTime), m_fElapsedTime);
    return 0;
}

void QvgDeviceD3D8::RenderScene() {
    FlushPendingDraws();
    // The last frame's times, before DrawFrame folds them into the totals.
    m_pGraphTime->SetFloat(float(qvgStatCounter(QVGSTAT_GRAPH).FrameSeconds()));
    m_pRenderTime->SetFloat(float(qvgStatCounter(QVGSTAT_RENDER).FrameSeconds()));
    // A negative result is the failure signal. It is logged if a log exists and then turned into a
    // window close event, so the program leaves by its ordinary exit path instead of from the
    // middle of a frame.
    if (DrawFrame() < 0) {
        if (QvLog* log = qvgD3D8Log()) log->Error("D3D8::RenderScene error.\n");
        // The window's normal close ends the program.
        if (QvEventBroadcast* broadcast = GetEventBroadcast()) broadcast->SendEvent(&g_evwnd_close);
    }
}

bool QvgDeviceD3D8::BeginScene() {
    FlushPendingDraws();
    return m_pd3dDevice && Ok(m_pd3dDevice->BeginScene());
}
int32_t QvgDeviceD3D8::EndScene() {
    // Pending draws must go out before the scene closes, because Direct3D accepts draw calls only
    // between BeginScene and EndScene.
    FlushPendingDraws();
    return m_pd3dDevice ? m_pd3dDevice->EndScene() : QVE_FAIL;
}

// Clears the chosen parts of the current target with one device call. Asking for nothing, or for
// depth alone on a target that has none, counts as success and does not reach the device.
bool QvgDeviceD3D8::Clear(bool stencil, bool target, bool zbuffer, uint32_t color, float z, uint32_t stencilValue) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_CLEAR);
    uint32_t flags = 0;
    if (stencil) flags |= QVD3DCLEAR_STENCIL;
    if (target) flags |= QVD3DCLEAR_TARGET;
    // m_bTargetHasDepth matters only while a texture target is bound, which is when m_bTargetSaved
    // is set. Direct3D refuses a depth clear when no depth buffer is attached, and the refusal
    // would lose the colour clear in the same call, so the flag is left out.
    if (zbuffer && (!m_bTargetSaved || m_bTargetHasDepth)) flags |= QVD3DCLEAR_ZBUFFER;
    if (flags == 0) return true;
    const QvD3DResult r = m_pd3dDevice->Clear(0, nullptr, flags, color, z, stencilValue);
    if (!Ok(r)) {
        ReportFrameworkError(r, 1);
        return false;
    }
    return true;
}

bool QvgDeviceD3D8::ApplyVertexFormat() {
    FlushPendingDraws();
    // The format is set as a member beforehand and compared here with the last one applied.
    // DrawText zeroes the remembered format, which forces the next call to send it again.
    if (m_dwVertexFormat == m_dwLastVertexFormat) return true;
    if (m_dwVertexFormat & QVGFVF_VERTEXSHADER) qvAssertFailed("Unsupported VertexShader", __FILE__, __LINE__);
    m_dwFVF = qvgFvfOf(m_dwVertexFormat);
    // DrawPrimitive and DrawIndexPrimitive pass this stride for vertices in client memory, so the
    // format has to be applied before they run. A stale stride would make the device step through
    // the vertices wrongly.
    m_iVertexStride = int32_t(QvD3DFvfStride(m_dwFVF));
    m_dwLastVertexFormat = m_dwVertexFormat;
    return m_pd3dDevice && Ok(m_pd3dDevice->SetVertexShader(m_dwFVF));
}

// ---- Render targets and screenshots -------------------------------------------------

bool QvgDeviceD3D8::SetRenderTarget(QvgTextureItem* target, QvgTextureItem* depth) {
    // Binds a render-target texture, with an optional depth surface, in place of the current
    // target. The depth argument has three forms: null for no depth, the QvgDepthBackBuffer marker
    // for the saved depth buffer, or a texture item of its own.
    FlushPendingDraws();
    if (!target || target->iKind != QVG_TEXTURE_RENDERTARGET)
        qvAssertFailed("D3D8::SetRenderTarget param error.", __FILE__, __LINE__);
    if (!m_pd3dDevice || !target || !target->pTexture) return false;
    QvD3DTexture* texture = QvgTextureLayerD3D8::TextureOf(target->pTexture);
    if (!texture) return false;
    // The original surfaces are saved only on the first switch. Going from one texture target to
    // another must not save again, or ResetRenderTarget would return to the first texture instead
    // of the original target.
    if (!m_bTargetSaved) {
        if (!Ok(m_pd3dDevice->GetRenderTarget(&m_pSavedColor))) {
            m_pSavedColor = nullptr;
            qvAssertFailed("D3D8.SetRenderTarget.GetRenderTarget.", __FILE__, __LINE__);
            return false;
        }
        // A device without a depth buffer has none to save.
        if (m_pd3dDevice->GetDepthStencilSurface(&m_pSavedDepth) != QVD3D_OK) m_pSavedDepth = nullptr;
        // Set even if binding the new target fails further down, so the references just taken are
        // still given back by ResetRenderTarget or ForgetSavedTargets.
        m_bTargetSaved = true;
    }
    QvD3DSurface* color = nullptr;
    if (!Ok(texture->GetSurfaceLevel(0, &color))) return false;
    QvD3DSurface* depthSurface = nullptr;
    if (depth == QvgDepthBackBuffer()) {
        depthSurface = m_pSavedDepth;
        // The saved surface is borrowed, so it gets an extra reference to balance the common
        // Release below. Without it that Release would use up the reference held for
        // ResetRenderTarget.
        if (depthSurface) depthSurface->AddRef();
    } else if (depth && depth->pTexture) {
        depthSurface = QvgTextureLayerD3D8::SurfaceOf(depth->pTexture);
        if (depthSurface) {
            depthSurface->AddRef();
        } else if (QvD3DTexture* depthTexture = QvgTextureLayerD3D8::TextureOf(depth->pTexture)) {
            // GetSurfaceLevel hands back a surface with its own reference, so no AddRef is needed
            // on this path. If it fails, the target is bound without depth instead of the whole
            // call failing.
            if (!Ok(depthTexture->GetSurfaceLevel(0, &depthSurface))) depthSurface = nullptr;
        }
    }
    const bool ok = Ok(m_pd3dDevice->SetRenderTarget(color, depthSurface));
    // The device holds its own references to bound surfaces, so the local ones are dropped whether
    // or not the call worked.
    color->Release();
    if (depthSurface) depthSurface->Release();
    // Updated only on success, so that Clear goes on describing the target that is really bound.
    if (ok) m_bTargetHasDepth = depthSurface != nullptr;
    return ok;
}

// Puts the saved surfaces back and then drops them. It returns false when nothing was saved. If
// the device refuses, the saved surfaces are kept, so the call can be tried again. With no device
// it simply forgets them.
bool QvgDeviceD3D8::ResetRenderTarget() {
    FlushPendingDraws();
    if (!m_bTargetSaved) return false;
    if (m_pd3dDevice && !Ok(m_pd3dDevice->SetRenderTarget(m_pSavedColor, m_pSavedDepth))) {
        qvAssertFailed("D3D8.ResetRenderTarget.SetRenderTarget.", __FILE__, __LINE__);
        return false;
    }
    ForgetSavedTargets();
    return true;
}

// Releases the references taken by SetRenderTarget and returns the flags to their resting state,
// in which the original target counts as having depth. Repeating the call does no harm, since the
// pointers are nulled.
void QvgDeviceD3D8::ForgetSavedTargets() {
    if (m_pSavedColor) m_pSavedColor->Release();
    if (m_pSavedDepth) m_pSavedDepth->Release();
    m_pSavedColor = m_pSavedDepth = nullptr;
    m_bTargetSaved = false;
    m_bTargetHasDepth = true;
}

// Reads the back buffer, reorders it into an image and encodes that into the archive as JPEG or
// BMP. The archive stays open and belongs to the caller.
bool QvgDeviceD3D8::SaveRenderTargetToStream(QvArchive* archive, bool jpeg) {
    FlushPendingDraws();
    if (!m_pd3dDevice || !archive) return false;
    const int32_t width = int32_t(m_pd3dDevice->GetBackBufferWidth());
    const int32_t height = int32_t(m_pd3dDevice->GetBackBufferHeight());
    QvmImage image;
    if (!image.Create(width, height, false)) return false;
    std::vector<uint32_t> pixels;
    // The pixel count is checked against width times height because the loop below indexes the
    // whole image without testing again.
    if (!m_pd3dDevice->ReadBackBuffer(pixels) || pixels.size() < size_t(width) * size_t(height)) return false;
    const QvD3DFormat format = m_pd3dDevice->GetBackBufferFormat();
    uint8_t* out = image.GetData();
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        const uint32_t v = pixels[i];
        // Red goes first in the output bytes. For a pixel 0xFF102030 they are 0x10, 0x20, 0x30,
        // then 0xFF for alpha; a back buffer format without alpha writes 0 there instead of
        // whatever the unused byte holds.
        out[4 * i + 0] = uint8_t(v >> 16);
        out[4 * i + 1] = uint8_t(v >> 8);
        out[4 * i + 2] = uint8_t(v);
        out[4 * i + 3] = format == QVD3DFMT_A8R8G8B8 ? uint8_t(v >> 24) : 0;
    }
    image.FlipVertical(true);   // the writers take row 0 as the bottom row
    return jpeg ? image.SaveJpeg(archive) : image.SaveBmp(archive);
}

bool QvgDeviceD3D8::SaveRenderTargetToFile(const char* fileName, bool jpeg) {
    QvBase* base = QvBase::GetPublished();
    QvFile* files = base ? base->GetFileSystem() : nullptr;
    if (!files || !fileName) return false;
    QvArchive* archive = files->OpenWrite(0, fileName, 0);
    if (!archive) return false;
    const bool ok = SaveRenderTargetToStream(archive, jpeg);
    // The archive is closed through the file system that opened it, on failure as well as success.
    // The result reflects the encoding step, not the close.
    files->Close(archive);
    return ok;
}

// ---- Render states ------------------------------------------------------------------

bool QvgDeviceD3D8::SetRenderState(int32_t index, uint32_t value) {
    // Sends a state only when it differs from the last value requested. The bValid flag marks
    // states that have been requested at least once, so the first request goes out even if its
    // value equals the entry's initial one.
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_SET_STATE);
    if (!m_pd3dDevice) qvAssertFailed("m_pd3dDevice!=0", __FILE__, __LINE__);
    if (index < 0 || index >= QVGRS_COUNT) return false;
    CachedState& entry = m_aRenderStates[size_t(index)];
    if (entry.bValid && entry.dwValue == value) return true;
    entry.bValid = true;
    entry.dwValue = value;
    // Colour writing is an on/off switch to the engine but a channel mask to the device, so a
    // nonzero value becomes the full mask. The cache keeps the caller's value, which is what
    // GetRenderState returns.
    const uint32_t sent = index == QVGRS_COLORWRITEENABLE ? (value ? QVD3DCOLORWRITEENABLE_ALL : 0) : value;
    return SendState(kRenderStates[index], sent);
}

// Answers from the cache without asking the device. States sent through SendState directly, such
// as fog and the texture factor, are therefore not visible here. An index out of range gives 0.
uint32_t QvgDeviceD3D8::GetRenderState(int32_t index) {
    return index >= 0 && index < QVGRS_COUNT ? m_aRenderStates[size_t(index)].dwValue : 0;
}

// Records a block of states for flat drawing: no depth test, fog, lighting or multisampling, and
// point sampling on stage 0. Between begin and end Direct3D records states instead of applying
// them, so the calls use SendState and leave the cache describing what is really in force.
bool QvgDeviceD3D8::CreateStateBlock2D(uint32_t* handle) {
    FlushPendingDraws();
    if (!m_pd3dDevice || !Ok(m_pd3dDevice->BeginStateBlock())) return false;
    SendState(QVD3DRS_ZENABLE, 0);
    SendState(QVD3DRS_FOGENABLE, 0);
    SendState(QVD3DRS_MULTISAMPLEANTIALIAS, 0);
    SendState(QVD3DRS_LIGHTING, 0);
    SendState(QVD3DRS_ZFUNC, QVD3DCMP_EQUAL);
    SendStageState(0, QVD3DTSS_MINFILTER, QVD3DTEXF_POINT);
    SendStageState(0, QVD3DTSS_MAGFILTER, QVD3DTEXF_POINT);
    SendStageState(0, QVD3DTSS_MIPFILTER, QVD3DTEXF_NONE);
    uint32_t h = 0;
    const bool ok = Ok(m_pd3dDevice->EndStateBlock(h));
    // The handle is written even if recording failed, so the return value is what tells whether it
    // can be used.
    if (handle) *handle = h;
    return ok;
}

bool QvgDeviceD3D8::BeginStateBlock() {
    FlushPendingDraws();
    return m_pd3dDevice && Ok(m_pd3dDevice->BeginStateBlock());
}
bool QvgDeviceD3D8::EndStateBlock(uint32_t* handle) {
    uint32_t h = 0;
    const bool ok = m_pd3dDevice && Ok(m_pd3dDevice->EndStateBlock(h));
    if (handle) *handle = h;
    return ok;
}
bool QvgDeviceD3D8::DeleteStateBlock(uint32_t handle) { return m_pd3dDevice && Ok(m_pd3dDevice->DeleteStateBlock(handle)); }
bool QvgDeviceD3D8::ApplyStateBlock(uint32_t handle) {
    FlushPendingDraws();
    return m_pd3dDevice && Ok(m_pd3dDevice->ApplyStateBlock(handle));
}
bool QvgDeviceD3D8::CaptureStateBlock(uint32_t handle) {
    return m_pd3dDevice && Ok(m_pd3dDevice->CaptureStateBlock(handle));
}

bool QvgDeviceD3D8::SetAmbient(uint32_t color) { return SetRenderState(QVGRS_AMBIENT, color); }
bool QvgDeviceD3D8::EnableLighting(bool on) { return SetRenderState(QVGRS_LIGHTING, on ? 1 : 0); }

bool QvgDeviceD3D8::SetLight(int32_t index, const QvgLight* light) {
    FlushPendingDraws();
    const int32_t maxLights = int32_t(m_d3dCaps.MaxActiveLights);
    if (!m_pd3dDevice || index < 0 || index >= maxLights) return false;
    // A null light switches off a run of lights, from the given index up to the device's limit or
    // 8, whichever is lower. With a limit of 8 and index 2, lights 2 to 7 go dark, so a caller can
    // set its lights in order and end the list with null.
    if (!light) {
        const int32_t last = maxLights < 8 ? maxLights : 8;
        for (int32_t i = index; i < last; ++i) (void)m_pd3dDevice->LightEnable(uint32_t(i), false);
        return true;
    }
    QvD3DLight out;
    out.Type = Lookup(kLightTypes, light->iType);
    // Hardware that cannot do positional lights gets a directional light in place of a point or
    // spot light. The engine's own type in light->iType is unchanged, and the tests below use both
    // types.
    if (!(m_d3dCaps.VertexProcessingCaps & QVD3DVTXPCAPS_POSITIONALLIGHTS) &&
        (out.Type == QVD3DLIGHT_POINT || out.Type == QVD3DLIGHT_SPOT))
        out.Type = QVD3DLIGHT_DIRECTIONAL;
    out.Diffuse = {light->fDiffuseR, light->fDiffuseG, light->fDiffuseB, 0.0f};
    out.Specular = {light->fSpecularR, light->fSpecularG, light->fSpecularB, 0.0f};
    out.Range = light->fRange;
    out.Attenuation0 = light->fAttenuation0;
    out.Attenuation1 = light->fAttenuation1;
    out.Attenuation2 = light->fAttenuation2;
    const QvD3DVector position{light->vPosition.x, light->vPosition.y, light->vPosition.z};
    const QvD3DVector direction{light->vDirection.x, light->vDirection.y, light->vDirection.z};
    if (light->iType == QVGLIGHT_POINT) out.Position = position;
    if (light->iType == QVGLIGHT_SPOT) {
        out.Position = position;
        out.Direction = direction;
        out.Falloff = light->fFalloff;
        out.Theta = light->fTheta;
        out.Phi = light->fPhi;
    }
    if (light->iType == QVGLIGHT_DIRECTIONAL) out.Direction = direction;
    // The substituted light needs a direction. A spot light has already copied it, but a point
    // light has not, so it is filled in here from the engine light.
    if (out.Type == QVD3DLIGHT_DIRECTIONAL && light->iType != QVGLIGHT_DIRECTIONAL) out.Direction = direction;
    (void)m_pd3dDevice->LightEnable(uint32_t(index), true);
    return Ok(m_pd3dDevice->SetLight(uint32_t(index), out));
}

// Handles world, view and projection; texture matrices go through SetTextureTransform. The range
// test is what allows kTransforms to be indexed directly, so the table must stay in step with the
// QVGTS_ values.
bool QvgDeviceD3D8::SetTransform(int32_t mode, const QvMatrix16* matrix) {
    FlushPendingDraws();
    if (mode == QVGTS_TEXTURE) qvAssertFailed("eMode!=QVGTS_TEXTURE", __FILE__, __LINE__);
    if (!m_pd3dDevice || !matrix || mode < 0 || mode > QVGTS_PROJECTION) return false;
    return Ok(m_pd3dDevice->SetTransform(kTransforms[mode], ToLayer(*matrix)));
}

bool QvgDeviceD3D8::GetTransform(int32_t mode, QvMatrix16* matrix) {
    if (mode == QVGTS_TEXTURE) qvAssertFailed("eMode!=QVGTS_TEXTURE", __FILE__, __LINE__);
    if (!m_pd3dDevice || !matrix || mode < 0 || mode > QVGTS_PROJECTION) return false;
    QvD3DMatrix m;
    if (!Ok(m_pd3dDevice->GetTransform(kTransforms[mode], m))) return false;
    *matrix = FromLayer(m);
    return true;
}

// Sets a new viewport and stacks the one it replaces, so calls must be paired with PopViewport.
// Sizes are signed here but unsigned on the device, which is why negative values are refused
// instead of wrapping to huge ones.
void QvgDeviceD3D8::PushViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) {
    FlushPendingDraws();
    QvD3DViewport previous;
    if (m_pd3dDevice) (void)m_pd3dDevice->GetViewport(previous);
    QvD3DViewport next;
    next.X = uint32_t(x), next.Y = uint32_t(y), next.Width = uint32_t(width), next.Height = uint32_t(height);
    next.MinZ = minZ, next.MaxZ = maxZ;
    if (!m_pd3dDevice || x < 0 || y < 0 || width < 0 || height < 0 || !Ok(m_pd3dDevice->SetViewport(next)))
        qvThrowError("PushViewport ser error");
    // Stacked only after the device has accepted the new viewport, so a refused push leaves no
    // entry behind for a later pop to restore.
    m_viewports.push_back(previous);
}

void QvgDeviceD3D8::PopViewport() {
    FlushPendingDraws();
    if (m_viewports.empty()) qvThrowError("QvgDeviceD3D8::PopViewport nomatch push");
    const QvD3DViewport top = m_viewports.back();
    // The entry is removed before the device is asked to restore it, so it is gone even if that
    // fails.
    m_viewports.pop_back();
    if (!m_pd3dDevice || !Ok(m_pd3dDevice->SetViewport(top))) qvThrowError("PopViewport set error");
}

// ---- Draws ----------------------------------------------------------------------------

template <typename Draw>
bool QvgDeviceD3D8::DrawMaybeCounted(Draw&& draw) {
    // Wraps the device call of the four draw methods. In normal rendering it just runs the call.
    // In overdraw mode it clears the colour target first, draws, and then counts, so that what is
    // counted belongs to this one draw.
    if (m_iRenderMode != QVG_POST_OVERDRAW) return draw();
    (void)Clear(false, true, false, QVG_OVERDRAW_CLEAR, 0.0f, 0);
    const bool fog = m_bFogEnable;
    // Fog would blend into the colours being counted, so it is off during the draw and returned to
    // its former setting before the count is taken. The caller gets the result of the draw itself,
    // not of the counting.
    EnableFog(false);
    const bool ok = draw();
    EnableFog(fog);
    CountOverdraw();
    return ok;
}

// Draws straight from client memory, using the stride that ApplyVertexFormat worked out. The
// primitive count is added to the frame's total before the draw, so a draw the device refuses
// still shows in the statistics.
bool QvgDeviceD3D8::DrawPrimitive(int32_t type, const void* vertices, int32_t vertexCount, int32_t primitiveCount) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_DRAW);
    if (primitiveCount < 0) return false;
    m_dwPrimitives += uint32_t(primitiveCount);
    if (!(vertices != NULL && vertexCount != 0))
        qvAssertFailed("pVertices!=NULL && dwVerticesCount!=0", __FILE__, __LINE__);
    return DrawMaybeCounted([&] {
        return Ok(m_pd3dDevice->DrawPrimitiveUP(QvD3DPrimitiveType(qvgPrimitiveOf(type)), uint32_t(primitiveCount),
                                                vertices, uint32_t(m_iVertexStride)));
    });
}

bool QvgDeviceD3D8::DrawPrimitiveVB(int32_t type, int32_t startVertex, int32_t vertexCount, int32_t primitiveCount) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_DRAW_VB);
    if (startVertex < 0 || vertexCount < 0 || primitiveCount < 0) return false;
    m_dwPrimitives += uint32_t(primitiveCount);
    if (vertexCount == 0) qvAssertFailed("dwVerticesCount!=0", __FILE__, __LINE__);
    // More primitives than the device takes in one call is treated as a programming error here,
    // whereas DrawIndexPrimitiveVB returns false for the same condition.
    if (primitiveCount > m_Ability.iMaxPrimitiveCount) qvThrowError("DrawPrimitiveVB.MaxPrimitiveCount");
    // The stream entry is a slice of a larger buffer, so its byte offset is turned into a vertex
    // number. With an offset of 3200 and a stride of 32 the slice begins at vertex 100, and a
    // start vertex of 4 draws from 104. A zero stride gives 0 instead of a division by zero.
    const uint32_t offset = m_pVertexEntry && m_pVertexEntry->dwStride ? m_pVertexEntry->dwOffset / m_pVertexEntry->dwStride : 0;
    return DrawMaybeCounted([&] {
        return Ok(m_pd3dDevice->DrawPrimitive(QvD3DPrimitiveType(qvgPrimitiveOf(type)), uint32_t(startVertex) + offset,
                                              uint32_t(primitiveCount)));
    });
}

bool QvgDeviceD3D8::DrawIndexPrimitive(int32_t type, const void* vertices, int32_t vertexCount,
                                       const uint16_t* indices, int32_t indexCount, int32_t primitiveCount) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_DRAW_INDEXED);
    // A count of -1 asks for it to be worked out as for a triangle list: 36 indices make 12
    // triangles. Strips, fans and lines need an explicit count.
    if (primitiveCount == -1) primitiveCount = indexCount / 3;
    if (vertexCount < 0 || primitiveCount < 0) return false;
    m_dwPrimitives += uint32_t(primitiveCount);
    if (!(vertices != NULL && vertexCount != 0 && indexCount != 0))
        qvAssertFailed("pVertices!=NULL && dwVerticesCount!=0 && dwIndicesCount!=0", __FILE__, __LINE__);
    if (primitiveCount > m_Ability.iMaxPrimitiveCount) qvThrowError("DrawIndexPrimitive.MaxPrimitiveCount");
    // Only the vertices the indices reach are streamed: a caller that draws
    // one batch's vertices in parts (a part for each texture) would otherwise
    // have every part stream all of them.
    uint32_t low = 0, count = uint32_t(vertexCount);
    if (indices != nullptr && indexCount > 0) {
        // Starting the lowest at the top of the 16-bit range and the highest at 0 lets the first
        // index replace both.
        uint16_t lowest = 0xFFFF, highest = 0;
        for (int32_t i = 0; i < indexCount; ++i) {
            lowest = std::min(lowest, indices[i]);
            highest = std::max(highest, indices[i]);
        }
        // An index past the vertices is left for the device to refuse.
        if (highest < vertexCount) {
            // With 100 vertices and indices 40, 41, 42, 40, 42, 43 this gives low 40 and count 4.
            // The indices and the vertex pointer are passed on unchanged, because the device
            // measures both from the start of the vertex array.
            low = lowest;
            count = uint32_t(highest - lowest) + 1;
        }
    }
    return DrawMaybeCounted([&] {
        return Ok(m_pd3dDevice->DrawIndexedPrimitiveUP(QvD3DPrimitiveType(qvgPrimitiveOf(type)), low, count,
                                                       uint32_t(primitiveCount), indices, QVD3DFMT_INDEX16, vertices,
                                                       uint32_t(m_iVertexStride)));
    });
}

bool QvgDeviceD3D8::DrawIndexPrimitiveVB(int32_t type, int32_t baseVertex, int32_t vertexCount, int32_t startIndex,
                                         int32_t primitiveCount) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_DRAW_INDEXED_VB);
    if (baseVertex < 0 || vertexCount < 0 || primitiveCount < 0) return false;
    m_dwPrimitives += uint32_t(primitiveCount);
    if (vertexCount == 0) qvAssertFailed("dwVerticesCount!=0", __FILE__, __LINE__);
    if (primitiveCount > m_Ability.iMaxPrimitiveCount) return false;
    // Indices are 16 bits wide, so the slice's byte offset is halved to count indices. An offset
    // of 600 moves the start by 300. The vertex side needs no such sum here, as SetIndices has
    // already given the device its base vertex.
    const uint32_t offset = m_pIndexEntry ? m_pIndexEntry->dwOffset / 2 : 0;
    return DrawMaybeCounted([&] {
        return Ok(m_pd3dDevice->DrawIndexedPrimitive(QvD3DPrimitiveType(qvgPrimitiveOf(type)), 0,
                                                     uint32_t(vertexCount), uint32_t(startIndex) + offset,
                                                     uint32_t(primitiveCount)));
    });
}

// Draws through the bitmap font, which uses the device directly. What the font replaces is put
// right around the call: the remembered vertex format is dropped and vertex stream 0 is bound
// again.
bool QvgDeviceD3D8::DrawText(float x, float y, uint32_t color, const char* text, uint32_t flags) {
    FlushPendingDraws();
    m_dwLastVertexFormat = 0;   // the font sets its own vertex format behind the cache
    if (!m_pFont || !m_pd3dDevice) return false;
    const bool drawn = QvD3DSucceeded(m_pFont->DrawText(x, y, color, text, flags));
    // The font draws from its own buffer: the client's stream goes back on.
    if (m_pVertexEntry && m_pVertexEntry->pVertexBuffer) {
        (void)m_pd3dDevice->SetStreamSource(0, m_pVertexEntry->pVertexBuffer, m_pVertexEntry->dwStride);
    }
    return drawn;
}

// Binds the whole buffer that holds the entry and remembers the entry, since the offset of its
// slice is applied later by the draws and by SetIndices. An unknown handle, or having no stream
// manager, is raised as an error.
bool QvgDeviceD3D8::SetStream(int32_t streamNumber, uint32_t handle) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_VB_SET);
    const QvgStreamEntry* entry = m_pStreams ? m_pStreams->FindVertexEntry(handle) : nullptr;
    if (!entry) qvThrowError("D3D8::SetStream");
    m_pVertexEntry = entry;
    return Ok(m_pd3dDevice->SetStreamSource(uint32_t(streamNumber), entry->pVertexBuffer, entry->dwStride));
}

// Direct3D 8 takes the base vertex together with the index buffer, and it is computed here from
// the vertex entry bound at this moment. SetStream must therefore come first, and SetIndices must
// be called again after the vertex stream changes, or indexed draws would start from the old
// slice.
bool QvgDeviceD3D8::SetIndices(uint32_t handle) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_IB_SET);
    const QvgStreamEntry* entry = m_pStreams ? m_pStreams->FindIndexEntry(handle) : nullptr;
    if (!entry) qvThrowError("D3D8::SetIndices");
    m_pIndexEntry = entry;
    const uint32_t base =
        m_pVertexEntry && m_pVertexEntry->dwStride ? m_pVertexEntry->dwOffset / m_pVertexEntry->dwStride : 0;
    return Ok(m_pd3dDevice->SetIndices(entry->pIndexBuffer, base));
}

namespace {
// Drops bit 2 and whatever lies above the low ten bits before the flags reach the device. For
// example 0x20C becomes 0x208.
uint32_t UsageOf(uint32_t flags) { return (flags & ~4u) & 0x3FFu; }
// Direct3D does not allow dynamic buffers in the managed pool, so those go to the default pool.
// Default-pool buffers must be released before the device is reset; managed ones are restored by
// the runtime.
QvD3DPool PoolOf(uint32_t flags) { return (flags & QVD3DUSAGE_DYNAMIC) ? QVD3DPOOL_DEFAULT : QVD3DPOOL_MANAGED; }
}  // namespace

bool QvgDeviceD3D8::CreateVertexBuffer(uint32_t size, QvD3DVertexBuffer** out, uint32_t flags) {
    return m_pd3dDevice && Ok(m_pd3dDevice->CreateVertexBuffer(size, UsageOf(flags), 0, PoolOf(flags), out));
}
bool QvgDeviceD3D8::LockVertexBuffer(QvD3DVertexBuffer* buffer, uint8_t** data, uint32_t offset, uint32_t size,
                                     uint32_t lockFlags) {
    QvgStatTimer timer(QVGSTAT_VB_LOCK);
    // Counts the bytes asked for, which feed the upload lines of the statistics, and does so
    // before the lock is tried. A size of 0, which Direct3D takes as the whole buffer, adds
    // nothing.
    m_dwLockedVertexBytes += size;
    return buffer && Ok(buffer->Lock(offset, size, data, Lookup(kLocks, int32_t(lockFlags))));
}
bool QvgDeviceD3D8::UnLockVertexBuffer(QvD3DVertexBuffer* buffer) {
    QvgStatTimer timer(QVGSTAT_VB_UNLOCK);
    return buffer && Ok(buffer->Unlock());
}
// True means the last reference went and the buffer is gone. False means either a null pointer or
// that something else still holds the buffer, so it is not simply an error code.
bool QvgDeviceD3D8::ReleaseVertexBuffer(QvD3DVertexBuffer* buffer) { return buffer && buffer->Release() == 0; }
bool QvgDeviceD3D8::CreateIndexBuffer(uint32_t size, QvD3DIndexBuffer** out, uint32_t flags) {
    return m_pd3dDevice &&
           Ok(m_pd3dDevice->CreateIndexBuffer(size, UsageOf(flags), QVD3DFMT_INDEX16, PoolOf(flags), out));
}
bool QvgDeviceD3D8::LockIndexBuffer(QvD3DIndexBuffer* buffer, uint8_t** data, uint32_t offset, uint32_t size,
                                    uint32_t lockFlags) {
    QvgStatTimer timer(QVGSTAT_IB_LOCK);
    m_dwLockedIndexBytes += size;
    return buffer && Ok(buffer->Lock(offset, size, data, Lookup(kLocks, int32_t(lockFlags))));
}
bool QvgDeviceD3D8::UnLockIndexBuffer(QvD3DIndexBuffer* buffer) {
    QvgStatTimer timer(QVGSTAT_IB_UNLOCK);
    return buffer && Ok(buffer->Unlock());
}
bool QvgDeviceD3D8::ReleaseIndexBuffer(QvD3DIndexBuffer* buffer) { return buffer && buffer->Release() == 0; }

// ---- Material, filters, stages ---------------------------------------------------------

bool QvgDeviceD3D8::SetMaterial(const QvgMaterial* material) {
    FlushPendingDraws();
    if (!material) return false;
    // The material is remembered before the device is checked, so m_material holds the latest
    // request even when there is no device to send it to.
    m_material = *material;
    if (!m_pd3dDevice) return false;
    QvD3DMaterial out;
    out.Diffuse = Unpack(material->dwDiffuse);
    out.Ambient = Unpack(material->dwAmbient);
    out.Specular = Unpack(material->dwSpecular);
    out.Emissive = Unpack(material->dwEmissive);
    out.Power = material->fPower;
    return Ok(m_pd3dDevice->SetMaterial(out));
}

// The device receives the float colours as given, while the remembered copy is packed to bytes and
// clamped. A diffuse red of 2.0 thus reaches the device as 2.0 but is stored as 255, so sending
// m_material again through SetMaterial could look different.
bool QvgDeviceD3D8::SetMaterialRGBA(const QvVector4& diffuse, const QvVector4& ambient, const QvVector4& specular,
                                    const QvVector4& emissive, float power) {
    FlushPendingDraws();
    auto color = [](const QvVector4& v) { return QvD3DColorValue{v.x, v.y, v.z, v.w}; };
    m_material.dwDiffuse = Pack(diffuse.x, diffuse.y, diffuse.z, diffuse.w);
    m_material.dwAmbient = Pack(ambient.x, ambient.y, ambient.z, ambient.w);
    m_material.dwSpecular = Pack(specular.x, specular.y, specular.z, specular.w);
    m_material.dwEmissive = Pack(emissive.x, emissive.y, emissive.z, emissive.w);
    m_material.fPower = power;
    if (!m_pd3dDevice) return false;
    QvD3DMaterial out;
    out.Diffuse = color(diffuse);
    out.Ambient = color(ambient);
    out.Specular = color(specular);
    out.Emissive = color(emissive);
    out.Power = power;
    return Ok(m_pd3dDevice->SetMaterial(out));
}

bool QvgDeviceD3D8::SetMaterialRGB(const QvVector3& diffuse, const QvVector3& ambient, const QvVector3& specular,
                                   const QvVector3& emissive, float power) {
    FlushPendingDraws();
    // Colours without alpha are taken as opaque, so alpha is 1 in all four of them.
    auto four = [](const QvVector3& v) { return QvVector4(v.x, v.y, v.z, 1.0f); };
    return SetMaterialRGBA(four(diffuse), four(ambient), four(specular), four(emissive), power);
}

bool QvgDeviceD3D8::IsSoftwareRasterizer() const { return m_pd3dDevice != nullptr && m_pd3dDevice->IsSoftwareRasterizer(); }

uint32_t QvgDeviceD3D8::GetAvailableTextureMem() { return m_pd3dDevice ? m_pd3dDevice->GetAvailableTextureMem() : 0; }

// Reads the horizontal address mode of stage 0 back from the device and searches the table for it.
// Stage 0 can stand for the others because SetTextureAddress gives the same mode to each stage in
// use. No device or an unlisted value gives 0, which is wrap.
int32_t QvgDeviceD3D8::GetTextureAddress() {
    uint32_t value = 0;
    if (!m_pd3dDevice || !Ok(m_pd3dDevice->GetTextureStageState(0, QVD3DTSS_ADDRESSU, value))) return 0;
    for (int32_t i = 0; i < 5; ++i)
        if (kAddresses[i] == value) return i;
    return 0;
}

void QvgDeviceD3D8::ChooseTextureFormats(int32_t backBufferBits) {
    if (m_pTexture) m_pTexture->ChooseTextureFormats(backBufferBits);
}

// Two values are kept: the filter last asked for and the one last sent. Without a device only the
// first changes, so the same request made once a device exists still goes out. The minification,
// magnification, address and border colour setters work the same way.
void QvgDeviceD3D8::SetMipFilter(int32_t filter) {
    FlushPendingDraws();
    m_iMipFilter = filter;
    if (filter == m_iCachedMip || !m_pd3dDevice) return;
    m_iCachedMip = filter;
    for (int32_t i = 0; i < StageLimit(); ++i) SendStageState(i, QVD3DTSS_MIPFILTER, Lookup(kFilters, filter));
}

void QvgDeviceD3D8::SetMinFilter(int32_t filter) {
    FlushPendingDraws();
    m_iMinFilter = filter;
    if (filter == m_iCachedMin || !m_pd3dDevice) return;
    m_iCachedMin = filter;
    for (int32_t i = 0; i < StageLimit(); ++i) SendStageState(i, QVD3DTSS_MINFILTER, Lookup(kFilters, filter));
}

void QvgDeviceD3D8::SetMagFilter(int32_t filter) {
    FlushPendingDraws();
    m_iMagFilter = filter;
    if (filter == m_iCachedMag || !m_pd3dDevice) return;
    m_iCachedMag = filter;
    for (int32_t i = 0; i < StageLimit(); ++i) SendStageState(i, QVD3DTSS_MAGFILTER, Lookup(kFilters, filter));
}

void QvgDeviceD3D8::SetTextureAddress(int32_t mode) {
    FlushPendingDraws();
    m_iTextureAddress = mode;
    if (mode == m_iCachedAddress || !m_pd3dDevice) return;
    m_iCachedAddress = mode;
    for (int32_t i = 0; i < StageLimit(); ++i) {
        // Both texture directions get the same mode, and one outside the table falls back to
        // wrapping.
        SendStageState(i, QVD3DTSS_ADDRESSU, Lookup(kAddresses, mode, QVD3DTADDRESS_WRAP));
        SendStageState(i, QVD3DTSS_ADDRESSV, Lookup(kAddresses, mode, QVD3DTADDRESS_WRAP));
    }
}

void QvgDeviceD3D8::SetBorderColor(uint32_t color) {
    FlushPendingDraws();
    m_dwBorderColor = color;
    if (color == m_dwCachedBorder || !m_pd3dDevice) return;
    m_dwCachedBorder = color;
    for (int32_t i = 0; i < StageLimit(); ++i) SendStageState(i, QVD3DTSS_BORDERCOLOR, color);
}

// Applies a material's fixed-function state, sending just the parts that differ from the members
// that mirror the device. Code that changes alpha test, culling or blending by another route has
// to keep those members in step, or a needed change would be skipped here.
bool QvgDeviceD3D8::SetShader(QvgRenderState* rs) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_SET_SHADER);
    if (!rs || !m_pd3dDevice) return false;
    m_pCurrentShader = rs;
    if (rs->bAlphaTest != m_bAlphaTest) {
        m_bAlphaTest = rs->bAlphaTest;
        SetRenderState(QVGRS_ALPHATESTENABLE, m_bAlphaTest ? 1 : 0);
    }
    if (rs->bTwoSided && m_bCulling) {
        m_bCulling = false;
        SetRenderState(QVGRS_CULLMODE, QVD3DCULL_NONE);
    } else if (!rs->bTwoSided && !m_bCulling) {
        m_bCulling = true;
        // Turning culling back on uses the device's default winding, not the one that was active
        // before the two-sided material.
        SetRenderState(QVGRS_CULLMODE, uint32_t(m_iDefaultCullMode));
    }
    if (rs->bAlphaBlend) {
        if (!m_bAlphaBlend) {
            m_bAlphaBlend = true;
            SetRenderState(QVGRS_ALPHABLENDENABLE, 1);
        }
        if (rs->iSrcBlend != m_iSrcBlend) {
            m_iSrcBlend = rs->iSrcBlend;
            // The engine numbers blend factors from 0 and Direct3D from 1, hence the added one:
            // engine factor 4 is sent as 5. Factors are compared only while blending is on; an
            // opaque material leaves the remembered ones valid for the next blended one.
            SetRenderState(QVGRS_SRCBLEND, uint32_t(rs->iSrcBlend + 1));
        }
        if (rs->iDestBlend != m_iDestBlend) {
            m_iDestBlend = rs->iDestBlend;
            SetRenderState(QVGRS_DESTBLEND, uint32_t(rs->iDestBlend + 1));
        }
    } else if (m_bAlphaBlend) {
        m_bAlphaBlend = false;
        SetRenderState(QVGRS_ALPHABLENDENABLE, 0);
    }
    if (rs->dwTextureFactor != m_dwTextureFactor) {
        m_dwTextureFactor = rs->dwTextureFactor;
        // The texture factor has no entry in kRenderStates, so it bypasses the cached path and
        // relies on m_dwTextureFactor to skip repeats.
        SendState(QVD3DRS_TEXTUREFACTOR, m_dwTextureFactor);
    }
    const int32_t limit = StageLimit();
    const int32_t count = rs->iStageCount < 0 ? 0 : (rs->iStageCount > QVG_MAX_STAGES ? QVG_MAX_STAGES : rs->iStageCount);
    // Rounds up: 5 stages on hardware with 2 per pass need (5 + 2 - 1) / 2 = 3 passes. A limit of
    // 0 gives 0 passes and avoids the division. This method applies just the stages of the first
    // pass.
    m_iPasses = limit > 0 ? (count + limit - 1) / limit : 0;
    m_iStagesInUse = count < limit ? count : limit;
    bool ok = true;
    // The stage call stands to the left of && so that it runs even after an earlier stage has
    // failed. Swapping the operands would leave later stages with the previous material's state.
    for (int32_t i = 0; i < m_iStagesInUse; ++i) ok = ApplyTextureStage(i, rs->aStages[i]) && ok;
    // Direct3D stops at the first stage whose colour operation is disabled, so switching off the
    // one after the last is enough. When every stage is in use there is none to switch off.
    if (m_iStagesInUse < limit) SendStageState(m_iStagesInUse, QVD3DTSS_COLOROP, QVD3DTOP_DISABLE);
    return ok;
}

// Sets up one stage: texture matrix, bump values, colour and alpha operations, and finally the
// texture. Just the transform flags are compared with remembered values; the matrix and the
// operations are sent on each call.
bool QvgDeviceD3D8::ApplyTextureStage(int32_t i, const QvgTextureStage& stage) {
    if (stage.bTransform) {
        if (!m_aStageTransform[i] || m_aStageTransformFlags[i] != uint32_t(stage.iTransformFlags)) {
            m_aStageTransform[i] = true;
            m_aStageTransformFlags[i] = uint32_t(stage.iTransformFlags);
            SendStageState(i, QVD3DTSS_TEXTURETRANSFORMFLAGS, uint32_t(stage.iTransformFlags));
        }
        SetTextureTransform(i, &stage.matrix);
    } else if (m_aStageTransform[i]) {
        m_aStageTransform[i] = false;
        m_aStageTransformFlags[i] = 0;
        SendStageState(i, QVD3DTSS_TEXTURETRANSFORMFLAGS, QVD3DTTFF_DISABLE);
        // The matrix goes back to identity along with the disabled flag, but only if this stage
        // had a transform before. Stages that do not use one cost nothing here.
        QvMatrix16 identity;
        identity.SetIdentity();
        SetTextureTransform(i, &identity);
    }
    if (stage.bBumpMap) {
        const QvMatrix16& m = stage.matrix;
        // Stage states take 32-bit integers, so floats are passed as their bit pattern, not
        // converted: 1.0 goes out as 0x3F800000. The stage's one matrix carries the 2x2 bump
        // matrix in its first two rows and the luminance scale and offset in the third.
        SendStageState(i, QVD3DTSS_BUMPENVMAT00, std::bit_cast<uint32_t>(m.Get(1, 1)));
        SendStageState(i, QVD3DTSS_BUMPENVMAT01, std::bit_cast<uint32_t>(m.Get(1, 2)));
        SendStageState(i, QVD3DTSS_BUMPENVMAT10, std::bit_cast<uint32_t>(m.Get(2, 1)));
        SendStageState(i, QVD3DTSS_BUMPENVMAT11, std::bit_cast<uint32_t>(m.Get(2, 2)));
        SendStageState(i, QVD3DTSS_BUMPENVLSCALE, std::bit_cast<uint32_t>(m.Get(3, 1)));
        SendStageState(i, QVD3DTSS_BUMPENVLOFFSET, std::bit_cast<uint32_t>(m.Get(3, 2)));
    }
    if (stage.iColorOp != QVGTOP_DISABLE) {
        // The engine's operation codes are one lower than Direct3D's, for colour and alpha alike.
        // The disabled case is tested separately, so it does not depend on this shift.
        SendStageState(i, QVD3DTSS_COLOROP, uint32_t(stage.iColorOp + 1));
        SendStageState(i, QVD3DTSS_COLORARG1, qvgTextureArgOf(stage.iColorArg1));
        SendStageState(i, QVD3DTSS_COLORARG2, qvgTextureArgOf(stage.iColorArg2));
        SendStageState(i, QVD3DTSS_COLORARG0, qvgTextureArgOf(stage.iColorArg0));
        if (stage.iAlphaOp != QVGTOP_DISABLE) {
            SendStageState(i, QVD3DTSS_ALPHAOP, uint32_t(stage.iAlphaOp + 1));
            SendStageState(i, QVD3DTSS_ALPHAARG1, qvgTextureArgOf(stage.iAlphaArg1));
            SendStageState(i, QVD3DTSS_ALPHAARG2, qvgTextureArgOf(stage.iAlphaArg2));
            SendStageState(i, QVD3DTSS_ALPHAARG0, qvgTextureArgOf(stage.iAlphaArg0));
        } else {
            // The alpha operation is switched off explicitly, since the stage would otherwise keep
            // the one from the previous material.
            SendStageState(i, QVD3DTSS_ALPHAOP, QVD3DTOP_DISABLE);
        }
        SendStageState(i, QVD3DTSS_RESULTARG, qvgTextureArgOf(stage.iResultArg));
        // 0 the stage's own set, 1..8 sets 0..7, 9/10/11 the camera-space
        // normal, position and reflection vector (the actors' and the scene's
        // materials use those); another code keeps the stage's own set.
        uint32_t index = uint32_t(i);
        if (!qvD3DEngineTexCoordIndex(uint32_t(stage.iTexCoordIndex), uint32_t(i), index)) index = uint32_t(i);
        SendStageState(i, QVD3DTSS_TEXCOORDINDEX, index);
    } else {
        SendStageState(i, QVD3DTSS_COLOROP, QVD3DTOP_DISABLE);
    }
    if (!m_pTexture) {
        if (stage.iTexture == 0) return true;
        static bool logged = false;   // once: this runs for every draw
        if (!logged) logged = !HasTextureManager("UseTexture");
        return false;
    }
    return m_pTexture->UseTexture(i, stage.iTexture);
}

void QvgDeviceD3D8::EndShader(QvgRenderState*) {}

// Gives the material's textures back to the manager. The loop is bounded by QVG_MAX_STAGES as well
// as by the stage count, so a count that is too large cannot run past the array.
void QvgDeviceD3D8::ReleaseShader(QvgRenderState* rs) {
    FlushPendingDraws();
    if (!rs) return;
    for (int32_t i = 0; i < rs->iStageCount && i < QVG_MAX_STAGES; ++i) {
        if (m_pTexture && rs->aStages[i].iTexture != 0) m_pTexture->ReleaseTexture(rs->aStages[i].iTexture);
        // Zeroing the handle makes a second call harmless: a texture already given back is not
        // released twice.
        rs->aStages[i].iTexture = 0;
    }
}

bool QvgDeviceD3D8::SetTextureTransform(int32_t stage, const QvMatrix16* matrix) {
    FlushPendingDraws();
    if (!(stage >= 0 && stage < m_Ability.iMaxMultiTextures))
        qvAssertFailed("iIdx>=0 && iIdx<m_Ability.iMaxMultiTextures", __FILE__, __LINE__);
    return m_pd3dDevice && matrix &&
           Ok(m_pd3dDevice->SetTransform(QVD3DTS_TEXTURE0 + uint32_t(stage), ToLayer(*matrix)));
}

bool QvgDeviceD3D8::GetTextureTransform(int32_t stage, QvMatrix16* matrix) {
    if (!(stage > 0 && stage < m_Ability.iMaxMultiTextures))
        qvAssertFailed("iIdx>0 && iIdx<m_Ability.iMaxMultiTextures", __FILE__, __LINE__);
    QvD3DMatrix m;
    if (!m_pd3dDevice || !matrix || !Ok(m_pd3dDevice->GetTransform(QVD3DTS_TEXTURE0 + uint32_t(stage), m)))
        return false;
    *matrix = FromLayer(m);
    return true;
}

void QvgDeviceD3D8::EnableFog(bool on) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_SET_STATE);
    // The early return covers both an unchanged setting and a missing device. In the latter case
    // m_bFogEnable keeps its old value, so the request is not mistaken later for one already sent.
    if (on == m_bFogEnable || !m_pd3dDevice) return;
    m_bFogEnable = on;
    SendState(QVD3DRS_FOGENABLE, on ? 1 : 0);
    if (on) {
        // Fog is computed per vertex, linearly between the start and end distances, and by true
        // distance instead of depth. The two states are sent again at each switch-on and left
        // alone at switch-off, when they have no effect.
        SendState(QVD3DRS_FOGVERTEXMODE, QVD3DFOG_LINEAR);
        SendState(QVD3DRS_RANGEFOGENABLE, 1);
    }
}

// Each of the three setters skips an unchanged value on its own, so moving just the end distance
// sends one state.
void QvgDeviceD3D8::SetFog(uint32_t color, float start, float end) {
    FlushPendingDraws();
    SetFogColor(color);
    SetFogStart(start);
    SetFogEnd(end);
}

void QvgDeviceD3D8::SetFogColor(uint32_t color) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_SET_STATE);
    if (color == m_dwFogColor || !m_pd3dDevice) return;
    m_dwFogColor = color;
    SendState(QVD3DRS_FOGCOLOR, color);
}

void QvgDeviceD3D8::SetFogStart(float start) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_SET_STATE);
    if (start == m_fFogStart || !m_pd3dDevice) return;
    m_fFogStart = start;
    // The device takes the distance as the float's bit pattern. A numeric conversion to integer
    // would be read back as a tiny, meaningless distance.
    SendState(QVD3DRS_FOGSTART, std::bit_cast<uint32_t>(start));
}

void QvgDeviceD3D8::SetFogEnd(float end) {
    FlushPendingDraws();
    QvgStatTimer timer(QVGSTAT_SET_STATE);
    if (end == m_fFogEnd || !m_pd3dDevice) return;
    m_fFogEnd = end;
    SendState(QVD3DRS_FOGEND, std::bit_cast<uint32_t>(end));
}

// ---- Accessors ---------------------------------------------------------------------------

bool QvgDeviceD3D8::CanDoWindowed() {
    const D3DDeviceInfo* device = CurrentDeviceInfo();
    return device && device->bCanDoWindowed;
}

const char* QvgDeviceD3D8::GetDeviceDescription() {
    const D3DDeviceInfo* device = CurrentDeviceInfo();
    return device ? device->strDesc : "";
}

// Returns a pointer into this device, refreshed by each call, so a caller must not free it and
// sees it change at the next call. It is null when no device exists.
const QvD3DCaps* QvgDeviceD3D8::GetDeviceCaps() {
    if (!m_pd3dDevice) return nullptr;
    m_layerCaps = m_pd3dDevice->GetDeviceCaps();
    return &m_layerCaps;
}

void QvgDeviceD3D8::UpdateTime() { m_dDeviceTime = AppTime(); }
void QvgDeviceD3D8::AddStatText(const char* text) { m_statText.Add(text); }
void QvgDeviceD3D8::AddStatSeparator() { m_statText.AddSeparator(); }
bool QvgDeviceD3D8::GetStat(const char* option) { return m_statSwitches.Get(option); }
// An option the switches do not accept returns false and changes nothing. Otherwise timing is
// decided again from both switches that need it, so turning one off leaves timing on while the
// other is still shown.
bool QvgDeviceD3D8::SetStat(const char* option, bool on) {
    if (!m_statSwitches.Set(option, on)) return false;
    // The operations' ticks are read only while a line shows them.
    qvgStatSetOperationsTimed(m_statSwitches.Is(QvgStatSwitches::RENDER) || m_statSwitches.Is(QvgStatSwitches::VBUF));
    return true;
}

// Appends the lines for each statistics group that is switched on; DrawStatText places and draws
// them afterwards. Nothing is added while a texture is being rendered to, which keeps the text out
// of off-screen images. The groups are independent, and their order here is the order on screen.
void QvgDeviceD3D8::ComposeStatText() {
    if (!m_statSwitches.Any() || m_iRenderTargetStackSize > 0) return;
    // Formats a counter as its number of calls this frame followed by the milliseconds spent, so a
    // format passed in must take an int and then a double.
    auto counter = [this](const char* format, QvgStatCounterId id) {
        const QvgStatCounter& c = qvgStatCounter(id);
        m_statText.AddFormat(format, int(c.dwFrameCount), c.FrameMilliseconds());
    };
    D3DVertexStreamManager* vertices = m_pDeviceStreams ? &m_pDeviceStreams->Vertices() : nullptr;
    D3DIndexStreamManager* indices = m_pDeviceStreams ? &m_pDeviceStreams->Indices() : nullptr;
    if (m_statSwitches.Is(QvgStatSwitches::VMEM)) {
        m_statText.AddSeparator();
        uint64_t buffers = 0;
        // Static bytes are widened to 64 bits before the addition, so that the sum of the static
        // and ring buffers is formed in the wider type.
        if (vertices) buffers += uint64_t(vertices->GetStaticBytes()) + vertices->GetRingBytes();
        if (indices) buffers += uint64_t(indices->GetStaticBytes()) + indices->GetRingBytes();
        m_statText.Add(("Available  : " + qvgThousands(GetAvailableTextureMem())).c_str());
        m_statText.Add(("TextureUsed: " + qvgThousands(m_pTexture ? m_pTexture->GetDeviceTextureBytes() : 0)).c_str());
        m_statText.Add(("Buffer Used: " + qvgThousands(buffers)).c_str());
    }
    if (m_statSwitches.Is(QvgStatSwitches::VBUF)) {
        m_statText.AddSeparator();
        counter("VB Lock  : %3d, %.3f", QVGSTAT_VB_LOCK);
        counter("VB Unlock: %3d, %.3f", QVGSTAT_VB_UNLOCK);
        counter("VB Set   : %3d, %.3f", QVGSTAT_VB_SET);
        m_statText.Add(("VB Upload: " + qvgThousands(m_dwLockedVertexBytes)).c_str());
        if (vertices) {
            m_statText.AddFormat("VB Static: %d %s", int(vertices->GetStaticCount()),
                                 qvgThousands(vertices->GetStaticBytes()).c_str());
            m_statText.AddFormat("VBDynamic: %d %s %d ", int(vertices->GetRingCount()),
                                 qvgThousands(vertices->GetRingBytes()).c_str(), int(vertices->GetReclaims()));
            m_statText.AddFormat("VB Entry : %d ", int(vertices->GetLiveEntries()));
        }
        counter("IB Lock  : %3d, %.3f", QVGSTAT_IB_LOCK);
        counter("IB Unlock: %3d, %.3f", QVGSTAT_IB_UNLOCK);
        counter("IB Set   : %3d, %.3f", QVGSTAT_IB_SET);
        m_statText.Add(("IB Upload: " + qvgThousands(m_dwLockedIndexBytes)).c_str());
        if (indices) {
            // The index manager's static line has its own label.
            m_statText.AddFormat("IB Static: %d %s", int(indices->GetStaticCount()),
                                 qvgThousands(indices->GetStaticBytes()).c_str());
            m_statText.AddFormat("IBDynamic: %d %s %d ", int(indices->GetRingCount()),
                                 qvgThousands(indices->GetRingBytes()).c_str(), int(indices->GetReclaims()));
            m_statText.AddFormat("IB Entry : %d ", int(indices->GetLiveEntries()));
        }
    }
    if (m_statSwitches.Is(QvgStatSwitches::RENDER)) {
        m_statText.AddSeparator();
        // The variable holds seconds, as written by RenderScene, and the line shows milliseconds:
        // 0.016 appears as 16.000.
        m_statText.AddFormat("   Graph:      %.3f", double(m_pGraphTime->GetFloat()) * 1000.0);
        m_statText.AddFormat("  Render:      %.3f", double(m_pRenderTime->GetFloat()) * 1000.0);
        // The frame move runs before Render clears the frame values: the line shows its measured time.
        m_statText.AddFormat("   GTick:      %.3f", qvgStatCounter(QVGSTAT_TICK).LastMilliseconds());
        counter("SetState: %3d, %.3f", QVGSTAT_SET_STATE);
        counter("SetStaRl: %3d, %.3f", QVGSTAT_SET_STATE_REAL);
        counter("SetShade: %3d, %.3f", QVGSTAT_SET_SHADER);
        counter("  UseTex: %3d, %.3f", QVGSTAT_USE_TEXTURE);
        counter("    Draw: %3d, %.3f", QVGSTAT_DRAW);
        counter("   DrawV: %3d, %.3f", QVGSTAT_DRAW_VB);
        counter("   DrawI: %3d, %.3f", QVGSTAT_DRAW_INDEXED);
        counter("  DrawIV: %3d, %.3f", QVGSTAT_DRAW_INDEXED_VB);
        counter("SetLight: %3d, %.3f", QVGSTAT_SET_LIGHT);
        counter(" SetMatx: %3d, %.3f", QVGSTAT_SET_MATRIX);
        counter("SetMater: %3d, %.3f", QVGSTAT_SET_MATERIAL);
        counter("   UFont: %3d, %.3f", QVGSTAT_FONT);
        counter("   Clear: %3d, %.3f", QVGSTAT_CLEAR);
        // The present follows Render: the line shows the last frame's.
        m_statText.AddFormat(" Present:      %.3f", qvgStatCounter(QVGSTAT_PRESENT).LastMilliseconds());
    }
    if (m_statSwitches.Is(QvgStatSwitches::TEXTURE) && m_pTexture) {
        m_statText.AddSeparator();
        m_statText.Add(("VideoMem: " + qvgThousands(m_pTexture->GetVideoMemoryBudget())).c_str());
        m_statText.AddFormat("UsedVideo: %s (%d)", qvgThousands(m_pTexture->GetDeviceTextureBytes()).c_str(),
                             int(m_pTexture->GetDeviceTextureCount()));
        m_statText.AddFormat("TexUsedMem: %s (%d)", qvgThousands(m_pTexture->GetUsedBytes()).c_str(),
                             int(m_pTexture->GetUsedCount()));
        m_statText.AddFormat("TexUnuseMem: %s (%d)", qvgThousands(m_pTexture->GetCachedBytes()).c_str(),
                             int(m_pTexture->GetCachedCount()));
    }
    QvBase* base = QvBase::GetPublished();
    if (m_statSwitches.Is(QvgStatSwitches::FILE))
        ComposeFileLines(base ? base->GetFileSystem() : nullptr, base ? &base->GetVariables() : nullptr);
    if (m_statSwitches.Is(QvgStatSwitches::FPS)) {
        char line[QvgStatText::MAX_LINE + 1];
        // In overdraw mode the line also carries the overdraw figure, and a legend is drawn. The
        // percent sign comes before the number, so 1200 primitives and 2.5 read as "F: 1200,
        // %2.50".
        if (m_bPostActive && m_iPostEffectMode == QVG_POST_OVERDRAW) {
            std::snprintf(line, sizeof line, "%s F: %d, %%%.2f", GetFrameStats(), int(m_dwPrimitives),
                          double(m_fOverdraw));
            // Goes to the head of the text although it is composed late, so the frame rate stays
            // at the top whichever other groups are on.
            AddStatTextFirst(line);
            DrawOverdrawLegend();
        } else {
            std::snprintf(line, sizeof line, "%s F: %d", GetFrameStats(), int(m_dwPrimitives));
            AddStatTextFirst(line);
        }
    }
    if (m_statSwitches.Is(QvgStatSwitches::ENGINE)) ComposeEngineLines(base ? &base->GetEngines() : nullptr);
}

void QvgDeviceD3D8::ComposeFileLines(QvFile* files, QvVarRegistry* variables) {
    m_statText.AddSeparator();
    // Negative counts are shown as 0. Cast straight to an unsigned 64-bit number, -1 would print
    // as an enormous figure.
    auto bytes = [](int32_t n) { return qvgThousands(n > 0 ? uint64_t(n) : 0); };
    m_statText.Add(("Read Byte : " + bytes(files ? files->GetReadBytes() : 0)).c_str());
    m_statText.AddFormat("Read File : %d", files ? int(files->GetReadFileCount()) : 0);
    m_statText.Add(("Write Byte: " + bytes(files ? files->GetWriteBytes() : 0)).c_str());
    m_statText.Add(("Cache Byte: " + bytes(files ? files->GetBytes() : 0)).c_str());
    m_statText.AddFormat("Cache File: %d", files ? int(files->GetFiles()) : 0);
    // Looked up at each use rather than remembered: a variable may go away with its owner.
    if (QvVar* opening = variables ? variables->Find("opening_files", 127) : nullptr)
        m_statText.AddFormat("Opening   : %d", int(opening->GetInt()));
}

void QvgDeviceD3D8::ComposeEngineLines(const QvEngineList* engines) {
    m_statText.AddSeparator();
    // The separator above is written even when there is no engine list, so the group then shows as
    // empty.
    if (!engines) return;
    const double frequency = qvGetPerfFrequency();
    for (size_t i = 0; i < engines->GetUpdateCount(); ++i) {
        const QvEngine* engine = engines->GetUpdated(i);
        // Turns clock ticks into milliseconds: 20000 ticks at 10,000,000 per second give 2.0. A
        // clock that reports no frequency gives 0 instead of a division by zero.
        const double ms =
            frequency > 0.0 ? double(engine->GetStatistics().m_iTimeThisFrame) * 1000.0 / frequency : 0.0;
        m_statText.AddFormat("%.3f %s", ms, engine->GetName());
    }
}

// The text object works out positions from the back buffer height and calls back once for each
// placed line. Without a device the height is 0 and DrawText returns early.
void QvgDeviceD3D8::DrawStatText() {
    const int32_t height = m_pd3dDevice ? int32_t(m_pd3dDevice->GetBackBufferHeight()) : 0;
    m_statText.Draw(height, [this](const QvgStatText::Placed& p) {
        (void)DrawText(float(p.x), float(p.y), p.color, p.text, 0);
    });
}

// Lists the device's modes with their refresh rates by matching each one against the adapter's
// modes. A device mode has no rate of its own here, so one that the adapter offers at 60 and 75 Hz
// gives two entries. A max of 0 or less means no limit.
int32_t QvgDeviceD3D8::EnumDisplayModes(QvgDisplayMode* out, int32_t max) {
    const D3DDeviceInfo* device = CurrentDeviceInfo();
    if (!device || !m_pSource) return 0;
    int32_t count = 0;
    const uint32_t adapterModes = m_pSource->GetAdapterModeCount(m_dwAdapter);
    for (uint32_t m = 0; m < device->dwNumModes; ++m) {
        if (max > 0 && int32_t(m) >= max) break;
        const D3DModeInfo& mode = device->modes[m];
        const int32_t bits = qvgFormatBits(mode.Format);
        for (uint32_t a = 0; a < adapterModes; ++a) {
            QvD3DDisplayMode display;
            if (!m_pSource->EnumAdapterModes(m_dwAdapter, a, display)) continue;
            if (display.Width != mode.Width || display.Height != mode.Height || display.Format != mode.Format) continue;
            // A null out turns the call into a plain count. The count goes on rising once the
            // array is full, so the result can be larger than the number of entries written: with
            // max 1, the two-rate mode above writes one entry and returns 2.
            if (out && (max <= 0 || count < max))
                out[count] = {int32_t(mode.Width), int32_t(mode.Height), bits, int32_t(display.RefreshRate)};
            ++count;
        }
    }
    return count;
}

// Shows an error, adding the likely reasons when the text is the framework's message about missing
// functionality. Those reasons come from the flags that ConfirmDevice cleared while devices were
// being checked, so they are meaningful only after that.
bool QvgDeviceD3D8::DisplayErrorMsg(const char* text, bool) {
    char message[600];
    std::snprintf(message, sizeof message, "%s", text ? text : "");
    if (std::strstr(message, "This sample requires functionality that is")) {
        // The size given to strncat is the room left in the buffer less one for the terminator, so
        // a long message is cut short instead of overrunning. It is worked out afresh for the
        // second text, which may follow the first.
        if (!m_bDynamicTextureSupported)
            std::strncat(message, "\nNot supported dynamic texture", sizeof message - std::strlen(message) - 1);
        if (!m_bTextureAlphaSupported)
            std::strncat(message, "\nNot supported texture alpha", sizeof message - std::strlen(message) - 1);
    }
    return ReportError(message);
}

// Decides whether a candidate device will do: 0 accepts it and QVE_FAIL rejects it. The two
// support flags are only ever cleared here, so one weak candidate leaves its mark even if a later
// one is accepted.
int32_t QvgDeviceD3D8::ConfirmDevice(const QvgD3DCaps8& caps, uint32_t behaviour, QvD3DFormat) {
    // A pure device cannot report most of its state back, which GetTransform, GetTextureAddress
    // and PushViewport depend on. It is turned down before its capabilities are looked at, so it
    // leaves the flags alone.
    if (behaviour & QVD3DCREATE_PUREDEVICE) return QVE_FAIL;
    // Missing dynamic textures are only noted for the error message, whereas missing texture alpha
    // below also rejects the device.
    if (!(caps.Caps2 & QVD3DCAPS2_DYNAMICTEXTURES)) m_bDynamicTextureSupported = false;
    if (!(caps.TextureCaps & (QVD3DPTEXTURECAPS_ALPHAPALETTE | QVD3DPTEXTURECAPS_ALPHA))) {
        m_bTextureAlphaSupported = false;
        return QVE_FAIL;
    }
    return 0;
}

}  // namespace qv_graph_dx8
