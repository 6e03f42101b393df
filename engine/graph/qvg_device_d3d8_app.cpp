/*
 * Finds the usable adapters, devices and display modes, creates a device in a window, and then
 * drives its frames, resets and switches between windowed and full screen. Create fills the
 * adapter table through EnumerateDevices, and CreateD3DDevice builds the present parameters from
 * the table's current adapter, device and mode. The present parameters stay in a member, so
 * ResetD3DDevice can reuse them after a loss or a mode switch. Resources belong to the virtual
 * hooks: Init and Restore run after creation, Invalidate and Restore surround a reset, and
 * Invalidate and Delete come before release. AdvanceFrame moves time forward, while DrawFrame
 * checks for device loss, renders and presents.
 */
#include "qvg_device_d3d8_app.h"

#include "qv_base.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "qvg_device_d3d8_log.h"
#include "qvg_stat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qv_graph_dx8 {

using namespace qv_base;

namespace {

// The layer factory as an adapter source.
class LayerSource final : public QvgD3DAdapterSource {
public:
    // Keeps a plain reference and takes no count on the factory, so this object has to be dropped
    // whenever the factory is released. ReleaseD3D and the late failure path of Create both reset
    // it for that reason.
    explicit LayerSource(QvD3D& d3d) : m_d3d(d3d) {}
    uint32_t GetAdapterCount() override { return m_d3d.GetAdapterCount(); }
    bool GetAdapterIdentifier(uint32_t a, QvD3DAdapterIdentifier& out) override {
        return m_d3d.GetAdapterIdentifier(a, 0, out) == QVD3D_OK;
    }
    bool GetAdapterDisplayMode(uint32_t a, QvD3DDisplayMode& out) override {
        return m_d3d.GetAdapterDisplayMode(a, out) == QVD3D_OK;
    }
    uint32_t GetAdapterModeCount(uint32_t a) override { return m_d3d.GetAdapterModeCount(a); }
    bool EnumAdapterModes(uint32_t a, uint32_t i, QvD3DDisplayMode& out) override {
        return m_d3d.EnumAdapterModes(a, i, out) == QVD3D_OK;
    }
    bool CheckDeviceType(uint32_t a, QvD3DDevType t, QvD3DFormat d, QvD3DFormat b, bool w) override {
        return m_d3d.CheckDeviceType(a, t, d, b, w) == QVD3D_OK;
    }
    // The caps are converted before they are handed on, and out is left untouched when the layer
    // refuses, in which case EnumerateDevices skips the device type.
    bool GetDeviceCaps(uint32_t a, QvD3DDevType t, QvgD3DCaps8& out) override {
        QvD3DCaps caps;
        if (m_d3d.GetDeviceCaps(a, t, caps) != QVD3D_OK) return false;
        out = qvgCapsFromLayer(caps);
        return true;
    }
    bool CheckDeviceFormat(uint32_t a, QvD3DDevType t, QvD3DFormat af, uint32_t u, QvD3DResourceType r,
                           QvD3DFormat f) override {
        return m_d3d.CheckDeviceFormat(a, t, af, u, r, f) == QVD3D_OK;
    }
    bool CheckDepthStencilMatch(uint32_t a, QvD3DDevType t, QvD3DFormat af, QvD3DFormat tf, QvD3DFormat d) override {
        return m_d3d.CheckDepthStencilMatch(a, t, af, tf, d) == QVD3D_OK;
    }
    bool CheckDeviceMultiSampleType(uint32_t a, QvD3DDevType t, QvD3DFormat f, bool w, uint32_t s) override {
        return m_d3d.CheckDeviceMultiSampleType(a, t, f, w, s) == QVD3D_OK;
    }

private:
    QvD3D& m_d3d;
};

// Gives an empty string, not null, for a format outside the list, so DrawFrame can append the
// result without a check.
const char* DepthSuffix(QvD3DFormat f) {
    switch (uint32_t(f)) {
    case QVD3DFMT_D16: return " (D16)";
    case QVD3DFMT_D15S1: return " (D15S1)";
    case QVD3DFMT_D24X8: return " (D24X8)";
    case QVD3DFMT_D24S8: return " (D24S8)";
    case QVD3DFMT_D24X4S4: return " (D24X4S4)";
    case QVD3DFMT_D32: return " (D32)";
    default: return "";
    }
}

}  // namespace

