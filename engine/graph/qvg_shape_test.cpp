/*
 * Checks shape builder, shape blocks and meshes against exact counts, coordinates, colours and
 * draw calls. Fill calls write into arrays the test owns, with their room given in bytes, while
 * create calls return a block that is read through checked accessors and handed back with
 * FreeShapeBlock. Meshes are built, then edited, and their buffers are locked before vertices are
 * read. The drawing tests use a null device that records calls by name and can be told to fail.
 * Byte offsets in the assertions depend on the vertex code beside them.
 */
#include "qvg_shape.h"

#include "qvg_render_buffer.h"
#include "qvm_vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <vector>

namespace qv_graph {
namespace {

// Caller-side storage for the fill calls, sized from the vertex code. The 0xEE filler shows
// afterwards which bytes were left unwritten.
struct Arrays {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    Arrays(int32_t vertexCount, uint32_t code, int32_t indexCount)
        : vertices(size_t(vertexCount) * size_t(QvgVertexLayout::GetVertexSize(code)), 0xEE),
          indices(size_t(indexCount), 0xEEEE) {}
    uint32_t VB() const { return uint32_t(vertices.size()); }
    uint32_t IB() const { return uint32_t(indices.size() * 2); }
    // Views vertex i as floats, so an element number is the byte offset divided by 4: element 4 of
    // a code 25 vertex is byte 16, its first texture coordinate.
    const float* F(int32_t i, uint32_t code) const {
        return reinterpret_cast<const float*>(vertices.data() + size_t(i) * size_t(QvgVertexLayout::GetVertexSize(code)));
    }
};

// The level 0 counts fit 10 slices and 10 stacks: a disc takes 10 + 2 vertices and 10 x 3 indices,
// a cylinder 2 x 11 and 10 x 6, a sphere 11 x 11 and 10 x 10 x 6, a torus 10 x 2 x 11. Compound
// shapes add up their parts, so the arrow has 22 + 22 + 12 + 12 = 68. Level 7 still gives a disc,
// of 20 slices.
TEST(QvgShapeBuilder, DetailLevelsGiveTheCounts) {
    struct Case {
        int32_t level;
        int32_t kind;
        int32_t vertices, indices;
    };
    const Case cases[] = {
        {0, QVG_SHAPE_DISC, 12, 30},      {0, QVG_SHAPE_CYLINDER, 22, 60},  {0, QVG_SHAPE_SPHERE, 121, 600},
        {0, QVG_SHAPE_TORUS, 220, 600},   {0, QVG_SHAPE_ARROW, 68, 180},    {0, QVG_SHAPE_CAPPED_CONE, 34, 90},
        {1, QVG_SHAPE_SPHERE, 256, 1350}, {2, QVG_SHAPE_SPHERE, 961, 5400}, {7, QVG_SHAPE_DISC, 22, 60},
        {2, QVG_SHAPE_TORUS, 1860, 5400}, {0, QVG_SHAPE_BOX, 24, 36},       {0, QVG_SHAPE_RECT, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " kind " << c.kind);
        QvgShapeBuilder builder;
        builder.SetDetail(c.level);
        const auto counts = builder.CountOf(c.kind);
        EXPECT_EQ(counts.vertices, c.vertices);
        EXPECT_EQ(counts.indices, c.indices);
    }
}

// Every shape, at every level, fills exactly its counted vertices and
// indices, and every index names a written vertex.
TEST(QvgShapeBuilder, BlocksFillEveryVertexAndIndexInRange) {
    for (int32_t level : {0, 1, 2, 3}) {
        QvgShapeBuilder builder;
        builder.SetDetail(level);
        QvgShapeBlock* blocks[] = {
            builder.CreateShapeBlockRect(29, 2, 3, 0xFF00FF00),
            builder.CreateShapeBlockTrapezoid(29, 1, 2, 3, 0xFF00FF00),
            builder.CreateShapeBlockBox(29, 2, 3, 4, 0xFF00FF00),
            builder.CreateShapeBlockDisc(29, 2, 0xFF00FF00, 0),
            builder.CreateShapeBlockCone(29, 2, 3, 0xFF00FF00, 0),
            builder.CreateShapeBlockCylinder(29, 2, 1, 3, 0xFF00FF00, 2),
            builder.CreateShapeBlockSphere(29, 2, 0xFF00FF00, 0),
            builder.CreateShapeBlockTorus(29, 3, 1, 0xFF00FF00, 0),
            builder.CreateShapeBlockArrow(29, 0xFF00FF00, 0),
            builder.CreateShapeBlockCappedCone(29, 0xFF00FF00, 0xFFFF0000, 0),
        };
        for (QvgShapeBlock* block : blocks) {
            ASSERT_NE(block, nullptr);
            SCOPED_TRACE(testing::Message() << "level " << level << " kind " << block->iKind);
            const auto counts = builder.CountOf(block->iKind);
            EXPECT_EQ(block->iVertexCount, counts.vertices);
            EXPECT_EQ(block->iIndexCount, counts.indices);
            std::vector<bool> used(size_t(block->iVertexCount), false);
            for (int32_t i = 0; i < block->iIndexCount; ++i) {
                uint16_t index = 0;
                ASSERT_TRUE(block->GetIndex(i, index));
                // Fatal, because index is a subscript into used on the next line; an EXPECT would
                // let a bad one write outside the vector.
                ASSERT_LT(index, block->iVertexCount);
                used[index] = true;
            }
            for (int32_t i = 0; i < block->iVertexCount; ++i) {
                qv_base::QvVector3 p, n;
                ASSERT_TRUE(block->GetPosition(i, p));
                ASSERT_TRUE(block->GetNormal(i, n));
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
                EXPECT_NEAR(n.Length(), 1.0f, 1e-4f) << i;
                uint32_t color = 0;
                ASSERT_TRUE(block->GetColor(i, color));
                EXPECT_TRUE(color == 0xFF00FF00 || (block->iKind == QVG_SHAPE_CAPPED_CONE && color == 0xFFFF0000));
            }
            QvgShapeBuilder::FreeShapeBlock(block);
        }
    }
}

TEST(QvgShapeBuilder, TooSmallArraysAreRefusedUntouched) {
    QvgShapeBuilder builder;
    // 23 is one vertex short of the box's 24 while the index room is exact, so only the vertex
    // size can cause the refusal.
    Arrays small(23, 29, 36);
    EXPECT_FALSE(builder.FillBox(29, small.vertices.data(), small.VB(), small.indices.data(), small.IB(), 1, 1, 1,
                                 0xFFFFFFFF));
    // Surviving filler shows that the sizes are checked before the first write, not part way
    // through.
    for (uint8_t byte : small.vertices) ASSERT_EQ(byte, 0xEE);
    for (uint16_t index : small.indices) ASSERT_EQ(index, 0xEEEE);

    Arrays box(24, 29, 36);
    // 36 indices of 2 bytes need 72, so 71 is refused and an exact fit passes.
    EXPECT_FALSE(builder.FillBox(29, box.vertices.data(), box.VB(), box.indices.data(), 71, 1, 1, 1, 0xFFFFFFFF));
    EXPECT_TRUE(builder.FillBox(29, box.vertices.data(), box.VB(), box.indices.data(), 72, 1, 1, 1, 0xFFFFFFFF));
    // A code without a 3-float position is refused.
    EXPECT_FALSE(builder.FillBox(10, box.vertices.data(), box.VB(), box.indices.data(), 72, 1, 1, 1, 0xFFFFFFFF));
    EXPECT_EQ(builder.CreateShapeBlockSphere(26, 1, 0, 0), nullptr);
}

TEST(QvgShapeBuilder, ComponentsFollowTheCode) {
    QvgShapeBuilder builder;
    // Code 25 (no normal): colour at 12, texture at 16; nothing at a normal.
    Arrays rect(4, 25, 6);
    ASSERT_TRUE(builder.FillRect(25, rect.vertices.data(), rect.VB(), rect.indices.data(), rect.IB(), 4, 2,
                                 0x80112233));
    uint32_t color = 0;
    // The colour of vertex 1: skip one 24-byte vertex, then 12 bytes of position.
    std::memcpy(&color, rect.vertices.data() + 24 + 12, 4);
    EXPECT_EQ(color, 0x80112233u);
    // The 4 x 2 rectangle is centred on the origin, so vertex 2 is the corner (2, 1), with texture
    // coordinate (1, 1).
    const float* v2 = rect.F(2, 25);
    EXPECT_FLOAT_EQ(v2[0], 2.0f);
    EXPECT_FLOAT_EQ(v2[1], 1.0f);
    EXPECT_FLOAT_EQ(v2[4], 1.0f);
    EXPECT_FLOAT_EQ(v2[5], 1.0f);
    EXPECT_EQ(std::vector<uint16_t>(rect.indices.begin(), rect.indices.end()),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));

