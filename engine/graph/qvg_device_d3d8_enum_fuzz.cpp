// Fuzz target of the adapter enumeration: any adapter count, mode list, desktop
// format and capability bits give bounded records (at most 10 adapters, 150
// modes a device, no mode below 640 x 480, a current mode inside the list) or a
// framework error, and the mode lookups stay inside their lists.
#include "qv_object.h"
#include "qvg_device_d3d8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace qv_graph;
using namespace qv_graph_dx8;

namespace {

// The position in this table matters: bit i of m_refused turns down kFormats[i], so reordering it
// changes what a stored input means.
constexpr QvD3DFormat kFormats[] = {QVD3DFMT_X8R8G8B8, QVD3DFMT_R5G6B5, QVD3DFMT_X1R5G5B5,
                                    QVD3DFMT_A8R8G8B8, QVD3DFMT_A1R5G5B5, QVD3DFMT_R8G8B8};

// Each answer depends only on the input bytes and the call's arguments, so an input replays the
// same way. All adapters share one desktop mode, mode list and capability record.
class BytesSource final : public QvgD3DAdapterSource {
public:
    // Every byte read is guarded by size, so an empty input still gives one adapter, an X8R8G8B8
    // desktop and no modes.
    BytesSource(const uint8_t* data, size_t size) {
        // The count runs from 1 to 13, so a first byte of 12 offers 13 adapters and pushes past
        // the limit of 10.
        m_adapters = size > 0 ? 1 + data[0] % 13 : 1;
        m_desktop = {1024, 768, 60, kFormats[size > 1 ? data[1] % 6 : 0]};
        m_caps.Caps2 = size > 2 && (data[2] & 1) ? QVD3DCAPS2_CANRENDERWINDOWED : 0;
        m_caps.DevCaps = size > 2 && (data[2] & 2) ? QVD3DDEVCAPS_HWTRANSFORMANDLIGHT | QVD3DDEVCAPS_PUREDEVICE : 0;
        m_caps.TextureCaps = size > 2 && (data[2] & 4) ? 0 : QVD3DPTEXTURECAPS_ALPHA;
        m_ref = size > 2 && (data[2] & 8);
        m_refused = size > 3 ? data[3] : 0;
        // Three bytes make one mode, and one or two left over are ignored. Width and height bytes
        // below 30 fall under 640 and 480, since 400 + 30 * 8 = 640 and 300 + 30 * 6 = 480. The
        // third byte serves twice: 0x95 gives refresh 21 and format index 9 % 6 = 3.
        for (size_t at = 4; at + 3 <= size; at += 3)
            m_modes.push_back({uint32_t(400 + data[at] * 8), uint32_t(300 + data[at + 1] * 6), uint32_t(data[at + 2] & 0x7F),
                               kFormats[(data[at + 2] >> 4) % 6]});
    }
    uint32_t GetAdapterCount() override { return m_adapters; }
    bool GetAdapterIdentifier(uint32_t, QvD3DAdapterIdentifier& out) override {
        out = {};
        return true;
    }
    bool GetAdapterDisplayMode(uint32_t, QvD3DDisplayMode& out) override {
        out = m_desktop;
        return true;
    }
    uint32_t GetAdapterModeCount(uint32_t) override { return uint32_t(m_modes.size()); }
    bool EnumAdapterModes(uint32_t, uint32_t i, QvD3DDisplayMode& out) override {
        if (i >= m_modes.size()) return false;
        out = m_modes[i];
        return true;
    }
    bool CheckDeviceType(uint32_t, QvD3DDevType type, QvD3DFormat display, QvD3DFormat, bool) override {
        if (type == QVD3DDEVTYPE_REF && !m_ref) return false;
        // With m_refused = 2 only R5G6B5 displays are refused; the back buffer format and windowed
        // flag play no part.
        for (int i = 0; i < 6; ++i)
            if (kFormats[i] == display && (m_refused >> i) & 1) return false;
        return true;
    }
    bool GetDeviceCaps(uint32_t, QvD3DDevType type, QvgD3DCaps8& out) override {
        if (type == QVD3DDEVTYPE_REF && !m_ref) return false;
        out = m_caps;
        return true;
    }
    bool CheckDeviceFormat(uint32_t, QvD3DDevType, QvD3DFormat, uint32_t, QvD3DResourceType, QvD3DFormat f) override {
        // Bit 6 refuses D16 alone, which forces a depth choice to try other formats.
        return !((m_refused >> 6) & 1) || f != QVD3DFMT_D16;
    }
    bool CheckDepthStencilMatch(uint32_t, QvD3DDevType, QvD3DFormat, QvD3DFormat, QvD3DFormat) override {
        return !((m_refused >> 7) & 1);
    }
    bool CheckDeviceMultiSampleType(uint32_t, QvD3DDevType, QvD3DFormat, bool, uint32_t) override { return false; }

private:
    uint32_t m_adapters = 1;
    QvD3DDisplayMode m_desktop;
    QvgD3DCaps8 m_caps;
    bool m_ref = false;
    uint8_t m_refused = 0;
    std::vector<QvD3DDisplayMode> m_modes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs once per process, before the first device is built; later inputs
    // reuse the started systems.
    static const bool started = [] {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        return true;
    }();
    (void)started;
    // Declared before the device so that it is destroyed after it, because the device keeps a
    // plain pointer to the source.
    BytesSource source(data, size);
    QvgDeviceD3D8 device;
    device.SetAdapterSource(&source);
    const int32_t result = device.EnumerateDevices();
    if (device.GetAdapterCount() > uint32_t(QVD3DAPP_MAX_ADAPTERS)) abort();
    for (uint32_t a = 0; a < device.GetAdapterCount(); ++a) {
        const D3DAdapterInfo& adapter = device.GetAdapter(a);
        // Tighter than the five slots of the devices array.
        if (adapter.dwNumDevices > 2) abort();
        for (uint32_t d = 0; d < adapter.dwNumDevices; ++d) {
            const D3DDeviceInfo& info = adapter.devices[d];
            if (info.dwNumModes == 0 || info.dwNumModes > uint32_t(QVD3DAPP_MAX_MODES)) abort();
            if (info.dwCurrentMode >= info.dwNumModes) abort();
            for (uint32_t m = 0; m < info.dwNumModes; ++m)
                if (info.modes[m].Width < 640 || info.modes[m].Height < 480) abort();
        }
    }
    // The current device is dereferenced below without a null check, so this part runs only after
    // a successful enumeration.
    if (result == 0) {
        QvgDisplayMode out[16];
        const int32_t counted = device.EnumDisplayModes(nullptr, 16);
        if (device.EnumDisplayModes(out, 16) != counted) abort();
        (void)device.SelectFullscreenMode(640, 480, 16);
        // The selection may find no match, so its result is ignored; either way the current index
        // must stay inside the list.
        if (device.CurrentDeviceInfo()->dwCurrentMode >= device.CurrentDeviceInfo()->dwNumModes) abort();
    }
    return 0;
}
