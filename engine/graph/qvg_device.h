#pragma once
// The engine's graphics device: an abstract QvObject whose virtual operations
// every drawing client uses, implemented on the Direct3D 8-style layer by
// QvgDeviceD3D8. The base owns the texture manager and fronts it by handle,
// keeps the camera's matrices and the vertex format, holds the render-target
// stack and the three display settings of the main window, raises the device's
// engine events, registers "gstat" and "dumptex", and offers debug drawing and
// projection operations. One device per process; main thread only.
#include "qv_object.h"
#include "qv_smart_ptr.h"
#include "qvg_texture.h"
#include "qvm_matrix.h"
#include "qvm_vertex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvD3D;
class QvD3DDevice;
class QvD3DVertexBuffer;
class QvD3DIndexBuffer;
struct QvD3DCaps;

namespace qv_base {
class QvArchive;
class QvCamera;
class QvCommandMgr;
struct QvCommandParams;
class QvEventBroadcast;
class QvEventDef;
class QvIni;
class QvLog;
}  // namespace qv_base

namespace qv_graph {

class QvWindow;

// ---- Engine codes that cross the interface ---------------------------------

// Render-state indices.
enum : int32_t {
    QVGRS_ZENABLE = 0, QVGRS_ZWRITEENABLE = 1, QVGRS_ZFUNC = 2, QVGRS_COLORWRITEENABLE = 3,
    QVGRS_ALPHATESTENABLE = 4, QVGRS_ALPHAREF = 5, QVGRS_ALPHAFUNC = 6, QVGRS_CULLMODE = 7,
    QVGRS_DITHERENABLE = 8, QVGRS_LIGHTING = 9, QVGRS_ALPHABLENDENABLE = 10, QVGRS_SRCBLEND = 11,
    QVGRS_DESTBLEND = 12, QVGRS_AMBIENT = 13, QVGRS_FILLMODE = 14, QVGRS_DIFFUSEMATERIALSOURCE = 15,
    QVGRS_SPECULARMATERIALSOURCE = 16, QVGRS_AMBIENTMATERIALSOURCE = 17, QVGRS_EMISSIVEMATERIALSOURCE = 18,
    QVGRS_SPECULARENABLE = 19, QVGRS_BLENDOP = 20, QVGRS_MULTISAMPLEANTIALIAS = 21,
    QVGRS_NORMALIZENORMALS = 22, QVGRS_EDGEANTIALIAS = 23,
    QVGRS_COUNT = 24,
};

// Primitive types.
enum : int32_t {
    QVGPT_TRIANGLELIST = 0, QVGPT_TRIANGLEFAN = 1, QVGPT_TRIANGLESTRIP = 2, QVGPT_LINELIST = 3,
    QVGPT_LINESTRIP = 4, QVGPT_POINTLIST = 5,
};

// Transform modes; QVGTS_TEXTURE is refused by SetTransform (texture transforms have their own calls).
enum : int32_t { QVGTS_WORLD = 0, QVGTS_VIEW = 1, QVGTS_PROJECTION = 2, QVGTS_TEXTURE = 3 };

// Vertex-format code bits.
enum : uint32_t {
    QVGFVF_XYZ = 1, QVGFVF_XYZRHW = 2, QVGFVF_NORMAL = 4, QVGFVF_DIFFUSE = 8, QVGFVF_TEX1 = 16,
    QVGFVF_TEX2 = 32, QVGFVF_TEX3 = 64, QVGFVF_TEX4 = 128, QVGFVF_SPECULAR = 256,
    QVGFVF_VERTEXSHADER = 0x8000,   // not supported
};
constexpr uint32_t QVG_VERTEX_DEBUG = QVGFVF_XYZ | QVGFVF_DIFFUSE;            // 9
constexpr uint32_t QVG_VERTEX_DEBUG_TEX = QVG_VERTEX_DEBUG | QVGFVF_TEX1;     // 25
constexpr uint32_t QVG_VERTEX_SCREEN = QVGFVF_XYZRHW | QVGFVF_DIFFUSE;        // 10

// Buffer lock flags.
enum : uint32_t { QVGLK_NONE = 0, QVGLK_READONLY = 1, QVGLK_DISCARD = 2, QVGLK_NOOVERWRITE = 3, QVGLK_NOSYSLOCK = 4 };

// Blend factors (the Direct3D value is the engine value + 1).
enum : int32_t {
    QVGBLEND_ZERO = 0, QVGBLEND_ONE = 1, QVGBLEND_SRCCOLOR = 2, QVGBLEND_INVSRCCOLOR = 3, QVGBLEND_SRCALPHA = 4,
    QVGBLEND_INVSRCALPHA = 5, QVGBLEND_DESTALPHA = 6, QVGBLEND_INVDESTALPHA = 7, QVGBLEND_DESTCOLOR = 8,
    QVGBLEND_INVDESTCOLOR = 9, QVGBLEND_SRCALPHASAT = 10, QVGBLEND_BOTHSRCALPHA = 11,
};

// Texture operations (the Direct3D value is the engine value + 1; 0 disables the stage).
enum : int32_t {
    QVGTOP_DISABLE = 0, QVGTOP_SELECTARG1 = 1, QVGTOP_SELECTARG2 = 2, QVGTOP_MODULATE = 3, QVGTOP_MODULATE2X = 4,
    QVGTOP_MODULATE4X = 5, QVGTOP_ADD = 6, QVGTOP_ADDSIGNED = 7, QVGTOP_ADDSIGNED2X = 8, QVGTOP_SUBTRACT = 9,
    QVGTOP_ADDSMOOTH = 10, QVGTOP_BLENDDIFFUSEALPHA = 11, QVGTOP_BLENDTEXTUREALPHA = 12,
    QVGTOP_BLENDFACTORALPHA = 13, QVGTOP_BLENDTEXTUREALPHAPM = 14, QVGTOP_BLENDCURRENTALPHA = 15,
    QVGTOP_PREMODULATE = 16, QVGTOP_MODULATEALPHA_ADDCOLOR = 17, QVGTOP_MODULATECOLOR_ADDALPHA = 18,
    QVGTOP_MODULATEINVALPHA_ADDCOLOR = 19, QVGTOP_MODULATEINVCOLOR_ADDALPHA = 20, QVGTOP_BUMPENVMAP = 21,
    QVGTOP_BUMPENVMAPLUMINANCE = 22, QVGTOP_DOTPRODUCT3 = 23, QVGTOP_MULTIPLYADD = 24, QVGTOP_LERP = 25,
};

// Texture arguments.
enum : int32_t {
    QVGTA_NONE = 0, QVGTA_DIFFUSE = 1, QVGTA_CURRENT = 2, QVGTA_TEXTURE = 3, QVGTA_TFACTOR = 4,
    QVGTA_SPECULAR = 5, QVGTA_TEMP = 6,
};

// Texture filters and address modes.
enum : int32_t { QVGTEXF_NONE = 0, QVGTEXF_POINT = 1, QVGTEXF_LINEAR = 2, QVGTEXF_ANISOTROPIC = 3 };
enum : int32_t {
    QVGTADDRESS_WRAP = 0, QVGTADDRESS_MIRROR = 1, QVGTADDRESS_CLAMP = 2, QVGTADDRESS_BORDER = 3,
    QVGTADDRESS_MIRRORONCE = 4,
};

// Light types.
enum : int32_t { QVGLIGHT_POINT = 0, QVGLIGHT_SPOT = 1, QVGLIGHT_DIRECTIONAL = 2, QVGLIGHT_PARALLELPOINT = 3 };

// Engine pixel formats of the back buffer and the redraw image.
enum : int32_t {
    QVGFMT_A8R8G8B8 = 0, QVGFMT_X8R8G8B8 = 1, QVGFMT_R8G8B8 = 2, QVGFMT_A1R5G5B5 = 3, QVGFMT_A4R4G4B4 = 4,
    QVGFMT_R5G6B5 = 5, QVGFMT_X1R5G5B5 = 6, QVGFMT_X4R4G4B4 = 7,
};

// PushRenderTarget's depth handle: 0 no depth surface, -1 the back buffer's depth surface.
constexpr int32_t QVG_DEPTH_NONE = 0;
constexpr int32_t QVG_DEPTH_BACKBUFFER = -1;

constexpr int32_t QVG_MAX_STAGES = 8;
constexpr int32_t QVG_RENDER_TARGET_STACK = 10;
constexpr int32_t QVG_DISPLAY_SETTINGS = 3;

// ---- Records that cross the interface ---------------------------------------

struct QvgTextureStage {
    int32_t iTexture = 0;          // texture handle, 0 none
    int32_t iColorOp = QVGTOP_MODULATE;
    int32_t iColorArg1 = QVGTA_TEXTURE;
    int32_t iColorArg2 = QVGTA_DIFFUSE;
    int32_t iAlphaOp = QVGTOP_SELECTARG1;
    int32_t iAlphaArg1 = QVGTA_TEXTURE;
    int32_t iAlphaArg2 = QVGTA_DIFFUSE;
    int32_t iColorArg0 = QVGTA_DIFFUSE;
    int32_t iAlphaArg0 = QVGTA_DIFFUSE;
    int32_t iResultArg = QVGTA_CURRENT;
    int32_t iTexCoordIndex = 0;    // 0 the stage's own, v (1..7) set v - 1
    bool bTransform = false;
    bool bBumpMap = false;
    qv_base::QvMatrix16 matrix;    // texture transform, or the bump matrix in its first rows
    int32_t iTransformFlags = 2;   // texture-transform flags (count 2)
};

// The render-state block in which materials, the user interface and the console
// hand their drawing state to the device. A plain value: it owns no texture
// references (ReleaseShader releases the stages' textures on request).
struct QvgRenderState {
    bool bAlphaTest = false;
    bool bTwoSided = false;
    bool bAlphaBlend = false;
    int32_t iSrcBlend = QVGBLEND_SRCALPHA;
    int32_t iDestBlend = QVGBLEND_INVSRCALPHA;
    uint32_t dwTextureFactor = 0xFFFFFFFF;
    int32_t iStageCount = 0;
    QvgTextureStage aStages[QVG_MAX_STAGES];
};

struct QvgMaterial {
    uint32_t dwDiffuse = 0xFFFFFFFF;
    uint32_t dwAmbient = 0xFFFFFFFF;
    uint32_t dwSpecular = 0;
    uint32_t dwEmissive = 0;
    float fPower = 1.0f;
};

// A light; lists for lighting on the processor chain records through pNext.
struct QvgLight {
    int32_t iType = QVGLIGHT_POINT;
    float fDiffuseR = 0, fDiffuseG = 0, fDiffuseB = 0;
    float fSpecularR = 0, fSpecularG = 0, fSpecularB = 0;
    float fAmbientR = 0, fAmbientG = 0, fAmbientB = 0;
    qv_base::QvVector3 vPosition{0, 0, 0};
    qv_base::QvVector3 vDirection{0, 0, 0};
    float fRange = 0, fFalloff = 0, fTheta = 0, fPhi = 0;
    float fAttenuation0 = 0, fAttenuation1 = 0, fAttenuation2 = 0;
    QvgLight* pNext = nullptr;
};

// One way of showing the main window: 0 windowed, 1 full screen by changing the
// desktop's mode (pop-up window), 2 the device's exclusive full screen.
struct QvgDisplaySetting {
    int32_t iIndex = 0;
    bool bValid = false;
    bool bResizeWindow = false;
    bool bChangeDisplayMode = false;
    bool bExclusive = false;
    int32_t x = 0, y = 0;          // the client area's screen position, remembered on leaving
    int32_t iWidth = -1, iHeight = -1, iBits = 16, iRefresh = 60;
    QvWindow* pWindow = nullptr;
    uint32_t dwStyle = 0;
};

// A display mode of the adapter.
struct QvgDisplayMode {
    int32_t iWidth = 0, iHeight = 0, iBits = 0, iRefresh = 0;
};

// The device abilities the engine consults instead of the device layer
// (all zero until the first device is created).
struct QvgAbility {
    bool bFullscreenAntialias = false;
    int32_t iMaxTextureWidth = 0;
    int32_t iMaxTextureHeight = 0;
    int32_t iMaxMultiTextures = 0;
    int32_t iMaxTextureBlendStages = 0;
    bool bSquareOnly = false;
    bool bBumpEnvMap = false;
    bool bDynamicTexture = false;
    bool bDotProduct3 = false;
    bool bTexOpBumpEnvMap = false;
    bool bTexOpBumpEnvMapLuminance = false;
    bool bMultiplyAdd = false;
    bool bAddressBorder = false;
    bool bAddressClamp = false;
    bool bAddressWrap = false;
    bool bMipMap = false;
    bool bTssArgTemp = false;
    int32_t iMaxPrimitiveCount = 0;
    int32_t iMaxVertexIndex = 0;
    int32_t iMaxStreams = 0;
    int32_t iMaxStreamStride = 0;
    uint8_t byReserved = 0;
    bool bVertexShader = false;
    bool bPixelShader = false;
    uint16_t wVertexShaderMajor = 0, wVertexShaderMinor = 0;
    uint16_t wPixelShaderMajor = 0, wPixelShaderMinor = 0;
};

// What the device does to the desktop and the window when a display setting
// changes. The default drives the platform window; tests install a recorder.
// Styles are the window-style bits of the settings (QVG_WS_*).
constexpr uint32_t QVG_WS_POPUP = 0x80000000u;
constexpr uint32_t QVG_WS_VISIBLE = 0x10000000u;
constexpr uint32_t QVG_WS_BORDER = 0x00800000u;
constexpr uint32_t QVG_WS_OVERLAPPEDWINDOW = 0x00CF0000u;
struct QvgDisplayHost {
    virtual ~QvgDisplayHost() = default;
    // Changes the desktop's display mode; false when refused.
    virtual bool ChangeDisplaySettings(int32_t width, int32_t height, int32_t bits, int32_t refresh) = 0;
    // Restores the desktop's registered mode; false when refused.
    virtual bool RestoreDisplaySettings() = 0;
    virtual uint32_t GetWindowStyle(QvWindow* window) = 0;
    virtual void SetWindowStyle(QvWindow* window, uint32_t style) = 0;
    // The client area's origin in screen coordinates.
    virtual void GetClientOrigin(QvWindow* window, int32_t& x, int32_t& y) = 0;
    // Places and sizes the window's outer rectangle.
    virtual void MoveWindow(QvWindow* window, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Sizes the window's outer rectangle without moving it.
    virtual void SetWindowSize(QvWindow* window, int32_t width, int32_t height) = 0;
    // The outer size for a client size under a style.
    virtual void AdjustWindowRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom, uint32_t style) = 0;
};
// The process-wide host (never null); installing null restores the default.
void qvgSetDisplayHost(QvgDisplayHost* host);
QvgDisplayHost& qvgGetDisplayHost();

// The graph service's "Graph" logger (a child of the engine's root logger);
// null while the engine has no logger.
qv_base::QvLog* qvgGetGraphLog();

// A drawer that holds its draws back to send many as one (the UI device's
// images). While it holds any it is the device's pending drawer; the device
// calls FlushPendingDraws before any other draw, state change, target change,
// texture update or read-back reaches it, so what reaches the screen keeps the
// order of the calls whoever makes them. The device forgets the drawer before
// calling it, so the flush's own calls do not call back.
class QvgPendingDraws {
public:
    virtual void FlushPendingDraws() = 0;

protected:
    ~QvgPendingDraws() = default;
};

// ---- The device --------------------------------------------------------------

class QvgDevice : public qv_base::QvObject {
    QV_OBJECT_DECLARE(QvgDevice)
public:
    QvgDevice();
    ~QvgDevice() override;

