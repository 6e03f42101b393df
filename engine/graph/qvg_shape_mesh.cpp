// QvgMesh: shapes in two render buffers, with whole-mesh edits.
#include "qv_log.h"
#include "qvg_device.h"
#include "qvg_resources_impl.h"
#include "qvg_shape.h"
#include "qvg_shape_impl.h"
#include "qvm_matrix.h"
#include "qvm_vertex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv_graph {
namespace {

using namespace qvg_shape_impl;

int32_t g_iSlices = 20;   // process-wide tessellation counts of meshes
int32_t g_iStacks = 20;

constexpr const char* SOURCE = "qvg_geometry";

}  // namespace

// The layout is matched to the initial m_dwCode from the start; SetCounts chooses the storage
// again at each build.
QvgMesh::QvgMesh() {
    m_layout.SetFormat(m_dwCode);
    m_vertices.SetStorage(QVG_RB_SYSTEM, QVG_RB_VERTICES);
    m_indices.SetStorage(QVG_RB_SYSTEM, QVG_RB_INDICES);
}

QvgMesh::~QvgMesh() { Clear(); }

// Levels 0, 1 and 2 give 10, 15 and 30, and any other value gives 20, so the default lies between
// levels 1 and 2. The counts apply to later builds of every mesh; shapes already built keep their
// vertices. A full-detail sphere at level 2 takes 31 * 31 = 961 vertices and 5400 indices.
void QvgMesh::SetDetail(int32_t level) {
    int32_t count = 20;
    if (level == 0) count = 10;
    else if (level == 1) count = 15;
    else if (level == 2) count = 30;
    g_iSlices = g_iStacks = count;
}
int32_t QvgMesh::GetSlices() { return g_iSlices; }
int32_t QvgMesh::GetStacks() { return g_iStacks; }

// A refused code leaves m_dwCode as it was. Vertices already in the mesh are not converted, so set
// the format before building.
bool QvgMesh::SetVertexFormat(uint32_t code) {
    if (!m_layout.SetFormat(code)) return false;
    m_dwCode = code;
    return true;
}

// Drops the contents but keeps the vertex format and the wanted storage, which SetCounts needs
// right after calling this.
void QvgMesh::Clear() {
    m_vertices.Release(m_pDevice);
    m_indices.Release(m_pDevice);
    m_iVertexCount = m_iPrimitiveCount = m_iIndexCount = 0;
    m_iStorage = 0;
}

// Discards the old contents and makes room for new ones, with negative counts taken as 0. The
// layout is handed to the vertex buffer before SetCount, since the stride decides how many bytes
// the vertices need. On failure the mesh is left empty.
bool QvgMesh::SetCounts(int32_t vertices, int32_t primitives, int32_t indices) {
    Clear();
    m_iVertexCount = std::max(vertices, 0);
    m_iPrimitiveCount = std::max(primitives, 0);
    m_iIndexCount = std::max(indices, 0);
    // Without a device only system memory is possible, whatever storage was asked for.
    const int32_t wanted = m_pDevice ? m_iStorageWanted : QVG_RB_SYSTEM;
    m_vertices.SetStorage(wanted, QVG_RB_VERTICES);
    m_indices.SetStorage(wanted, QVG_RB_INDICES);
    m_vertices.Layout() = m_layout;
    bool ok = m_vertices.SetCount(m_pDevice, m_iVertexCount) && m_indices.SetCount(m_pDevice, m_iIndexCount);
    // Both in the device or both in system memory: a draw takes one path.
    if (ok && m_vertices.GetStorage() != m_indices.GetStorage()) {
        // Takes the one buffer that did reach the device back to system memory and sizes it again.
        // Nothing is lost, because no vertex or index has been written yet.
        QvgRenderBuffer& onDevice = m_vertices.GetStorage() == QVG_RB_DEVICE ? m_vertices : m_indices;
        const int32_t count = &onDevice == &m_vertices ? m_iVertexCount : m_iIndexCount;
        onDevice.SetStorage(QVG_RB_SYSTEM, onDevice.GetKind());
        ok = onDevice.SetCount(m_pDevice, count);
    }
    // Records where the data really ended up, which can differ from m_iStorageWanted.
    m_iStorage = (m_vertices.GetStorage() == QVG_RB_DEVICE && m_indices.GetStorage() == QVG_RB_DEVICE) ? 1 : 0;
    if (!ok) Clear();
    return ok;
}

