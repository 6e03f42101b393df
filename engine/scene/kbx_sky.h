#pragma once
// KbxEnvSky: the sky drawn around the camera before everything else: a box
// with the background texture, a cone of clouds above the viewer and a
// cylinder with the fog band at the horizon. All three follow the eye; the
// box and the band turn by 0.01 radian a second, the clouds by 0.02. The
// first Render builds the device objects; ReleaseDeviceObjects drops them
// with the device while names, colours and turns persist. KbxEnvSkyBox is
// the one concrete sky. Main thread only.
#include "qvg_device.h"

#include <cstdint>
#include <string>

namespace qv_base {
class QvCamera;
}
namespace qv_graph {
struct QvgShapeBlock;
}

class KbxEnvSky {
public:
    KbxEnvSky();
    virtual ~KbxEnvSky();
    KbxEnvSky(const KbxEnvSky&) = delete;
    KbxEnvSky& operator=(const KbxEnvSky&) = delete;

    // Builds the box, cone and cylinder; nothing here.
    virtual void CreateGeometry() {}

    // A new name is stored and, with a known device, loaded at once.
    void SetBackgroundTexture(const char* name);
    void SetSecondBackgroundTexture(const char* name);
    void SetCloudTexture(const char* name);
    void SetFogTexture(const char* name);

    // Sky colour (alpha forced to 0xFF) on every box vertex.
    void SetSkyColor(uint32_t color);
    // Cloud colour (alpha forced to 0xFF) on every cone and fog band vertex.
    void SetCloudColor(uint32_t color);
    // Fog colour as given on every fog band vertex.
    void SetFogColor(uint32_t color);
    uint32_t GetSkyColor() const { return m_dwSkyColor; }
    uint32_t GetCloudColor() const { return m_dwCloudColor; }
    uint32_t GetFogColor() const { return m_dwFogColor; }
    void SetScale(float scale) { m_fScale = scale; }
    float GetScale() const { return m_fScale; }

    // Turns the two transforms by the device's elapsed time, places them on
    // the eye and draws the three shapes with depth writes, lighting and fog
    // off (restored after). The flags are not used.
    void Render(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, uint32_t flags);
    // Releases the render states' textures and the geometry; the next Render rebuilds.
    void ReleaseDeviceObjects();
    // A reset or a lost device needs nothing from the sky.
    void OnDeviceReset() {}
    void OnDeviceLost() {}

    const qv_base::QvMatrix16& GetTransformA() const { return m_matA; }
    const qv_base::QvMatrix16& GetTransformB() const { return m_matB; }
    const qv_graph::QvgShapeBlock* GetBox() const { return m_pBox; }
    const qv_graph::QvgShapeBlock* GetCone() const { return m_pCone; }
    const qv_graph::QvgShapeBlock* GetCylinder() const { return m_pCylinder; }
    const qv_graph::QvgRenderState& GetBackgroundState() const { return m_background; }
    const qv_graph::QvgRenderState& GetCloudState() const { return m_cloud; }
    const qv_graph::QvgRenderState& GetFogState() const { return m_fogBand; }

protected:
    void ColorShape(qv_graph::QvgShapeBlock* shape, uint32_t color);
    void LoadTexture(qv_graph::QvgRenderState& state, int32_t stage, const std::string& name);

    std::string m_strBackground;
    std::string m_strSecondBackground;
    std::string m_strCloud;
    std::string m_strFog;
    float m_fScale = 1.0f;
    uint32_t m_dwFogColor = 0xFFFFFFFF;
    uint32_t m_dwSkyColor = 0xFFFFFFFF;
    uint32_t m_dwCloudColor = 0xFFFFFFFF;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    qv_graph::QvgRenderState m_background;
    qv_graph::QvgRenderState m_cloud;
    qv_graph::QvgRenderState m_fogBand;
    qv_graph::QvgShapeBlock* m_pBox = nullptr;
    qv_graph::QvgShapeBlock* m_pCone = nullptr;
    qv_graph::QvgShapeBlock* m_pCylinder = nullptr;
    qv_base::QvMatrix16 m_matA;
    qv_base::QvMatrix16 m_matB;
};

class KbxEnvSkyBox : public KbxEnvSky {
public:
    // Box 6200 x 6200 x 9100; cone radius 4000, height 4000, raised by 1000,
    // mapped from above; cylinder radius 3000, height 2000, its top ring at v 0.01.
    void CreateGeometry() override;
};