    // -- Virtual operations, in slot order ------------------------------------
    // Initialises the texture manager, raises "DeviceInit", registers "gstat"
    // and "dumptex", and with "AutoCreate" creates the device on the first window.
    [[nodiscard]] virtual bool Init(qv_base::QvIni* ini);
    // The render-target stack must be empty.
    virtual void Shutdown();
    virtual uint32_t CreatePixelShader(const char* asmText) = 0;   // 0 on failure
    virtual int32_t DeletePixelShader(uint32_t handle) = 0;        // the layer's result code
    virtual bool SetPixelShader(uint32_t handle) = 0;              // 0: the fixed pipeline
    virtual void FrameMove() = 0;
    virtual void RenderScene() = 0;
    virtual bool BeginScene() = 0;
    virtual int32_t EndScene() = 0;
    virtual void RenderRedraw() = 0;
    virtual bool Clear(bool stencil, bool target, bool zbuffer, uint32_t color, float z, uint32_t stencilValue) = 0;
    virtual bool ApplyVertexFormat() = 0;
    // depth: a record, null for no depth surface, or QvgDepthBackBuffer().
    virtual bool SetRenderTarget(QvgTextureItem* target, QvgTextureItem* depth) = 0;
    virtual bool PopRenderTarget();
    virtual bool ResetRenderTarget() = 0;
    virtual bool SaveRenderTargetToFile(const char* fileName, bool jpeg);
    virtual bool SaveRenderTargetToStream(qv_base::QvArchive* archive, bool jpeg);
    virtual bool SetRenderState(int32_t index, uint32_t value) = 0;
    virtual uint32_t GetRenderState(int32_t index) = 0;
    virtual bool CreateStateBlock2D(uint32_t* handle) = 0;
    virtual bool BeginStateBlock() = 0;
    virtual bool EndStateBlock(uint32_t* handle) = 0;
    virtual bool DeleteStateBlock(uint32_t handle) = 0;
    virtual bool ApplyStateBlock(uint32_t handle) = 0;
    virtual bool CaptureStateBlock(uint32_t handle) = 0;
    virtual bool SetAmbient(uint32_t color) = 0;
    virtual bool EnableLighting(bool on) = 0;
    // Null switches off the lights from index on.
    virtual bool SetLight(int32_t index, const QvgLight* light) = 0;
    virtual bool SetTransform(int32_t mode, const qv_base::QvMatrix16* matrix) = 0;
    virtual bool GetTransform(int32_t mode, qv_base::QvMatrix16* matrix) = 0;
    virtual void PushViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) = 0;
    virtual void PopViewport() = 0;
    virtual bool DrawPrimitive(int32_t type, const void* vertices, int32_t vertexCount, int32_t primitiveCount) = 0;
    virtual bool DrawPrimitiveVB(int32_t type, int32_t startVertex, int32_t vertexCount, int32_t primitiveCount) = 0;
    virtual bool DrawIndexPrimitive(int32_t type, const void* vertices, int32_t vertexCount, const uint16_t* indices,
                                    int32_t indexCount, int32_t primitiveCount) = 0;
    virtual bool DrawIndexPrimitiveVB(int32_t type, int32_t baseVertex, int32_t vertexCount, int32_t startIndex,
                                      int32_t primitiveCount) = 0;
    virtual bool DrawText(float x, float y, uint32_t color, const char* text, uint32_t flags) = 0;
    virtual bool SetStream(int32_t streamNumber, uint32_t handle) = 0;
    virtual bool SetIndices(uint32_t handle) = 0;
    virtual bool CreateVertexBuffer(uint32_t size, QvD3DVertexBuffer** out, uint32_t flags) = 0;
    virtual bool LockVertexBuffer(QvD3DVertexBuffer* buffer, uint8_t** data, uint32_t offset, uint32_t size,
                                  uint32_t lockFlags) = 0;
    virtual bool UnLockVertexBuffer(QvD3DVertexBuffer* buffer) = 0;
    virtual bool ReleaseVertexBuffer(QvD3DVertexBuffer* buffer) = 0;
    virtual bool CreateIndexBuffer(uint32_t size, QvD3DIndexBuffer** out, uint32_t flags) = 0;
    virtual bool LockIndexBuffer(QvD3DIndexBuffer* buffer, uint8_t** data, uint32_t offset, uint32_t size,
                                 uint32_t lockFlags) = 0;
    virtual bool UnLockIndexBuffer(QvD3DIndexBuffer* buffer) = 0;
    virtual bool ReleaseIndexBuffer(QvD3DIndexBuffer* buffer) = 0;
    virtual bool SetMaterial(const QvgMaterial* material) = 0;
    virtual bool SetMaterialRGB(const qv_base::QvVector3& diffuse, const qv_base::QvVector3& ambient,
                                const qv_base::QvVector3& specular, const qv_base::QvVector3& emissive,
                                float power) = 0;
    virtual bool SetMaterialRGBA(const qv_base::QvVector4& diffuse, const qv_base::QvVector4& ambient,
                                 const qv_base::QvVector4& specular, const qv_base::QvVector4& emissive,
                                 float power) = 0;
    virtual uint32_t GetAvailableTextureMem();   // base: 0
    // Whether the device rasterises on the processor, where drawing into a
    // texture and sampling it within a frame stalls the caller (base: no).
    virtual bool IsSoftwareRasterizer() const { return false; }
    virtual int32_t GetTextureAddress() = 0;
    virtual void ChooseTextureFormats(int32_t backBufferBits) = 0;
    virtual void SetMipFilter(int32_t filter) = 0;
    virtual void SetMinFilter(int32_t filter) = 0;
    virtual void SetMagFilter(int32_t filter) = 0;
    virtual void SetTextureAddress(int32_t mode) = 0;
    virtual void SetBorderColor(uint32_t color) = 0;
    virtual bool SetShader(QvgRenderState* renderState) = 0;
    virtual void EndShader(QvgRenderState* renderState) = 0;
    virtual void ReleaseShader(QvgRenderState* renderState) = 0;
    virtual bool SetTextureTransform(int32_t stage, const qv_base::QvMatrix16* matrix) = 0;
    virtual bool GetTextureTransform(int32_t stage, qv_base::QvMatrix16* matrix) = 0;
    virtual void EnableFog(bool on) = 0;
    virtual void SetFog(uint32_t color, float start, float end) = 0;
    virtual void SetFogColor(uint32_t color) = 0;
    virtual void SetFogStart(float start) = 0;
    virtual void SetFogEnd(float end) = 0;
    virtual bool IsWindowed() = 0;
    virtual bool HasFocus() = 0;
    virtual bool IsActive() = 0;
    virtual bool CanDoWindowed() = 0;
    // Adapts the back buffer and viewport to the window's client size.
    virtual void ResizeToWindow() = 0;
    virtual int32_t ReservedZero() = 0;   // answers 0
    virtual int32_t EnumDisplayModes(QvgDisplayMode* out, int32_t max) = 0;
    virtual const char* GetDeviceDescription() = 0;
    virtual QvD3D* GetD3D() = 0;
    virtual QvD3DDevice* GetD3DDevice() = 0;
    virtual const QvD3DCaps* GetDeviceCaps() = 0;
    virtual void ReservedNothing() = 0;   // does nothing
    virtual void UpdateTime() = 0;
    virtual float GetElapsedTime() = 0;
    virtual double GetTime() = 0;
    virtual bool GetStat(const char* option);               // base: false
    virtual bool SetStat(const char* option, bool on);      // base: false
    virtual void AddStatText(const char* text) = 0;
    virtual void AddStatSeparator() = 0;
    virtual bool ReportError(const char* text);             // base: logs, true
    virtual bool ToggleFullscreen() = 0;
    virtual bool SetFullscreenMode(int32_t width, int32_t height, int32_t bits) = 0;
    virtual bool CreateDevice() = 0;
    virtual bool ResetDevice(bool fullscreen, int32_t width, int32_t height, int32_t bits) = 0;
    virtual bool DestroyDevice() = 0;
    virtual void OnDeviceCreate();
    virtual void OnDeviceReset();
    virtual void OnDeviceLost();
    virtual void OnDeviceDestroy();
    virtual void OnRenderBegin();
    virtual void OnRenderScene();
    virtual void OnRenderEnd();
    virtual void OnRenderClearZ();
    virtual void OnFrameRender(double time, float elapsed);
    virtual void OnFrameMove(double time, float elapsed);