// Copies limits and shader versions from the layer and sets the feature bits by hand. The windowed
// bit matters most to enumeration: without it no device is marked as able to run in a window, and
// EnumerateDevices ends with QVD3DAPPERR_NOWINDOWEDHAL even when a usable HAL device exists.
QvgD3DCaps8 qvgCapsFromLayer(const QvD3DCaps& caps) {
    QvgD3DCaps8 c;
    c.DeviceType = caps.DeviceType;
    c.DevCaps = caps.DevCaps;
    c.TextureCaps = caps.TextureCaps;
    c.VertexProcessingCaps = caps.VertexProcessingCaps;
    c.MaxTextureWidth = caps.MaxTextureWidth;
    c.MaxTextureHeight = caps.MaxTextureHeight;
    c.MaxTextureBlendStages = caps.MaxTextureBlendStages;
    c.MaxSimultaneousTextures = caps.MaxSimultaneousTextures;
    c.MaxActiveLights = caps.MaxActiveLights;
    c.MaxPrimitiveCount = caps.MaxPrimitiveCount;
    c.MaxVertexIndex = caps.MaxVertexIndex;
    c.MaxStreams = caps.MaxStreams;
    c.MaxStreamStride = caps.MaxStreamStride;
    c.VertexShaderVersion = caps.VertexShaderVersion;
    c.PixelShaderVersion = caps.PixelShaderVersion;
    // The texture operations are the layer's own answer; the rest is what it
    // emulates on every GL 3.3 context: windowed rendering, dynamic textures,
    // per-vertex range fog, point and linear filtering, every address mode (no TEMP).
    c.Caps2 = QVD3DCAPS2_CANRENDERWINDOWED | QVD3DCAPS2_DYNAMICTEXTURES;
    c.RasterCaps = QVD3DPRASTERCAPS_FOGVERTEX | QVD3DPRASTERCAPS_FOGRANGE;
    c.TextureFilterCaps = QVD3DPTFILTERCAPS_MINFPOINT | QVD3DPTFILTERCAPS_MINFLINEAR | QVD3DPTFILTERCAPS_MIPFPOINT |
                          QVD3DPTFILTERCAPS_MIPFLINEAR | QVD3DPTFILTERCAPS_MAGFPOINT | QVD3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureAddressCaps = QVD3DPTADDRESSCAPS_WRAP | QVD3DPTADDRESSCAPS_MIRROR | QVD3DPTADDRESSCAPS_CLAMP |
                           QVD3DPTADDRESSCAPS_BORDER | QVD3DPTADDRESSCAPS_MIRRORONCE;
    c.TextureOpCaps = caps.TextureOpCaps;
    return c;
}

// The switch works on the unsigned value because these codes have the top bit set and are negative
// as int32_t. An unlisted code gets the generic text, so callers can print the result without
// testing for null.
const char* qvgFrameworkErrorText(int32_t code) {
    switch (uint32_t(code)) {
    case 0x8007000Eu: return "Not enough memory.";
    case 0x82000001u:
        return "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
               "installed on your\nsystem.  Also make sure that this program\nwas compiled with header files that "
               "match\nthe installed DirectX DLLs.";
    case 0x82000003u: return "Could not find any compatible Direct3D\ndevices.";
    case 0x82000004u:
        return "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your "
               "desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
    case 0x82000005u: return "No hardware-accelerated Direct3D devices\nwere found.";
    case 0x82000006u: return "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
    case 0x82000007u: return "Your Direct3D hardware accelerator cannot\nrender into a window.\n";
    case 0x82000008u:
        return "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
               "settings.\n";
    case 0x82000009u:
        return "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with "
               "the current desktop display\nsettings.\n";
    case 0x8200000Au:
        return "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
    case 0x8200000Bu: return "Could not load required media.";
    case 0x8200000Cu: return "Could not reset the Direct3D device.";
    case 0x8200000Du:
        return "Warning: Nothing will be rendered.\nThe reference rendering device was selected, but your\ncomputer "
               "only has a reduced-functionality reference device\ninstalled.  Install the DirectX SDK to get the "
               "full\nreference device.\n";
    case 0x8876017Cu: return "Not enough video memory.";
    default: return "Generic application error. Enable\ndebug output for detailed information.";
    }
}

// Knows just two answers: the three listed formats count as 32, including the 24-bit R8G8B8, and
// everything else counts as 16, even a format it does not recognise. A request for 24 bits in
// SelectFullscreenMode therefore matches nothing.
int32_t qvgFormatBits(QvD3DFormat format) {
    return format == QVD3DFMT_R8G8B8 || format == QVD3DFMT_A8R8G8B8 || format == QVD3DFMT_X8R8G8B8 ? 32 : 16;
}

// The adapter table is allocated once at its full size. EnumerateDevices rewrites its entries in
// place and stops at QVD3DAPP_MAX_ADAPTERS, so the table does not grow.
CD3DApplication::CD3DApplication() : m_Adapters(new D3DAdapterInfo[QVD3DAPP_MAX_ADAPTERS]) {}

// The derived part is already destroyed here, so the hooks could no longer reach its overrides.
// Resources they own must be gone before this point, normally through ReleaseD3D. The device is
// released before the factory that made it.
CD3DApplication::~CD3DApplication() {
    if (m_pd3dDevice) m_pd3dDevice->Release();
    if (m_pD3D) m_pD3D->Release();
}

// The base hooks do nothing and report success, with 0 meaning success throughout. For
// ConfirmDevice that means acceptance, so without an override the first behaviour EnumerateDevices
// offers is taken.
int32_t CD3DApplication::AdjustWindowForChange() { return 0; }
int32_t CD3DApplication::ConfirmDevice(const QvgD3DCaps8&, uint32_t, QvD3DFormat) { return 0; }
int32_t CD3DApplication::OneTimeSceneInit() { return 0; }
int32_t CD3DApplication::InitDeviceObjects() { return 0; }
int32_t CD3DApplication::RestoreDeviceObjects() { return 0; }
int32_t CD3DApplication::AppFrameMove() { return 0; }
int32_t CD3DApplication::Render() { return 0; }
int32_t CD3DApplication::InvalidateDeviceObjects() { return 0; }
int32_t CD3DApplication::DeleteDeviceObjects() { return 0; }
int32_t CD3DApplication::FinalCleanup() { return 0; }
void CD3DApplication::LogDeviceCaps() {}
bool CD3DApplication::DisplayErrorMsg(const char*, bool) { return false; }
int32_t CD3DApplication::Run() { return 0; }

// Returns null while the current adapter has no devices. The pointer leads into the adapter table,
// whose entries a new enumeration overwrites, so fetch it again afterwards; FallBackToWindowed
// does the same after choosing another device.
D3DDeviceInfo* CD3DApplication::CurrentDeviceInfo() {
    D3DAdapterInfo* adapter = CurrentAdapter();
    return adapter && adapter->dwNumDevices ? &adapter->devices[adapter->dwCurrentDevice] : nullptr;
}

