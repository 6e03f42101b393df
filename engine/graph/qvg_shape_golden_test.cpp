// Draws a sphere of the shape builder on llvmpipe and compares it with the
// reference image in testdata/golden (computed by qvg_shape_golden; the test
// never writes it). Pixels whose centre lies on a triangle edge are left out:
// the rasteriser's tie rule decides them.
#include "qv_d3d8_device.h"
#include "qvg_shape_golden.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace qv_graph {
namespace {

QvD3DImage LoadSphereReference() {
    const std::string path = std::string(QV_TESTDATA_DIR) + "/golden/sphere.pam";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QvD3DImage image;
    std::string error;
    EXPECT_TRUE(qvD3DReadPam(bytes, image, error)) << path << ": " << error;
    return image;
}

TEST(QvgShapeGolden, ReferenceIsTheGeneratorsOutput) {
    const QvD3DImage stored = LoadSphereReference();
    EXPECT_EQ(stored.argb, qvgSphereGoldenExpect().argb);
    int covered = 0;
    for (uint32_t pixel : stored.argb) covered += pixel == QVG_SPHERE_COLOR;
    // A disc of radius 48 / 2.5 = 19.2 pixels, a little less for the facets.
    EXPECT_GT(covered, 1000);
    EXPECT_LT(covered, 1160);
}

TEST(QvgShapeGolden, DrawnSphereMatchesItsReference) {
    QvD3D* factory = QvD3D::Create(QVD3D_SDK_VERSION);
    ASSERT_NE(factory, nullptr);
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = pp.BackBufferHeight = QVG_SPHERE_SIZE;
    QvD3DDevice* device = nullptr;
    if (factory->CreateDevice(0, QVD3DDEVTYPE_HAL, nullptr, 0, pp, &device) != QVD3D_OK || !device) {
        factory->Release();
        GTEST_SKIP() << "no GL context can be made here";
    }
    ASSERT_EQ(device->BeginScene(), QVD3D_OK);
    EXPECT_TRUE(qvgSphereGoldenDraw(*device));
    ASSERT_EQ(device->EndScene(), QVD3D_OK);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(device->ReadBackBuffer(pixels));
    device->Release();
    factory->Release();

    const QvD3DImage expected = LoadSphereReference();
    const std::vector<bool> edges = qvgSphereGoldenEdges();
    ASSERT_EQ(pixels.size(), expected.argb.size());
    int bad = 0;
    std::string report;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (edges[i]) continue;
        bool off = false;
        for (int shift = 0; shift < 32; shift += 8)
            off |= std::abs(int((pixels[i] >> shift) & 0xFF) - int((expected.argb[i] >> shift) & 0xFF)) > 2;
        if (off && ++bad <= 8) {
            char line[96];
            std::snprintf(line, sizeof line, "  (%zu,%zu) expected %08X got %08X\n", i % QVG_SPHERE_SIZE,
                          i / QVG_SPHERE_SIZE, expected.argb[i], pixels[i]);
            report += line;
        }
    }
    EXPECT_EQ(bad, 0) << report;
}

}  // namespace
}  // namespace qv_graph
