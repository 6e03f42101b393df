#pragma once
// Procedural solids as indexed triangle lists in any vertex format whose
// position is three floats (code bit 1): fills into caller arrays, and shape
// blocks (header, vertices and indices in one allocation). Angles are in
// degrees; a full circle runs from 90 to 450. The fills write position,
// normal (bit 4), colour (bit 8) and the first texture set (bits 16..128)
// where the code has them, at the offsets of the code's vertex size rule.
// Stateless beyond the builder's tessellation counts. Main thread only.
#include "qvg_render_buffer.h"

#include <cstdint>

namespace qv_base {
class QvMatrix16;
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

// A shape held in two render buffers (vertices and 16-bit indices), built with
// the process-wide tessellation counts, drawn through the device and edited as
// a whole. Builders write opaque white (-1) as the colour. Owns its buffers.
class QvgMesh {
public:
    QvgMesh();
    ~QvgMesh();
    QvgMesh(const QvgMesh&) = delete;
    QvgMesh& operator=(const QvgMesh&) = delete;

    // The process-wide counts: level 0 gives 10, 1 15, 2 30, other 20.
    static void SetDetail(int32_t level);
    static int32_t GetSlices();
    static int32_t GetStacks();

    // The device the buffers come from (null: system memory only) and the
    // storage asked for the next SetCounts (0 system memory, 1 device).
    void SetDevice(QvgDevice* device) { m_pDevice = device; }
    void SetStorage(int32_t storage) { m_iStorageWanted = storage; }
    int32_t GetStorage() const { return m_iStorage; }
    // A vertex format of the layout list; false (nothing changed) for another.
    bool SetVertexFormat(uint32_t code);
    uint32_t GetVertexFormat() const { return m_dwCode; }
    int32_t GetVertexCount() const { return m_iVertexCount; }
    int32_t GetPrimitiveCount() const { return m_iPrimitiveCount; }
    int32_t GetIndexCount() const { return m_iIndexCount; }
    QvgRenderBuffer& Vertices() { return m_vertices; }
    QvgRenderBuffer& Indices() { return m_indices; }

    // Releases both buffers, stores the counts and allocates the buffers; the
    // storage is the device only when both buffers are device buffers.
    bool SetCounts(int32_t vertices, int32_t primitives, int32_t indices);
    void Clear();

    // Builders (false when the buffers cannot be made or hold no position).
    bool BuildQuad(float width, float height);
    bool BuildQuadStrip(int32_t count, float width, float height);
    bool BuildGrid(float width, float height, int32_t columns, int32_t rows);
    bool BuildTrapezoid(float topWidth, float bottomWidth, float height);
    bool BuildBox(float width, float height, float depth);
    bool BuildDisc(float radius, float startAngle, float endAngle);
    bool BuildFullDisc(float radius) { return BuildDisc(radius, 90, 450); }
    bool BuildCylinder(float startAngle, float endAngle, float bottomRadius, float topRadius, float height);
    bool BuildFullCylinder(float bottomRadius, float topRadius, float height) {
        return BuildCylinder(90, 450, bottomRadius, topRadius, height);
    }
    bool BuildCone(float startAngle, float endAngle, float radius, float height) {
        return BuildCylinder(startAngle, endAngle, radius, 0, height);
    }
    bool BuildFullCone(float radius, float height) { return BuildCylinder(90, 450, radius, 0, height); }
    bool BuildSphere(float radius, float latitudeFrom, float latitudeTo, float longitudeFrom, float longitudeTo);
    bool BuildFullSphere(float radius) { return BuildSphere(radius, -90, 90, 90, 450); }
    bool BuildTorus(float innerRadius, float outerRadius, float ringFrom, float ringTo, float tubeFrom, float tubeTo);
    bool BuildFullTorus(float innerRadius, float outerRadius) { return BuildTorus(innerRadius, outerRadius, 0, 360, 0, 360); }

    // Draws from system memory (indexed when the mesh has indices); a refused
    // draw, or a mesh in device storage, is the engine assertion.
    void Draw(int32_t primitiveType);
    // Draws primitives from a vertex and index start; false outside the mesh.
    bool DrawRange(int32_t primitiveType, int32_t startVertex, int32_t vertexCount, int32_t startIndex,
                   int32_t primitiveCount);

    void Translate(const qv_base::QvVector3& offset);
    void Transform(const qv_base::QvMatrix16& matrix);
    void OffsetTexture(int32_t set, float du, float dv);
    void SetColor(uint32_t color);
    void SetColor(float r, float g, float b, float a);
    // Quads of four vertices fade out: alpha falls from the first quad to the last.
    void SetFadeColor(int32_t r, int32_t g, int32_t b);
    // Each vertex's colour is the light vector in its tangent frame: mode 0
    // the direction to `light` (a point), mode 2 `light` itself, else zero.
    void SetLightColors(int32_t mode, const qv_base::QvVector3& light);
    bool CopyFrom(const QvgMesh& other);

private:
    bool Begin(int32_t vertices, int32_t indices, int32_t primitives);
    void End();

    uint32_t m_dwCode = 25;
    QvgDevice* m_pDevice = nullptr;
    int32_t m_iVertexCount = 0;
    int32_t m_iPrimitiveCount = 0;
    int32_t m_iIndexCount = 0;
    QvgRenderBuffer m_vertices;
    QvgRenderBuffer m_indices;
    QvgVertexLayout m_layout;
    int32_t m_iStorage = 0;         // where the buffers are
    int32_t m_iStorageWanted = 0;   // where SetCounts asks for them
};

}  // namespace qv_graph