// Sizes the mesh and leaves its buffers locked for writing, so each success needs a matching End.
// The generators write three-float positions, hence the layout check. Note the argument order:
// indices come before primitives here, but after them in SetCounts.
bool QvgMesh::Begin(int32_t vertices, int32_t indices, int32_t primitives) {
    if (m_layout.m_iPosCount != 3) return false;
    if (!SetCounts(vertices, primitives, indices)) return false;
    // An unindexed mesh may have nothing to lock for its indices. If one of the two locks fails,
    // End releases the other.
    if (!m_vertices.Lock(m_pDevice) || (indices > 0 && !m_indices.Lock(m_pDevice))) {
        End();
        return false;
    }
    return true;
}

// Unlocks both buffers even after an edit that locked only the vertices, so all users can finish
// the same way.
void QvgMesh::End() {
    (void)m_vertices.Unlock(m_pDevice);
    (void)m_indices.Unlock(m_pDevice);
}

namespace {
// Puts the mesh layout into the form the generators read; tex is the offset of the first set, or
// -1 when there is none.
Format LayoutFormat(const QvgVertexLayout& layout) {
    Format f;
    f.stride = layout.m_iStride;
    f.normal = layout.m_iNormalOffset;
    f.color = layout.m_iColorOffset;
    f.tex = layout.m_iTexCount > 0 ? layout.m_aTexOffset[0] : -1;
    f.texSets = layout.m_iTexCount;
    f.ok = layout.m_iPosCount == 3;
    return f;
}
}  // namespace

// Forms the whole body of a Build function: it locks the buffers, runs the generator on out,
// unlocks and returns. The generator is variadic so that a braced block containing commas can be
// passed. Vertices start out white, and the counts must match exactly what the generator writes.
#define QVG_MESH_BUILD(vertexCount, indexCount, ...)                                                     \
    do {                                                                                                  \
        const int32_t vc = (vertexCount), ic = (indexCount);                                              \
        if (!Begin(vc, ic, ic / 3)) return false;                                                         \
        const Format f = LayoutFormat(m_layout);                                                          \
        Out out{f, static_cast<uint8_t*>(m_vertices.GetLocked()), static_cast<uint16_t*>(m_indices.GetLocked()), \
                0xFFFFFFFFu};                                                                             \
        __VA_ARGS__;                                                                                      \
        End();                                                                                            \
        return true;                                                                                      \
    } while (0)

bool QvgMesh::BuildQuad(float width, float height) { QVG_MESH_BUILD(4, 6, MakeRect(out, width, width, height)); }

bool QvgMesh::BuildTrapezoid(float topWidth, float bottomWidth, float height) {
    QVG_MESH_BUILD(4, 6, MakeRect(out, topWidth, bottomWidth, height));
}

// 24 vertices are 4 for each of the 6 faces, so corners are not shared and each face can have its
// own normal.
bool QvgMesh::BuildBox(float width, float height, float depth) { QVG_MESH_BUILD(24, 36, MakeBox(out, width, height, depth)); }

// Room for a centre and slices + 1 rim points: 22 vertices and 60 indices at 20 slices.
bool QvgMesh::BuildDisc(float radius, float startAngle, float endAngle) {
    QVG_MESH_BUILD(g_iSlices + 2, 3 * g_iSlices, MakeDisc(out, g_iSlices, radius, startAngle, endAngle));
}

// Two rings of slices + 1 vertices and two triangles per slice, which is enough for the side
// alone: 42 vertices and 120 indices at 20 slices.
bool QvgMesh::BuildCylinder(float startAngle, float endAngle, float bottomRadius, float topRadius, float height) {
    QVG_MESH_BUILD(2 * (g_iSlices + 1), 6 * g_iSlices,
                   MakeCylinder(out, g_iSlices, startAngle, endAngle, bottomRadius, topRadius, height, 0));
}

bool QvgMesh::BuildSphere(float radius, float latitudeFrom, float latitudeTo, float longitudeFrom, float longitudeTo) {
    QVG_MESH_BUILD((g_iSlices + 1) * (g_iStacks + 1), 6 * g_iSlices * g_iStacks,
                   MakeSphere(out, g_iSlices, g_iStacks, radius, latitudeFrom, latitudeTo, longitudeFrom, longitudeTo, 0));
}