    // -- Non-virtual operations ----------------------------------------------
    // The current device (published by the graph service), null outside its lifetime.
    static QvgDevice* GetDevice() { return s_pDevice; }
    static void SetDevice(QvgDevice* device) { s_pDevice = device; }

    // The drawer whose held draws go out before anything else reaches the
    // device (null: none). Another drawer that was pending is flushed first.
    void SetPendingDraws(QvgPendingDraws* drawer) {
        if (m_pPendingDraws != drawer) FlushPendingDraws();
        m_pPendingDraws = drawer;
    }
    QvgPendingDraws* GetPendingDraws() const { return m_pPendingDraws; }
    // Sends the pending drawer's held draws (every drawing or state-changing
    // operation of a device calls it first).
    void FlushPendingDraws() {
        if (QvgPendingDraws* drawer = m_pPendingDraws) {
            m_pPendingDraws = nullptr;
            drawer->FlushPendingDraws();
        }
    }

    uint32_t GetVertexFormat() const { return m_dwVertexFormat; }
    // Stores the code, then ApplyVertexFormat (also for the current code).
    bool SetVertexFormat(uint32_t code);
    int32_t GetVertexStride() const { return m_iVertexStride; }

    // Texture operations fronted by handle; without a manager they log and answer 0.
    int32_t CreateTexture(const char* name, int32_t alphaKind, bool loadNow, int32_t mipCount, int32_t formatType,
                          bool qualityManage);
    int32_t CreateMemoryTexture(const void* data, int32_t size, int32_t alphaKind, int32_t mipCount,
                                int32_t formatType);
    int32_t CreateDynamicTexture(int32_t width, int32_t height, bool loadNow);
    int32_t CreateBumpMap(int32_t width, int32_t height, int32_t kind);
    int32_t CreateRenderTarget(int32_t width, int32_t height, bool readable);
    int32_t CreateDepthStencil(bool loadNow);
    bool ReleaseTexture(int32_t handle);
    bool UpdateDynamicTexture(int32_t handle, const uint32_t* pixels);
    // One rectangle of a dynamic texture (QvgTexture::UpdateDynamicTextureRect).
    bool UpdateDynamicTextureRect(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                  const uint32_t* pixels, int32_t pitch);
    bool UseTexture(int32_t stage, int32_t handle);
    bool LockTexture(int32_t handle, QvgTextureLock* lock);
    void UnlockTexture(QvgTextureLock* lock);
    // Find the texture's file through the current device's manager and add it
    // to (drop it from) the engine file cache.
    static void CacheTextureFile(const char* name);
    static void UncacheTextureFile(const char* name);
    QvgTexture* GetTextureManager() const { return m_pTexture.get(); }
    // Replaces the manager (the device owns it); tests install fakes here.
    void SetTextureManager(std::unique_ptr<QvgTexture> manager);