// Null when there is no current device or it has no modes. A non-null result also proves that
// CurrentAdapter and CurrentDeviceInfo are non-null.
D3DModeInfo* CD3DApplication::CurrentMode() {
    D3DDeviceInfo* device = CurrentDeviceInfo();
    return device && device->dwNumModes ? &device->modes[device->dwCurrentMode] : nullptr;
}

// Null selects the platform clock. The start time and both marks are reset together because
// AppTime counts from m_dTimerStart: a mark left over from another clock would make the next
// elapsed time meaningless. The clock is used through the stored pointer later, so it must outlive
// its use here.
void CD3DApplication::SetClock(const QvClock* clock) {
    m_pClock = clock;
    const QvClock& now = m_pClock ? *m_pClock : qvPlatformClock();
    m_dTimerStart = now.PerfFrequency() > 0 ? double(now.PerfCounter()) / now.PerfFrequency() : 0.0;
    m_dLastFrameTime = 0.0;
    m_dLastStatsTime = 0.0;
}

// Seconds since the last SetClock or Create. With a frequency of 1000, a start at counter 5000 and
// a counter now at 7500, the result is 7.5 - 5.0 = 2.5. A frequency of zero counts as time 0
// instead of dividing by it.
double CD3DApplication::AppTime() const {
    const QvClock& clock = m_pClock ? *m_pClock : qvPlatformClock();
    const double frequency = clock.PerfFrequency();
    const double now = frequency > 0.0 ? double(clock.PerfCounter()) / frequency : 0.0;
    return now - m_dTimerStart;
}

// ---- Enumeration ----------------------------------------------------------------

bool CD3DApplication::PickDepthStencilFormat(uint32_t adapter, QvD3DDevType type, QvD3DFormat format,
                                             QvD3DFormat& out) {
    // The list order is the preference, and the first format that meets both minimums and passes
    // both device checks wins, not the deepest. With minimums of 16 depth and 0 stencil bits D16
    // is tried first; with 16 and 1, D16, D15S1 and D24X8 are skipped and D24S8 is the first one
    // tried. When nothing fits, out keeps its value and the caller drops the display format.
    struct Candidate { QvD3DFormat format; uint32_t depth, stencil; };
    static const Candidate candidates[] = {
        {QVD3DFMT_D16, 16, 0}, {QVD3DFMT_D15S1, 15, 1}, {QVD3DFMT_D24X8, 24, 0},
        {QVD3DFMT_D24S8, 24, 8}, {QVD3DFMT_D24X4S4, 24, 4}, {QVD3DFMT_D32, 32, 0},
    };
    for (const Candidate& c : candidates) {
        if (m_dwMinDepthBits > c.depth || m_dwMinStencilBits > c.stencil) continue;
        if (m_pSource->CheckDeviceFormat(adapter, type, format, QVD3DUSAGE_DEPTHSTENCIL, QVD3DRTYPE_SURFACE,
                                         c.format) &&
            m_pSource->CheckDepthStencilMatch(adapter, type, format, format, c.format)) {
            out = c.format;
            return true;
        }
    }
    return false;
}

