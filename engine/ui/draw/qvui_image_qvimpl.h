#pragma once
// The engine's images: QvUiImageImpl_Qv holds a texture of the graphics
// device in the first stage of its render state (blended by the texture's
// alpha times the vertex colour's alpha; colour from the texture alone), and
// QvUiImageFactoryImpl_Qv makes them for its device. The device outlives the
// factory and every image it made. Main thread only.
#include "qvg_device.h"
#include "qvui_image.h"

namespace ui {

class QvUiImageImpl_Qv : public IUiImage {
    QV_OBJECT_DECLARE(QvUiImageImpl_Qv)
public:
    // Without a device (made through the class registry) nothing loads.
    explicit QvUiImageImpl_Qv(qv_graph::QvgDevice* device = nullptr);

    // Releases the texture first.
    void Destroy() override;
    // Replaces the texture by the file's; the source rectangle becomes the
    // whole texture. False (no texture held) for an empty name, without a
    // device, or when the device cannot make the texture.
    bool Load(const char* fileName) override;
    // Replaces the texture by one read from a whole image file in memory; the
    // source rectangle and the name are kept. False for no bytes or no
    // device; the image then holds no texture when the bytes cannot be read.
    bool LoadFromMemory(const void* data, size_t byteCount) override;
    void SetAlpha(double alpha) override;
    void SetSourceRect(const SUiRect& source) override { m_rcSource = source; }

    // The texture handle, 0 for none.
    int32_t GetTexture() const { return m_RenderState.aStages[0].iTexture; }
    qv_graph::QvgRenderState& GetRenderState() { return m_RenderState; }
    qv_graph::QvgDevice* GetDevice() const { return m_pDevice; }
    // Creates the texture again from the name (the render device's recovery of
    // a texture that went missing); false when that fails.
    bool ReloadTexture();
    // Whether the render device already reported the missing texture of this
    // image, so that a missing file is logged once, not on every frame.
    bool IsMissingReported() const { return m_bMissingReported; }
    void SetMissingReported(bool reported) { m_bMissingReported = reported; }
    // The render device's note of where this image's texture lies in its
    // atlas, valid while the atlas, its generation and the texture are the
    // ones noted (saves a lookup per draw).
    struct SAtlasNote {
        const void* atlas = nullptr;
        uint32_t generation = 0;
        int32_t texture = 0;
        int32_t page = -1, x = 0, y = 0, width = 0, height = 0;
        // Whether the source rectangle `opaqueSource` is opaque there (-1: not asked yet).
        SUiRect opaqueSource;
        int8_t opaque = -1;
    };
    SAtlasNote& GetAtlasNote() { return m_AtlasNote; }

protected:
    ~QvUiImageImpl_Qv() override;

private:
    void ReleaseTexture();

    qv_graph::QvgRenderState m_RenderState;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    bool m_bMissingReported = false;
    SAtlasNote m_AtlasNote;
};

class QvUiImageFactoryImpl_Qv final : public IUiImageFactory {
public:
    explicit QvUiImageFactoryImpl_Qv(qv_graph::QvgDevice& device) : m_Device(device) {}

    IUiImage* CreateImage() override;
    qv_graph::QvgDevice& GetDevice() const { return m_Device; }

private:
    qv_graph::QvgDevice& m_Device;
};

}  // namespace ui
