#pragma once
// UiOffscreen: the base of the UI's image tests. Each test gets the Direct3D
// 8-style device on llvmpipe with an off-screen back buffer of the size its
// fixture asks for, a texture manager, and the engine's event and object
// systems; a test is skipped where no GL context can be made. Frames are
// drawn on black and read back whole. Tests only; main thread.
#include "qv_event_broadcast.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui_test {

class UiOffscreen : public ::testing::Test {
protected:
    UiOffscreen(int width, int height) : m_iWidth(width), m_iHeight(height) {}

    // Starts the device (a fixture's own SetUp calls this first and returns
    // when the test was skipped or failed).
    void SetUp() override;
    // Shuts the texture manager and the device down; a fixture releases what
    // it made on the device first.
    void TearDown() override;

    // One frame on black: `draw` between BeginScene and EndScene, then the
    // back buffer is read into `pixels`. Answers the GL draws the frame took.
    uint64_t Frame(const std::function<void()>& draw);
    // The colour (no alpha) of a pixel of the last frame.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(m_iWidth) + size_t(x)] & 0xffffffu; }
    // The pixels of `got` further than `tolerance` in a channel from `want`;
    // the first few listed in `report` with their places.
    int Differences(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, std::string& report,
                    int tolerance = 2) const;
    // GL draws since the device started.
    uint64_t DrawCount() const { return device->m_pd3dDevice->GlStats().draws; }

    int Width() const { return m_iWidth; }
    int Height() const { return m_iHeight; }

    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    qv_base::QvEventBroadcast broadcast;
    qv_graph::QvWin32Window window;
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> device;
    std::vector<uint32_t> pixels;

private:
    int m_iWidth;
    int m_iHeight;
    bool m_bStarted = false;
};

// A 32-bit TGA of w x h texels, top row first, each texel(x, y) an ARGB colour.
std::vector<uint8_t> UiTga(int w, int h, const std::function<uint32_t(int, int)>& texel);

}  // namespace ui_test