// Fills the adapter table and chooses the starting device, returning 0 or the code of the first
// requirement that failed. A source that is already set is used as it is; otherwise one is made
// over the layer factory, which must then exist.
int32_t CD3DApplication::EnumerateDevices() {
    if (!m_pSource) {
        if (!m_pD3D) return QVD3DAPPERR_NODIRECT3D;
        m_pLayerSource = std::make_unique<LayerSource>(*m_pD3D);
        m_pSource = m_pLayerSource.get();
    }
    QvLog* log = qvgD3D8Log();
    // HAL comes before REF so that, within an adapter, the search at the end meets the hardware
    // device first.
    static const QvD3DDevType types[2] = {QVD3DDEVTYPE_HAL, QVD3DDEVTYPE_REF};
    static const char* typeNames[2] = {"HAL", "REF"};
    bool halExists = false, halWindowed = false, halDesktopWindowed = false, halUsable = false;
    m_dwNumAdapters = 0;

    const uint32_t adapterCount = m_pSource->GetAdapterCount();
    for (uint32_t iAdapter = 0; iAdapter < adapterCount; ++iAdapter) {
        if (m_dwNumAdapters >= uint32_t(QVD3DAPP_MAX_ADAPTERS)) {
            if (log) log->Error("EnumerateDevices: more than %d adapters; adapter %u and later are ignored.\n",
                                QVD3DAPP_MAX_ADAPTERS, iAdapter);
            break;
        }
        // The slot is counted only at the end of the loop body, once the adapter has a device.
        // Until then the next adapter would overwrite it, which is why the entry is reset before
        // it is filled.
        D3DAdapterInfo& info = m_Adapters[m_dwNumAdapters];
        info = D3DAdapterInfo{};
        m_pSource->GetAdapterIdentifier(iAdapter, info.d3dAdapterIdentifier);
        m_pSource->GetAdapterDisplayMode(iAdapter, info.d3ddmDesktop);

        QvD3DDisplayMode modes[QVD3DAPP_MAX_ENUM_MODES];
        uint32_t numModes = 0;
        QvD3DFormat formats[QVD3DAPP_MAX_FORMATS];
        uint32_t numFormats = 0;
        // The desktop format must stay at index 0. The code below reads f == 0 and confirmed[0] as
        // the test for rendering in a window on the current desktop.
        formats[numFormats++] = info.d3ddmDesktop.Format;
        bool modesFull = false, formatsFull = false;
        const uint32_t modeCount = m_pSource->GetAdapterModeCount(iAdapter);
        for (uint32_t iMode = 0; iMode < modeCount; ++iMode) {
            QvD3DDisplayMode mode;
            if (!m_pSource->EnumAdapterModes(iAdapter, iMode, mode)) continue;
            if (mode.Width < 640 || mode.Height < 480) continue;
            // The refresh rate is left out of the comparison, so 800 x 600 in one format at 60 and
            // at 75 Hz becomes a single entry. The stored rate is then set to 0, since it no
            // longer describes one particular mode.
            const bool known = std::any_of(modes, modes + numModes, [&](const QvD3DDisplayMode& m) {
                return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
            });
            if (known) continue;
            const bool formatKnown = std::find(formats, formats + numFormats, mode.Format) != formats + numFormats;
            if (!formatKnown && numFormats >= uint32_t(QVD3DAPP_MAX_FORMATS)) {
                if (!formatsFull && log)
                    log->Error("EnumerateDevices: more than %d display formats; the rest are ignored.\n",
                               QVD3DAPP_MAX_FORMATS);
                formatsFull = true;
                // Goes on instead of stopping, because later modes may use a format that is
                // already in the table. The flag limits the message to one per adapter.
                continue;
            }
            if (numModes >= uint32_t(QVD3DAPP_MAX_ENUM_MODES)) {
                if (!modesFull && log)
                    log->Error("EnumerateDevices: more than %d display modes; the rest are ignored.\n",
                               QVD3DAPP_MAX_ENUM_MODES);
                modesFull = true;
                continue;
            }
            modes[numModes] = mode;
            modes[numModes].RefreshRate = 0;
            ++numModes;
            // A format is added only after its mode has been stored, so a mode dropped for lack of
            // room leaves no format behind. Formats stay unique, which lets each mode match at
            // most one of them when the device's modes are built.
            if (!formatKnown) formats[numFormats++] = mode.Format;
        }
        // Groups the modes by format, higher format values first, and by rising width and then
        // height within a format. SelectFullscreenMode and the default mode choice both take a
        // first match, so this order decides between two formats of equal bit count.
        std::sort(modes, modes + numModes, [](const QvD3DDisplayMode& a, const QvD3DDisplayMode& b) {
            if (a.Format != b.Format) return a.Format > b.Format;
            if (a.Width != b.Width) return a.Width < b.Width;
            return a.Height < b.Height;
        });

        for (int iType = 0; iType < 2; ++iType) {
            // The slot counts only once the device has a mode. If HAL reports no caps or ends
            // without modes, REF reuses the same slot.
            D3DDeviceInfo& device = info.devices[info.dwNumDevices];
            device = D3DDeviceInfo{};
            device.DeviceType = types[iType];
            device.strDesc = typeNames[iType];
            if (!m_pSource->GetDeviceCaps(iAdapter, device.DeviceType, device.d3dCaps)) continue;
            const bool hal = device.DeviceType == QVD3DDEVTYPE_HAL;
            bool confirmed[QVD3DAPP_MAX_FORMATS] = {};
            uint32_t behaviour[QVD3DAPP_MAX_FORMATS] = {};
            QvD3DFormat depth[QVD3DAPP_MAX_FORMATS] = {};
            // A format is confirmed when the device supports it in full screen, ConfirmDevice
            // accepts some behaviour, and a depth format is found if one is wanted. The three
            // arrays share the index of formats, so behaviour and depth can be copied into each
            // matching mode.
            for (uint32_t f = 0; f < numFormats; ++f) {
                if (!m_pSource->CheckDeviceType(iAdapter, device.DeviceType, formats[f], formats[f], false)) continue;
                if (hal) {
                    halExists = true;
                    if (device.d3dCaps.Caps2 & QVD3DCAPS2_CANRENDERWINDOWED) {
                        halWindowed = true;
                        if (f == 0) halDesktopWindowed = true;
                    }
                }
                const QvgD3DCaps8& caps = device.d3dCaps;
                // At most four behaviours are offered: pure hardware, hardware, mixed and
                // software, in falling preference. Software is always added, so a device without
                // hardware transform still has one candidate. The first one ConfirmDevice accepts
                // with 0 is kept for the format.
                uint32_t candidates[4];
                int count = 0;
                if (caps.DevCaps & QVD3DDEVCAPS_HWTRANSFORMANDLIGHT) {
                    if (caps.DevCaps & QVD3DDEVCAPS_PUREDEVICE)
                        candidates[count++] = QVD3DCREATE_HARDWARE_VERTEXPROCESSING | QVD3DCREATE_PUREDEVICE;
                    candidates[count++] = QVD3DCREATE_HARDWARE_VERTEXPROCESSING;
                    candidates[count++] = QVD3DCREATE_MIXED_VERTEXPROCESSING;
                }
                candidates[count++] = QVD3DCREATE_SOFTWARE_VERTEXPROCESSING;
                bool accepted = false;
                for (int i = 0; i < count && !accepted; ++i) {
                    if (ConfirmDevice(caps, candidates[i], formats[f]) == 0) {
                        behaviour[f] = candidates[i];
                        accepted = true;
                    }
                }
                if (!accepted) continue;
                if (m_bUseDepthBuffer && !PickDepthStencilFormat(iAdapter, device.DeviceType, formats[f], depth[f]))
                    continue;
                confirmed[f] = true;
            }
            bool modesOverflow = false;
            for (uint32_t m = 0; m < numModes; ++m) {
                for (uint32_t f = 0; f < numFormats; ++f) {
                    if (!confirmed[f] || formats[f] != modes[m].Format) continue;
                    if (device.dwNumModes >= uint32_t(QVD3DAPP_MAX_MODES)) {
                        if (!modesOverflow && log)
                            log->Error("EnumerateDevices: more than %d modes for the %s device; the rest are ignored.\n",
                                       QVD3DAPP_MAX_MODES, device.strDesc);
                        modesOverflow = true;
                        continue;
                    }
                    device.modes[device.dwNumModes++] = {modes[m].Width, modes[m].Height, modes[m].Format,
                                                         behaviour[f], depth[f]};
                    if (hal) halUsable = true;
                }
            }
            // The default mode: the first 16-bit 640 x 480, else the last 640 x 480, else the first.
            int32_t first16 = -1, last640 = -1;
            for (uint32_t m = 0; m < device.dwNumModes; ++m) {
                const D3DModeInfo& mode = device.modes[m];
                if (mode.Width != 640 || mode.Height != 480) continue;
                last640 = int32_t(m);
                if (first16 < 0 && (mode.Format == QVD3DFMT_R5G6B5 || mode.Format == QVD3DFMT_X1R5G5B5 ||
                                    mode.Format == QVD3DFMT_A1R5G5B5))
                    first16 = int32_t(m);
            }
            // With 640 x 480 present in X8R8G8B8 at index 0 and in R5G6B5 at index 3, first16 is 3
            // and wins. Without the R5G6B5 entry the result is 0, the last 640 x 480 found. Index
            // 0 is also the fallback for an empty list, but such a device is not counted.
            device.dwCurrentMode = uint32_t(first16 >= 0 ? first16 : (last640 >= 0 ? last640 : 0));
            // A window shares the desktop's format, so windowed use depends on format 0 having
            // passed every check above, and not merely on the caps bit.
            if (confirmed[0] && (device.d3dCaps.Caps2 & QVD3DCAPS2_CANRENDERWINDOWED)) {
                device.bCanDoWindowed = true;
                device.bWindowed = true;
            }
            if (device.dwNumModes > 0) ++info.dwNumDevices;
        }
        if (info.dwNumDevices > 0) ++m_dwNumAdapters;
    }

    // The tests run from the broadest failure to the narrowest, so the code names the first
    // requirement missed. halExists needs a HAL device that supports some format, while halUsable
    // needs one that also got a stored mode.
    if (m_dwNumAdapters == 0) return QVD3DAPPERR_NOCOMPATIBLEDEVICES;
    if (!halExists) return QVD3DAPPERR_NOHARDWAREDEVICE;
    if (!halUsable) return QVD3DAPPERR_HALNOTCOMPATIBLE;
    if (!halWindowed) return QVD3DAPPERR_NOWINDOWEDHAL;
    if (!halDesktopWindowed) return QVD3DAPPERR_NODESKTOPHAL;
    // The first windowed device in table order becomes current. If that is the reference device,
    // the user is told, but enumeration still succeeds.
    for (uint32_t a = 0; a < m_dwNumAdapters; ++a) {
        for (uint32_t d = 0; d < m_Adapters[a].dwNumDevices; ++d) {
            if (!m_Adapters[a].devices[d].bWindowed) continue;
            m_dwAdapter = a;
            m_Adapters[a].dwCurrentDevice = d;
            m_bWindowed = true;
            if (m_Adapters[a].devices[d].DeviceType == QVD3DDEVTYPE_REF)
                ReportFrameworkError(QVD3DAPPERR_NOHALTHISMODE, 2);
            return 0;
        }
    }
    return QVD3DAPPERR_NOWINDOWABLEDEVICES;
}

