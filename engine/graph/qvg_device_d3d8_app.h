#pragma once
// The device framework under QvgDeviceD3D8: the adapter, device and mode
// records with their enumeration and choices, the layer factory and device,
// the presentation parameters, the frame timing and the framework's error
// codes. It never makes a window or runs a loop: the engine's pump drives it.
// The enumeration asks an adapter source, so tests can offer fake mode lists.
// Every list is bounded; an entry past a bound is refused with a logged error.
// Main thread only.
#include "qv_d3d8_device.h"

#include <cstdint>
#include <memory>

namespace qv_base {
class QvClock;
}

namespace qv_graph_dx8 {

// Capability bits the framework and the ability record read (the interface's values).
constexpr uint32_t QVD3DCAPS2_CANRENDERWINDOWED = 0x00080000u, QVD3DCAPS2_DYNAMICTEXTURES = 0x20000000u;
constexpr uint32_t QVD3DPMISCCAPS_TSSARGTEMP = 0x00000400u, QVD3DPMISCCAPS_NULLREFERENCE = 0x00001000u;
constexpr uint32_t QVD3DPRASTERCAPS_FOGVERTEX = 0x80u, QVD3DPRASTERCAPS_FOGTABLE = 0x100u,
                   QVD3DPRASTERCAPS_FOGRANGE = 0x00010000u, QVD3DPRASTERCAPS_STRETCHBLTMULTISAMPLE = 0x00800000u;
constexpr uint32_t QVD3DPTEXTURECAPS_ALPHAPALETTE = 0x80u;
constexpr uint32_t QVD3DPTFILTERCAPS_MINFPOINT = 0x100u, QVD3DPTFILTERCAPS_MINFLINEAR = 0x200u,
                   QVD3DPTFILTERCAPS_MIPFPOINT = 0x10000u, QVD3DPTFILTERCAPS_MIPFLINEAR = 0x20000u,
                   QVD3DPTFILTERCAPS_MAGFPOINT = 0x01000000u, QVD3DPTFILTERCAPS_MAGFLINEAR = 0x02000000u;
constexpr uint32_t QVD3DPTADDRESSCAPS_WRAP = 1, QVD3DPTADDRESSCAPS_MIRROR = 2, QVD3DPTADDRESSCAPS_CLAMP = 4,
                   QVD3DPTADDRESSCAPS_BORDER = 8, QVD3DPTADDRESSCAPS_MIRRORONCE = 0x20;
// Texture-operation capability of an operation: bit (operation - 1).
constexpr uint32_t QvD3DTexOpCap(uint32_t op) { return 1u << (op - 1); }

// Depth formats the choice may name besides those of the layer.
constexpr QvD3DFormat QVD3DFMT_D32 = static_cast<QvD3DFormat>(71);
constexpr QvD3DFormat QVD3DFMT_D15S1 = static_cast<QvD3DFormat>(73);
constexpr QvD3DFormat QVD3DFMT_D24X4S4 = static_cast<QvD3DFormat>(79);
constexpr QvD3DFormat QVD3DFMT_DXT5 = static_cast<QvD3DFormat>(0x35545844);

// The full capability record the framework works with.
struct QvgD3DCaps8 {
    QvD3DDevType DeviceType = QVD3DDEVTYPE_HAL;
    uint32_t Caps2 = 0, DevCaps = 0, PrimitiveMiscCaps = 0, RasterCaps = 0;
    uint32_t TextureCaps = 0, TextureFilterCaps = 0, TextureAddressCaps = 0, TextureOpCaps = 0;
    uint32_t VertexProcessingCaps = 0;
    uint32_t MaxTextureWidth = 0, MaxTextureHeight = 0, MaxTextureBlendStages = 0, MaxSimultaneousTextures = 0;
    uint32_t MaxActiveLights = 0, MaxPrimitiveCount = 0, MaxVertexIndex = 0, MaxStreams = 0, MaxStreamStride = 0;
    uint32_t VertexShaderVersion = 0, PixelShaderVersion = 0;
};
// The layer's capabilities completed with what the layer emulates.
QvgD3DCaps8 qvgCapsFromLayer(const QvD3DCaps& caps);

// What the enumeration asks of the adapters (a layer factory, or a fake in tests).
class QvgD3DAdapterSource {
public:
    virtual ~QvgD3DAdapterSource() = default;
    virtual uint32_t GetAdapterCount() = 0;
    virtual bool GetAdapterIdentifier(uint32_t adapter, QvD3DAdapterIdentifier& out) = 0;
    virtual bool GetAdapterDisplayMode(uint32_t adapter, QvD3DDisplayMode& out) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter) = 0;
    virtual bool EnumAdapterModes(uint32_t adapter, uint32_t mode, QvD3DDisplayMode& out) = 0;
    virtual bool CheckDeviceType(uint32_t adapter, QvD3DDevType type, QvD3DFormat display, QvD3DFormat back,
                                 bool windowed) = 0;
    virtual bool GetDeviceCaps(uint32_t adapter, QvD3DDevType type, QvgD3DCaps8& out) = 0;
    virtual bool CheckDeviceFormat(uint32_t adapter, QvD3DDevType type, QvD3DFormat adapterFormat, uint32_t usage,
                                   QvD3DResourceType rtype, QvD3DFormat format) = 0;
    virtual bool CheckDepthStencilMatch(uint32_t adapter, QvD3DDevType type, QvD3DFormat adapterFormat,
                                        QvD3DFormat target, QvD3DFormat depth) = 0;
    virtual bool CheckDeviceMultiSampleType(uint32_t adapter, QvD3DDevType type, QvD3DFormat format, bool windowed,
                                            uint32_t samples) = 0;
};

