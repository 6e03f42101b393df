/*
 * Render drives the sky: its first call adopts the device, has the virtual CreateGeometry build
 * the shapes and loads the texture names stored so far. A non-null m_pDevice marks that work as
 * done, and the name setters rely on it too, since LoadTexture does nothing until a device is
 * known. Later frames add a small turn to two kept matrices, put them on the eye and draw the
 * shapes back to front. ReleaseDeviceObjects clears the device pointer, which makes the next
 * Render build again.
 */
#include "kbx_sky.h"

#include "qvg_shape.h"
#include "qvm_camera.h"

using qv_base::QvMatrix16;
using qv_base::QvVector3;
using namespace qv_graph;

namespace {

constexpr float BOX_TURN = 0.01f;     // radians a second
constexpr float CLOUD_TURN = 0.02f;

}  // namespace

KbxEnvSky::KbxEnvSky() {
    // The eye sits inside the shapes and sees their inner faces, so culling has to be off in all
    // three states.
    m_background.bTwoSided = true;
    m_background.iStageCount = 1;
    for (QvgRenderState* state : {&m_cloud, &m_fogBand}) {
        state->bTwoSided = true;
        state->bAlphaBlend = true;
        state->iSrcBlend = QVGBLEND_SRCALPHA;
        state->iDestBlend = QVGBLEND_INVSRCALPHA;
        state->iStageCount = 1;
    }
    // Render adds each frame's turn to what these matrices already hold, so they need a defined
    // start.
    m_matA.SetIdentity();
    m_matB.SetIdentity();
}

KbxEnvSky::~KbxEnvSky() {
    // This calls into the stored device, which must therefore outlive the sky unless
    // ReleaseDeviceObjects has already run.
    ReleaseDeviceObjects();
    // Without a device the geometry may still exist (built by a caller).
    for (QvgShapeBlock** shape : {&m_pBox, &m_pCone, &m_pCylinder}) {
        QvgShapeBuilder::FreeShapeBlock(*shape);
        *shape = nullptr;
    }
}

void KbxEnvSky::LoadTexture(QvgRenderState& state, int32_t stage, const std::string& name) {
    if (!m_pDevice) return;
    int32_t& handle = state.aStages[stage].iTexture;
    // A handle of 0 means no texture; an old one is given back before its slot is overwritten, or
    // it would leak.
    if (handle != 0) m_pDevice->ReleaseTexture(handle);
    // An empty name leaves the slot at 0, so setting "" removes a texture.
    handle = name.empty() ? 0 : m_pDevice->CreateTexture(name.c_str(), 0, true, 1, 0, false);
}

void KbxEnvSky::SetBackgroundTexture(const char* name) {
    // A null or repeated name returns before LoadTexture, so setting the same name each frame
    // costs only a string compare.
    if (!name || m_strBackground == name) return;
    m_strBackground = name;
    LoadTexture(m_background, 0, m_strBackground);
}

void KbxEnvSky::SetSecondBackgroundTexture(const char* name) {
    if (!name || m_strSecondBackground == name) return;
    m_strSecondBackground = name;
    LoadTexture(m_background, 1, m_strSecondBackground);
}

void KbxEnvSky::SetCloudTexture(const char* name) {
    if (!name || m_strCloud == name) return;
    m_strCloud = name;
    LoadTexture(m_cloud, 0, m_strCloud);
}

void KbxEnvSky::SetFogTexture(const char* name) {
    if (!name || m_strFog == name) return;
    m_strFog = name;
    LoadTexture(m_fogBand, 0, m_strFog);
}

void KbxEnvSky::ColorShape(QvgShapeBlock* shape, uint32_t color) {
    if (!shape) return;
    for (int32_t i = 0; i < shape->iVertexCount; ++i) shape->SetColor(i, color);
}

void KbxEnvSky::SetSkyColor(uint32_t color) {
    // The OR replaces only the alpha: 0x00102030 becomes 0xFF102030.
    m_dwSkyColor = color | 0xFF000000u;
    ColorShape(m_pBox, m_dwSkyColor);
}

void KbxEnvSky::SetCloudColor(uint32_t color) {
    m_dwCloudColor = color | 0xFF000000u;
    ColorShape(m_pCone, m_dwCloudColor);
    // The band takes the cloud colour as well, so whichever of SetCloudColor and SetFogColor ran
    // last decides its vertices; m_dwFogColor keeps its own value.
    ColorShape(m_pCylinder, m_dwCloudColor);
}

void KbxEnvSky::SetFogColor(uint32_t color) {
    m_dwFogColor = color;
    ColorShape(m_pCylinder, m_dwFogColor);
}