// Takes the first mode with the given size and bit count and only records its index. The running
// device is unaffected until creation or a switch to full screen reads CurrentMode. On failure the
// earlier choice stays.
bool CD3DApplication::SelectFullscreenMode(uint32_t width, uint32_t height, int32_t bits) {
    D3DDeviceInfo* device = CurrentDeviceInfo();
    if (!device) return false;
    for (uint32_t m = 0; m < device->dwNumModes; ++m) {
        const D3DModeInfo& mode = device->modes[m];
        if (mode.Width == width && mode.Height == height && qvgFormatBits(mode.Format) == bits) {
            device->dwCurrentMode = m;
            return true;
        }
    }
    return false;
}

// ---- Creation, frame, reset -------------------------------------------------------

int32_t CD3DApplication::ReportFrameworkError(int32_t code, int32_t kind) {
    char text[512];
    std::snprintf(text, sizeof text, "%s", qvgFrameworkErrorText(code));
    if (kind == 2) {
        const size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, "%s",
                      "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
                      "Direct3D feature set, but runs very slowly.");
    }
    DisplayErrorMsg(text, kind == 1);
    // The engine's last-error text keeps at most 255 bytes of it.
    char last[256];
    const size_t keep = std::min(std::strlen(text), sizeof last - 1);
    std::memcpy(last, text, keep);
    last[keep] = '\0';
    QvBase::SetError(last);
    return code;
}