    // Code 9 (position, colour): 16-byte vertices, nothing past the colour.
    Arrays disc(12, 9, 30);
    // The arrays hold exactly the level 0 disc, 10 + 2 vertices and 10 x 3 indices, so the level
    // has to be set before the fill.
    builder.SetDetail(0);
    ASSERT_TRUE(builder.FillFullDisc(9, disc.vertices.data(), disc.VB(), disc.indices.data(), disc.IB(), 2,
                                     0xFF0000FF, 0));
    std::memcpy(&color, disc.vertices.data() + 16 * 11 + 12, 4);
    EXPECT_EQ(color, 0xFF0000FFu);
    const float* first = disc.F(1, 9);
    EXPECT_NEAR(first[0], 0.0f, 1e-5f) << "a full circle starts at 90 degrees";
    EXPECT_NEAR(first[1], 2.0f, 1e-5f);

    // Code 285 (position, normal, colour, specular, one set): the set sits
    // after the specular colour, inside the 40-byte vertex.
    Arrays spec(4, 285, 6);
    ASSERT_TRUE(builder.FillRect(285, spec.vertices.data(), spec.VB(), spec.indices.data(), spec.IB(), 2, 2,
                                 0xFFFFFFFF));
    // Position 12, normal 12, colour 4 and specular 4 bytes put the set at byte 32, which is float
    // 8.
    const float* s2 = spec.F(2, 285);
    EXPECT_FLOAT_EQ(s2[8], 1.0f);
    EXPECT_FLOAT_EQ(s2[9], 1.0f);
    EXPECT_EQ(spec.vertices[40 * 2 + 28], 0xEE) << "the specular colour is left alone";
}

TEST(QvgShapeBuilder, BoxFacesAndWinding) {
    QvgShapeBuilder builder;
    QvgShapeBlock* box = builder.CreateShapeBlockBox(21, 2, 4, 6, 0);
    ASSERT_NE(box, nullptr);
    // Every triangle is wound counter-clockwise seen from outside: along its face normal.
    for (int32_t t = 0; t < 12; ++t) {
        uint16_t a, b, c;
        ASSERT_TRUE(box->GetIndex(3 * t, a) && box->GetIndex(3 * t + 1, b) && box->GetIndex(3 * t + 2, c));
        qv_base::QvVector3 pa, pb, pc, n;
        ASSERT_TRUE(box->GetPosition(a, pa) && box->GetPosition(b, pb) && box->GetPosition(c, pc));
        ASSERT_TRUE(box->GetNormal(a, n));
        // The cross product of the two edges points to the side from which a, b, c run
        // counter-clockwise. A positive dot product with the normal puts that side outside; a
        // swapped pair of indices would turn it negative.
        const qv_base::QvVector3 cross = (pb - pa).Cross(pc - pa);
        EXPECT_GT(cross.Dot(n), 0.0f) << "triangle " << t;
    }
    float u, v;
    ASSERT_TRUE(box->GetTexCoord(21, u, v));
    EXPECT_FLOAT_EQ(u, 0.0f);
    EXPECT_FLOAT_EQ(v, 1.0f);
    QvgShapeBuilder::FreeShapeBlock(box);
}

TEST(QvgShapeBuilder, FullTorusClosesOnItself) {
    QvgShapeBuilder builder;
    builder.SetDetail(0);
    QvgShapeBlock* torus = builder.CreateShapeBlockTorus(21, 3, 1, 0, 0);
    ASSERT_NE(torus, nullptr);
    const int32_t n = builder.GetSlices(), m = builder.GetStacks();
    // Each tube segment has its own 2 x (n + 1) vertices, the start ring at even and the end ring
    // at odd positions. With n = 10 and m = 10 the last segment begins at 2 x 9 x 11 = 198 of 220.
    const int32_t lastSegment = 2 * (m - 1) * (n + 1);
    for (int32_t i = 0; i <= n; ++i) {
        qv_base::QvVector3 start, end;
        ASSERT_TRUE(torus->GetPosition(2 * i, start));
        ASSERT_TRUE(torus->GetPosition(lastSegment + 2 * i + 1, end));
        // The seam has separate vertices on its two sides, so closing means equal positions within
        // a tolerance, not shared indices.
        EXPECT_NEAR((start - end).Length(), 0.0f, 1e-4f) << i;
        // Ring radius 2, tube radius 1: every point lies 1 from the ring circle.
        const float ringDistance = std::sqrt(start.x * start.x + start.y * start.y) - 2.0f;
        EXPECT_NEAR(ringDistance * ringDistance + start.z * start.z, 1.0f, 1e-4f);
    }
    QvgShapeBuilder::FreeShapeBlock(torus);
}

TEST(QvgShapeBuilder, SphereAndArrowGeometry) {
    QvgShapeBuilder builder;
    builder.SetDetail(0);
    QvgShapeBlock* sphere = builder.CreateShapeBlockSphere(21, 3, 0, 0);
    ASSERT_NE(sphere, nullptr);
    for (int32_t i = 0; i < sphere->iVertexCount; ++i) {
        qv_base::QvVector3 p;
        ASSERT_TRUE(sphere->GetPosition(i, p));
        EXPECT_NEAR(p.Length(), 3.0f, 1e-4f);
    }
    qv_base::QvVector3 south, north;
    ASSERT_TRUE(sphere->GetPosition(0, south));
    ASSERT_TRUE(sphere->GetPosition(sphere->iVertexCount - 1, north));
    EXPECT_NEAR(south.z, -3.0f, 1e-5f);
    EXPECT_NEAR(north.z, 3.0f, 1e-5f);
    float u, v;
    // Rows hold 11 vertices, so 12 = 1 x 11 + 1, and one step of 10 is 0.1 in both directions.
    ASSERT_TRUE(sphere->GetTexCoord(12, u, v));   // row 1, column 1
    EXPECT_FLOAT_EQ(u, 0.1f);
    EXPECT_FLOAT_EQ(v, 0.1f);
    QvgShapeBuilder::FreeShapeBlock(sphere);

    QvgShapeBlock* arrow = builder.CreateShapeBlockArrow(21, 0, 0);
    ASSERT_NE(arrow, nullptr);
    float zMin = 1e9f, zMax = -1e9f;
    for (int32_t i = 0; i < arrow->iVertexCount; ++i) {
        qv_base::QvVector3 p;
        ASSERT_TRUE(arrow->GetPosition(i, p));
        zMin = std::fmin(zMin, p.z);
        zMax = std::fmax(zMax, p.z);
    }
    EXPECT_FLOAT_EQ(zMin, 0.0f);
    EXPECT_FLOAT_EQ(zMax, 40.0f);
    // The last part (the disc at z = 0) is indexed past the 56 vertices before it.
    uint16_t index = 0;
    // This is the first index of the last triangle. The parts before the disc take 22 + 22 + 12 =
    // 56 vertices; an index left relative to its own part would stay below 12.
    ASSERT_TRUE(arrow->GetIndex(arrow->iIndexCount - 3, index));
    EXPECT_EQ(index, 56);
    qv_base::QvVector3 tip;
    // 22 vertices come before the cone, whose own alternate between bottom and top, so 22 + 1 is a
    // top one. The tip is several coinciding vertices.
    ASSERT_TRUE(arrow->GetPosition(23, tip));   // the cone's first top vertex (z 40, radius 0)
    EXPECT_NEAR(tip.z, 40.0f, 1e-5f);
    EXPECT_NEAR(std::hypot(tip.x, tip.y), 0.0f, 1e-5f);
    QvgShapeBuilder::FreeShapeBlock(arrow);
}

TEST(QvgShapeBlock, AccessorsRefuseOutOfRangeAndMissingComponents) {
    QvgShapeBuilder builder;
    QvgShapeBlock* block = builder.CreateShapeBlockRect(17, 1, 1, 0);   // position and one set
    ASSERT_NE(block, nullptr);
    qv_base::QvVector3 p;
    EXPECT_FALSE(block->GetPosition(4, p));
    EXPECT_FALSE(block->GetPosition(-1, p));
    EXPECT_FALSE(block->SetNormal(0, {0, 0, 1}));
    EXPECT_FALSE(block->SetColor(0, 1u));
    EXPECT_FALSE(block->SetTexCoord(0, 1, 1, 1)) << "code 17 has one set";
    EXPECT_TRUE(block->SetTexCoord(0, 0.5f, 0.25f, 0));
    EXPECT_FALSE(block->SetIndex(6, 0));

    // Conversion to code 29 keeps positions and the set; the colour slot is new.
    std::vector<uint8_t> vertices(4 * 36, 0);
    std::vector<uint16_t> indices(6);
    // Code 29 takes 36 bytes a vertex, so one byte under 4 x 36 must be refused.
    EXPECT_FALSE(QvgShapeBuilder::ConvertShapeBlock(*block, 29, vertices.data(), 4 * 36 - 1, indices.data(), 12));
    ASSERT_TRUE(QvgShapeBuilder::ConvertShapeBlock(*block, 29, vertices.data(), 4 * 36, indices.data(), 12));
    float uv[2];
    // In code 29 the set follows position (12), normal (12) and colour (4), hence byte 28.
    std::memcpy(uv, vertices.data() + 28, 8);
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    EXPECT_FLOAT_EQ(uv[1], 0.25f);
    EXPECT_EQ(indices[5], 3);
    QvgShapeBuilder::FreeShapeBlock(block);
}

}  // namespace
}  // namespace qv_graph