// The inner radius comes first here, whereas CreateShapeBlockTorus takes the outer one first. At
// 20 slices and stacks this needs 840 vertices and 2400 indices.
bool QvgMesh::BuildTorus(float innerRadius, float outerRadius, float ringFrom, float ringTo, float tubeFrom,
                         float tubeTo) {
    QVG_MESH_BUILD(2 * g_iStacks * (g_iSlices + 1), 6 * g_iSlices * g_iStacks,
                   MakeTorus(out, g_iSlices, g_iStacks, innerRadius, outerRadius, ringFrom, ringTo, tubeFrom, tubeTo));
}

// Quads side by side along x, centred on the origin and sharing no vertices, so each can be
// coloured separately. The limit of 0x3FFF = 16383 quads gives 65532 vertices, which 16-bit
// indices can still address.
bool QvgMesh::BuildQuadStrip(int32_t count, float width, float height) {
    if (count < 1 || count > 0x3FFF) return false;
    QVG_MESH_BUILD(4 * count, 6 * count, {
        const Vec n{0, 0, 1};
        const float h = height / 2;
        for (int32_t i = 0; i < count; ++i) {
            // With count 4 and width 8, quad 1 runs from x = -2 to 0 and u from 0.25 to 0.5.
            const float x0 = -width / 2 + float(i) * width / float(count);
            const float x1 = -width / 2 + float(i + 1) * width / float(count);
            const float u0 = float(i) / float(count), u1 = float(i + 1) / float(count);
            // SetFadeColor depends on this corner order: 4i and 4i + 3 are the quad's edge at x0,
            // 4i + 1 and 4i + 2 the edge at x1.
            out.Put(4 * i, {x0, -h, 0}, n, u0, 0);
            out.Put(4 * i + 1, {x1, -h, 0}, n, u1, 0);
            out.Put(4 * i + 2, {x1, h, 0}, n, u1, 1);
            out.Put(4 * i + 3, {x0, h, 0}, n, u0, 1);
            out.Tri(4 * i, 4 * i + 1, 4 * i + 2);
            out.Tri(4 * i, 4 * i + 2, 4 * i + 3);
        }
    });
}

bool QvgMesh::BuildGrid(float width, float height, int32_t columns, int32_t rows) {
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    // 255 columns by 254 rows need 65280 vertices and pass; 255 by 255 need 65536 and are refused.
    if (int64_t(columns + 1) * (rows + 1) > 0xFFFF) return false;   // 16-bit indices
    QVG_MESH_BUILD((columns + 1) * (rows + 1), 6 * columns * rows, {
        const Vec n{0, 0, 1};
        for (int32_t j = 0; j <= rows; ++j)
            for (int32_t k = 0; k <= columns; ++k)
                out.Put(j * (columns + 1) + k,
                        {float(k) * width / float(columns) - width / 2, float(j) * height / float(rows) - height / 2, 0},
                        n, float(k) / float(columns), float(j) / float(rows));
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t k = 0; k < columns; ++k) {
                const int32_t v = j * (columns + 1) + k;
                out.Tri(v, v + 1, v + columns + 1);
                out.Tri(v, v + columns + 1, v + columns + 2);
            }
    });
}

#undef QVG_MESH_BUILD

void QvgMesh::Draw(int32_t primitiveType) {
    if (!m_pDevice) {
        QVG_RESOURCE_LOG(qvgGetGraphLog(), Error, "QvgMesh::Draw: the mesh has no device.\n");
        return;
    }
    const bool indexed = m_iIndexCount > 0;
    if (m_iStorage == 1)
        qv_base::qvAssertFailed(indexed ? "DrawIndexPrimitiveVB\xCA\xA7\xB0\xDC" : "DrawPrimitiveVB\xCA\xA7\xB0\xDC",
                                SOURCE, __LINE__);
    m_pDevice->SetVertexFormat(m_dwCode);
    const void* vertices = m_vertices.Lock(m_pDevice);
    const auto* indices = static_cast<const uint16_t*>(m_indices.Lock(m_pDevice));
    bool ok = false;
    if (indexed)
        ok = m_pDevice->DrawIndexPrimitive(primitiveType, vertices, m_iVertexCount, indices, m_iIndexCount,
                                           m_iPrimitiveCount);
    else
        ok = m_pDevice->DrawPrimitive(primitiveType, vertices, m_iVertexCount, m_iPrimitiveCount);
    // Unlocks before a failure is reported, so the buffers are released on either outcome.
    End();
    if (!ok)
        qv_base::qvAssertFailed(indexed ? "DrawIndexPrimitive\xCA\xA7\xB0\xDC" : "DrawPrimitive\xCA\xA7\xB0\xDC", SOURCE,
                                __LINE__);
}