// Runs in a fixed order: factory, enumeration, OneTimeSceneInit, device. Each step needs the one
// before it, and m_bReady is set only when all have succeeded. An existing factory is reused.
int32_t CD3DApplication::Create() {
    if (!m_pD3D) m_pD3D = QvD3D::Create(QVD3D_SDK_VERSION);
    if (!m_pD3D) {
        DisplayErrorMsg(qvgFrameworkErrorText(QVD3DAPPERR_NODIRECT3D), true);
        QvBase::SetError(qvgFrameworkErrorText(QVD3DAPPERR_NODIRECT3D));
        return QVD3DAPPERR_NODIRECT3D;
    }
    const int32_t enumResult = EnumerateDevices();
    if (enumResult != 0) {
        m_pD3D->Release();
        m_pD3D = nullptr;
        return ReportFrameworkError(enumResult, 1);
    }
    // Without a separate focus window the render window takes that part, and it must be settled
    // before CreateD3DDevice passes it on.
    if (!m_hWndFocus) m_hWndFocus = m_hWnd;
    const QvClock& clock = m_pClock ? *m_pClock : qvPlatformClock();
    m_dTimerStart = clock.PerfFrequency() > 0 ? double(clock.PerfCounter()) / clock.PerfFrequency() : 0.0;
    m_dLastFrameTime = 0.0;
    m_dLastStatsTime = 0.0;
    m_dwFrames = 0;
    int32_t r = OneTimeSceneInit();
    if (r == 0) r = CreateD3DDevice();
    if (r != 0) {
        m_pD3D->Release();
        m_pD3D = nullptr;
        // The source refers to the factory released just above, so it is dropped with it and a
        // later Create builds a new one.
        m_pSource = nullptr;
        m_pLayerSource.reset();
        return ReportFrameworkError(r, 1);
    }
    m_bReady = true;
    return 0;
}

// Builds a device from the current table entries, so enumeration must have run. device->bWindowed
// goes into the present parameters while m_bWindowed selects the size and format, so the two must
// agree; EnumerateDevices, SwitchWindowedMode and FallBackToWindowed set them together.
int32_t CD3DApplication::CreateD3DDevice() {
    D3DAdapterInfo* adapter = CurrentAdapter();
    D3DDeviceInfo* device = CurrentDeviceInfo();
    D3DModeInfo* mode = CurrentMode();
    if (!adapter || !device || !mode) return QVD3DAPPERR_NOCOMPATIBLEDEVICES;
    AdjustWindowForChange();

    m_d3dpp = QvD3DPresentParameters{};
    m_d3dpp.Windowed = device->bWindowed;
    m_d3dpp.BackBufferCount = 1;
    // Direct3D 8 allows multisampling only with the discard swap effect, so this setting belongs
    // with the sample count chosen below.
    m_d3dpp.SwapEffect = QVD3DSWAPEFFECT_DISCARD;
    m_d3dpp.hDeviceWindow = m_hWnd;
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    m_d3dpp.AutoDepthStencilFormat = mode->DepthStencilFormat;
    if (m_bWindowed) {
        // The clamp comes before the cast because a negative size would wrap: -1 would turn into
        // 4294967295.
        m_d3dpp.BackBufferWidth = uint32_t(std::max(m_iClientWidth, 0));
        m_d3dpp.BackBufferHeight = uint32_t(std::max(m_iClientHeight, 0));
        m_d3dpp.BackBufferFormat = adapter->d3ddmDesktop.Format;
    } else {
        m_d3dpp.BackBufferWidth = mode->Width;
        m_d3dpp.BackBufferHeight = mode->Height;
        m_d3dpp.BackBufferFormat = mode->Format;
    }
    if (device->d3dCaps.PrimitiveMiscCaps & QVD3DPMISCCAPS_NULLREFERENCE)
        ReportFrameworkError(QVD3DAPPERR_NULLREFDEVICE, 0);

    QvLog* log = qvgD3D8Log();
    struct Case { bool windowed; uint32_t max; QvD3DFormat format; uint32_t* out; const char* name; };
    const Case cases[2] = {
        {false, m_dwMaxMultiSampleFullscreen, mode->Format, &device->MultiSampleTypeFullscreen, "Fullscreen"},
        {true, m_dwMaxMultiSampleWindowed, adapter->d3ddmDesktop.Format, &device->MultiSampleTypeWindowed, "Window"},
    };
    // Finds the highest supported sample count for both cases, not just the one in use, so
    // SwitchWindowedMode can read the other without asking again. With a maximum of 4 and support
    // for 2 only, 4 and 3 are refused and 2 is stored. A maximum below 2 skips the search and
    // leaves the stored value alone.
    for (const Case& c : cases) {
        for (uint32_t samples = c.max; samples >= 2; --samples) {
            if (m_pSource && m_pSource->CheckDeviceMultiSampleType(m_dwAdapter, device->DeviceType, c.format,
                                                                   c.windowed, samples)) {
                *c.out = samples;
                if (log) log->Info("D3D: [%s] multisampling support,use %d samples.\n", c.name, int(samples));
                break;
            }
        }
    }
    m_d3dpp.MultiSampleType = m_bWindowed ? device->MultiSampleTypeWindowed : device->MultiSampleTypeFullscreen;

    QvD3DResult created;
    if (m_bRecordingLayer)
        created = m_pD3D->CreateRecordingDevice(m_d3dpp, &m_pd3dDevice);
    else
        created = m_pD3D->CreateDevice(m_dwAdapter, device->DeviceType, m_hWndFocus, mode->dwBehavior, m_d3dpp,
                                       &m_pd3dDevice);
    if (created != QVD3D_OK || !m_pd3dDevice) {
        m_pd3dDevice = nullptr;
        return QVD3DAPPERR_NOHARDWAREDEVICE;
    }

    m_d3dCaps = device->d3dCaps;
    m_dwCreateFlags = mode->dwBehavior;
    const bool halDevice = device->DeviceType == QVD3DDEVTYPE_HAL;
    std::snprintf(m_strDeviceStats, sizeof m_strDeviceStats, "%s",
                  halDevice ? "HAL" : (device->DeviceType == QVD3DDEVTYPE_REF ? "REF" : "SW"));
    const uint32_t b = m_dwCreateFlags;
    const char* vp = "";
    // The pure case also carries the hardware bit, so it has to be tested before plain hardware.
    // For a HAL device with hardware processing the finished text reads "HAL (hw vp): " followed
    // by the adapter's description.
    if ((b & QVD3DCREATE_HARDWARE_VERTEXPROCESSING) && (b & QVD3DCREATE_PUREDEVICE))
        vp = halDevice ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (b & QVD3DCREATE_HARDWARE_VERTEXPROCESSING)
        vp = halDevice ? " (hw vp)" : " (simulated hw vp)";
    else if (b & QVD3DCREATE_MIXED_VERTEXPROCESSING)
        vp = halDevice ? " (mixed vp)" : " (simulated mixed vp)";
    else if (b & QVD3DCREATE_SOFTWARE_VERTEXPROCESSING)
        vp = " (sw vp)";
    size_t used = std::strlen(m_strDeviceStats);
    std::snprintf(m_strDeviceStats + used, sizeof m_strDeviceStats - used, "%s", vp);
    if (halDevice) {
        used = std::strlen(m_strDeviceStats);
        std::snprintf(m_strDeviceStats + used, sizeof m_strDeviceStats - used, ": %s",
                      adapter->d3dAdapterIdentifier.Description);
    }
    // Format and size are read back from the device instead of copied from the request, and before
    // LogDeviceCaps and the resource hooks, so overrides see the actual back buffer.
    m_d3dsdBackBuffer.Format = m_pd3dDevice->GetBackBufferFormat();
    m_d3dsdBackBuffer.Width = m_pd3dDevice->GetBackBufferWidth();
    m_d3dsdBackBuffer.Height = m_pd3dDevice->GetBackBufferHeight();
    LogDeviceCaps();

    // RestoreDeviceObjects is skipped if InitDeviceObjects fails, yet both teardown hooks still
    // run. Overrides of InvalidateDeviceObjects and DeleteDeviceObjects must therefore cope with
    // resources that were only partly made or not made at all.
    if (InitDeviceObjects() == 0 && RestoreDeviceObjects() == 0) {
        m_bActive = true;
        return 0;
    }
    InvalidateDeviceObjects();
    DeleteDeviceObjects();
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    return QVD3DAPPERR_NOHARDWAREDEVICE;
}