    // Render-target stack (at most QVG_RENDER_TARGET_STACK entries; a push onto a
    // full stack is refused with a logged error). depth: a texture handle,
    // QVG_DEPTH_NONE or QVG_DEPTH_BACKBUFFER. False when the target is unknown
    // or setting it failed (the entry is then not kept).
    bool PushRenderTarget(int32_t target, int32_t depth);
    int32_t GetRenderTargetStackSize() const { return m_iRenderTargetStackSize; }
    // True while a texture target is set with a depth surface (or none is set).
    bool RenderTargetHasDepth() const;
    // The record that stands for "the back buffer's depth surface" in SetRenderTarget.
    static QvgTextureItem* QvgDepthBackBuffer();

    void SetCamera(qv_base::QvCamera* camera);
    qv_base::QvCamera* GetCamera() const { return m_pCamera; }
    void WorldToScreen(const qv_base::QvVector3& point, int32_t* x, int32_t* y) const;
    void ScreenToRay(int32_t x, int32_t y, qv_base::QvVector3& origin, qv_base::QvVector3& direction) const;

    void DrawLine(const qv_base::QvVector3& from, const qv_base::QvVector3& to, const uint32_t* color);
    void DrawBox(const qv_base::QvVector3& halfSize, const qv_base::QvMatrix16& matrix, const uint32_t* color);
    void DrawAABB(const qv_base::QvVector3& min, const qv_base::QvVector3& max, const uint32_t* color);
    void DrawAxes(const qv_base::QvMatrix16& matrix, float length);

