#pragma once
// The texture manager's seam over the Direct3D 8-style layer's textures: a
// handle is a layer texture (plain, dynamic, bump or render target), a
// system-memory image surface (the copy surface of a readable render target)
// or a depth-stencil surface. CopyLevel copies through the layer's CopyRects.
// The layer device is borrowed; it outlives every handle made on it.
// Main thread only.
#include "qvg_texture_dev.h"

class QvD3DDevice;
class QvD3DSurface;
class QvD3DTexture;

namespace qv_graph_dx8 {

class QvgTextureLayerD3D8 final : public QvgTextureLayer {
public:
    explicit QvgTextureLayerD3D8(QvD3DDevice* device) : m_pDevice(device) {}
    // Null once the device is gone: creating and binding then fail, releasing still works.
    void SetDevice(QvD3DDevice* device) { m_pDevice = device; }

    bool CreateTexture(uint32_t width, uint32_t height, uint32_t levels, QvD3DFormat format, uint32_t usage,
                       QvD3DPool pool, void** texture) override;
    uint32_t GetLevelCount(void* texture) override;
    bool LockLevel(void* texture, uint32_t level, uint32_t flags, uint8_t** bits, int32_t* pitch, uint32_t* width,
                   uint32_t* height) override;
    bool UnlockLevel(void* texture, uint32_t level) override;
    bool LockLevelRect(void* texture, uint32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t flags, uint8_t** bits, int32_t* pitch) override;
    bool CopyLevel(void* from, void* to) override;
    QvD3DFormat GetLevelFormat(void* texture) override;
    void Release(void* texture) override;
    bool SetTexture(uint32_t stage, void* texture) override;

    // What a handle stands for (null when it is not of that kind).
    static QvD3DTexture* TextureOf(void* handle);
    static QvD3DSurface* SurfaceOf(void* handle);   // an image or depth-stencil surface

private:
    QvD3DDevice* m_pDevice;
};

}  // namespace qv_graph_dx8