// Resources that cannot survive a reset have to be released first, since Direct3D 8 refuses to
// reset while they exist. If Reset fails, they stay released and the error is returned; DrawFrame
// tries again on a later call while the device still reports that it needs a reset.
int32_t CD3DApplication::ResetD3DDevice() {
    int32_t r = InvalidateDeviceObjects();
    if (r != 0) return r;
    if (!m_pd3dDevice) return QVE_FAIL;
    r = m_pd3dDevice->Reset(m_d3dpp);
    if (r != QVD3D_OK) return r;
    m_d3dsdBackBuffer.Format = m_pd3dDevice->GetBackBufferFormat();
    m_d3dsdBackBuffer.Width = m_pd3dDevice->GetBackBufferWidth();
    m_d3dsdBackBuffer.Height = m_pd3dDevice->GetBackBufferHeight();
    return RestoreDeviceObjects();
}

int32_t CD3DApplication::AdvanceFrame() {
    const double now = AppTime();
    const double elapsed = now - m_dLastFrameTime;
    // When the clock has not moved, or has gone back, the frame is skipped and reported as
    // success, so AppFrameMove sees a positive step. The difference is taken in double and only
    // then narrowed, which keeps short steps exact even after a long run.
    if (elapsed <= 0.0) return 0;
    m_dLastFrameTime = now;
    m_fTime = float(now);
    m_fElapsedTime = float(elapsed);
    return AppFrameMove();
}

int32_t CD3DApplication::DrawFrame() {
    if (!m_pd3dDevice) return QVE_FAIL;
    // Both counters are rolled before the frame timer starts, so the new frame's time does not
    // land in the figures of the previous one.
    qv_graph::qvgStatCounter(qv_graph::QVGSTAT_GRAPH).Roll();
    qv_graph::qvgStatCounter(qv_graph::QVGSTAT_RENDER).Roll();
    qv_graph::QvgStatTimer frameTimer(qv_graph::QVGSTAT_GRAPH);
    const QvD3DResult level = m_pd3dDevice->TestCooperativeLevel();
    // A lost device cannot be reset yet. Returning 0 skips the frame without an error, and the
    // caller simply keeps calling until the state changes.
    if (level == QVD3DERR_DEVICELOST) return 0;
    if (level == QVD3DERR_DEVICENOTRESET) {
        if (m_bWindowed && CurrentAdapter()) {
            // The desktop's format may have changed while the device was lost, and a windowed back
            // buffer has to match it, so it is read again before the reset. This call then returns
            // without drawing; rendering resumes with the next one.
            if (m_pSource) m_pSource->GetAdapterDisplayMode(m_dwAdapter, CurrentAdapter()->d3ddmDesktop);
            m_d3dpp.BackBufferFormat = CurrentAdapter()->d3ddmDesktop.Format;
        }
        return ResetD3DDevice();
    }
    if (level != QVD3D_OK) return level;
    const int32_t r = Render();
    if (r != 0) return r;
    ++m_dwFrames;
    const double now = AppTime();
    // The rate is averaged over a little more than a second: 90 frames in 1.5 seconds give 60 fps.
    // Only frames whose Render succeeded are counted, and the text stays unchanged between
    // updates.
    if (now - m_dLastStatsTime > 1.0) {
        m_fFPS = float(m_dwFrames / (now - m_dLastStatsTime));
        m_dLastStatsTime = now;
        m_dwFrames = 0;
        QvD3DDisplayMode display;
        if (m_pSource) m_pSource->GetAdapterDisplayMode(m_dwAdapter, display);
        std::snprintf(m_strFrameStats, sizeof m_strFrameStats, "%.02f fps (%dx%dx%d)", double(m_fFPS),
                      int(m_d3dsdBackBuffer.Width), int(m_d3dsdBackBuffer.Height),
                      display.Format == QVD3DFMT_X8R8G8B8 ? 32 : 16);
        if (m_bUseDepthBuffer && CurrentMode()) {
            const size_t used = std::strlen(m_strFrameStats);
            std::snprintf(m_strFrameStats + used, sizeof m_strFrameStats - used, "%s",
                          DepthSuffix(CurrentMode()->DepthStencilFormat));
        }
        if (m_d3dpp.MultiSampleType >= 2 && m_d3dpp.MultiSampleType <= 16) {
            const size_t used = std::strlen(m_strFrameStats);
            std::snprintf(m_strFrameStats + used, sizeof m_strFrameStats - used, " (%ux Multisample)",
                          m_d3dpp.MultiSampleType);
        }
    }
    // Declared last, so it lives just through the Present call, while frameTimer spans the whole
    // function including Present.
    qv_graph::QvgStatTimer presentTimer(qv_graph::QVGSTAT_PRESENT);
    return m_pd3dDevice->Present();
}

