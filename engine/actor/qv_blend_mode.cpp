/*
 * Sets the blend state for a mode number before drawing and undoes it afterwards. The fog is saved
 * in file-wide variables with room for one value, so each apply needs its restore, with the same
 * mode, before the next apply; nested use would save the already changed fog. A null device skips
 * the device calls, while the render state is still filled in.
 */
#include "qv_blend_mode.h"

#include "qv_effect_draw.h"
#include "qv_effect_instance.h"

namespace qv_base {
namespace {

using namespace qv_graph;

// The fog kept by qvFogToBlack and by the multiply modes: one slot each.
bool s_bFogWasOn = false;
uint32_t s_dwFogColor = 0;

}  // namespace

void qvFogToBlack(QvgDevice* device) {
    if (!device) return;
    s_bFogWasOn = device->m_bFogEnable;
    s_dwFogColor = device->m_dwFogColor;
    // Fog blended additively would add its colour to the picture again; black adds nothing.
    device->SetFogColor(0);
}

void qvRestoreFog(QvgDevice* device) {
    if (!device) return;
    device->EnableFog(s_bFogWasOn);
    device->SetFogColor(s_dwFogColor);
}

void qvApplyBlendMode(int32_t mode, QvgRenderState& renderState, QvgDevice* device, float alphaScale) {
    renderState.iSrcBlend = QVGBLEND_SRCALPHA;
    renderState.iDestBlend = QVGBLEND_INVSRCALPHA;
    if (device) device->SetRenderState(QVGRS_ALPHAREF, 1);
    switch (mode) {
        case 1: {
            renderState.bAlphaTest = true;
            // A scale of 0.5 gives a reference of 64; 2.0 gives 256, which is clamped to 255.
            const int32_t ref = qvTruncToInt(alphaScale * 128.0f);
            if (device) device->SetRenderState(QVGRS_ALPHAREF, uint32_t(ref < 0 ? 0 : ref > 255 ? 255 : ref));
            break;
        }
        case 3:
        case 4:
            renderState.bAlphaBlend = true;
            renderState.iDestBlend = QVGBLEND_ONE;
            qvFogToBlack(device);
            if (mode == 4 && device) device->SetRenderState(QVGRS_BLENDOP, EFFECT_BLENDOP_REVSUBTRACT);
            break;
        case 5:
        case 6:
            renderState.bAlphaBlend = true;
            renderState.iSrcBlend = QVGBLEND_DESTCOLOR;
            // Mode 5 yields source * destination, mode 6 twice that, so a source of 0.5 halves the
            // picture in mode 5 and leaves it unchanged in mode 6.
            renderState.iDestBlend = mode == 5 ? QVGBLEND_ZERO : QVGBLEND_SRCCOLOR;
            if (device) {
                s_bFogWasOn = device->m_bFogEnable;
                device->EnableFog(false);
            }
            break;
        default: break;
    }
}

void qvRestoreBlendMode(int32_t mode, QvgRenderState& renderState, QvgDevice* device) {
    switch (mode) {
        case 1:
            renderState.bAlphaTest = false;
            if (device) device->SetRenderState(QVGRS_ALPHAREF, 1);
            break;
        case 3: qvRestoreFog(device); break;
        case 4:
            if (device) device->SetRenderState(QVGRS_BLENDOP, EFFECT_BLENDOP_ADD);
            qvRestoreFog(device);
            break;
        case 5:
        case 6:
            // The multiply modes never touch the fog colour, so only the switch is put back.
            if (device) device->EnableFog(s_bFogWasOn);
            break;
        default: break;
    }
}

}  // namespace qv_base
