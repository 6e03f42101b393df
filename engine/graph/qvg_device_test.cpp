#include "qvg_device.h"

#include "qvg_device_null.h"

#include <gtest/gtest.h>

using namespace qv_graph;

TEST(QvgDevice, VertexFormatIsAppliedEvenWhenUnchanged) {
    QvgDeviceNull device;
    device.SetVertexFormat(9);
    device.SetVertexFormat(9);
    EXPECT_EQ(device.CallsNamed("ApplyVertexFormat").size(), 2u);
    EXPECT_EQ(device.GetVertexStride(), 16);
}
