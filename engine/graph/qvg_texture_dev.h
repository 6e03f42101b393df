#pragma once
// The texture manager of the Direct3D 8-style device: QvgTextureImp's
// bookkeeping with the device-level operations (creating each kind of device
// texture, deleting, binding, locking level 0, refilling from 32-bit pixels,
// choosing the formats the hardware takes). File bytes are decoded by the
// layer's texture decoder (DDS with its mips and DXT1/3/5 blocks kept, BMP,
// TGA, JPEG). The textures themselves are reached through QvgTextureLayer, a
// narrow seam over the layer's texture calls, so the manager runs on any
// layer that offers them; QvgTextureLayerMemory keeps them in system memory.
// Main thread only.
#include "qv_d3d8_types.h"
#include "qvg_texture_imp.h"

#include <cstdint>
#include <memory>

namespace qv_base {
class QvmImage;
}

namespace qv_graph_dx8 {

using qv_graph::QvgDevice;
using qv_graph::QvgTextureItem;
using qv_graph::QvgTextureLock;

// The formats of the format table beyond those the layer names.
constexpr QvD3DFormat QVG_D3DFMT_X4R4G4B4 = QvD3DFormat(30);
constexpr QvD3DFormat QVG_D3DFMT_V8U8 = QvD3DFormat(60);
constexpr QvD3DFormat QVG_D3DFMT_L6V5U5 = QvD3DFormat(61);
constexpr QvD3DFormat QVG_D3DFMT_X8L8V8U8 = QvD3DFormat(62);

// Bytes a row of `width` texels (or of 4 x 4 blocks) takes in a format, and
// the rows a level of `height` has (block rows for DXT). 0 for an unknown format.
uint32_t qvgFormatRowBytes(QvD3DFormat format, uint32_t width);
uint32_t qvgFormatRows(QvD3DFormat format, uint32_t height);

// The device layer's textures as the manager uses them. A texture is an
// opaque object with levels; a readable render target's copy surface is a
// one-level texture in system memory.
class QvgTextureLayer {
public:
    virtual ~QvgTextureLayer() = default;
    [[nodiscard]] virtual bool CreateTexture(uint32_t width, uint32_t height, uint32_t levels, QvD3DFormat format,
                                             uint32_t usage, QvD3DPool pool, void** texture) = 0;
    virtual uint32_t GetLevelCount(void* texture) = 0;
    // Locks a whole level (QVD3DLOCK_* flags); the level's size comes back too.
    [[nodiscard]] virtual bool LockLevel(void* texture, uint32_t level, uint32_t flags, uint8_t** bits,
                                         int32_t* pitch, uint32_t* width, uint32_t* height) = 0;
    [[nodiscard]] virtual bool UnlockLevel(void* texture, uint32_t level) = 0;
    // Locks a rectangle of a level (inside it): bits point at its first
    // texel, rows pitch bytes apart, and UnlockLevel then sends only that
    // rectangle to the device. False when the layer cannot (the base): the
    // caller locks the whole level.
    [[nodiscard]] virtual bool LockLevelRect(void* texture, uint32_t level, int32_t x, int32_t y, int32_t width,
                                             int32_t height, uint32_t flags, uint8_t** bits, int32_t* pitch) {
        (void)texture, (void)level, (void)x, (void)y, (void)width, (void)height, (void)flags, (void)bits, (void)pitch;
        return false;
    }
    // Copies level 0 of one texture onto level 0 of another of the same size and format.
    [[nodiscard]] virtual bool CopyLevel(void* from, void* to) = 0;
    // The format of level 0; UNKNOWN when the layer cannot tell (what the base answers).
    virtual QvD3DFormat GetLevelFormat(void* texture) {
        (void)texture;
        return QVD3DFMT_UNKNOWN;
    }
    virtual void Release(void* texture) = 0;
    // Null unbinds the stage.
    [[nodiscard]] virtual bool SetTexture(uint32_t stage, void* texture) = 0;
};

// Textures in system memory: every level a block of bytes in its format.
class QvgTextureLayerMemory final : public QvgTextureLayer {
public:
    bool CreateTexture(uint32_t width, uint32_t height, uint32_t levels, QvD3DFormat format, uint32_t usage,
                       QvD3DPool pool, void** texture) override;
    uint32_t GetLevelCount(void* texture) override;
    bool LockLevel(void* texture, uint32_t level, uint32_t flags, uint8_t** bits, int32_t* pitch, uint32_t* width,
                   uint32_t* height) override;
    bool UnlockLevel(void* texture, uint32_t level) override;
    bool LockLevelRect(void* texture, uint32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t flags, uint8_t** bits, int32_t* pitch) override;
    bool CopyLevel(void* from, void* to) override;
    void Release(void* texture) override;
    bool SetTexture(uint32_t stage, void* texture) override;

