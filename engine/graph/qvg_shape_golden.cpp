/*
 * Draws a sphere of radius 1 through the device and, separately, works out on the CPU which pixels
 * that drawing should cover. Both routes start from the same block, so they differ only in who
 * does the projection and the filling. The projection matrix and ToScreen express the same view
 * and have to change together. The expected image and the edge mask come from the same triangle
 * walk; pixels in the mask hold the background colour in the image, so a comparison must skip
 * them.
 */
#include "qvg_shape_golden.h"

#include "qv_d3d8_device.h"
#include "qvg_shape.h"
#include "qvm_vertex.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace qv_graph {
namespace {

constexpr uint32_t CODE = 9;   // position, diffuse colour: FVF XYZ | DIFFUSE
// In pixels, to either side of an edge.
constexpr float EDGE_SLACK = 0.02f;

using Block = std::unique_ptr<QvgShapeBlock, void (*)(QvgShapeBlock*)>;

// The block has its own allocation and outlives the local builder. The deleter must be
// FreeShapeBlock, and the result holds null when the builder fails.
Block MakeSphere() {
    QvgShapeBuilder builder;
    builder.SetDetail(0);
    return Block(builder.CreateShapeBlockSphere(CODE, 1.0f, QVG_SPHERE_COLOR, 0), &QvgShapeBuilder::FreeShapeBlock);
}

// Screen position of a vertex: the viewport maps -1 .. 1 onto 0 .. size and
// pixel (i, j) has its centre at (i, j), as the device interface defines it.
void ToScreen(const QvgShapeBlock& block, int32_t i, float& x, float& y) {
    qv_base::QvVector3 p;
    (void)block.GetPosition(i, p);
    const float s = float(QVG_SPHERE_SIZE) / 2.0f;
    // With size 48 and view 1.25, x = 1 lands at (0.8 + 1) * 24 = 43.2 and y = 1 at 4.8; y is
    // flipped because rows count downwards.
    x = (p.x / QVG_SPHERE_VIEW + 1.0f) * s;
    y = (1.0f - p.y / QVG_SPHERE_VIEW) * s;
}

// Walks the triangles; inside(x, y) and near-edge flags for every pixel.
void Rasterise(std::vector<bool>& inside, std::vector<bool>& edge) {
    const Block sphere = MakeSphere();
    const QvgShapeBlock& b = *sphere;
    const uint32_t n = QVG_SPHERE_SIZE;
    inside.assign(size_t(n) * n, false);
    edge.assign(size_t(n) * n, false);
    for (int32_t t = 0; t + 2 < b.iIndexCount; t += 3) {
        float x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            uint16_t index = 0;
            (void)b.GetIndex(t + k, index);
            ToScreen(b, index, x[k], y[k]);
        }
        const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        if (std::fabs(area) < 1e-3f) continue;   // the poles' degenerate triangles cover nothing
        for (uint32_t py = 0; py < n; ++py)
            for (uint32_t px = 0; px < n; ++px) {
                bool in = true, near = false;
                for (int k = 0; k < 3; ++k) {
                    const int j = (k + 1) % 3;
                    const float ex = x[j] - x[k], ey = y[j] - y[k];
                    // Dividing by the sign of the area makes the inner side positive for either
                    // winding. For (0,0), (10,0), (0,10) and pixel (2,3), the first edge gives
                    // side 30 and, over its length 10, distance 3.
                    const float side = (ex * (float(py) - y[k]) - ey * (float(px) - x[k])) / (area > 0 ? 1.0f : -1.0f);
                    const float distance = side / std::sqrt(ex * ex + ey * ey);
                    if (distance < -EDGE_SLACK) in = false;
                    else if (distance < EDGE_SLACK) near = true;
                }
                const size_t at = size_t(py) * n + px;
                if (in && near) edge[at] = true;
                else if (in) inside[at] = true;
            }
    }
    // A pixel inside one triangle is decided, whatever its neighbours' edges say.
    for (size_t i = 0; i < edge.size(); ++i)
        if (inside[i]) edge[i] = false;
}

}  // namespace

bool qvgSphereGoldenDraw(QvD3DDevice& device) {
    const Block sphere = MakeSphere();
    if (!sphere) return false;
    QvD3DMatrix projection = QvD3DIdentity();
    projection.m[0][0] = projection.m[1][1] = 1.0f / QVG_SPHERE_VIEW;
    // Maps z from -1 .. 1 to 0.25 .. 0.75, inside the 0 .. 1 depth range, so no part of the sphere
    // is clipped.
    projection.m[2][2] = 0.25f;
    projection.m[3][2] = 0.5f;
    const QvD3DMatrix identity = QvD3DIdentity();
    bool ok = device.Clear(0, nullptr, QVD3DCLEAR_TARGET | QVD3DCLEAR_ZBUFFER, QVG_SPHERE_BACKGROUND, 1.0f, 0) == QVD3D_OK;
    ok &= device.SetTransform(QVD3DTS_WORLD, identity) == QVD3D_OK;
    ok &= device.SetTransform(QVD3DTS_VIEW, identity) == QVD3D_OK;
    ok &= device.SetTransform(QVD3DTS_PROJECTION, projection) == QVD3D_OK;
    ok &= device.SetRenderState(QVD3DRS_LIGHTING, 0) == QVD3D_OK;
    // Front and back triangles are both drawn, as Rasterise also accepts both windings.
    ok &= device.SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_NONE) == QVD3D_OK;
    ok &= device.SetRenderState(QVD3DRS_ZENABLE, QVD3DZB_FALSE) == QVD3D_OK;
    ok &= device.SetVertexShader(QVD3DFVF_XYZ | QVD3DFVF_DIFFUSE) == QVD3D_OK;
    const QvgShapeBlock& b = *sphere;
    ok &= device.DrawIndexedPrimitiveUP(QVD3DPT_TRIANGLELIST, 0, uint32_t(b.iVertexCount), uint32_t(b.iIndexCount / 3),
                                        b.pIndices, QVD3DFMT_INDEX16, b.pVertices,
                                        uint32_t(QvD3DFvfStride(QVD3DFVF_XYZ | QVD3DFVF_DIFFUSE))) == QVD3D_OK;
    return ok;
}

QvD3DImage qvgSphereGoldenExpect() {
    std::vector<bool> inside, edge;
    Rasterise(inside, edge);
    QvD3DImage image;
    image.width = image.height = QVG_SPHERE_SIZE;
    image.argb.resize(inside.size());
    for (size_t i = 0; i < inside.size(); ++i) image.argb[i] = inside[i] ? QVG_SPHERE_COLOR : QVG_SPHERE_BACKGROUND;
    return image;
}

std::vector<bool> qvgSphereGoldenEdges() {
    std::vector<bool> inside, edge;
    Rasterise(inside, edge);
    return edge;
}

}  // namespace qv_graph