    bool SetMaterialColor(float r, float g, float b, float a);
    const QvgMaterial& GetMaterial() const { return m_material; }

    void SetDisplaySetting(int32_t index, QvWindow* window, bool resize);
    const QvgDisplaySetting& GetDisplaySetting(int32_t index) const { return m_aDisplaySettings[index]; }
    int32_t GetCurrentDisplaySetting() const { return m_iCurrentDisplaySetting; }
    bool CreateOnWindow(QvWindow* window);
    // True when the switch succeeded.
    bool ChangeDisplayMode(int32_t setting, int32_t width, int32_t height, int32_t bits, int32_t refresh);
    static void ChangeDesktopMode(const QvgDisplaySetting& setting);
    static void ResumeDefaultDisplayMode();
    static bool IsDesktopModeChanged();

    // Box-blurs a redraw image in place (formats 0, 1, 5 and 6 of m_iRedrawFormat).
    void BlurImage(int32_t handle);

    // Console commands (handlers of "gstat" and "dumptex").
    static bool HandleGstatCommand(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output);
    static bool HandleDumptexCommand(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output);

    // Seams: the broadcast the device's events go to (null: the engine's) and the
    // command manager Init registers with (null: the engine base's).
    void SetEventBroadcast(qv_base::QvEventBroadcast* broadcast) { m_pBroadcast = broadcast; }
    qv_base::QvEventBroadcast* GetEventBroadcast() const;
    void SetCommandMgr(qv_base::QvCommandMgr* commands) { m_pCommands = commands; }