// Draws part of a mesh held in system memory and returns false for a range outside it. The vertex
// pointer moves forward by startVertex while the index values are passed on unchanged, so those
// values count from startVertex. Three indices are taken per primitive, as in a triangle list.
bool QvgMesh::DrawRange(int32_t primitiveType, int32_t startVertex, int32_t vertexCount, int32_t startIndex,
                        int32_t primitiveCount) {
    if (!m_pDevice || m_iStorage != 0 || startVertex < 0 || vertexCount < 0 || startIndex < 0 ||
        primitiveCount < 0 || int64_t(startVertex) + vertexCount > m_iVertexCount)
        return false;
    const int32_t indexCount = primitiveCount * 3;
    // startIndex has no effect on a mesh without indices, so it is not checked against a count
    // there.
    if (m_iIndexCount > 0 && int64_t(startIndex) + indexCount > m_iIndexCount) return false;
    m_pDevice->SetVertexFormat(m_dwCode);
    const auto* vertices = static_cast<const uint8_t*>(m_vertices.Lock(m_pDevice));
    const auto* indices = static_cast<const uint16_t*>(m_indices.Lock(m_pDevice));
    const uint8_t* first = vertices ? vertices + size_t(startVertex) * size_t(m_layout.m_iStride) : nullptr;
    bool ok = false;
    if (m_iIndexCount > 0)
        ok = m_pDevice->DrawIndexPrimitive(primitiveType, first, vertexCount, indices + startIndex, indexCount,
                                           primitiveCount);
    else
        ok = m_pDevice->DrawPrimitive(primitiveType, first, vertexCount, primitiveCount);
    End();
    return ok;
}

// Moves the stored positions themselves, so repeated calls add up. If the lock fails the mesh
// stays as it is.
void QvgMesh::Translate(const qv_base::QvVector3& offset) {
    if (!m_vertices.Lock(m_pDevice)) return;
    for (int32_t i = 0; i < m_iVertexCount; ++i) {
        qv_base::QvVector3 p;
        if (m_vertices.GetPosition(i, p)) (void)m_vertices.SetPosition(i, p + offset);
    }
    End();
}

// Multiplies each position as a row vector, so row 3 of the matrix is the translation: with 5 in
// (3, 0) and no rotation, x = 1 becomes 6. There is no division by w, so only affine matrices
// suit. Normals are left alone.
void QvgMesh::Transform(const qv_base::QvMatrix16& matrix) {
    if (!m_vertices.Lock(m_pDevice)) return;
    for (int32_t i = 0; i < m_iVertexCount; ++i) {
        qv_base::QvVector3 p;
        if (!m_vertices.GetPosition(i, p)) continue;
        const float x = p.x * matrix.Get(0, 0) + p.y * matrix.Get(1, 0) + p.z * matrix.Get(2, 0) + matrix.Get(3, 0);
        const float y = p.x * matrix.Get(0, 1) + p.y * matrix.Get(1, 1) + p.z * matrix.Get(2, 1) + matrix.Get(3, 1);
        const float z = p.x * matrix.Get(0, 2) + p.y * matrix.Get(1, 2) + p.z * matrix.Get(2, 2) + matrix.Get(3, 2);
        (void)m_vertices.SetPosition(i, x, y, z);
    }
    End();
}

// Adds to the stored coordinates without wrapping them into 0 .. 1; vertices whose coordinates
// cannot be read for this set are skipped.
void QvgMesh::OffsetTexture(int32_t set, float du, float dv) {
    if (!m_vertices.Lock(m_pDevice)) return;
    for (int32_t i = 0; i < m_iVertexCount; ++i) {
        float u = 0, v = 0;
        if (m_vertices.GetTexCoord(i, u, v, set)) (void)m_vertices.SetTexCoord(i, u + du, v + dv, set);
    }
    End();
}

void QvgMesh::SetColor(uint32_t color) {
    if (!m_vertices.Lock(m_pDevice)) return;
    for (int32_t i = 0; i < m_iVertexCount; ++i) (void)m_vertices.SetColor(i, color);
    End();
}

