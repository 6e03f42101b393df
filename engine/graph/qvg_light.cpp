/*
 * Lights one vertex on the processor. The sum starts from the ambient product, gains a diffuse
 * share from each supported light while the chain is followed through pNext to its null end, and
 * takes the emissive colour last. It is kept in floats that may exceed 1, and is limited only when
 * the channels are packed.
 */
#include "qvg_light.h"

#include "qv_log.h"

#include <cmath>

namespace qv_graph {

using namespace qv_base;

namespace {
// Truncates before limiting, with no rounding: 127.5 gives 127, 510 gives 255 and -3 gives 0.
uint32_t Channel(float v) {
    const int i = int(v);
    return uint32_t(i < 0 ? 0 : (i > 255 ? 255 : i));
}
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
}  // namespace

void qvColorModulate(float out[3], const float a[3], const float b[3]) {
    // The products are all taken before the first write, so out may be one of the inputs.
    const float r = a[0] * b[0], g = a[1] * b[1], bl = a[2] * b[2];
    out[0] = r;
    out[1] = g;
    out[2] = bl;
}

uint32_t qvApplyLights(const QvVector3& position, const QvVector3& normal, float ambientR, float ambientG,
                       float ambientB, float diffuseR, float diffuseG, float diffuseB, float emissiveR,
                       float emissiveG, float emissiveB, const QvVector3& ambientLight, const QvgLight* lights,
                       float alpha) {
    const float ambientLightRgb[3] = {ambientLight.x, ambientLight.y, ambientLight.z};
    const float materialAmbient[3] = {ambientR, ambientG, ambientB};
    float color[3];
    qvColorModulate(color, ambientLightRgb, materialAmbient);
    for (const QvgLight* light = lights; light; light = light->pNext) {
        float k = 0.0f, attenuation = 1.0f;
        switch (light->iType) {
        case QVGLIGHT_POINT: {
            const QvVector3 toLight = light->vPosition - position;
            const float d = std::sqrt(toLight.x * toLight.x + toLight.y * toLight.y + toLight.z * toLight.z);
            // Goes on to the next light, not just out of the switch. A vertex exactly at the range
            // is unlit, and the negated test also drops a distance that is not a number.
            if (!(d < light->fRange)) continue;
            QvVector3 l = toLight;
            l.Normalize();
            k = Clamp01(normal.x * l.x + normal.y * l.y + normal.z * l.z);
            attenuation = 1.0f / (light->fAttenuation0 + light->fAttenuation1 * d + light->fAttenuation2 * d * d);
            break;
        }
        case QVGLIGHT_DIRECTIONAL:
            // The direction points away from the light, so it is negated to face the normal.
            k = Clamp01(-(normal.x * light->vDirection.x + normal.y * light->vDirection.y +
                          normal.z * light->vDirection.z));
            break;
        case QVGLIGHT_SPOT:
            if (QvLog* base = GetBaseLogger()) base->Error("\xBE\xAF\xB8\xE6: \xC4\xBF\xC7\xB0\xB2\xBB\xD6\xA7\xB3\xD6\xBE\xDB\xB9\xE2\xB5\xC6.\n");
            continue;
        case QVGLIGHT_PARALLELPOINT:
            if (QvLog* base = GetBaseLogger()) base->Error("\xBE\xAF\xB8\xE6: \xC4\xBF\xC7\xB0\xB2\xBB\xD6\xA7\xB3\xD6Parallel Point Light.\n");
            continue;
        default:
            // Should the call return, k is still 0 and the light adds nothing.
            qvAssertFailed("\xCA\xB9\xD3\xC3\xC1\xCB\xCE\xB4\xD6\xAA\xB5\xC4\xB5\xC6\xB9\xE2\xC0\xE0\xD0\xCD", __FILE__, __LINE__);
        }
        const float scale = k * attenuation;
        color[0] += light->fDiffuseR * diffuseR * scale;
        color[1] += light->fDiffuseG * diffuseG * scale;
        color[2] += light->fDiffuseB * diffuseB * scale;
    }
    color[0] += emissiveR;
    color[1] += emissiveG;
    color[2] += emissiveB;
    return (Channel(alpha * 255.0f) << 24) | (Channel(color[0] * 255.0f) << 16) | (Channel(color[1] * 255.0f) << 8) |
           Channel(color[2] * 255.0f);
}

}  // namespace qv_graph