    const QvgAbility& GetAbility() const { return m_Ability; }
    // 1 for each stage below iMaxMultiTextures.
    int32_t IsStageUsable(int32_t stage) const {
        return stage >= 0 && stage < QVG_MAX_STAGES ? m_aStageUsable[stage] : 0;
    }
    const qv_base::QvMatrix16& GetViewMatrix() const { return m_matView; }
    const qv_base::QvMatrix16& GetProjectionMatrix() const { return m_matProjection; }
    const qv_base::QvMatrix16& GetInverseViewMatrix() const { return m_matInvView; }
    const qv_base::QvMatrix16& GetBillboardMatrix() const { return m_matBillboard; }
    const qv_base::QvMatrix16& GetViewProjectionMatrix() const { return m_matViewProjection; }
    int32_t GetWidth() const { return m_iWidth; }
    int32_t GetHeight() const { return m_iHeight; }

    // -- Fields ----------------------------------------------------------------
    std::string m_strName;
    bool m_bCreated = false;
    int32_t m_iWidth = 0, m_iHeight = 0, m_iBits = 0, m_iRefresh = 0;
    int32_t m_iRedrawFormat = QVGFMT_X8R8G8B8;
    QvgRenderState m_DebugRenderState;
    int32_t m_iMipFilter = QVGTEXF_LINEAR, m_iMinFilter = QVGTEXF_LINEAR, m_iMagFilter = QVGTEXF_LINEAR;
    int32_t m_iTextureAddress = QVGTADDRESS_WRAP;
    uint32_t m_dwBorderColor = 0;
    uint32_t m_dwClearColor = 0x3030A030;
    // A colour the device keeps for the scenes that tint with it (the stage scenes set it).
    uint32_t m_dwBaseColor = 0xFFFFFFFF;
    uint32_t m_dwDebugColor = 0xCFCF5FCF;
    bool m_bClearZPass = false;
    bool m_bFogEnable = false;
    uint32_t m_dwFogColor = 0xFFFFFFFF;
    float m_fFogStart = 50.0f, m_fFogEnd = 500.0f;
    // Post effects: wanted (the client sets it), permitted at all (the device
    // clears it when its pixel programs cannot be made) and which one (qvg_post.h).
    bool m_bPostEffect = false, m_bPostEffectAllowed = false;
    int32_t m_iPostEffectMode = 0;
    QvgAbility m_Ability;
    int32_t m_aStageUsable[QVG_MAX_STAGES] = {};

protected:
    // Raises an event with the device as its argument (format "p") or none.
    void RaiseDeviceEvent(const qv_base::QvEventDef& event);
    void RaiseEvent(const qv_base::QvEventDef& event);
    void RaiseTimeEvent(const qv_base::QvEventDef& event, float seconds);
    // True when a texture manager answers; otherwise logs once per call site.
    bool HasTextureManager(const char* operation) const;

    qv_base::QvCamera* m_pCamera = nullptr;
    qv_base::QvMatrix16 m_matView, m_matProjection, m_matInvView, m_matBillboard, m_matViewProjection;
    std::unique_ptr<QvgTexture> m_pTexture;
    uint32_t m_dwVertexFormat = 0;
    int32_t m_iVertexStride = 0;
    QvgMaterial m_material;

    struct RenderTargetEntry {
        int32_t iTarget = 0;
        int32_t iDepth = 0;
    };
    RenderTargetEntry m_aRenderTargetStack[QVG_RENDER_TARGET_STACK];
    int32_t m_iRenderTargetStackSize = 0;

    int32_t m_iCurrentDisplaySetting = 0;
    QvgDisplaySetting m_aDisplaySettings[QVG_DISPLAY_SETTINGS];

    qv_base::QvEventBroadcast* m_pBroadcast = nullptr;
    qv_base::QvCommandMgr* m_pCommands = nullptr;
    bool m_bCommandsRegistered = false;
    QvgPendingDraws* m_pPendingDraws = nullptr;

    static QvgDevice* s_pDevice;
};

}  // namespace qv_graph