// Framework error codes.
constexpr int32_t QVD3DAPPERR_NODIRECT3D = int32_t(0x82000001u);
constexpr int32_t QVD3DAPPERR_NOCOMPATIBLEDEVICES = int32_t(0x82000003u);
constexpr int32_t QVD3DAPPERR_NOWINDOWABLEDEVICES = int32_t(0x82000004u);
constexpr int32_t QVD3DAPPERR_NOHARDWAREDEVICE = int32_t(0x82000005u);
constexpr int32_t QVD3DAPPERR_HALNOTCOMPATIBLE = int32_t(0x82000006u);
constexpr int32_t QVD3DAPPERR_NOWINDOWEDHAL = int32_t(0x82000007u);
constexpr int32_t QVD3DAPPERR_NODESKTOPHAL = int32_t(0x82000008u);
constexpr int32_t QVD3DAPPERR_NOHALTHISMODE = int32_t(0x82000009u);
constexpr int32_t QVD3DAPPERR_NONZEROREFCOUNT = int32_t(0x8200000Au);
constexpr int32_t QVD3DAPPERR_MEDIANOTFOUND = int32_t(0x8200000Bu);
constexpr int32_t QVD3DAPPERR_RESIZEFAILED = int32_t(0x8200000Cu);
constexpr int32_t QVD3DAPPERR_NULLREFDEVICE = int32_t(0x8200000Du);
constexpr int32_t QVE_FAIL = int32_t(0x80004005u);
// The text ReportFrameworkError shows for a code.
const char* qvgFrameworkErrorText(int32_t code);

constexpr int32_t QVD3DAPP_MAX_ADAPTERS = 10;
constexpr int32_t QVD3DAPP_MAX_DEVICES = 5;
constexpr int32_t QVD3DAPP_MAX_MODES = 150;
constexpr int32_t QVD3DAPP_MAX_ENUM_MODES = 100;
constexpr int32_t QVD3DAPP_MAX_FORMATS = 20;

struct D3DModeInfo {
    uint32_t Width = 0, Height = 0;
    QvD3DFormat Format = QVD3DFMT_UNKNOWN;
    uint32_t dwBehavior = 0;
    QvD3DFormat DepthStencilFormat = QVD3DFMT_UNKNOWN;
};

struct D3DDeviceInfo {
    QvD3DDevType DeviceType = QVD3DDEVTYPE_HAL;
    QvgD3DCaps8 d3dCaps;
    const char* strDesc = "";
    bool bCanDoWindowed = false;
    uint32_t dwNumModes = 0;
    D3DModeInfo modes[QVD3DAPP_MAX_MODES];
    uint32_t dwCurrentMode = 0;
    bool bWindowed = false;
    uint32_t MultiSampleTypeWindowed = 0;
    uint32_t MultiSampleTypeFullscreen = 0;
};

struct D3DAdapterInfo {
    QvD3DAdapterIdentifier d3dAdapterIdentifier;
    QvD3DDisplayMode d3ddmDesktop;
    uint32_t dwNumDevices = 0;
    D3DDeviceInfo devices[QVD3DAPP_MAX_DEVICES];
    uint32_t dwCurrentDevice = 0;
};

// Bits of a display format: 32 for the 8-bit-channel formats, else 16.
int32_t qvgFormatBits(QvD3DFormat format);

class CD3DApplication {
public:
    CD3DApplication();
    virtual ~CD3DApplication();
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // -- Overridables, in slot order -------------------------------------------
    virtual int32_t AdjustWindowForChange();
    virtual int32_t ConfirmDevice(const QvgD3DCaps8& caps, uint32_t behaviour, QvD3DFormat format);
    virtual int32_t OneTimeSceneInit();
    virtual int32_t InitDeviceObjects();
    virtual int32_t RestoreDeviceObjects();
    // The framework's frame move (its name in the framework is taken by the
    // device interface's FrameMove, which differs only in its result).
    virtual int32_t AppFrameMove();
    virtual int32_t Render();
    virtual int32_t InvalidateDeviceObjects();
    virtual int32_t DeleteDeviceObjects();
    virtual int32_t FinalCleanup();
    virtual void LogDeviceCaps();
    virtual bool DisplayErrorMsg(const char* text, bool mustExit);
    virtual int32_t Create();
    virtual int32_t Run();

