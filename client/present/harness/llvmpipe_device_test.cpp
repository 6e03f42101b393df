// The shared llvmpipe device of the drawing tests: it hands the engine's
// device and file system back as it found them however it ends, and a frame
// reports a failing draw while still ending the scene.
#include "llvmpipe_device.h"

#include "qv_event_test_util.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qvg_device_d3d8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using present_harness::CLlvmpipeDevice;

// A file system with no files, so that only handing it back restores it.
class CNoFiles final : public qv_base::QvFile {
public:
    qv_base::QvArchive* OpenForRead(const char*, uint32_t) override { return nullptr; }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
};

struct LlvmpipeDevice : qv_test::EventSystemTest {
    qv_base::QvFile* previousFiles = nullptr;
    CNoFiles noFiles;
    void SetUp() override {
        EventSystemTest::SetUp();
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&noFiles);
    }
    void TearDown() override {
        qv_base::qvSetEngineFileSystem(previousFiles);
        EventSystemTest::TearDown();
    }
};

TEST_F(LlvmpipeDevice, HandsTheEnginesDeviceAndFilesBackWhenStoppedOrDropped) {
    for (bool explicitStop : {true, false}) {
        SCOPED_TRACE(explicitStop ? "stopped" : "dropped");
        {
            CLlvmpipeDevice gl;
            std::string error;
            const CLlvmpipeDevice::EStart started = gl.Start(broadcast, {32, 16, {"/no/such/dir/"}}, error);
            EXPECT_EQ(qv_base::qvGetEngineFileSystem(), &qv_base::QvFileAnsi::GetInstance());
            if (started == CLlvmpipeDevice::EStart::NoContext) {
                // The file system goes back even when no device could be made.
                gl.Stop();
                EXPECT_EQ(qv_base::qvGetEngineFileSystem(), &noFiles);
                GTEST_SKIP() << error;
            }
            ASSERT_EQ(started, CLlvmpipeDevice::EStart::Started) << error;
            EXPECT_EQ(qv_graph::QvgDevice::GetDevice(), &gl.Device());
            if (explicitStop) {
                gl.Stop();
                gl.Stop();   // twice is harmless
            }
        }
        EXPECT_EQ(qv_graph::QvgDevice::GetDevice(), nullptr);
        EXPECT_EQ(qv_base::qvGetEngineFileSystem(), &noFiles);
    }
}

TEST_F(LlvmpipeDevice, AFrameIsOpaqueRgbOfTheWindowsSizeAndReportsAFailingDraw) {
    CLlvmpipeDevice gl;
    std::string error;
    const CLlvmpipeDevice::EStart started = gl.Start(broadcast, {32, 16, {}}, error);
    if (started == CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
    ASSERT_EQ(started, CLlvmpipeDevice::EStart::Started) << error;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(gl.DrawFrame(0x80203040u, [](qv_graph_dx8::QvgDeviceD3D8&) { return true; }, pixels));
    ASSERT_EQ(pixels.size(), size_t(32) * 16);
    for (uint32_t p : pixels) ASSERT_EQ(p, 0x203040u);
    // A failing draw fails the frame, and the scene still ends: the next frame draws.
    EXPECT_FALSE(gl.DrawFrame(0xff000000u, [](qv_graph_dx8::QvgDeviceD3D8&) { return false; }, pixels));
    ASSERT_TRUE(gl.DrawFrame(0xff102030u, [](qv_graph_dx8::QvgDeviceD3D8&) { return true; }, pixels));
    EXPECT_EQ(pixels.front(), 0x102030u);
    EXPECT_TRUE(present_harness::PixelsClose(0x102030u, 0x0f1f32u, 2));
    EXPECT_FALSE(present_harness::PixelsClose(0x102030u, 0x102033u, 2));
}

}  // namespace
