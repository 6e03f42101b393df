/*
 * Checks that vertex codes turn into the right sizes and offsets, and that the render buffer's
 * accessors respect those offsets, the element count and the lock. The layout tests come first
 * because the buffer tests read raw bytes and floats at places that depend on the layout. Buffer
 * accesses succeed only after SetCount and Lock. A null device is enough for system memory; the
 * last test uses a stub device to reach the fallback.
 */
#include "qvg_render_buffer.h"

#include "qvm_vertex.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv_graph {
namespace {

TEST(QvgVertexLayout, VertexSizeCountsEveryComponent) {
    struct Case {
        uint32_t code;
        int32_t size;
    };
    // Codes are sums of bits: 29 = 1 + 4 + 8 + 16 is position 12, normal 12, colour 4 and one
    // 8-byte set, 36 in all. With several set bits, as in 49 and 241, the lowest decides, so both
    // are 20.
    const Case cases[] = {
        {1, 12},   {2, 16},   {5, 24},  {9, 16},   {10, 20},  {25, 24},  {29, 36},
        {141, 60}, {49, 20},  {241, 20}, {65, 36},  {129, 44},
        // The specular colour is part of the vertex: 285 is 40 bytes, not 36.
        {285, 40}, {257, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(QvgVertexLayout::GetVertexSize(c.code), c.size);
    }
}

TEST(QvgVertexLayout, SetFormatPlacesComponents) {
    struct Case {
        uint32_t code;
        int32_t stride, pos, normal, color, tex, sets;
    };
    // An offset of -1 marks a component the code lacks. Code 18 has the four-float position, so
    // its texture set starts at 16.
    const Case cases[] = {
        {5, 24, 3, 12, -1, -1, 0},  {9, 16, 3, -1, 12, -1, 0},  {10, 20, 4, -1, 16, -1, 0},
        {25, 24, 3, -1, 12, 16, 1}, {29, 36, 3, 12, 24, 28, 1}, {141, 60, 3, 12, 24, 28, 4},
        {18, 24, 4, -1, -1, 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        QvgVertexLayout layout;
        ASSERT_TRUE(layout.SetFormat(c.code));
        EXPECT_EQ(layout.m_iStride, c.stride);
        EXPECT_EQ(layout.m_iStride, QvgVertexLayout::GetVertexSize(c.code));
        EXPECT_EQ(layout.m_iPosCount, c.pos);
        EXPECT_EQ(layout.m_iNormalOffset, c.normal);
        EXPECT_EQ(layout.m_iColorOffset, c.color);
        EXPECT_EQ(layout.m_iTexOffset, c.tex);
        EXPECT_EQ(layout.m_iTexCount, c.sets);
    }
}

TEST(QvgVertexLayout, UnlistedCodeKeepsThePreviousLayout) {
    QvgVertexLayout layout;
    ASSERT_TRUE(layout.SetFormat(25));
    // GetVertexSize has a size for 1 and 285, yet SetFormat refuses them: a computable size does
    // not make a code acceptable.
    for (uint32_t code : {24u, 0u, 1u, 285u, 0x8000u}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(layout.SetFormat(code));
        EXPECT_EQ(layout.m_iStride, 24);
        EXPECT_EQ(layout.m_iColorOffset, 12);
        EXPECT_EQ(layout.m_iTexOffset, 16);
    }
}

TEST(QvgVertexLayout, SetLayoutAppendsSetsOfTheirDimension) {
    QvgVertexLayout layout;
    const int32_t dims[3] = {2, 3, 4};
    // Position, normal and colour take 28 bytes; sets of 2, 3 and 4 floats add 8, 12 and 16.
    layout.SetLayout(3, true, true, 3, dims);
    EXPECT_EQ(layout.m_aTexOffset[0], 28);
    EXPECT_EQ(layout.m_aTexOffset[1], 36);
    EXPECT_EQ(layout.m_aTexOffset[2], 48);
    EXPECT_EQ(layout.m_iStride, 64);
}

TEST(QvgRenderBuffer, SystemMemorySizesAndAccessors) {
    QvgRenderBuffer indices;
    indices.SetStorage(QVG_RB_SYSTEM, QVG_RB_INDICES);
    ASSERT_TRUE(indices.SetCount(nullptr, 6));
    EXPECT_EQ(indices.GetBytes(), 12u);
    EXPECT_FALSE(indices.SetIndex(0, 1)) << "nothing locked";
    ASSERT_NE(indices.Lock(nullptr), nullptr);
    EXPECT_TRUE(indices.SetIndex(5, 7));
    EXPECT_FALSE(indices.SetIndex(6, 7));
    EXPECT_FALSE(indices.SetIndex(-1, 7));
    uint16_t value = 0;
    EXPECT_TRUE(indices.GetIndex(5, value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(indices.Unlock(nullptr));
    EXPECT_EQ(indices.GetLocked(), nullptr);

    QvgRenderBuffer vertices;   // code 25: position, colour, one set
    ASSERT_TRUE(vertices.SetCount(nullptr, 3));
    EXPECT_EQ(vertices.GetBytes(), 72u);
    auto* base = static_cast<uint8_t*>(vertices.Lock(nullptr));
    ASSERT_NE(base, nullptr);
    // A known pattern makes a stray write visible after the refused normal.
    std::memset(base, 0xAB, 72);
    EXPECT_TRUE(vertices.SetPosition(1, 1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(vertices.SetNormal(1, 0, 0, 1)) << "no normal in code 25";
    EXPECT_EQ(base[24 + 12], 0xAB) << "a refused normal writes nothing";
    EXPECT_TRUE(vertices.SetColor(1, 1.0f, 0.5f, 0.0f, 1.0f));
    // 0.5 becomes 0x7F, so 127.5 is cut down, not rounded up; alpha is the high byte.
    EXPECT_EQ(*vertices.GetColorPtr(1), 0xFFFF7F00u);
    // Set -1 addresses every set the layout has, here just set 0.
    EXPECT_TRUE(vertices.SetTexCoord(2, 0.25f, 0.75f, -1));
    float u = 0, v = 0;
    EXPECT_TRUE(vertices.GetTexCoord(2, u, v, 0));
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.75f);
    EXPECT_FALSE(vertices.GetTexCoord(2, u, v, 1));
    qv_base::QvVector3 p;
    EXPECT_TRUE(vertices.GetPosition(1, p));
    EXPECT_EQ(p, qv_base::QvVector3(1, 2, 3));
    EXPECT_FALSE(vertices.GetPosition(3, p));
    vertices.Release(nullptr);
    EXPECT_EQ(vertices.Lock(nullptr), nullptr);
}

TEST(QvgRenderBuffer, TexCoordSetsOfSeveralDimensions) {
    QvgRenderBuffer buffer;
    const int32_t dims[3] = {1, 4, 2};
    buffer.Layout().SetLayout(3, false, false, 3, dims);   // stride 12 + 4 + 16 + 8 = 40
    ASSERT_TRUE(buffer.SetCount(nullptr, 1));
    auto* base = static_cast<float*>(buffer.Lock(nullptr));
    ASSERT_NE(base, nullptr);
    std::memset(base, 0, 40);
    EXPECT_TRUE(buffer.SetTexCoord(0, 5.0f, 6.0f, 7.0f, -1));
    // Each set is cut or padded to its own dimension: set 0 gets 5, set 1 gets 5, 6, 7 and a
    // filling 1, set 2 gets 5, 6.
    const float every[7] = {5, 5, 6, 7, 1, 5, 6};
    for (int k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(base[3 + k], every[k]) << k;
    EXPECT_TRUE(buffer.SetTexCoord(0, 8.0f, 9.0f, 2));
    EXPECT_FLOAT_EQ(base[8], 8.0f);
    EXPECT_FLOAT_EQ(base[9], 9.0f);
    EXPECT_FLOAT_EQ(base[4], 5.0f) << "set 1 untouched";
}

}  // namespace
}  // namespace qv_graph

#include "qvg_device_null.h"

namespace qv_graph {
namespace {

TEST(QvgRenderBuffer, RefusedDeviceBufferFallsBackToSystemMemory) {
    QvgDeviceNull device;   // answers success but hands out no buffer
    QvgRenderBuffer buffer;
    buffer.SetStorage(QVG_RB_DEVICE, QVG_RB_INDICES);
    ASSERT_TRUE(buffer.SetCount(&device, 6));
    // The create call reported success, so the fallback must depend on the missing buffer, not on
    // the result.
    EXPECT_EQ(device.CallsNamed("CreateIndexBuffer").size(), 1u);
    EXPECT_EQ(buffer.GetStorage(), QVG_RB_SYSTEM);
    ASSERT_NE(buffer.Lock(&device), nullptr);
    EXPECT_TRUE(buffer.SetIndex(5, 1));
    EXPECT_TRUE(buffer.Unlock(&device));
    buffer.Release(&device);
    EXPECT_TRUE(device.CallsNamed("ReleaseIndexBuffer").empty());
}

}  // namespace
}  // namespace qv_graph
