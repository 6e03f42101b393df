/*
 * Generates the vertices and indices of simple solids straight into arrays the caller supplies. A
 * fill decodes the vertex code into offsets, looks up the counts for its kind, checks both arrays
 * against them, and only then runs a generator that writes through one Out cursor. Put and Tri
 * check no bounds, so CountOf must stay equal to what the generators write. Compound solids reuse
 * the simple generators by moving the cursor's vertexBase and zShift between parts while its index
 * position keeps running.
 */
#include "qvg_shape.h"

#include "qv_memory.h"
#include "qvg_render_buffer.h"
#include "qvg_resources_impl.h"
#include "qvg_shape_impl.h"
#include "qvm_vertex.h"

#include <cmath>
#include <cstring>
#include <new>

namespace qv_graph {
namespace qvg_shape_impl {

namespace {
constexpr float DEG_TO_RAD = 3.1415927f / 180.0f;
}  // namespace

// Keeps a running offset after the 12-byte position, in the order the components lie in memory.
// Code 29 gives normal 12, colour 24, texture 28 and stride 36. A four-float position clears ok,
// because Put writes three floats and the offsets start at 12.
Format FormatOf(uint32_t code) {
    Format f;
    f.ok = (code & QVG_VF_POSITION) != 0 && (code & QVG_VF_POSITION_RHW) == 0;
    f.stride = QvgVertexLayout::GetVertexSize(code);
    int32_t offset = 12;
    if (code & QVG_VF_NORMAL) {
        f.normal = offset;
        offset += 12;
    }
    if (code & QVG_VF_DIFFUSE) {
        f.color = offset;
        offset += 4;
    }
    if (code & QVG_VF_SPECULAR) offset += 4;   // the specular colour precedes the texture sets
    // The lowest set bit wins, which must match GetVertexSize or offsets and stride would
    // disagree. For 285 the set starts at 12 + 12 + 4 + 4 = 32 and ends at the stride, 40.
    if (code & QVG_VF_TEX1) f.texSets = 1;
    else if (code & QVG_VF_TEX2) f.texSets = 2;
    else if (code & QVG_VF_TEX3) f.texSets = 3;
    else if (code & QVG_VF_TEX4) f.texSets = 4;
    if (f.texSets > 0) f.tex = offset;
    return f;
}

namespace {
// A zero vector, as from a sphere of radius 0, yields +z instead of a division by zero.
Vec Normalized(Vec v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len == 0.0f) return {0.0f, 0.0f, 1.0f};
    return {v.x / len, v.y / len, v.z / len};
}

// One centre plus n + 1 rim points. The compound solids step vertexBase by this and the next
// count, so both must match the generators.
int32_t DiscVertices(int32_t n) { return n + 2; }
int32_t CylinderVertices(int32_t n) { return 2 * (n + 1); }
}  // namespace

// Writes vertex i of the current part, with zShift added to z alone. The specular colour and the
// texture sets after the first are not written and keep what the array held. Using memcpy puts no
// alignment demand on the caller's array.
void Out::Put(int32_t i, Vec p, Vec n, float u, float v) const {
    uint8_t* dst = vertices + size_t(vertexBase + i) * size_t(f.stride);
    const float pos[3] = {p.x, p.y, p.z + zShift};
    std::memcpy(dst, pos, 12);
    if (f.normal >= 0) {
        const float nv[3] = {n.x, n.y, n.z};
        std::memcpy(dst + f.normal, nv, 12);
    }
    if (f.color >= 0) std::memcpy(dst + f.color, &color, 4);
    if (f.tex >= 0) {
        const float uv[2] = {u, v};
        std::memcpy(dst + f.tex, uv, 8);
    }
}

// Takes vertex numbers local to the current part and adds vertexBase. The sum is cut to 16 bits;
// the largest mesh, a torus at 30 by 30, has 1860 vertices and stays well inside.
void Out::Tri(int32_t a, int32_t b, int32_t c) {
    indices[indexAt++] = uint16_t(vertexBase + a);
    indices[indexAt++] = uint16_t(vertexBase + b);
    indices[indexAt++] = uint16_t(vertexBase + c);
}

// Corners run counter-clockwise seen from +z, the side the normal points to, starting at the
// bottom left.
void MakeRect(Out& out, float topWidth, float bottomWidth, float height) {
    const float t = topWidth / 2, b = bottomWidth / 2, h = height / 2;
    const Vec n{0, 0, 1};
    out.Put(0, {-b, -h, 0}, n, 0, 0);
    out.Put(1, {b, -h, 0}, n, 1, 0);
    out.Put(2, {t, h, 0}, n, 1, 1);
    out.Put(3, {-t, h, 0}, n, 0, 1);
    out.Tri(0, 1, 2);
    out.Tri(0, 2, 3);
}

void MakeBox(Out& out, float width, float height, float depth) {
    const float w = width / 2, h = height / 2, d = depth / 2;
    struct Face {
        Vec n;
        Vec p[4];
        float uv[4][2];
    };
    // Four vertices per face, not eight shared corners, because each face needs its own normal and
    // texture coordinates.
    const Face faces[6] = {
        {{0, 0, 1}, {{-w, -h, d}, {w, -h, d}, {w, h, d}, {-w, h, d}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {{0, 0, -1}, {{-w, -h, -d}, {w, -h, -d}, {w, h, -d}, {-w, h, -d}}, {{1, 0}, {0, 0}, {0, 1}, {1, 1}}},
        {{0, 1, 0}, {{-w, h, -d}, {w, h, -d}, {w, h, d}, {-w, h, d}}, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {{0, -1, 0}, {{-w, -h, -d}, {w, -h, -d}, {w, -h, d}, {-w, -h, d}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {{-1, 0, 0}, {{-w, -h, -d}, {-w, -h, d}, {-w, h, d}, {-w, h, -d}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {{1, 0, 0}, {{w, -h, -d}, {w, -h, d}, {w, h, d}, {w, h, -d}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
    };
    for (int32_t face = 0; face < 6; ++face)
        for (int32_t k = 0; k < 4; ++k)
            out.Put(face * 4 + k, faces[face].p[k], faces[face].n, faces[face].uv[k][0], faces[face].uv[k][1]);
    // The -z, +y and +x faces list their corners the other way round, so their triangles swap the
    // last two indices, as in 4, 6, 5. Each face then winds counter-clockwise about its outward
    // normal.
    static constexpr uint8_t INDICES[36] = {0,  1,  2,  0,  2,  3,  4,  6,  5,  4,  7,  6,  8,  10, 9,  8,  11, 10,
                                            12, 13, 14, 12, 14, 15, 16, 17, 18, 16, 18, 19, 20, 22, 21, 20, 23, 22};
    for (int32_t k = 0; k < 36; k += 3) out.Tri(INDICES[k], INDICES[k + 1], INDICES[k + 2]);
}

void MakeDisc(Out& out, int32_t n, float radius, float startDeg, float endDeg) {
    const Vec normal{0, 0, 1};
    out.Put(0, {0, 0, 0}, normal, 0.5f, 0.5f);
    // A full circle with 20 slices steps by 18 degrees. The n + 1 rim points repeat the first
    // position at the end, so the fan needs no wrap-around index.
    const float start = startDeg * DEG_TO_RAD, step = (endDeg - startDeg) * DEG_TO_RAD / float(n);
    for (int32_t i = 1; i <= n + 1; ++i) {
        const float a = start + float(i - 1) * step;
        const float c = std::cos(a), s = std::sin(a);
        out.Put(i, {radius * c, radius * s, 0}, normal, (c + 1) / 2, (s + 1) / 2);
    }
    for (int32_t i = 1; i <= n; ++i) out.Tri(0, i, i + 1);
}

void MakeCylinder(Out& out, int32_t n, float startDeg, float endDeg, float bottomRadius, float topRadius,
                  float height, int32_t textureMode) {
    const float start = startDeg * DEG_TO_RAD, step = (endDeg - startDeg) * DEG_TO_RAD / float(n);
    // Mode 2 projects both rings along z onto the texture, scaled by the larger radius: with radii
    // 5 and 10, a bottom point at x = 5 gets u = (10 + 5) / 20 = 0.75. If both radii are 0 the
    // wrapped mapping is used, which avoids dividing by zero.
    const float big = std::fmax(std::fabs(bottomRadius), std::fabs(topRadius));
    const float h = height / 2;
    // Even numbers are the bottom ring, odd ones the top. On a full turn column n repeats column 0
    // so that u can reach 1 at the seam.
    for (int32_t i = 0; i <= n; ++i) {
        const float a = start + float(i) * step;
        const float c = std::cos(a), s = std::sin(a);
        const Vec normal{c, s, 0};
        const Vec bottom{bottomRadius * c, bottomRadius * s, -h};
        const Vec top{topRadius * c, topRadius * s, h};
        if (textureMode == 2 && big > 0.0f) {
            out.Put(2 * i, bottom, normal, (big + bottom.x) / (2 * big), (big + bottom.y) / (2 * big));
            out.Put(2 * i + 1, top, normal, (big + top.x) / (2 * big), (big + top.y) / (2 * big));
        } else {
            out.Put(2 * i, bottom, normal, float(i) / float(n), 1);
            out.Put(2 * i + 1, top, normal, float(i) / float(n), 0);
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        out.Tri(2 * i, 2 * i + 2, 2 * i + 1);
        out.Tri(2 * i + 1, 2 * i + 2, 2 * i + 3);
    }
}

void MakeSphere(Out& out, int32_t n, int32_t m, float radius, float latFrom, float latTo, float lonFrom,
                float lonTo, int32_t textureMode) {
    const float b0 = latFrom * DEG_TO_RAD, bStep = (latTo - latFrom) * DEG_TO_RAD / float(m);
    const float l0 = lonFrom * DEG_TO_RAD, lStep = (lonTo - lonFrom) * DEG_TO_RAD / float(n);
    // Rows follow latitude and columns longitude. At latitude -90 or 90 a whole row falls on the
    // pole, but its vertices stay separate because u differs along it in the wrapped mapping.
    for (int32_t j = 0; j <= m; ++j) {
        const float b = b0 + float(j) * bStep;
        for (int32_t k = 0; k <= n; ++k) {
            const float l = l0 + float(k) * lStep;
            const Vec p{radius * std::cos(b) * std::cos(l), radius * std::cos(b) * std::sin(l), radius * std::sin(b)};
            float u = float(k) / float(n), v = float(j) / float(m);
            if (textureMode == 2 && radius != 0.0f) {
                u = (p.x + radius) / (2 * radius);
                v = (p.y + radius) / (2 * radius);
            }
            out.Put(j * (n + 1) + k, p, Normalized(p), u, v);
        }
    }
    for (int32_t j = 0; j < m; ++j)
        for (int32_t k = 0; k < n; ++k) {
            const int32_t v = j * (n + 1) + k;
            out.Tri(v, v + 1, v + n + 1);
            out.Tri(v + 1, v + n + 2, v + n + 1);
        }
}

void MakeTorus(Out& out, int32_t n, int32_t m, float innerRadius, float outerRadius, float ringFrom, float ringTo,
               float tubeFrom, float tubeTo) {
    // The ring runs through the middle of the tube: radii 10 and 30 give a ring radius of 20 and a
    // tube radius of 10.
    const float ringRadius = (outerRadius + innerRadius) / 2, tube = (outerRadius - innerRadius) / 2;
    const float t0 = ringFrom * DEG_TO_RAD, step = (ringTo - ringFrom) * DEG_TO_RAD / float(m);
    // The tube sweep starts at "to" and runs one tube range on from there.
    const float u0 = tubeTo * DEG_TO_RAD, uStep = (tubeTo - tubeFrom) * DEG_TO_RAD / float(n);
    // The offset from the tube's centre line serves twice: added to the ring point it gives the
    // position, normalised it gives the normal.
    auto point = [&](float t, float u, Vec& p, Vec& normal) {
        const float ct = std::cos(t), st = std::sin(t), cu = std::cos(u), su = std::sin(u);
        // Frame axes: radial (ct, st, 0), z, and their cross product; the tube
        // point (q cos u, q sin u, 0) in that frame around the ring centre.
        const Vec offset{tube * cu * ct, tube * cu * st, tube * su};
        p = {ringRadius * ct + offset.x, ringRadius * st + offset.y, offset.z};
        normal = Normalized(offset);
    };
    // Each segment writes its own two rings, so neighbours share positions but no vertices; hence
    // the 2 * m * (n + 1) in CountOf. Counted from first, vertices at ta are even and those at tb
    // odd.
    for (int32_t s = 0; s < m; ++s) {
        const float ta = t0 + float(s) * step, tb = ta + step;
        const int32_t first = 2 * s * (n + 1);
        for (int32_t i = 0; i <= n; ++i) {
            const float u = u0 + float(i) * uStep;
            Vec p, normal;
            point(ta, u, p, normal);
            out.Put(first + 2 * i, p, normal, float(s) / float(m), float(i) / float(n));
            point(tb, u, p, normal);
            out.Put(first + 2 * i + 1, p, normal, float(s + 1) / float(m), float(i) / float(n));
        }
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = first + 2 * i;
            out.Tri(v, v + 1, v + 2);
            out.Tri(v + 1, v + 3, v + 2);
        }
    }
}

// Builds four parts along z: the shaft from 0 to 30, the head from 30 to 40, then discs at 30 and
// 0. Cylinders are centred on z = 0, so zShift is the middle of each. vertexBase must move past a
// part before the next is made, or its vertices would be overwritten. With 20 slices this comes to
// 128 vertices and 360 indices.
void MakeArrow(Out& out, int32_t n, int32_t textureMode) {
    const int32_t base = out.vertexBase;
    out.zShift = 15;
    MakeCylinder(out, n, 90, 450, 5, 10, 30, textureMode);
    out.vertexBase += CylinderVertices(n);
    out.zShift = 35;
    // The head takes mode 0 whatever the caller asked; textureMode reaches only the shaft.
    MakeCylinder(out, n, 90, 450, 24, 0, 10, 0);
    out.vertexBase += CylinderVertices(n);
    out.zShift = 30;
    MakeDisc(out, n, 24, 90, 450);
    out.vertexBase += DiscVertices(n);
    out.zShift = 0;
    MakeDisc(out, n, 5, 90, 450);
    out.vertexBase = base;
}

// The cone spans z from 0 to 10 and the cap lies at 0. They have separate rim vertices, so the
// colour changed before MakeDisc affects the cap alone.
void MakeCappedCone(Out& out, int32_t n, uint32_t capColor, int32_t textureMode) {
    const int32_t base = out.vertexBase;
    out.zShift = 5;
    MakeCylinder(out, n, 90, 450, 24, 0, 10, textureMode);
    out.vertexBase += CylinderVertices(n);
    out.zShift = 0;
    out.color = capColor;
    MakeDisc(out, n, 24, 90, 450);
    out.vertexBase = base;
}

}  // namespace qvg_shape_impl

namespace {
using namespace qvg_shape_impl;

// Checks the code and both array sizes; logs nothing for a size refusal
// (callers size arrays by trial), one error for a code without position.
bool Fits(const Format& f, uint32_t code, int32_t vertexCount, uint32_t vertexBytes, int32_t indexCount,
          uint32_t indexBytes, const void* vertices, const void* indices) {
    if (!f.ok) {
        QVG_RESOURCE_LOG(qvgResourceLog(), Error, "Shape fill: vertex format %u has no 3-float position.\n", code);
        return false;
    }
    if (!vertices || !indices) return false;
    // The products are taken in 64 bits so that they cannot wrap. A box in code 25 needs 24 * 24 =
    // 576 vertex bytes and 36 * 2 = 72 index bytes.
    if (uint64_t(vertexCount) * uint64_t(f.stride) > vertexBytes) return false;
    if (uint64_t(indexCount) * 2u > indexBytes) return false;
    return true;
}

}  // namespace

// Changes what CountOf answers, so arrays sized earlier may no longer fit. The count is at least
// 10, and the generators divide by it without a zero check.
void QvgShapeBuilder::SetDetail(int32_t level) {
    int32_t count = 20;
    switch (level) {
    case 0: count = 10; break;
    case 1: count = 15; break;
    case 2: count = 30; break;
    default: break;
    }
    m_iSlices = m_iStacks = count;
}

// Fits measures the arrays by these numbers, so a change in a generator's output needs the same
// change here. A cone costs as much as a cylinder because its tip is still a full ring. With 20
// slices and stacks a sphere has 441 vertices and 2400 indices.
QvgShapeBuilder::Counts QvgShapeBuilder::CountOf(int32_t kind) const {
    const int32_t n = m_iSlices, m = m_iStacks;
    switch (kind) {
    case QVG_SHAPE_RECT:
    case QVG_SHAPE_TRAPEZOID: return {4, 6};
    case QVG_SHAPE_BOX: return {24, 36};
    case QVG_SHAPE_DISC: return {n + 2, 3 * n};
    case QVG_SHAPE_CONE:
    case QVG_SHAPE_CYLINDER: return {2 * (n + 1), 6 * n};
    case QVG_SHAPE_SPHERE: return {(n + 1) * (m + 1), 6 * n * m};
    case QVG_SHAPE_TORUS: return {2 * m * (n + 1), 6 * n * m};
    case QVG_SHAPE_ARROW: return {6 * n + 8, 18 * n};
    case QVG_SHAPE_CAPPED_CONE: return {3 * n + 4, 9 * n};
    default: return {};
    }
}

// Expects the fill's parameters in scope under exactly these names, declares f, counts and out
// there, and returns false from the enclosing fill when Fits refuses. It has to come before the
// first write.
#define QVG_SHAPE_PREPARE(kind)                                                                        \
    const Format f = FormatOf(code);                                                                   \
    const Counts counts = CountOf(kind);                                                               \
    if (!Fits(f, code, counts.vertices, vertexBytes, counts.indices, indexBytes, vertices, indices)) \
        return false;                                                                                  \
    Out out{f, static_cast<uint8_t*>(vertices), indices, color}

bool QvgShapeBuilder::FillRect(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                               uint32_t indexBytes, float width, float height, uint32_t color) const {
    QVG_SHAPE_PREPARE(QVG_SHAPE_RECT);
    MakeRect(out, width, width, height);
    return true;
}

bool QvgShapeBuilder::FillTrapezoid(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                    uint32_t indexBytes, float topWidth, float bottomWidth, float height,
                                    uint32_t color) const {
    QVG_SHAPE_PREPARE(QVG_SHAPE_TRAPEZOID);
    MakeRect(out, topWidth, bottomWidth, height);
    return true;
}

bool QvgShapeBuilder::FillBox(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                              uint32_t indexBytes, float width, float height, float depth, uint32_t color) const {
    QVG_SHAPE_PREPARE(QVG_SHAPE_BOX);
    MakeBox(out, width, height, depth);
    return true;
}

bool QvgShapeBuilder::FillDisc(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                               uint32_t indexBytes, float radius, float startAngle, float endAngle,
                               uint32_t color) const {
    QVG_SHAPE_PREPARE(QVG_SHAPE_DISC);
    MakeDisc(out, m_iSlices, radius, startAngle, endAngle);
    return true;
}

bool QvgShapeBuilder::FillFullDisc(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                   uint32_t indexBytes, float radius, uint32_t color, int32_t textureMode) const {
    (void)textureMode;   // a disc has one mapping
    return FillDisc(code, vertices, vertexBytes, indices, indexBytes, radius, 90, 450, color);
}

// An arc of any length is divided into the full slice count, so the sizes from CountOf hold for
// partial cylinders too.
bool QvgShapeBuilder::FillCylinder(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                   uint32_t indexBytes, float startAngle, float endAngle, float bottomRadius,
                                   float topRadius, float height, uint32_t color, int32_t textureMode) const {
    QVG_SHAPE_PREPARE(QVG_SHAPE_CYLINDER);
    MakeCylinder(out, m_iSlices, startAngle, endAngle, bottomRadius, topRadius, height, textureMode);
    return true;
}

bool QvgShapeBuilder::FillFullCylinder(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                       uint32_t indexBytes, float bottomRadius, float topRadius, float height,
                                       uint32_t color, int32_t textureMode) const {
    return FillCylinder(code, vertices, vertexBytes, indices, indexBytes, 90, 450, bottomRadius, topRadius, height,
                        color, textureMode);
}

// A top radius of 0 puts all n + 1 top vertices on the tip. The second triangle of each slice then
// has no area but is still written, which keeps the cylinder's counts.
bool QvgShapeBuilder::FillFullCone(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                   uint32_t indexBytes, float bottomRadius, float height, uint32_t color,
                                   int32_t textureMode) const {
    return FillCylinder(code, vertices, vertexBytes, indices, indexBytes, 90, 450, bottomRadius, 0, height, color,
                        textureMode);
}

bool QvgShapeBuilder::FillSphere(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                 uint32_t indexBytes, float radius, float latitudeFrom, float latitudeTo,
                                 float longitudeFrom, float longitudeTo, uint32_t color, int32_t textureMode) const {
    QVG_SHAPE_PREPARE(QVG_SHAPE_SPHERE);
    MakeSphere(out, m_iSlices, m_iStacks, radius, latitudeFrom, latitudeTo, longitudeFrom, longitudeTo, textureMode);
    return true;
}

bool QvgShapeBuilder::FillFullSphere(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                     uint32_t indexBytes, float radius, uint32_t color, int32_t textureMode) const {
    return FillSphere(code, vertices, vertexBytes, indices, indexBytes, radius, -90, 90, 90, 450, color,
                      textureMode);
}

// Slices go round the tube and stacks along the ring.
bool QvgShapeBuilder::FillTorus(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                uint32_t indexBytes, float innerRadius, float outerRadius, float ringFrom,
                                float ringTo, float tubeFrom, float tubeTo, uint32_t color) const {
    QVG_SHAPE_PREPARE(QVG_SHAPE_TORUS);
    MakeTorus(out, m_iSlices, m_iStacks, innerRadius, outerRadius, ringFrom, ringTo, tubeFrom, tubeTo);
    return true;
}

// The radii come outer first here and are swapped for FillTorus, which takes the inner one first.
bool QvgShapeBuilder::FillFullTorus(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                    uint32_t indexBytes, float outerRadius, float innerRadius, uint32_t color) const {
    return FillTorus(code, vertices, vertexBytes, indices, indexBytes, innerRadius, outerRadius, 0, 360, 0, 360,
                     color);
}

// The dimensions are fixed in MakeArrow; the detail level changes only the slices.
bool QvgShapeBuilder::FillArrow(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                uint32_t indexBytes, uint32_t color, int32_t textureMode) const {
    QVG_SHAPE_PREPARE(QVG_SHAPE_ARROW);
    MakeArrow(out, m_iSlices, textureMode);
    return true;
}

bool QvgShapeBuilder::FillCappedCone(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                                     uint32_t indexBytes, uint32_t coneColor, uint32_t capColor,
                                     int32_t textureMode) const {
    // QVG_SHAPE_PREPARE reads a variable called color, so the cone's colour gets that name; the
    // cap colour goes to the generator separately.
    const uint32_t color = coneColor;
    QVG_SHAPE_PREPARE(QVG_SHAPE_CAPPED_CONE);
    MakeCappedCone(out, m_iSlices, capColor, textureMode);
    return true;
}

#undef QVG_SHAPE_PREPARE

}  // namespace qv_graph