void QvgMesh::SetColor(float r, float g, float b, float a) {
    SetColor(qvgPackColor(int(r * 255.0f), int(g * 255.0f), int(b * 255.0f), int(a * 255.0f)));
}

// Fades a quad strip from about half opacity at its first edge to 0 at its last. It expects the
// corner order of BuildQuadStrip; vertices beyond the last full group of four keep their colour.
void QvgMesh::SetFadeColor(int32_t r, int32_t g, int32_t b) {
    const int32_t quads = m_iVertexCount / 4;
    if (quads < 1 || !m_vertices.Lock(m_pDevice)) return;
    for (int32_t i = 0; i < quads; ++i) {
        // Each quad's inner alpha equals the next one's outer alpha, so no step shows between
        // them. With 4 quads the first goes from 127 to 95, the second from 95 to 63, and the last
        // ends at 0.
        const int32_t outer = (quads - i) * 255 / (2 * quads);
        const int32_t inner = ((quads - i) * 255 - 255) / (2 * quads);
        (void)m_vertices.SetColor(4 * i, qvgPackColor(r, g, b, outer));
        (void)m_vertices.SetColor(4 * i + 3, qvgPackColor(r, g, b, outer));
        (void)m_vertices.SetColor(4 * i + 1, qvgPackColor(r, g, b, inner));
        (void)m_vertices.SetColor(4 * i + 2, qvgPackColor(r, g, b, inner));
    }
    End();
}

// Stores the light vector in each vertex's colour, expressed along a tangent t, a bitangent b and
// the normal n. In mode 0 light is a point, in mode 2 it is used directly as the vector, and other
// modes store zero. For a vertex at the origin with normal (0,0,1) and a point light at (0,0,5),
// the channels are 0, 0, 255 and alpha 0.
void QvgMesh::SetLightColors(int32_t mode, const qv_base::QvVector3& light) {
    if (!m_vertices.Lock(m_pDevice)) return;
    for (int32_t i = 0; i < m_iVertexCount; ++i) {
        qv_base::QvVector3 p, n;
        if (!m_vertices.GetPosition(i, p) || !m_vertices.GetNormal(i, n.x, n.y, n.z)) continue;
        // (-n.y, n.x, 0) is perpendicular to n but becomes zero when n points along z, so the x
        // axis stands in there.
        const qv_base::QvVector3 t = (n.x == 0.0f && n.y == 0.0f) ? qv_base::QvVector3(1, 0, 0) : qv_base::QvVector3(-n.y, n.x, 0);
        const qv_base::QvVector3 b = n.Cross(t);
        qv_base::QvVector3 l(0, 0, 0);
        if (mode == 0) {
            l = light - p;
            const float length = l.Length();
            // A light exactly at the vertex has no direction; l then stays zero instead of being
            // divided by zero.
            if (length > 0.0f) l *= 1.0f / length;
        } else if (mode == 2) {
            l = light;
        }
        (void)m_vertices.SetColor(i, qvgPackColor(int(l.Dot(t) * 255.0f), int(l.Dot(b) * 255.0f), int(l.Dot(n) * 255.0f), 0));
    }
    End();
}

// Takes over format, counts and contents, but keeps its own device. Copying onto itself must
// return early, because SetCounts would clear the source before it was read.
bool QvgMesh::CopyFrom(const QvgMesh& other) {
    if (&other == this) return true;
    auto& source = const_cast<QvgMesh&>(other);   // read through its buffers' locks only
    m_dwCode = other.m_dwCode;
    m_layout = other.m_layout;
    // Asks for the storage the other mesh really has; without a device here, SetCounts uses system
    // memory instead.
    m_iStorageWanted = other.m_iStorage;
    if (!SetCounts(other.m_iVertexCount, other.m_iPrimitiveCount, other.m_iIndexCount)) return false;
    const void* from = source.m_vertices.Lock(source.m_pDevice);
    void* to = m_vertices.Lock(m_pDevice);
    const size_t vertexBytes = size_t(m_iVertexCount) * size_t(m_layout.m_iStride);
    if (from && to && vertexBytes) std::memcpy(to, from, vertexBytes);
    const void* fromIndices = source.m_indices.Lock(source.m_pDevice);
    void* toIndices = m_indices.Lock(m_pDevice);
    if (fromIndices && toIndices && m_iIndexCount) std::memcpy(toIndices, fromIndices, size_t(m_iIndexCount) * 2);
    source.End();
    End();
    return true;
}

}  // namespace qv_graph
