#pragma once
// The drawn-sphere acceptance scene: a full sphere of the shape builder at
// detail level 0, flat-coloured, under an orthographic projection, drawn on
// the Direct3D 8-style layer (by the test) and its expected image computed
// from the triangles on the CPU (by the reference generator, which never
// renders). The reference lives in testdata/golden/sphere.pam.
#include "qv_d3d8_golden.h"

#include <cstdint>
#include <vector>

namespace qv_graph {

constexpr uint32_t QVG_SPHERE_SIZE = 48;                // back-buffer width and height
constexpr uint32_t QVG_SPHERE_BACKGROUND = 0xFF203040u;
constexpr uint32_t QVG_SPHERE_COLOR = 0xFFE0A020u;
constexpr float QVG_SPHERE_VIEW = 1.25f;                // the view spans -1.25 .. 1.25 in x and y

// Draws the sphere (between BeginScene and EndScene). False when a call fails.
bool qvgSphereGoldenDraw(QvD3DDevice& device);
// The expected image, and which pixels lie so near a triangle edge that the
// rasteriser's tie rule decides them (those are not compared).
QvD3DImage qvgSphereGoldenExpect();
std::vector<bool> qvgSphereGoldenEdges();

}  // namespace qv_graph