    // For tests and statistics: the texture bound to a stage, a texture's
    // format and the bytes of one of its levels.
    void* GetBound(uint32_t stage) const { return stage < 8 ? m_apBound[stage] : nullptr; }
    static QvD3DFormat GetFormat(void* texture);
    static const uint8_t* GetLevelBytes(void* texture, uint32_t level, uint32_t* size);
    uint32_t GetLiveCount() const { return m_dwLive; }
    uint64_t GetLiveBytes() const { return m_qwBytes; }
    // Makes CreateTexture refuse (out of video memory) while set.
    void SetRefuse(bool refuse) { m_bRefuse = refuse; }

private:
    void* m_apBound[8] = {};
    uint32_t m_dwLive = 0;
    uint64_t m_qwBytes = 0;
    bool m_bRefuse = false;
};

// One entry of the format table.
using QvgPixelConverter = void (*)(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src,
                                   int srcPitch);
struct QvgTextureFormat {
    uint32_t dwCode = 0;          // index into the format list below
    bool bSupported = false;
    int32_t iBits = 0, iAlphaBits = 0, iRedBits = 0, iGreenBits = 0, iBlueBits = 0;
    QvgPixelConverter pfnConvert = nullptr;
};

class QvgTextureDev : public qv_graph::QvgTextureImp {
public:
    static constexpr int32_t MAX_FORMATS = 32;
    static constexpr int32_t FORMAT_COUNT = 11;

    QvgTextureDev();
    ~QvgTextureDev() override;

    // The device gives the manager its layer at device creation (borrowed; it
    // outlives the manager's device objects) and the abilities it reads.
    void SetLayer(QvgTextureLayer* layer) { m_pLayer = layer; }
    QvgTextureLayer* GetLayer() const { return m_pLayer; }
    // Fills the eleven entries; supported(format) tells which the adapter takes
    // (null: all).
    void FillFormatTable(bool (*supported)(QvD3DFormat format));
    void SetFormatSupported(int32_t entry, bool supported);
    int32_t GetFormatCount() const { return m_iFormatCount; }
    static QvD3DFormat FormatOfCode(uint32_t code);

    // The three choices as entry indices (-1 before the first choice).
    int32_t GetAlphaChoice() const { return Index(m_pAlpha); }
    int32_t GetOpaqueChoice() const { return Index(m_pOpaque); }
    int32_t GetOneBitChoice() const { return Index(m_pOneBit); }
    int32_t GetChosenBits() const { return m_iChosenBits; }
    // The bool result of the last choice (the interface's call returns nothing).
    bool ChooseFormats(int32_t backBufferBits);
    void ChooseTextureFormats(int32_t backBufferBits) override { (void)ChooseFormats(backBufferBits); }
    uint64_t GetUseCount() const { return m_qwUseCount; }

    // The device format of level 0 (a QVD3DFMT_* code), making the device
    // texture when it has none yet; 0 when the handle is not held or the
    // layer cannot tell.
    uint32_t GetTextureFormat(int32_t handle) override;
    bool CreateDynamicTextureDev(QvgTextureItem* item) override;
    bool CreateBumpMapDev(QvgTextureItem* item) override;
    bool CreateTextureRenderTargetDev(QvgTextureItem* item) override;
    bool CreateTextureDepthStencilDev(QvgTextureItem* item) override;
    bool UpdateTextureDynamicDev(QvgTextureItem* item, const uint32_t* pixels) override;
    bool UpdateTextureDynamicRectDev(QvgTextureItem* item, int32_t x, int32_t y, int32_t width, int32_t height,
                                     const uint32_t* pixels, int32_t pitch) override;
    bool CreateTextureByMemDev(QvgTextureItem* item) override;
    bool DeleteTextureDev(QvgTextureItem* item) override;
    bool UseTextureDev(int32_t stage, QvgTextureItem* item) override;
    bool UpdateTextureDev(QvgTextureItem* item, const uint32_t* pixels) override;
    bool TextureLockDev(QvgTextureItem* item, QvgTextureLock* lock) override;
    void TextureUnlockDev(QvgTextureItem* item, QvgTextureLock* lock) override;
    // A plain texture of iMipMapCount levels in the selected format.
    bool CreateTextureDev(QvgTextureItem* item, int32_t managed);
    // A texture from a decoded engine image, level by level.
    bool CreateTextureByImageDev(QvgTextureItem* item, qv_base::QvmImage& image);

    // Installs the factory through which every device gets a QvgTextureDev.
    static void Install();

private:
    const QvgTextureFormat* Selected(const QvgTextureItem& item) const;
    int32_t Index(const QvgTextureFormat* format) const {
        return format ? int32_t(format - m_aFormats) : -1;
    }
    bool DynamicTextures() const;
    bool DynamicUpload(QvgTextureItem* item, const uint32_t* pixels);
    bool CreateOneLevel(QvgTextureItem* item, QvD3DFormat format, uint32_t usage, QvD3DPool pool, const char* failure);

    QvgTextureLayer* m_pLayer = nullptr;
    int32_t m_iChosenBits = 0;
    int32_t m_iFormatCount = 0;
    QvgTextureFormat m_aFormats[MAX_FORMATS];
    const QvgTextureFormat* m_pAlpha = nullptr;
    const QvgTextureFormat* m_pOpaque = nullptr;
    const QvgTextureFormat* m_pOneBit = nullptr;
    uint64_t m_qwUseCount = 0;
    std::unique_ptr<QvgTextureLayerMemory> m_pOwnLayer;   // the default layer
};

}  // namespace qv_graph_dx8
