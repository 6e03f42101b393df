/*
 * Brings up an off-screen device with the systems around it, draws single frames and compares
 * their pixels. SetUp starts events, objects and the broadcast before the device, and TearDown
 * takes them down in reverse. Frame leaves its result in `pixels`, which At reads and tests can
 * pass to Differences.
 */
#include "qvui_offscreen_test_util.h"

#include "qv_base_events.h"
#include "qvg_texture.h"

#include <cstdio>
#include <cstdlib>

namespace ui_test {

void UiOffscreen::SetUp() {
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    broadcast.Init();
    // Set before the device is tried: GoogleTest runs TearDown after a skipped SetUp too, and the
    // systems started above must still be stopped.
    m_bStarted = true;
    window.m_rcClient = {0, 0, m_iWidth, m_iHeight};
    device = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
    device->SetEventBroadcast(&broadcast);
    device->SetRenderWindow(&window);
    if (!device->CreateDevice()) GTEST_SKIP() << "no GL context can be made here";
    ASSERT_TRUE(device->GetTextureManager()->Init(device.get(), nullptr));
}

void UiOffscreen::TearDown() {
    if (device && device->m_bCreated) {
        device->GetTextureManager()->Shutdown();
        device->DestroyDevice();
    }
    // The device holds a pointer to the broadcast, so it is destroyed before the broadcast shuts
    // down.
    device.reset();
    if (!m_bStarted) return;
    broadcast.Shutdown();
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
    m_bStarted = false;
}

uint64_t UiOffscreen::Frame(const std::function<void()>& draw) {
    const uint64_t before = DrawCount();
    // The checks in here are EXPECT because ASSERT needs a function that returns void; a failure
    // is noted and the frame goes on.
    EXPECT_TRUE(device->BeginScene());
    EXPECT_TRUE(device->Clear(false, true, true, 0xff000000, 1.0f, 0));
    draw();
    (void)device->EndScene();
    EXPECT_TRUE(device->m_pd3dDevice->ReadBackBuffer(pixels));
    EXPECT_EQ(pixels.size(), size_t(m_iWidth) * size_t(m_iHeight));
    // Keeps At within the vector for positions inside the frame even when the read-back gave
    // another size.
    pixels.resize(size_t(m_iWidth) * size_t(m_iHeight));
    return DrawCount() - before;
}

// Compares the common length of both images, so callers check the sizes themselves. Shifts 0, 8
// and 16 cover the three colour channels and leave out alpha. With tolerance 2, channel values 100
// and 102 match while 100 and 103 do not.
int UiOffscreen::Differences(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                             std::string& report, int tolerance) const {
    int wrong = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        bool close = true;
        for (int shift = 0; shift < 24; shift += 8) {
            close = close && std::abs(int((got[i] >> shift) & 0xff) - int((want[i] >> shift) & 0xff)) <= tolerance;
        }
        // Each wrong pixel is counted, but the text stops after six so that a wholly wrong frame
        // stays readable.
        if (!close && ++wrong <= 6) {
            char line[80];
            std::snprintf(line, sizeof line, "  (%zu,%zu) got %06X want %06X\n", i % size_t(m_iWidth),
                          i / size_t(m_iWidth), got[i] & 0xffffffu, want[i] & 0xffffffu);
            report += line;
        }
    }
    return wrong;
}

std::vector<uint8_t> UiTga(int w, int h, const std::function<uint32_t(int, int)>& texel) {
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = uint8_t(w);
    out[13] = uint8_t(w >> 8);
    out[14] = uint8_t(h);
    out[15] = uint8_t(h >> 8);
    out[16] = 32;
    // The descriptor byte: 8 alpha bits (0x08) and the first row at the top (0x20).
    out[17] = 0x28;
    out.reserve(out.size() + size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < 4; ++b) out.push_back(uint8_t(texel(x, y) >> (8 * b)));
    return out;
}

}  // namespace ui_test
