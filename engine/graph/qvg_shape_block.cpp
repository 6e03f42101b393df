// Shape blocks: one allocation holding the header, the vertices and the
// indices of a shape, with per-vertex access by the block's code.
#include "qv_log.h"
#include "qv_memory.h"
#include "qvg_device.h"
#include "qvg_render_buffer.h"
#include "qvg_resources_impl.h"
#include "qvg_shape.h"
#include "qvm_vertex.h"

#include <cstring>
#include <new>

namespace qv_graph {
namespace {

// Component offsets of a code (-1: absent), as the fills place them.
struct Offsets {
    // tex is where the first texture set starts, and further sets follow it at 8 bytes each.
    int32_t stride = 0, normal = -1, color = -1, tex = -1, texSets = 0;
};

// Walks the components in the order they are laid out and notes where each one starts; the
// position takes bytes 0 to 11. With position, normal, diffuse and one texture set this gives
// normal 12, color 24 and tex 28.
Offsets OffsetsOf(uint32_t code) {
    Offsets o;
    o.stride = QvgVertexLayout::GetVertexSize(code);
    int32_t at = 12;
    if (code & QVG_VF_NORMAL) {
        o.normal = at;
        at += 12;
    }
    if (code & QVG_VF_DIFFUSE) {
        o.color = at;
        at += 4;
    }
    // Specular has no accessor here, but its 4 bytes must still be stepped over, or tex would
    // point at the specular colour.
    if (code & QVG_VF_SPECULAR) at += 4;
    if (code & QVG_VF_TEX1) o.texSets = 1;
    else if (code & QVG_VF_TEX2) o.texSets = 2;
    else if (code & QVG_VF_TEX3) o.texSets = 3;
    else if (code & QVG_VF_TEX4) o.texSets = 4;
    if (o.texSets) o.tex = at;
    return o;
}

// Rounds the header size up to a multiple of 16, for example 40 to 48, so that the vertices start
// a multiple of 16 bytes into the allocation.
constexpr size_t HEADER_BYTES = (sizeof(QvgShapeBlock) + 15) & ~size_t(15);

// Finds the address of one component, or null when the vertex is out of range or the component
// does not fit in the stride. An absent component arrives as offset -1 and is refused here, which
// lets the normal and colour accessors pass their offset on unchecked.
uint8_t* At(const QvgShapeBlock& block, int32_t i, int32_t offset, int32_t bytes) {
    if (i < 0 || i >= block.iVertexCount || offset < 0) return nullptr;
    const Offsets o = OffsetsOf(block.dwCode);
    if (offset + bytes > o.stride) return nullptr;
    return block.pVertices + size_t(i) * size_t(o.stride) + size_t(offset);
}

bool Write(const QvgShapeBlock& block, int32_t i, int32_t offset, const void* data, int32_t bytes) {
    uint8_t* p = At(block, i, offset, bytes);
    if (!p) return false;
    std::memcpy(p, data, size_t(bytes));
    return true;
}

bool Read(const QvgShapeBlock& block, int32_t i, int32_t offset, void* data, int32_t bytes) {
    const uint8_t* p = At(block, i, offset, bytes);
    if (!p) return false;
    std::memcpy(data, p, size_t(bytes));
    return true;
}

}  // namespace

bool QvgShapeBlock::SetPosition(int32_t i, float x, float y, float z) {
    const float v[3] = {x, y, z};
    return Write(*this, i, 0, v, 12);
}
bool QvgShapeBlock::SetPosition(int32_t i, const qv_base::QvVector3& v) { return SetPosition(i, v.x, v.y, v.z); }
// Reads into a local array first, so v keeps its old value when the result is false.
bool QvgShapeBlock::GetPosition(int32_t i, qv_base::QvVector3& v) const {
    float p[3];
    if (!Read(*this, i, 0, p, 12)) return false;
    v.Set(p[0], p[1], p[2]);
    return true;
}
bool QvgShapeBlock::SetNormal(int32_t i, const qv_base::QvVector3& n) {
    const float v[3] = {n.x, n.y, n.z};
    return Write(*this, i, OffsetsOf(dwCode).normal, v, 12);
}
bool QvgShapeBlock::GetNormal(int32_t i, qv_base::QvVector3& n) const {
    float v[3];
    if (!Read(*this, i, OffsetsOf(dwCode).normal, v, 12)) return false;
    n.Set(v[0], v[1], v[2]);
    return true;
}
bool QvgShapeBlock::SetColor(int32_t i, uint32_t color) { return Write(*this, i, OffsetsOf(dwCode).color, &color, 4); }
// Channels are scaled by 255 and truncated, not rounded: 0.5 becomes 127.
bool QvgShapeBlock::SetColor(int32_t i, float r, float g, float b, float a) {
    return SetColor(i, qvgPackColor(int(r * 255.0f), int(g * 255.0f), int(b * 255.0f), int(a * 255.0f)));
}
bool QvgShapeBlock::GetColor(int32_t i, uint32_t& color) const {
    return Read(*this, i, OffsetsOf(dwCode).color, &color, 4);
}
bool QvgShapeBlock::SetTexCoord(int32_t i, float u, float v, int32_t set) {
    const Offsets o = OffsetsOf(dwCode);
    // An absent component has to be caught before the set is added: with tex at -1, set 1 would
    // give offset 7, which is inside the position and no longer negative for At to refuse.
    if (o.tex < 0 || set < 0 || set >= o.texSets) return false;
    const float uv[2] = {u, v};
    return Write(*this, i, o.tex + 8 * set, uv, 8);
}
bool QvgShapeBlock::GetTexCoord(int32_t i, float& u, float& v, int32_t set) const {
    const Offsets o = OffsetsOf(dwCode);
    if (o.tex < 0 || set < 0 || set >= o.texSets) return false;
    float uv[2];
    if (!Read(*this, i, o.tex + 8 * set, uv, 8)) return false;
    u = uv[0];
    v = uv[1];
    return true;
}
// Only the slot is checked. The value is stored as given, so the caller keeps it below
// iVertexCount.
bool QvgShapeBlock::SetIndex(int32_t i, uint16_t value) {
    if (i < 0 || i >= iIndexCount) return false;
    pIndices[i] = value;
    return true;
}
bool QvgShapeBlock::GetIndex(int32_t i, uint16_t& value) const {
    if (i < 0 || i >= iIndexCount) return false;
    value = pIndices[i];
    return true;
}

// Sizes both arrays from the kind's counts and takes them with the header in one allocation. With
// 4 vertices of 16 bytes and 6 indices, the indices begin 64 bytes after the vertices and take 12
// bytes. The arrays are not filled yet, and the caller owns the block until FreeShapeBlock.
QvgShapeBlock* QvgShapeBuilder::AllocBlock(int32_t kind, uint32_t code) const {
    // OffsetsOf and the accessors take the position as three floats at offset 0, so other position
    // formats are turned away before anything is allocated.
    if (!(code & QVG_VF_POSITION) || (code & QVG_VF_POSITION_RHW)) {
        QVG_RESOURCE_LOG(qvgResourceLog(), Error, "Shape block: vertex format %u has no 3-float position.\n", code);
        return nullptr;
    }
    const Counts counts = CountOf(kind);
    const size_t vertexBytes = size_t(counts.vertices) * size_t(QvgVertexLayout::GetVertexSize(code));
    const size_t indexBytes = size_t(counts.indices) * 2;
    void* memory = QV_MALLOC(HEADER_BYTES + vertexBytes + indexBytes);
    if (!memory) return nullptr;
    auto* block = new (memory) QvgShapeBlock;
    block->iKind = kind;
    block->dwCode = code;
    block->pVertices = static_cast<uint8_t*>(memory) + HEADER_BYTES;
    // The 16-bit indices need an even address, which holds because the vertex components come in
    // multiples of 4 bytes.
    block->pIndices = reinterpret_cast<uint16_t*>(block->pVertices + vertexBytes);
    block->iVertexCount = counts.vertices;
    block->iIndexCount = counts.indices;
    return block;
}

// Undoes AllocBlock: the destructor runs first, then the single allocation goes, taking both
// arrays with it. A block must end here and not in delete, because its memory came from QV_MALLOC.
// Null is ignored.
void QvgShapeBuilder::FreeShapeBlock(QvgShapeBlock* block) {
    if (!block) return;
    block->~QvgShapeBlock();
    QV_FREE(block);
}

namespace {
uint32_t VertexBytes(const QvgShapeBlock& b) {
    return uint32_t(b.iVertexCount) * uint32_t(QvgVertexLayout::GetVertexSize(b.dwCode));
}
uint32_t IndexBytes(const QvgShapeBlock& b) { return uint32_t(b.iIndexCount) * 2u; }
}  // namespace

// Forms the whole body of a Create function, which must have a parameter named code. The fill
// expression is evaluated only once block exists, so it may use it; if the fill reports false the
// block is freed and the caller gets null, never a half-filled shape.
#define QVG_BLOCK(kind, fill)                                                                                  \
    QvgShapeBlock* block = AllocBlock(kind, code);                                                              \
    if (!block) return nullptr;                                                                                 \
    if (!(fill)) {                                                                                              \
        FreeShapeBlock(block);                                                                                  \
        return nullptr;                                                                                         \
    }                                                                                                           \
    return block

// The leading arguments shared by the fills: format, then each array with its size in bytes. It
// names the local block, so it works only inside QVG_BLOCK.
#define QVG_ARRAYS block->dwCode, block->pVertices, VertexBytes(*block), block->pIndices, IndexBytes(*block)

QvgShapeBlock* QvgShapeBuilder::CreateShapeBlockRect(uint32_t code, float width, float height, uint32_t color) const {
    QVG_BLOCK(QVG_SHAPE_RECT, FillRect(QVG_ARRAYS, width, height, color));
}
QvgShapeBlock* QvgShapeBuilder::CreateShapeBlockTrapezoid(uint32_t code, float topWidth, float bottomWidth,
                                                          float height, uint32_t color) const {
    QVG_BLOCK(QVG_SHAPE_TRAPEZOID, FillTrapezoid(QVG_ARRAYS, topWidth, bottomWidth, height, color));
}
QvgShapeBlock* QvgShapeBuilder::CreateShapeBlockBox(uint32_t code, float width, float height, float depth,
                                                    uint32_t color) const {
    QVG_BLOCK(QVG_SHAPE_BOX, FillBox(QVG_ARRAYS, width, height, depth, color));
}
QvgShapeBlock* QvgShapeBuilder::CreateShapeBlockDisc(uint32_t code, float radius, uint32_t color,
                                                     int32_t textureMode) const {
    QVG_BLOCK(QVG_SHAPE_DISC, FillFullDisc(QVG_ARRAYS, radius, color, textureMode));
}
QvgShapeBlock* QvgShapeBuilder::CreateShapeBlockCone(uint32_t code, float bottomRadius, float height, uint32_t color,
                                                     int32_t textureMode) const {
    QVG_BLOCK(QVG_SHAPE_CONE, FillFullCone(QVG_ARRAYS, bottomRadius, height, color, textureMode));
}
QvgShapeBlock* QvgShapeBuilder::CreateShapeBlockCylinder(uint32_t code, float bottomRadius, float topRadius,
                                                         float height, uint32_t color, int32_t textureMode) const {
    QVG_BLOCK(QVG_SHAPE_CYLINDER, FillFullCylinder(QVG_ARRAYS, bottomRadius, topRadius, height, color, textureMode));
}
QvgShapeBlock* QvgShapeBuilder::CreateShapeBlockSphere(uint32_t code, float radius, uint32_t color,
                                                       int32_t textureMode) const {
    QVG_BLOCK(QVG_SHAPE_SPHERE, FillFullSphere(QVG_ARRAYS, radius, color, textureMode));
}
QvgShapeBlock* QvgShapeBuilder::CreateShapeBlockTorus(uint32_t code, float outerRadius, float innerRadius,
                                                      uint32_t color, int32_t textureMode) const {
    (void)textureMode;
    QVG_BLOCK(QVG_SHAPE_TORUS, FillFullTorus(QVG_ARRAYS, outerRadius, innerRadius, color));
}
QvgShapeBlock* QvgShapeBuilder::CreateShapeBlockArrow(uint32_t code, uint32_t color, int32_t textureMode) const {
    QVG_BLOCK(QVG_SHAPE_ARROW, FillArrow(QVG_ARRAYS, color, textureMode));
}
QvgShapeBlock* QvgShapeBuilder::CreateShapeBlockCappedCone(uint32_t code, uint32_t coneColor, uint32_t capColor,
                                                           int32_t textureMode) const {
    QVG_BLOCK(QVG_SHAPE_CAPPED_CONE, FillCappedCone(QVG_ARRAYS, coneColor, capColor, textureMode));
}

#undef QVG_ARRAYS
#undef QVG_BLOCK

// Copies the block into the caller's arrays in another vertex format and leaves the block
// unchanged. The checks come before the first write, so a false result means the arrays were not
// touched. A component that the target has and the block lacks keeps the bytes already in the
// caller's array.
bool QvgShapeBuilder::ConvertShapeBlock(const QvgShapeBlock& block, uint32_t code, void* vertices,
                                        uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes) {
    const Offsets from = OffsetsOf(block.dwCode), to = OffsetsOf(code);
    if (!vertices || !indices) return false;
    // Multiplied in 64 bits so that a large count cannot wrap round and pass the size check.
    if (uint64_t(block.iVertexCount) * uint64_t(to.stride) > vertexBytes) return false;
    if (uint64_t(block.iIndexCount) * 2u > indexBytes) return false;
    if (!(code & QVG_VF_POSITION) || (code & QVG_VF_POSITION_RHW)) return false;
    auto* dst = static_cast<uint8_t*>(vertices);
    // Equal codes mean equal strides, so one copy carries the entire vertex, including specular
    // and further texture sets.
    if (code == block.dwCode) {
        std::memcpy(dst, block.pVertices, size_t(block.iVertexCount) * size_t(from.stride));
    } else {
        for (int32_t i = 0; i < block.iVertexCount; ++i) {
            const uint8_t* s = block.pVertices + size_t(i) * size_t(from.stride);
            uint8_t* d = dst + size_t(i) * size_t(to.stride);
            std::memcpy(d, s, 12);
            if (from.normal >= 0 && to.normal >= 0) std::memcpy(d + to.normal, s + from.normal, 12);
            if (from.color >= 0 && to.color >= 0) std::memcpy(d + to.color, s + from.color, 4);
            // 8 bytes are one u, v pair: between different formats only the first texture set is
            // carried over.
            if (from.tex >= 0 && to.tex >= 0) std::memcpy(d + to.tex, s + from.tex, 8);
        }
    }
    // Vertices keep their order in either branch, so the indices stay valid without change.
    std::memcpy(indices, block.pIndices, size_t(block.iIndexCount) * 2);
    return true;
}

// The format is set before the draw because the vertex pointer carries no layout of its own. Three
// indices make a triangle, so 36 indices draw 12. A failed draw is reported through
// qvAssertFailed, not to the caller.
void QvgShapeBuilder::DrawShapeBlock(const QvgShapeBlock& block, QvgDevice& device) {
    device.SetVertexFormat(block.dwCode);
    if (!device.DrawIndexPrimitive(QVGPT_TRIANGLELIST, block.pVertices, block.iVertexCount, block.pIndices,
                                   block.iIndexCount, block.iIndexCount / 3))
        qv_base::qvAssertFailed("DrawIndexPrimitive\xCA\xA7\xB0\xDC", "qvg_geometry", __LINE__);
}

}  // namespace qv_graph
