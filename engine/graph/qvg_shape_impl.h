#pragma once
// Private to the shapes (qvg_shape*.cpp): the generators that write one part
// of a shape into a vertex and index array at given component offsets.
#include <cstdint>

namespace qv_graph::qvg_shape_impl {

// Where a vertex format puts its components (-1: absent).
struct Format {
    int32_t stride = 0;
    int32_t normal = -1;
    int32_t color = -1;
    int32_t tex = -1;
    int32_t texSets = 0;
    bool ok = false;
};

Format FormatOf(uint32_t code);

struct Vec {
    float x, y, z;
};

// Writes vertices and indices of one part of a shape; the part's vertex i
// lands at vertexBase + i and its indices are offset by vertexBase.
struct Out {
    const Format& f;
    uint8_t* vertices;
    uint16_t* indices;
    uint32_t color;
    int32_t vertexBase = 0;
    int32_t indexAt = 0;
    float zShift = 0.0f;

    void Put(int32_t i, Vec p, Vec n, float u, float v) const;
    void Tri(int32_t a, int32_t b, int32_t c);
};

void MakeRect(Out& out, float topWidth, float bottomWidth, float height);
void MakeBox(Out& out, float width, float height, float depth);
void MakeDisc(Out& out, int32_t n, float radius, float startDeg, float endDeg);
void MakeCylinder(Out& out, int32_t n, float startDeg, float endDeg, float bottomRadius, float topRadius,
                  float height, int32_t textureMode);
void MakeSphere(Out& out, int32_t n, int32_t m, float radius, float latFrom, float latTo, float lonFrom,
                float lonTo, int32_t textureMode);
void MakeTorus(Out& out, int32_t n, int32_t m, float innerRadius, float outerRadius, float ringFrom, float ringTo,
               float tubeFrom, float tubeTo);
void MakeArrow(Out& out, int32_t n, int32_t textureMode);
void MakeCappedCone(Out& out, int32_t n, uint32_t capColor, int32_t textureMode);

}  // namespace qv_graph::qvg_shape_impl
