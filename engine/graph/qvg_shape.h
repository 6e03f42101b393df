#pragma once
// Procedural solids as indexed triangle lists in any vertex format whose
// position is three floats (code bit 1): fills into caller arrays, and shape
// blocks (header, vertices and indices in one allocation). Angles are in
// degrees; a full circle runs from 90 to 450. The fills write position,
// normal (bit 4), colour (bit 8) and the first texture set (bits 16..128)
// where the code has them, at the offsets of the code's vertex size rule.
// Stateless beyond the builder's tessellation counts. Main thread only.
#include <cstdint>

namespace qv_base {
class QvVector3;
}

namespace qv_graph {

class QvgDevice;

// Kinds of shape blocks.
enum : int32_t {
    QVG_SHAPE_RECT = 0,
    QVG_SHAPE_TRAPEZOID = 1,
    QVG_SHAPE_BOX = 2,
    QVG_SHAPE_DISC = 3,
    QVG_SHAPE_CONE = 4,
    QVG_SHAPE_CYLINDER = 5,
    QVG_SHAPE_SPHERE = 6,
    QVG_SHAPE_TORUS = 7,
    QVG_SHAPE_ARROW = 8,
    QVG_SHAPE_CAPPED_CONE = 9,
};

// Header of one block; the vertices follow it, then the 16-bit indices, all
// in one allocation freed by QvgShapeBuilder::FreeShapeBlock.
struct QvgShapeBlock {
    int32_t iKind = 0;
    uint32_t dwCode = 0;
    uint8_t* pVertices = nullptr;
    uint16_t* pIndices = nullptr;
    int32_t iVertexCount = 0;
    int32_t iIndexCount = 0;

    // Vertex access by the block's code; false for an index out of range or
    // a component the code lacks.
    bool SetPosition(int32_t i, float x, float y, float z);
    bool SetPosition(int32_t i, const qv_base::QvVector3& v);
    bool GetPosition(int32_t i, qv_base::QvVector3& v) const;
    bool SetNormal(int32_t i, const qv_base::QvVector3& n);
    bool GetNormal(int32_t i, qv_base::QvVector3& n) const;
    bool SetColor(int32_t i, uint32_t color);
    bool SetColor(int32_t i, float r, float g, float b, float a);
    bool GetColor(int32_t i, uint32_t& color) const;
    // Set k sits at the first set's offset + 8 k when the code has that set.
    bool SetTexCoord(int32_t i, float u, float v, int32_t set = 0);
    bool GetTexCoord(int32_t i, float& u, float& v, int32_t set = 0) const;
    bool SetIndex(int32_t i, uint16_t value);
    bool GetIndex(int32_t i, uint16_t& value) const;
};

class QvgShapeBuilder {
public:
    QvgShapeBuilder() = default;

    // Level 0: 10 slices and stacks, 1: 15, 2: 30, any other: 20.
    void SetDetail(int32_t level);
    int32_t GetSlices() const { return m_iSlices; }
    int32_t GetStacks() const { return m_iStacks; }

    // The counts a fill needs, with the builder's current counts.
    struct Counts {
        int32_t vertices = 0;
        int32_t indices = 0;
    };
    Counts CountOf(int32_t kind) const;

    // Fills: first arguments the code, the vertex array and its size in
    // bytes, the index array and its size in bytes. False, writing nothing,
    // when an array is too small or the code has no 3-float position.
    bool FillRect(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                  float width, float height, uint32_t color) const;
    bool FillTrapezoid(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                       float topWidth, float bottomWidth, float height, uint32_t color) const;
    bool FillBox(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                 float width, float height, float depth, uint32_t color) const;
    bool FillDisc(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                  float radius, float startAngle, float endAngle, uint32_t color) const;
    bool FillFullDisc(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                      float radius, uint32_t color, int32_t textureMode) const;
    bool FillCylinder(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                      float startAngle, float endAngle, float bottomRadius, float topRadius, float height,
                      uint32_t color, int32_t textureMode) const;
    bool FillFullCylinder(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices,
                          uint32_t indexBytes, float bottomRadius, float topRadius, float height, uint32_t color,
                          int32_t textureMode) const;
    bool FillFullCone(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                      float bottomRadius, float height, uint32_t color, int32_t textureMode) const;
    bool FillSphere(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                    float radius, float latitudeFrom, float latitudeTo, float longitudeFrom, float longitudeTo,
                    uint32_t color, int32_t textureMode) const;
    bool FillFullSphere(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                        float radius, uint32_t color, int32_t textureMode) const;
    bool FillTorus(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                   float innerRadius, float outerRadius, float ringFrom, float ringTo, float tubeFrom, float tubeTo,
                   uint32_t color) const;
    bool FillFullTorus(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                       float outerRadius, float innerRadius, uint32_t color) const;
    bool FillArrow(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                   uint32_t color, int32_t textureMode) const;
    bool FillCappedCone(uint32_t code, void* vertices, uint32_t vertexBytes, uint16_t* indices, uint32_t indexBytes,
                        uint32_t coneColor, uint32_t capColor, int32_t textureMode) const;

    // Blocks (null when the code has no 3-float position or memory runs out).
    QvgShapeBlock* CreateShapeBlockRect(uint32_t code, float width, float height, uint32_t color) const;
    QvgShapeBlock* CreateShapeBlockTrapezoid(uint32_t code, float topWidth, float bottomWidth, float height,
                                             uint32_t color) const;
    QvgShapeBlock* CreateShapeBlockBox(uint32_t code, float width, float height, float depth, uint32_t color) const;
    QvgShapeBlock* CreateShapeBlockDisc(uint32_t code, float radius, uint32_t color, int32_t textureMode) const;
    QvgShapeBlock* CreateShapeBlockCone(uint32_t code, float bottomRadius, float height, uint32_t color,
                                        int32_t textureMode) const;
    QvgShapeBlock* CreateShapeBlockCylinder(uint32_t code, float bottomRadius, float topRadius, float height,
                                            uint32_t color, int32_t textureMode) const;
    QvgShapeBlock* CreateShapeBlockSphere(uint32_t code, float radius, uint32_t color, int32_t textureMode) const;
    // The texture mode is not used by the torus.
    QvgShapeBlock* CreateShapeBlockTorus(uint32_t code, float outerRadius, float innerRadius, uint32_t color,
                                         int32_t textureMode) const;
    QvgShapeBlock* CreateShapeBlockArrow(uint32_t code, uint32_t color, int32_t textureMode) const;
    QvgShapeBlock* CreateShapeBlockCappedCone(uint32_t code, uint32_t coneColor, uint32_t capColor,
                                              int32_t textureMode) const;
    static void FreeShapeBlock(QvgShapeBlock* block);

    // Copies the vertices into another code (position always; normal,
    // colour and the first texture set when both codes have them), then the
    // indices. False when an array is too small.
    static bool ConvertShapeBlock(const QvgShapeBlock& block, uint32_t code, void* vertices, uint32_t vertexBytes,
                                  uint16_t* indices, uint32_t indexBytes);

    // Draws the block as an indexed triangle list in its own vertex format; a
    // refused draw is the engine assertion "DrawIndexPrimitive" + "failed" (GBK).
    static void DrawShapeBlock(const QvgShapeBlock& block, QvgDevice& device);

private:
    QvgShapeBlock* AllocBlock(int32_t kind, uint32_t code) const;

    int32_t m_iSlices = 20;
    int32_t m_iStacks = 20;
};

}  // namespace qv_graph