    // -- Framework operations ------------------------------------------------
    int32_t EnumerateDevices();
    bool PickDepthStencilFormat(uint32_t adapter, QvD3DDevType type, QvD3DFormat format, QvD3DFormat& out);
    bool SelectFullscreenMode(uint32_t width, uint32_t height, int32_t bits);
    int32_t CreateD3DDevice();
    int32_t ResetD3DDevice();
    int32_t AdvanceFrame();
    int32_t DrawFrame();
    void ReleaseD3D();
    int32_t SwitchWindowedMode();
    int32_t FallBackToWindowed();
    int32_t ReportFrameworkError(int32_t code, int32_t kind);

    // Seams: where adapters come from (null: the layer factory), the clock of
    // the framework timer (null: the platform's), and a recording layer
    // device (draws nothing; every call is logged) instead of a GL one. A new
    // clock restarts the framework timer at its present reading, so a stepped
    // clock set on a running device gives the same frame times on every run.
    void SetAdapterSource(QvgD3DAdapterSource* source) { m_pSource = source; }
    void SetClock(const qv_base::QvClock* clock);
    void SetRecordingLayer(bool on) { m_bRecordingLayer = on; }

    D3DAdapterInfo* CurrentAdapter() { return m_dwNumAdapters ? &m_Adapters[m_dwAdapter] : nullptr; }
    D3DDeviceInfo* CurrentDeviceInfo();
    D3DModeInfo* CurrentMode();
    uint32_t GetAdapterCount() const { return m_dwNumAdapters; }
    const D3DAdapterInfo& GetAdapter(uint32_t i) const { return m_Adapters[i]; }
    const char* GetFrameStats() const { return m_strFrameStats; }
    const char* GetDeviceStats() const { return m_strDeviceStats; }
    const QvD3DPresentParameters& GetPresentParameters() const { return m_d3dpp; }

    // -- Fields ----------------------------------------------------------------
    std::unique_ptr<D3DAdapterInfo[]> m_Adapters;
    uint32_t m_dwNumAdapters = 0;
    uint32_t m_dwAdapter = 0;
    bool m_bWindowed = false;
    bool m_bActive = false;
    bool m_bReady = false;
    bool m_bHasFocus = false;
    bool m_bFrameMoving = true;
    bool m_bSingleStep = false;
    float m_fTime = 0.0f;
    float m_fElapsedTime = 0.0f;
    float m_fFPS = 0.0f;
    char m_strFrameStats[90] = {};
    char m_strDeviceStats[90] = {};
    QvSysWindow* m_hWnd = nullptr;
    QvSysWindow* m_hWndFocus = nullptr;
    int32_t m_iClientWidth = 0, m_iClientHeight = 0;   // the client rectangle's size
    QvD3D* m_pD3D = nullptr;
    QvD3DDevice* m_pd3dDevice = nullptr;
    QvgD3DCaps8 m_d3dCaps;
    struct BackBufferDesc {
        QvD3DFormat Format = QVD3DFMT_UNKNOWN;
        uint32_t Width = 0, Height = 0;
    } m_d3dsdBackBuffer;
    QvD3DPresentParameters m_d3dpp;
    uint32_t m_dwCreateFlags = 0;
    bool m_bUseDepthBuffer = false;
    uint32_t m_dwMinDepthBits = 16;
    uint32_t m_dwMinStencilBits = 0;
    uint32_t m_dwMaxMultiSampleFullscreen = 16;
    uint32_t m_dwMaxMultiSampleWindowed = 16;
    bool m_bShowCursorWhenFullscreen = false;
    bool m_bClipCursorWhenFullscreen = true;
    bool m_bDynamicTextureSupported = true;
    bool m_bTextureAlphaSupported = true;

protected:
    double AppTime() const;   // seconds of the framework timer

    QvgD3DAdapterSource* m_pSource = nullptr;
    std::unique_ptr<QvgD3DAdapterSource> m_pLayerSource;
    const qv_base::QvClock* m_pClock = nullptr;
    bool m_bRecordingLayer = false;
    double m_dTimerStart = 0.0;
    double m_dLastFrameTime = 0.0;
    double m_dLastStatsTime = 0.0;
    uint32_t m_dwFrames = 0;
};

}  // namespace qv_graph_dx8