void KbxEnvSky::Render(qv_base::QvCamera* camera, QvgDevice* device, uint32_t /*flags*/) {
    if (!camera || !device) return;
    if (!m_pDevice) {
        // Set before the loads below, because LoadTexture returns at once while the device is
        // null.
        m_pDevice = device;
        CreateGeometry();
        LoadTexture(m_background, 0, m_strBackground);
        LoadTexture(m_background, 1, m_strSecondBackground);
        LoadTexture(m_cloud, 0, m_strCloud);
        LoadTexture(m_fogBand, 0, m_strFog);
    }
    QvVector3 eye, direction;
    camera->GetCenterRay(eye, direction);
    const float t = device->GetElapsedTime();
    // The turn accumulates: a frame of 0.25 s adds 0.0025 radian here and 0.005 to the clouds.
    m_matA.RotateZ(t * BOX_TURN);
    // The translation row is overwritten after the turn, so the shapes stay centred on the eye
    // whatever the rotation did to that row.
    m_matA.SetRow(3, eye);
    m_matB.RotateZ(t * CLOUD_TURN);
    m_matB.SetRow(3, eye);

    const uint32_t depthWrite = device->GetRenderState(QVGRS_ZWRITEENABLE);
    const uint32_t lighting = device->GetRenderState(QVGRS_LIGHTING);
    const bool fog = device->m_bFogEnable;
    // Without depth writes the sky leaves nothing in the depth buffer that could hide the scene
    // drawn after it.
    device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    device->SetRenderState(QVGRS_LIGHTING, 0);
    device->EnableFog(false);

    const struct {
        const QvMatrix16* world;
        QvgRenderState* state;
        const QvgShapeBlock* shape;
    } draws[3] = {{&m_matA, &m_background, m_pBox}, {&m_matB, &m_cloud, m_pCone}, {&m_matA, &m_fogBand, m_pCylinder}};
    // The opaque box goes first because the cone and then the band blend over what is already in
    // the picture.
    for (const auto& draw : draws) {
        if (!draw.shape) continue;
        device->SetTransform(QVGTS_WORLD, draw.world);
        device->SetShader(draw.state);
        QvgShapeBuilder::DrawShapeBlock(*draw.shape, *device);
        device->EndShader(draw.state);
    }

    device->SetRenderState(QVGRS_ZWRITEENABLE, depthWrite);
    device->SetRenderState(QVGRS_LIGHTING, lighting);
    device->EnableFog(fog);
}

void KbxEnvSky::ReleaseDeviceObjects() {
    if (!m_pDevice) return;
    // The second background texture sits beyond the stage count.
    if (m_background.aStages[1].iTexture != 0) {
        m_pDevice->ReleaseTexture(m_background.aStages[1].iTexture);
        m_background.aStages[1].iTexture = 0;
    }
    for (QvgRenderState* state : {&m_background, &m_cloud, &m_fogBand}) m_pDevice->ReleaseShader(state);
    for (QvgShapeBlock** shape : {&m_pBox, &m_pCone, &m_pCylinder}) {
        QvgShapeBuilder::FreeShapeBlock(*shape);
        *shape = nullptr;
    }
    // Names and matrices are left alone, so a rebuilt sky reloads the same textures and continues
    // from the same turn.
    m_pDevice = nullptr;
}

void KbxEnvSkyBox::CreateGeometry() {
    // The cone stands for all three shapes: while it exists, a second call would overwrite live
    // pointers and leak their blocks.
    if (m_pCone) return;
    QvgShapeBuilder builder;
    m_pBox = builder.CreateShapeBlockBox(QVG_VERTEX_DEBUG_TEX, 6200.0f, 6200.0f, 9100.0f, 0xFFFFFFFF);
    m_pCone = builder.CreateShapeBlockCone(QVG_VERTEX_DEBUG_TEX, 4000.0f, 4000.0f, 0xFFFFFFFF, 2);
    if (m_pCone) {
        QvVector3 p;
        for (int32_t i = 0; i < m_pCone->iVertexCount; ++i) {
            m_pCone->GetPosition(i, p);
            // The cone arrives centred, from z -2000 to 2000; lifted, it spans -1000 to 3000
            // around the eye.
            p.z += 1000.0f;
            m_pCone->SetPosition(i, p);
        }
    }
    m_pCylinder = builder.CreateShapeBlockCylinder(QVG_VERTEX_DEBUG_TEX, 3000.0f, 3000.0f, 2000.0f, 0xFFFFFFFF, 0);
    if (m_pCylinder) {
        float u = 0, v = 0;
        for (int32_t i = 0; i < m_pCylinder->iVertexCount; ++i) {
            m_pCylinder->GetTexCoord(i, u, v);
            // Moves the ring at v 0 slightly inward; under wrap addressing, linear filtering at
            // exactly 0 would blend in the texture's opposite edge.
            if (v < 0.00001f) m_pCylinder->SetTexCoord(i, u, 0.01f);
        }
    }
}