// The hooks run while the device still exists, then the device, the source and the factory go in
// that order, because the source refers to the factory. FinalCleanup is called even when there was
// no device.
void CD3DApplication::ReleaseD3D() {
    m_bActive = false;
    m_bReady = false;
    if (m_pd3dDevice) {
        InvalidateDeviceObjects();
        DeleteDeviceObjects();
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
        m_pSource = nullptr;
        m_pLayerSource.reset();
        if (m_pD3D) m_pD3D->Release();
        m_pD3D = nullptr;
    }
    FinalCleanup();
}

// Changes the mode by resetting the existing device. A full-screen device that cannot run in a
// window is handed to FallBackToWindowed, which may pick another one. m_bReady stays false until
// the reset has succeeded.
int32_t CD3DApplication::SwitchWindowedMode() {
    D3DDeviceInfo* device = CurrentDeviceInfo();
    if (!device) return QVE_FAIL;
    if (!m_bWindowed && !device->bCanDoWindowed) return FallBackToWindowed();
    m_bReady = false;
    m_bWindowed = !m_bWindowed;
    device->bWindowed = m_bWindowed;
    // Runs after the flag has flipped and before the client size is read below, so an override can
    // reshape the window for the new mode and have its size used.
    AdjustWindowForChange();
    const D3DModeInfo* mode = CurrentMode();
    m_d3dpp.Windowed = m_bWindowed;
    m_d3dpp.MultiSampleType = m_bWindowed ? device->MultiSampleTypeWindowed : device->MultiSampleTypeFullscreen;
    m_d3dpp.AutoDepthStencilFormat = mode ? mode->DepthStencilFormat : QVD3DFMT_D16;
    m_d3dpp.hDeviceWindow = m_hWnd;
    if (m_bWindowed) {
        m_d3dpp.BackBufferWidth = uint32_t(std::max(m_iClientWidth, 0));
        m_d3dpp.BackBufferHeight = uint32_t(std::max(m_iClientHeight, 0));
        m_d3dpp.BackBufferFormat = CurrentAdapter()->d3ddmDesktop.Format;
    } else if (mode) {
        m_d3dpp.BackBufferWidth = mode->Width;
        m_d3dpp.BackBufferHeight = mode->Height;
        m_d3dpp.BackBufferFormat = mode->Format;
        m_d3dpp.FullScreen_PresentationInterval = QVD3DPRESENT_INTERVAL_IMMEDIATE;
    }
    if (ResetD3DDevice() == 0) {
        m_bReady = true;
        return 0;
    }
    // A failed change to windowed is answered by rebuilding the device. A failed change to full
    // screen returns QVE_FAIL with m_bWindowed false and m_bReady still false, so the caller has
    // to handle it.
    return m_bWindowed ? FallBackToWindowed() : QVE_FAIL;
}

// Destroys the device and creates a windowed one, first moving to the first device in the table
// that can run in a window if the current one cannot. After a failed reset the invalidate hook has
// already run once, so its overrides must accept a second call.
int32_t CD3DApplication::FallBackToWindowed() {
    D3DDeviceInfo* device = CurrentDeviceInfo();
    if (!device) return QVE_FAIL;
    if (!device->bCanDoWindowed) {
        bool found = false;
        for (uint32_t a = 0; a < m_dwNumAdapters && !found; ++a)
            for (uint32_t d = 0; d < m_Adapters[a].dwNumDevices && !found; ++d)
                if (m_Adapters[a].devices[d].bCanDoWindowed) {
                    m_dwAdapter = a;
                    m_Adapters[a].dwCurrentDevice = d;
                    found = true;
                }
        if (!found) return QVE_FAIL;
        device = CurrentDeviceInfo();
    }
    device->bWindowed = true;
    m_bWindowed = true;
    m_bReady = false;
    InvalidateDeviceObjects();
    DeleteDeviceObjects();
    int32_t r = 0;
    // Release returns the references still held. Anything above zero means some object kept the
    // old device alive, and no new one is created then; the pointer is cleared in either case.
    if (m_pd3dDevice && m_pd3dDevice->Release() > 0) r = QVD3DAPPERR_NONZEROREFCOUNT;
    m_pd3dDevice = nullptr;
    if (r == 0) r = CreateD3DDevice();
    if (r != 0) return ReportFrameworkError(r, 1);
    m_bReady = true;
    return 0;
}

}  // namespace qv_graph_dx8
