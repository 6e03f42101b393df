#pragma once
// The drawing state that ground textures and water definitions carry beside
// their data: whether the render state was built, the render state itself
// and the frame mark that the passes clear. Prepare of both builds it on the
// first draw (KbxGroundTexture::Prepare and KbxWaterDef::Prepare live in
// kbx_render_state.cpp). Main thread only.
#include "qvg_device.h"

#include <cstdint>

// Texture-coordinate code of a stage addressed by the camera-space reflection vector.
constexpr int32_t KBX_TEXCOORD_REFLECTION = 11;

struct KbxDrawState {
    bool m_bPrepared = false;
    qv_graph::QvgRenderState m_renderState;
    int32_t m_iFrameMark = 0;
};

// The 4 x 4 texture transform of a stage from a row-major 4 x 4.
qv_base::QvMatrix16 KbxStageMatrix(const float m[4][4]);
