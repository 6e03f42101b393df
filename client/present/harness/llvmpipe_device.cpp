/*
 * Makes a Direct3D 8 style device that draws offscreen, renders single frames on it, reads them
 * back and takes everything down again. Start notes each change to the engine as it makes it, so
 * Stop can undo a start that broke off at any step. Device and DrawFrame use the device without a
 * check, so they need a successful Start with no Stop since.
 */
#include "llvmpipe_device.h"

#include "qv_engine_actor.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_texture.h"
#include "qvm_camera.h"

#include <cstdlib>

namespace present_harness {

CLlvmpipeDevice::CLlvmpipeDevice() = default;
CLlvmpipeDevice::~CLlvmpipeDevice() { Stop(); }

qv_graph_dx8::QvgDeviceD3D8& CLlvmpipeDevice::Device() { return *m_pDevice; }

CLlvmpipeDevice::EStart CLlvmpipeDevice::Start(qv_base::QvEventBroadcast& broadcast, const SLlvmpipeOptions& options,
                                               std::string& error) {
    m_nWidth = options.nWidth;
    m_nHeight = options.nHeight;
    // The swap has a flag of its own, so Stop hands back even a null previous pointer.
    m_pPreviousFiles = qv_base::qvGetEngineFileSystem();
    m_bFilesSwapped = true;
    qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
    m_pWindow = std::make_unique<qv_graph::QvWin32Window>();
    m_pWindow->m_rcClient = {0, 0, m_nWidth, m_nHeight};
    m_pDevice = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
    m_pDevice->SetEventBroadcast(&broadcast);
    m_pDevice->SetRenderWindow(m_pWindow.get());
    // The early returns from here on clean nothing up; that is left to Stop or the destructor.
    if (!m_pDevice->CreateDevice()) {
        error = "no GL context can be made here";
        return EStart::NoContext;
    }
    if (!m_pDevice->GetTextureManager()->Init(m_pDevice.get(), nullptr)) {
        error = "the texture manager does not start";
        return EStart::Failed;
    }
    for (const std::string& path : options.texturePaths) m_pDevice->GetTextureManager()->AddSearchPath(path.c_str());
    qv_graph::QvgDevice::SetDevice(m_pDevice.get());
    return EStart::Started;
}

void CLlvmpipeDevice::Stop() {
    if (m_pDevice) {
        // Only ever ours: Start installs it, and it is torn down here.
        if (qv_graph::QvgDevice::GetDevice() == m_pDevice.get()) qv_graph::QvgDevice::SetDevice(nullptr);
        // A device that was never created skips this. Otherwise the texture manager shuts down
        // while its device still exists.
        if (m_pDevice->m_bCreated) {
            m_pDevice->GetTextureManager()->Shutdown();
            (void)m_pDevice->DestroyDevice();
        }
        // The device goes before the window, to which it was given a bare pointer.
        m_pDevice.reset();
    }
    m_pWindow.reset();
    if (m_bFilesSwapped) qv_base::qvSetEngineFileSystem(m_pPreviousFiles);
    // Cleared so that a second Stop does not overwrite a file system installed since.
    m_bFilesSwapped = false;
    m_pPreviousFiles = nullptr;
}

bool CLlvmpipeDevice::DrawFrame(uint32_t clear, const std::function<bool(qv_graph_dx8::QvgDeviceD3D8&)>& draw,
                                std::vector<uint32_t>& pixels) {
    qv_graph_dx8::QvgDeviceD3D8& device = *m_pDevice;
    bool ok = device.BeginScene();
    // Each call stands left of the &&, so it runs even after an earlier failure and EndScene is
    // always reached.
    ok = device.Clear(false, true, true, clear, 1.0f, 0) && ok;
    ok = draw(device) && ok;
    (void)device.EndScene();
    ok = device.m_pd3dDevice->ReadBackBuffer(pixels) && ok;
    for (uint32_t& p : pixels) p &= 0xffffffu;
    return ok && pixels.size() == size_t(m_nWidth) * size_t(m_nHeight);
}

void CLlvmpipeDevice::Project(const qv_base::QvCamera& view, const float p[3], float* x, float* y) const {
    const float* m = view.GetViewProjection().m;
    float clip[4];
    // The point is a row vector with w taken as 1, so m[12] to m[15] add the translation. After
    // the division by clip[3], an x of 0 lands at 48 in a frame 96 wide, and a y of 1 at row 0.
    for (int j = 0; j < 4; ++j) clip[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
    *x = (clip[0] / clip[3] + 1.0f) * 0.5f * float(m_nWidth);
    *y = (1.0f - clip[1] / clip[3]) * 0.5f * float(m_nHeight);
}

bool PixelsClose(uint32_t a, uint32_t b, int tolerance) {
    // Shifts 0, 8 and 16 leave the top byte out of the comparison.
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    return true;
}

void AddActorSearchPaths(qv_base::QvEngineActor& actors, const std::vector<std::string>& paths) {
    for (int32_t kind = 0; kind < qv_base::QvEngineActor::KIND_COUNT; ++kind)
        for (const std::string& path : paths) actors.AddSearchPath(path.c_str(), kind);
}

}  // namespace present_harness