#include "qvg_device_null.h"

namespace qv_graph {
namespace {

TEST(QvgShapeBlock, DrawsAsAnIndexedTriangleList) {
    QvgDeviceNull device;
    QvgShapeBuilder builder;
    builder.SetDetail(0);
    QvgShapeBlock* sphere = builder.CreateShapeBlockSphere(9, 1, 0xFFFFFFFF, 0);
    ASSERT_NE(sphere, nullptr);
    QvgShapeBuilder::DrawShapeBlock(*sphere, device);
    EXPECT_EQ(device.GetVertexFormat(), 9u);
    ASSERT_EQ(device.CallsNamed("DrawIndexPrimitive").size(), 1u);
    EXPECT_EQ(device.CallsNamed("DrawIndexPrimitive")[0].args, "0 121 600 200");
    // A failing device makes the draw throw a const char*, which a handler for std::exception
    // would not catch. The block still has to be freed afterwards.
    device.SetAnswer(false);
    EXPECT_THROW(QvgShapeBuilder::DrawShapeBlock(*sphere, device), const char*);
    QvgShapeBuilder::FreeShapeBlock(sphere);
}

}  // namespace
}  // namespace qv_graph

#include "qvm_matrix.h"

namespace qv_graph {
namespace {

// Meshes keep the process-wide counts; each test sets the level it needs.
TEST(QvgMesh, BuildersFillTheRenderBuffers) {
    QvgMesh::SetDetail(0);
    struct Count {
        const char* what;
        std::function<bool(QvgMesh&)> build;
        int32_t vertices, indices;
    };
    // A strip shares no vertices between quads: 3 quads take 3 x 4 vertices and 3 x 6 indices. A
    // grid does share them, so 2 x 2 cells have 3 x 3 vertices and 2 x 2 x 6 indices. Cell counts
    // of 0 and -3 both act as 1.
    const Count counts[] = {
        {"quad", [](QvgMesh& m) { return m.BuildQuad(2, 2); }, 4, 6},
        {"strip", [](QvgMesh& m) { return m.BuildQuadStrip(3, 6, 1); }, 12, 18},
        {"grid", [](QvgMesh& m) { return m.BuildGrid(2, 2, 2, 2); }, 9, 24},
        {"grid of 0 cells", [](QvgMesh& m) { return m.BuildGrid(2, 2, 0, -3); }, 4, 6},
        {"box", [](QvgMesh& m) { return m.BuildBox(1, 1, 1); }, 24, 36},
        {"disc", [](QvgMesh& m) { return m.BuildFullDisc(1); }, 12, 30},
        {"cone", [](QvgMesh& m) { return m.BuildFullCone(1, 2); }, 22, 60},
        {"torus", [](QvgMesh& m) { return m.BuildFullTorus(1, 3); }, 220, 600},
        {"sphere", [](QvgMesh& m) { return m.BuildFullSphere(1); }, 121, 600},
    };
    for (const Count& c : counts) {
        SCOPED_TRACE(c.what);
        QvgMesh m;
        ASSERT_TRUE(c.build(m));
        EXPECT_EQ(m.GetVertexCount(), c.vertices);
        EXPECT_EQ(m.GetIndexCount(), c.indices);
        EXPECT_EQ(m.GetPrimitiveCount(), c.indices / 3);
        ASSERT_NE(m.Vertices().Lock(nullptr), nullptr);
        uint32_t* color = m.Vertices().GetColorPtr(c.vertices - 1);
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(*color, 0xFFFFFFFFu) << "builders write opaque white";
        (void)m.Vertices().Unlock(nullptr);
    }
    // The level outlives this test, so meshes built later in the process start from level 3.
    QvgMesh::SetDetail(3);
}

TEST(QvgMesh, GridAndStripTextureCoordinates) {
    QvgMesh grid;
    ASSERT_TRUE(grid.BuildGrid(4, 2, 2, 2));
    ASSERT_NE(grid.Vertices().Lock(nullptr), nullptr);
    const float us[3] = {0.0f, 0.5f, 1.0f};
    for (int k = 0; k < 3; ++k) {
        float u = -1, v = -1;
        // Rows hold 3 vertices, so 3 + k walks the middle row, at x -2, 0 and 2 across the width
        // of 4.
        ASSERT_TRUE(grid.Vertices().GetTexCoord(3 + k, u, v, 0));   // row 1
        EXPECT_FLOAT_EQ(u, us[k]);
        EXPECT_FLOAT_EQ(v, 0.5f);
        qv_base::QvVector3 p;
        ASSERT_TRUE(grid.Vertices().GetPosition(3 + k, p));
        EXPECT_FLOAT_EQ(p.x, -2.0f + 2.0f * float(k));
        EXPECT_FLOAT_EQ(p.y, 0.0f);
    }
    (void)grid.Vertices().Unlock(nullptr);

    QvgMesh strip;
    ASSERT_TRUE(strip.BuildQuadStrip(2, 4, 2));
    ASSERT_NE(strip.Indices().Lock(nullptr), nullptr);
    // The second quad repeats the pattern 0, 1, 2, 0, 2, 3 with 4 added, past the first quad's
    // vertices.
    const uint16_t expected[6] = {4, 5, 6, 4, 6, 7};
    for (int k = 0; k < 6; ++k) {
        uint16_t index = 0;
        ASSERT_TRUE(strip.Indices().GetIndex(6 + k, index));
        EXPECT_EQ(index, expected[k]);
    }
    (void)strip.Indices().Unlock(nullptr);
}

TEST(QvgMesh, EditsReachEveryVertex) {
    QvgMesh mesh;
    ASSERT_TRUE(mesh.SetVertexFormat(29));   // position, normal, colour, one set
    ASSERT_TRUE(mesh.BuildQuadStrip(2, 4, 2));
    // The edits change the stored positions in call order: vertex 0 goes from (-2, -1, 0) to (-1,
    // 1, 3), then, doubled in x and moved by 1 in z, to (-2, 1, 4). Transforming first would give
    // x = -3.
    mesh.Translate({1, 2, 3});
    qv_base::QvMatrix16 scale;
    scale.SetIdentity();
    scale.Set(0, 0, 2.0f);
    // Element (3, 2) is the z offset: the translation sits in row 3.
    scale.Set(3, 2, 1.0f);
    mesh.Transform(scale);
    mesh.OffsetTexture(0, 0.25f, 0.5f);
    mesh.SetFadeColor(10, 20, 30);
    QvgRenderBuffer& v = mesh.Vertices();
    ASSERT_NE(v.Lock(nullptr), nullptr);
    qv_base::QvVector3 p;
    ASSERT_TRUE(v.GetPosition(0, p));
    EXPECT_EQ(p, qv_base::QvVector3((-2 + 1) * 2.0f, -1 + 2, 3 + 1));
    float u, t;
    ASSERT_TRUE(v.GetTexCoord(2, u, t, 0));
    EXPECT_FLOAT_EQ(u, 0.75f);
    EXPECT_FLOAT_EQ(t, 1.5f);
    // Two quads: alphas 2 x 255 / 4 = 127 and (2 x 255 - 255) / 4 = 63, then 63 and 0.
    const uint32_t alphas[8] = {127, 63, 63, 127, 63, 0, 0, 63};
    // 0x0A141E is the fade colour 10, 20, 30. Vertices 0 and 3 of a quad are its starting edge and
    // 1 and 2 its far edge, so the second quad begins at the 63 where the first ends.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(*v.GetColorPtr(i), (alphas[i] << 24) | 0x0A141Eu) << i;
    (void)v.Unlock(nullptr);

    // The light straight above a quad facing +z: (0, 0, 1) in the tangent frame.
    mesh.SetLightColors(2, {0, 0, 1});
    ASSERT_NE(v.Lock(nullptr), nullptr);
    EXPECT_EQ(*v.GetColorPtr(0), 0x000000FFu);
    (void)v.Unlock(nullptr);

    QvgMesh copy;
    ASSERT_TRUE(copy.CopyFrom(mesh));
    EXPECT_EQ(copy.GetVertexFormat(), 29u);
    EXPECT_EQ(copy.GetIndexCount(), 12);
    ASSERT_NE(copy.Vertices().Lock(nullptr), nullptr);
    // The copy is taken after the light colours were written, so it must carry edited vertices,
    // not freshly built ones.
    EXPECT_EQ(*copy.Vertices().GetColorPtr(0), 0x000000FFu);
    (void)copy.Vertices().Unlock(nullptr);
}

TEST(QvgMesh, DrawsFromSystemMemory) {
    QvgDeviceNull device;   // hands out no device buffers
    QvgMesh mesh;
    mesh.SetDevice(&device);
    // Storage is requested before the build. The build still succeeds without device buffers, and
    // GetStorage then tells what was really used.
    mesh.SetStorage(QVG_RB_DEVICE);
    ASSERT_TRUE(mesh.BuildQuad(1, 1));
    EXPECT_EQ(mesh.GetStorage(), 0) << "refused device buffers fall back to system memory";
    mesh.Draw(QVGPT_TRIANGLELIST);
    ASSERT_EQ(device.CallsNamed("DrawIndexPrimitive").size(), 1u);
    EXPECT_EQ(device.CallsNamed("DrawIndexPrimitive")[0].args, "0 4 6 2");
    EXPECT_EQ(device.GetVertexFormat(), 25u);
    // The range starts at index 3 of 6, which leaves room for one triangle. Two would need indices
    // up to 3 + 6 = 9, so that call returns false.
    EXPECT_TRUE(mesh.DrawRange(QVGPT_TRIANGLELIST, 0, 4, 3, 1));
    EXPECT_EQ(device.CallsNamed("DrawIndexPrimitive")[1].args, "0 4 3 1");
    EXPECT_FALSE(mesh.DrawRange(QVGPT_TRIANGLELIST, 0, 4, 3, 2)) << "past the indices";
    device.SetAnswer(false);
    EXPECT_THROW(mesh.Draw(QVGPT_TRIANGLELIST), const char*);
}

}  // namespace
}  // namespace qv_graph
