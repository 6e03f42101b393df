#include "qv_d3d8_device.h"

#include <gtest/gtest.h>

TEST(QvD3DDeviceSmoke, ClearsAndReadsBack) {
    QvD3D* d3d = QvD3D::Create(QVD3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = 8;
    pp.BackBufferHeight = 4;
    QvD3DDevice* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, QVD3DDEVTYPE_HAL, nullptr, 0, pp, &dev), QVD3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, QVD3DCLEAR_TARGET | QVD3DCLEAR_ZBUFFER, 0xFF336699u, 1.0f, 0), QVD3D_OK);
    std::vector<uint32_t> px;
    ASSERT_TRUE(dev->ReadBackBuffer(px));
    EXPECT_EQ(px[0], 0xFF336699u);
    dev->Release();
    d3d->Release();
}
