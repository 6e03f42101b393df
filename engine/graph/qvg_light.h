#pragma once
// Lighting on the processor: one packed ARGB colour for one vertex from its
// position and unit normal, the material's ambient, diffuse and emissive
// colours, the ambient light and a chain of QvgLight records. Point and
// directional lights contribute; spot and parallel point lights are logged as
// unsupported. No specular term. Pure computation apart from the log.
#include "qvg_device.h"

#include <cstdint>

namespace qv_graph {

// out = (a.r * b.r, a.g * b.g, a.b * b.b); out may alias a or b.
void qvColorModulate(float out[3], const float a[3], const float b[3]);

// ARGB of the lit vertex; alpha 0..1. A light type outside 0..3 fails an assertion.
uint32_t qvApplyLights(const qv_base::QvVector3& position, const qv_base::QvVector3& normal, float ambientR,
                       float ambientG, float ambientB, float diffuseR, float diffuseG, float diffuseB,
                       float emissiveR, float emissiveG, float emissiveB, const qv_base::QvVector3& ambientLight,
                       const QvgLight* lights, float alpha);

}  // namespace qv_graph
