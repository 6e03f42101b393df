/*
 * Creates, fills, locks, binds and deletes the device objects behind the texture manager's
 * records, with each device operation going through the layer in m_pLayer. A table of formats is
 * filled first, ChooseFormats picks one each for full, one-bit and no alpha, and Selected then
 * maps a record to its entry. Pixels arrive as 32-bit texels, or as an image, and the entry's
 * converter writes them into a locked level. Records that keep their source bytes are refilled
 * from them when their device object is made again. Locking a readable render target goes through
 * a system memory copy and a process-wide pointer to the last record locked that way.
 */
#include "qvg_texture_dev.h"

#include "qv_d3d8_device.h"
#include "qv_d3d8_texture_decoder.h"
#include "qv_log.h"
#include "qv_memory.h"
#include "qvg_device.h"
#include "qvg_resources_impl.h"
#include "qvg_stat.h"
#include "qvm_image.h"

#include <algorithm>
#include <cstring>

namespace qv_graph_dx8 {

using namespace qv_graph;

namespace {

constexpr const char* TEXTURE_SOURCE = "qvg_texture_d3d8";

// The last readable render target locked, with its level-0 surface held
// between lock and unlock: one at a time in the whole process.
QvgTextureItem* s_pLastTextureLockItem = nullptr;

qv_base::QvLog* Log() { return qvgD3D8Log(); }

// One row of the format table. The bits select the depth pass in ChooseFormats and the alpha bits
// the role within it. Other code addresses rows by position (Selected, the bump map creator,
// CreateTextureByImageDev), so rows can't be reordered without changing those numbers.
struct FormatRow {
    QvD3DFormat format;
    int32_t bits, a, r, g, b;
    QvgPixelConverter convert;
};

// The eleven entries in table order. Entry 10's texels are four bytes, so it
// takes the four-byte converter.
const FormatRow FORMAT_ROWS[QvgTextureDev::FORMAT_COUNT] = {
    {QVD3DFMT_A8R8G8B8, 32, 8, 8, 8, 8, qv_base::qvmConvertToA8R8G8B8},
    {QVD3DFMT_A8R8G8B8, 32, 0, 8, 8, 8, qv_base::qvmConvertToX8R8G8B8},
    {QVD3DFMT_R8G8B8, 32, 0, 8, 8, 8, qv_base::qvmConvertToR8G8B8},
    {QVD3DFMT_A4R4G4B4, 16, 4, 4, 4, 4, qv_base::qvmConvertToA4R4G4B4},
    {QVD3DFMT_A1R5G5B5, 16, 1, 5, 5, 5, qv_base::qvmConvertToA1R5G5B5},
    {QVD3DFMT_R5G6B5, 16, 0, 5, 6, 5, qv_base::qvmConvertToR5G6B5},
    {QVD3DFMT_X1R5G5B5, 16, 0, 5, 5, 5, qv_base::qvmConvertToX1R5G5B5},
    {QVG_D3DFMT_X4R4G4B4, 16, 0, 4, 4, 4, qv_base::qvmConvertToX4R4G4B4},
    {QVG_D3DFMT_V8U8, 16, 0, 8, 8, 0, qv_base::qvmConvertToV8U8},
    {QVG_D3DFMT_L6V5U5, 16, 0, 6, 5, 5, qv_base::qvmConvertToL6V5U5},
    {QVG_D3DFMT_X8L8V8U8, 32, 0, 8, 8, 8, qv_base::qvmConvertToX8R8G8B8},
};

}  // namespace

// Codes are table positions, as stored in dwCode; 11 and above give the unknown format.
QvD3DFormat QvgTextureDev::FormatOfCode(uint32_t code) {
    return code < uint32_t(FORMAT_COUNT) ? FORMAT_ROWS[code].format : QVD3DFMT_UNKNOWN;
}

// The manager starts on a memory layer of its own, so m_pLayer is usable at once, with every
// format marked supported. No choice has been made yet, and Selected falls back on the first entry
// until ChooseFormats runs.
QvgTextureDev::QvgTextureDev() : m_pOwnLayer(std::make_unique<QvgTextureLayerMemory>()) {
    m_pLayer = m_pOwnLayer.get();
    FillFormatTable(nullptr);
}

// Shutdown has to run in this body: deleting textures needs this class's overrides and the layer,
// and the members, m_pOwnLayer among them, are destroyed right after it.
QvgTextureDev::~QvgTextureDev() { Shutdown(); }

void QvgTextureDev::Install() {
    // The lambda captures nothing, which is what lets it convert to the plain function pointer of
    // the factory. The device argument isn't needed, since Init hands the device over.
    qvgSetTextureFactory([](QvgDevice*) -> QvgTexture* { return new QvgTextureDev; });
}

// Copies the rows into the entries and asks the callback about each format; a null callback marks
// all of them supported. The chosen pointers aim into m_aFormats and are left alone, so a changed
// table takes effect on them only with the next ChooseFormats.
void QvgTextureDev::FillFormatTable(bool (*supported)(QvD3DFormat format)) {
    m_iFormatCount = FORMAT_COUNT;
    for (int32_t i = 0; i < FORMAT_COUNT; ++i) {
        const FormatRow& row = FORMAT_ROWS[i];
        QvgTextureFormat& entry = m_aFormats[i];
        entry.dwCode = uint32_t(i);
        entry.bSupported = supported ? supported(row.format) : true;
        entry.iBits = row.bits;
        entry.iAlphaBits = row.a;
        entry.iRedBits = row.r;
        entry.iGreenBits = row.g;
        entry.iBlueBits = row.b;
        entry.pfnConvert = row.convert;
    }
}

// Ignores a position outside the table. A format already chosen stays chosen until ChooseFormats
// runs again.
void QvgTextureDev::SetFormatSupported(int32_t entry, bool supported) {
    if (entry >= 0 && entry < m_iFormatCount) m_aFormats[entry].bSupported = supported;
}

// Takes the first supported entry of each role at one depth, so table order is the order of
// preference. With all entries supported, 32 bits give entry 0 for alpha and entry 1 for opaque,
// while one-bit falls back on entry 0; 16 bits give entries 3, 5 and 4. Returns false when there
// is no alpha format at either depth.
bool QvgTextureDev::ChooseFormats(int32_t backBufferBits) {
    if (m_iFormatCount == 0) {
        QVG_RESOURCE_LOG(Log(), Error, "Unsupport any texture format.");
        return false;
    }
    // At most two passes: a back buffer of 24 bits or more tries 32 and then 16, a smaller one
    // tries 16 alone. The loop has no condition of its own and ends by the return or by the break
    // at 16.
    for (int32_t depth = backBufferBits < 24 ? 16 : 32;; depth = 16) {
        // Cleared on each pass, so that an opaque format found at 32 bits isn't combined with an
        // alpha format of 16.
        m_pAlpha = m_pOpaque = m_pOneBit = nullptr;
        for (int32_t i = 0; i < m_iFormatCount; ++i) {
            const QvgTextureFormat& f = m_aFormats[i];
            if (!f.bSupported || f.iBits != depth) continue;
            if (f.iAlphaBits > 1 && !m_pAlpha) m_pAlpha = &f;
            if (f.iAlphaBits == 1 && !m_pOneBit) m_pOneBit = &f;
            if (f.iAlphaBits == 0 && !m_pOpaque) m_pOpaque = &f;
        }
        m_iChosenBits = depth;
        // Only the alpha format decides whether a depth will do, because it can also stand in for
        // the other two roles.
        if (m_pAlpha) {
            if (!m_pOneBit) m_pOneBit = m_pAlpha;
            if (!m_pOpaque) m_pOpaque = m_pAlpha;
            return true;
        }
        if (depth == 16) break;
    }
    QVG_RESOURCE_LOG(Log(), Warn, "Unsupport any alpha texture format.");
    // Entry 0 is used whatever its support flag says, so the three pointers are never null after
    // this point.
    m_pAlpha = m_pOpaque = m_pOneBit = &m_aFormats[0];
    return false;
}

// Format types 1 to 6 name a fixed entry and skip the choice by alpha: type 2 gives entry 3,
// A4R4G4B4, and type 4 gives entry 8, V8U8. Position 0 of the list only keeps the numbering from
// 1. Fixed entries aren't checked for support; if the device lacks the format, it shows when the
// texture is created.
const QvgTextureFormat* QvgTextureDev::Selected(const QvgTextureItem& item) const {
    static constexpr int32_t FIXED[7] = {-1, 0, 3, 4, 8, 9, 10};
    if (item.byFormatType >= 1 && item.byFormatType <= 6) {
        const int32_t entry = FIXED[item.byFormatType];
        return entry < m_iFormatCount ? &m_aFormats[entry] : nullptr;
    }
    const QvgTextureFormat* chosen = item.byAlphaKind == 1 ? m_pOpaque : item.byAlphaKind == 3 ? m_pOneBit : m_pAlpha;
    // Before the first choice the table's first entry stands in.
    return chosen ? chosen : (m_iFormatCount > 0 ? &m_aFormats[0] : nullptr);
}

// Answers false without a device too, which sends dynamic textures down the managed path. Creation
// and upload both ask here, and they must agree, because the discard lock in DynamicUpload is
// meant for textures created with dynamic usage.
bool QvgTextureDev::DynamicTextures() const { return m_pDevice && m_pDevice->GetAbility().bDynamicTexture; }

// The common path for bump maps, render targets, depth stencils and dynamic textures, which all
// have exactly one level. The record gets its texture only at the end, so a refused creation
// leaves pTexture as it was; the caller sets bManaged itself, since that depends on the pool.
bool QvgTextureDev::CreateOneLevel(QvgTextureItem* item, QvD3DFormat format, uint32_t usage, QvD3DPool pool,
                                   const char* failure) {
    if (item->iMipMapCount != 1) qv_base::qvAssertFailed("pItem->iMipMapCount==1", TEXTURE_SOURCE, __LINE__);
    void* texture = nullptr;
    if (!m_pLayer || item->iWidth <= 0 || item->iHeight <= 0 ||
        !m_pLayer->CreateTexture(uint32_t(item->iWidth), uint32_t(item->iHeight), 1, format, usage, pool, &texture)) {
        QVG_RESOURCE_LOG(Log(), Warn, "%s", failure);
        return false;
    }
    if (m_pLayer->GetLevelCount(texture) != 1) {
        // Nothing else points to the texture yet, so it is released before the failure is raised.
        m_pLayer->Release(texture);
        qv_base::qvAssertFailed("pTex->GetLevelCount()==1", TEXTURE_SOURCE, __LINE__);
    }
    item->pTexture = texture;
    return true;
}

bool QvgTextureDev::CreateBumpMapDev(QvgTextureItem* item) {
    // The same mapping as in Selected: format type 5 is entry 9, L6V5U5, and anything else entry
    // 8, V8U8.
    const int32_t entry = item->byFormatType == 5 ? 9 : 8;
    char failure[96];
    std::snprintf(failure, sizeof failure, "D3D8.CreateBumpMap FAILED: %d, %d\n", item->iWidth, item->iHeight);
    if (!CreateOneLevel(item, FORMAT_ROWS[entry].format, 0, QVD3DPOOL_MANAGED, failure)) return false;
    item->bManaged = true;
    return true;
}

// A target takes the back buffer's format, or X8R8G8B8 while there is no Direct3D device. It lives
// in the default pool, whose contents Direct3D drops on device loss, so bManaged is false and the
// record must be created anew afterwards.
bool QvgTextureDev::CreateTextureRenderTargetDev(QvgTextureItem* item) {
    QvD3DDevice* d3d = m_pDevice ? m_pDevice->GetD3DDevice() : nullptr;
    const QvD3DFormat format = d3d ? d3d->GetBackBufferFormat() : QVD3DFMT_X8R8G8B8;
    if (!CreateOneLevel(item, format, QVD3DUSAGE_RENDERTARGET, QVD3DPOOL_DEFAULT,
                        "D3D8.CreateTextureRenderTarget.CreateTexture FAILED.\n"))
        return false;
    // A default-pool target can't be locked directly, so a readable one gets a second texture of
    // equal size and format in system memory. TextureLockDev copies into it and TextureUnlockDev
    // copies back.
    if (item->bReadable) {
        void* surface = nullptr;
        if (!m_pLayer->CreateTexture(uint32_t(item->iWidth), uint32_t(item->iHeight), 1, format, 0,
                                     QVD3DPOOL_SYSTEMMEM, &surface)) {
            QVG_RESOURCE_LOG(Log(), Warn, "D3D8.CreateTextureRenderTarget.CreateImageSurface FAILED.\n");
            // Undone so that a readable target has both objects or neither; a later attempt then
            // starts from an empty record.
            m_pLayer->Release(item->pTexture);
            item->pTexture = nullptr;
            return false;
        }
        item->pReadSurface = surface;
    }
    item->bManaged = false;
    return true;
}

bool QvgTextureDev::CreateTextureDepthStencilDev(QvgTextureItem* item) {
    const QvgTextureFormat* alpha = m_pAlpha ? m_pAlpha : &m_aFormats[0];
    if (!CreateOneLevel(item, FORMAT_ROWS[alpha->dwCode].format, QVD3DUSAGE_DEPTHSTENCIL, QVD3DPOOL_DEFAULT,
                        "D3D8.CreateTextureDepthStencil.CreateTexture FAILED.\n"))
        return false;
    item->bManaged = false;
    return true;
}

// Creates an ordinary texture with the record's number of levels and fills it when source bytes
// are kept. A nonzero managed argument selects the managed pool, otherwise the default pool is
// used.
bool QvgTextureDev::CreateTextureDev(QvgTextureItem* item, int32_t managed) {
    const QvgTextureFormat* entry = Selected(*item);
    void* texture = nullptr;
    if (!entry || !m_pLayer || item->iWidth <= 0 || item->iHeight <= 0 ||
        !m_pLayer->CreateTexture(uint32_t(item->iWidth), uint32_t(item->iHeight), uint32_t(item->iMipMapCount),
                                 FORMAT_ROWS[entry->dwCode].format, 0,
                                 managed ? QVD3DPOOL_MANAGED : QVD3DPOOL_DEFAULT, &texture)) {
        QVG_RESOURCE_LOG(Log(), Warn, "D3D8.CreateTexture FAILED.\n");
        return false;
    }
    // The level count must match exactly. Unlike CreateTextureByImageDev, a count of 0 isn't
    // replaced by the number the layer made.
    if (int32_t(m_pLayer->GetLevelCount(texture)) != item->iMipMapCount) {
        m_pLayer->Release(texture);
        qv_base::qvAssertFailed("pTex->GetLevelCount()==pItem->iMipMapCount", TEXTURE_SOURCE, __LINE__);
    }
    item->pTexture = texture;
    item->bManaged = managed == 1;
    // This is how a texture gets its pixels back when its device object is made again. If the
    // upload fails the answer is false, but the new texture stays in the record.
    if (item->pSrcRGBData) return DynamicUpload(item, reinterpret_cast<const uint32_t*>(item->pSrcRGBData));
    return true;
}

uint32_t QvgTextureDev::GetTextureFormat(int32_t handle) {
    // An unknown handle gives slot 0, for which GetItem answers null. The handle is compared as
    // well, so a slot whose record carries another handle isn't reported.
    QvgTextureItem* item = GetItem(FindSlot(handle));
    if (!item || item->iHandle != handle || !m_pLayer) return 0;
    // Creates the device object if it is missing, so asking for the format can load the texture.
    // The layer is asked and not the table, because textures made from files may have a compressed
    // format that has no entry.
    TouchItem(item);
    return item->pTexture ? uint32_t(m_pLayer->GetLevelFormat(item->pTexture)) : 0;
}

bool QvgTextureDev::CreateDynamicTextureDev(QvgTextureItem* item) {
    if (item->iMipMapCount != 1) qv_base::qvAssertFailed("pItem->iMipMapCount==1", TEXTURE_SOURCE, __LINE__);
    // Without dynamic support the texture becomes a managed one, which survives device loss;
    // DynamicUpload makes the same test and then uses the ordinary lock.
    if (!DynamicTextures()) return CreateTextureDev(item, 1);
    const QvgTextureFormat* entry = Selected(*item);
    const QvD3DFormat format = entry ? FORMAT_ROWS[entry->dwCode].format : QVD3DFMT_UNKNOWN;
    char failure[96];
    std::snprintf(failure, sizeof failure, "D3D8.CreateDynamicTexture FAILED: %d, %d, %d\n", item->iWidth,
                  item->iHeight, int(format));
    if (!CreateOneLevel(item, format, QVD3DUSAGE_DYNAMIC, QVD3DPOOL_DEFAULT, failure)) return false;
    item->bManaged = false;
    // The default pool loses its contents with the device, so the kept copy written by
    // UpdateTextureDynamicDev is uploaded again here.
    if (item->pSrcRGBData) return DynamicUpload(item, reinterpret_cast<const uint32_t*>(item->pSrcRGBData));
    return true;
}

// Keeps a copy of the pixels in the record and uploads them. The copy is allocated on the first
// fill and reused after that. The caller must pass iWidth * iHeight texels of four bytes: 256 by
// 128 means 131072 bytes.
bool QvgTextureDev::UpdateTextureDynamicDev(QvgTextureItem* item, const uint32_t* pixels) {
    // Computed in 64 bits, as 65536 by 65536 texels would overflow 32 bits; the upper limit is
    // there because iSrcSize is a 32-bit signed number.
    const int64_t size = int64_t(item->iWidth) * item->iHeight * 4;
    if (size <= 0 || size > INT32_MAX) return false;
    if (!item->pSrcRGBData) {
        item->pSrcRGBData = static_cast<uint8_t*>(QV_MALLOC(size_t(size)));
        if (!item->pSrcRGBData) return false;
        item->iSrcSize = int32_t(size);
    } else if (item->iSrcSize != size) {
        // The kept bytes are never resized, so a record holding source bytes of another length is
        // refused before anything is overwritten.
        QVG_RESOURCE_LOG(Log(), Warn, "D3D8.UpdateTextureDynamic.Size error\n");
        return false;
    }
    // Stored before the upload, so the new pixels are kept even if the device refuses them and are
    // used when the texture is next created.
    std::memcpy(item->pSrcRGBData, pixels, size_t(size));
    return DynamicUpload(item, pixels);
}

// Updates one rectangle in the kept copy and then on the device. The rectangle isn't checked
// against the texture here, so the caller must already have done that. Pitch counts texels, not
// bytes.
bool QvgTextureDev::UpdateTextureDynamicRectDev(QvgTextureItem* item, int32_t x, int32_t y, int32_t width,
                                                int32_t height, const uint32_t* pixels, int32_t pitch) {
    // The kept copy (what a device reset refills from) takes the rectangle
    // too, so it must be the whole texture already.
    const int64_t size = int64_t(item->iWidth) * item->iHeight * 4;
    if (!item->pSrcRGBData || item->iSrcSize != size) return false;
    auto* kept = reinterpret_cast<uint32_t*>(item->pSrcRGBData);
    for (int32_t row = 0; row < height; ++row) {
        // In a texture 8 texels wide, a rectangle at x 2, y 1 starts at texel 1 * 8 + 2 = 10 of
        // the kept copy, and its next row at 18.
        std::memcpy(kept + size_t(y + row) * size_t(item->iWidth) + size_t(x), pixels + size_t(row) * size_t(pitch),
                    size_t(width) * 4);
    }
    const QvgTextureFormat* entry = Selected(*item);
    uint8_t* bits = nullptr;
    int32_t rowBytes = 0;
    if (!entry || !m_pLayer->LockLevelRect(item->pTexture, 0, x, y, width, height, 0, &bits, &rowBytes)) {
        // A layer that cannot lock part of a level takes the whole kept copy.
        return DynamicUpload(item, kept);
    }
    // The lock covers just the rectangle, so writing begins at bits with no offset added. The
    // source pitch is turned into bytes here, while rowBytes already is in bytes.
    entry->pfnConvert(width, height, bits, rowBytes, reinterpret_cast<const uint8_t*>(pixels), pitch * 4);
    (void)m_pLayer->UnlockLevel(item->pTexture, 0);
    return true;
}

// Writes a whole level. The discard lock throws away the old contents, so a part left unwritten
// would be undefined; that is why rectangles take another lock in UpdateTextureDynamicRectDev.
// Reads from the given pixels and doesn't touch the kept copy.
bool QvgTextureDev::DynamicUpload(QvgTextureItem* item, const uint32_t* pixels) {
    if (!DynamicTextures()) return UpdateTextureDev(item, pixels);
    const QvgTextureFormat* entry = Selected(*item);
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    uint32_t width = 0, height = 0;
    if (!entry || !m_pLayer->LockLevel(item->pTexture, 0, QVD3DLOCK_DISCARD, &bits, &pitch, &width, &height)) {
        QVG_RESOURCE_LOG(Log(), Warn, "D3D8.UpdateTextureDynamic.LockRect FAILED\n");
        return false;
    }
    // Clipped to the smaller of record and level, so neither side is overrun. The source step
    // stays the record's full width, which keeps rows aligned when columns are cut off.
    entry->pfnConvert(std::min(item->iWidth, int32_t(width)), std::min(item->iHeight, int32_t(height)), bits, pitch,
                      reinterpret_cast<const uint8_t*>(pixels), item->iWidth * 4);
    (void)m_pLayer->UnlockLevel(item->pTexture, 0);
    return true;
}

// Fills level 0 through the same lock pair that callers use, so a readable render target works
// too: its pixels go into the copy surface and reach the target on unlock.
bool QvgTextureDev::UpdateTextureDev(QvgTextureItem* item, const uint32_t* pixels) {
    const QvgTextureFormat* entry = Selected(*item);
    QvgTextureLock lock;
    if (!entry || !TextureLockDev(item, &lock)) return false;
    entry->pfnConvert(std::min(item->iWidth, lock.iWidth), std::min(item->iHeight, lock.iHeight),
                      static_cast<uint8_t*>(lock.pBits), lock.iPitch, reinterpret_cast<const uint8_t*>(pixels),
                      item->iWidth * 4);
    TextureUnlockDev(item, &lock);
    return true;
}

// Builds a managed texture from the bytes of an image file kept in the record, with all levels
// taken from the decoder. The record's texture, size and level count change only after every level
// has been copied, so a failure leaves them as they were.
bool QvgTextureDev::CreateTextureByMemDev(QvgTextureItem* item) {
    if (!item->pSrcRGBData) qv_base::qvAssertFailed("pItem->pSrcRGBData!=NULL", TEXTURE_SOURCE, __LINE__);
    QvD3DDecodeOptions options;
    options.mipLevels = item->iMipMapCount > 0 ? uint32_t(item->iMipMapCount) : 0;
    QvD3DDecodedTexture decoded;
    void* texture = nullptr;
    if (!m_pLayer || !qvD3DDecodeTexture(item->pSrcRGBData, size_t(item->iSrcSize), options, &decoded) ||
        decoded.levels.empty() ||
        !m_pLayer->CreateTexture(decoded.width, decoded.height, uint32_t(decoded.levels.size()), decoded.format, 0,
                                 QVD3DPOOL_MANAGED, &texture)) {
        QVG_RESOURCE_LOG(Log(), Warn, "D3D8.CreateTextureByMem.D3DXCreateTextureFromFileInMemoryEx FAILED.\n");
        return false;
    }
    // The layer may have made another number of levels than the decoder delivered; the smaller one
    // keeps both the lock and the array access in range.
    const uint32_t levels = std::min<uint32_t>(m_pLayer->GetLevelCount(texture), uint32_t(decoded.levels.size()));
    for (uint32_t l = 0; l < levels; ++l) {
        const QvD3DDecodedLevel& level = decoded.levels[l];
        uint8_t* bits = nullptr;
        int32_t pitch = 0;
        uint32_t width = 0, height = 0;
        if (!m_pLayer->LockLevel(texture, l, QVD3DLOCK_NOSYSLOCK, &bits, &pitch, &width, &height)) {
            // The record doesn't hold the texture yet, so it would leak if it weren't released
            // here.
            m_pLayer->Release(texture);
            QVG_RESOURCE_LOG(Log(), Warn, "D3D8.CreateTextureByMem.D3DXCreateTextureFromFileInMemoryEx FAILED.\n");
            return false;
        }
        // The device's row step can differ from the decoder's, so rows are copied one by one with
        // the smaller length. The number of rows is asked per format, as a compressed format
        // doesn't store one row per texel line.
        const uint32_t rowBytes = std::min<uint32_t>(uint32_t(pitch), level.pitch);
        const uint32_t rows = std::min(qvgFormatRows(decoded.format, height), qvgFormatRows(decoded.format, level.height));
        // Stops before a row that isn't wholly present in the decoded bytes, so a short level
        // leaves its last rows unwritten and isn't read past its end.
        for (uint32_t row = 0; row < rows && size_t(row + 1) * level.pitch <= level.bytes.size(); ++row)
            std::memcpy(bits + size_t(row) * size_t(pitch), level.bytes.data() + size_t(row) * level.pitch, rowBytes);
        (void)m_pLayer->UnlockLevel(texture, l);
    }
    item->pTexture = texture;
    item->iMipMapCount = int16_t(m_pLayer->GetLevelCount(texture));
    // The record reports the size of the source image, which may differ from the size the texture
    // was created with.
    item->iWidth = int32_t(decoded.sourceWidth);
    item->iHeight = int32_t(decoded.sourceHeight);
    item->bManaged = true;
    return true;
}

// Builds a managed texture from an image already in memory, halving it for each further level. The
// image is resized in place, so the caller gets it back changed. Compressed images keep their
// format and are copied as bytes; others pass through the converter of the selected entry.
bool QvgTextureDev::CreateTextureByImageDev(QvgTextureItem* item, qv_base::QvmImage& image) {
    QvD3DFormat format = QVD3DFMT_UNKNOWN;
    const QvgTextureFormat* entry = nullptr;
    if (image.compressed) {
        switch (image.format) {
        case qv_base::QVM_FORMAT_DXT1: format = QVD3DFMT_DXT1; break;
        case qv_base::QVM_FORMAT_DXT2: format = QVD3DFMT_DXT2; break;
        case qv_base::QVM_FORMAT_DXT3: format = QVD3DFMT_DXT3; break;
        case qv_base::QVM_FORMAT_DXT4: format = QVD3DFMT_DXT4; break;
        // Any compressed format not named above is treated as DXT5.
        default: format = QVD3DFMT_DXT5; break;
        }
    } else {
        // Alpha kind 5 without a fixed type goes to entry 8, V8U8; Selected would give it the full
        // alpha format.
        entry = (item->byFormatType == 0 && item->byAlphaKind == 5) ? &m_aFormats[8] : Selected(*item);
        if (!entry) return false;
        format = FORMAT_ROWS[entry->dwCode].format;
    }
    void* texture = nullptr;
    if (!m_pLayer || item->iWidth <= 0 || item->iHeight <= 0 ||
        !m_pLayer->CreateTexture(uint32_t(item->iWidth), uint32_t(item->iHeight), uint32_t(std::max<int16_t>(item->iMipMapCount, 0)),
                                 format, 0, QVD3DPOOL_MANAGED, &texture)) {
        QVG_RESOURCE_LOG(Log(), Warn, "D3D8.CreateTextureByMem.CreateTexture FAILED.\n");
        return false;
    }
    const int32_t levels = int32_t(m_pLayer->GetLevelCount(texture));
    // A record with count 0 takes over the number of levels the layer made; any other count has to
    // match it.
    if (item->iMipMapCount == 0) item->iMipMapCount = int16_t(levels);
    if (levels != item->iMipMapCount) {
        m_pLayer->Release(texture);
        qv_base::qvAssertFailed("pTex->GetLevelCount()==pItem->iMipMapCount", TEXTURE_SOURCE, __LINE__);
    }
    int32_t w = item->iWidth, h = item->iHeight;
    for (int32_t l = 0; l < levels; ++l) {
        // Each level is scaled from the one before, not from the first. The data pointer is tested
        // after this call and not before, because resizing may replace it.
        image.Resize(w, h);
        uint8_t* bits = nullptr;
        int32_t pitch = 0;
        uint32_t lw = 0, lh = 0;
        if (!image.data || !m_pLayer->LockLevel(texture, uint32_t(l), QVD3DLOCK_NOSYSLOCK, &bits, &pitch, &lw, &lh)) {
            m_pLayer->Release(texture);
            QVG_RESOURCE_LOG(Log(), Warn, "D3D8.CreateTextureByMem.CreateTexture FAILED.\n");
            return false;
        }
        if (image.compressed) {
            // The level holds its own bytes only, whatever the image carries.
            const size_t room = size_t(pitch) * qvgFormatRows(format, lh);
            // A negative data size counts as 0, since converting it to size_t would give a huge
            // length.
            std::memcpy(bits, image.data, std::min(room, size_t(std::max(image.dataSize, 0))));
        } else if (image.width == w && image.height == h) {
            // Converted only if the resize gave the expected size, because the source step w * 4
            // relies on it; otherwise the level stays unfilled. entry is set on this path, as it
            // is null only for compressed images.
            entry->pfnConvert(std::min(w, int32_t(lw)), std::min(h, int32_t(lh)), bits, pitch, image.data, w * 4);
        }
        (void)m_pLayer->UnlockLevel(texture, uint32_t(l));
        // Each side stops at 1: 64 by 16 goes on as 32 by 8, 16 by 4, 8 by 2, 4 by 1, 2 by 1 and 1
        // by 1, seven levels in all.
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    item->pTexture = texture;
    return true;
}

// Releases the texture and the copy surface but leaves the record and its source bytes, so the
// device object can be made again. Both pointers are cleared, which makes a second call release
// nothing.
bool QvgTextureDev::DeleteTextureDev(QvgTextureItem* item) {
    if (!item) {
        QVG_RESOURCE_LOG(Log(), Warn, "D3D8.DeleteTexture FAILED\n");
        return false;
    }
    // The lock pointer must not outlive the device objects, or a later unlock check could match a
    // record that is no longer locked.
    if (s_pLastTextureLockItem == item) s_pLastTextureLockItem = nullptr;
    if (item->pTexture) m_pLayer->Release(item->pTexture);
    if (item->pReadSurface) m_pLayer->Release(item->pReadSurface);
    item->pTexture = nullptr;
    item->pReadSurface = nullptr;
    return true;
}

// A null item unbinds the stage, and so does an item that has no device texture. The use count
// also rises for calls that are refused.
bool QvgTextureDev::UseTextureDev(int32_t stage, QvgTextureItem* item) {
    qv_graph::QvgStatTimer timer(qv_graph::QVGSTAT_USE_TEXTURE);
    ++m_qwUseCount;
    // Negative stages are refused before the cast, which would turn them into large unsigned
    // numbers.
    return m_pLayer && stage >= 0 && m_pLayer->SetTexture(uint32_t(stage), item ? item->pTexture : nullptr);
}

// Gives access to level 0. A render target is first copied to its system memory surface and that
// surface is locked, so the caller sees the target as it was at this moment. The lock structure is
// written only on success.
bool QvgTextureDev::TextureLockDev(QvgTextureItem* item, QvgTextureLock* lock) {
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    uint32_t width = 0, height = 0;
    if (item->iKind == QVG_TEXTURE_RENDERTARGET) {
        if (!item->bReadable || !item->pReadSurface) return false;
        // Remembered for TextureUnlockDev, which checks that the same record comes back. There is
        // one pointer for the whole process, so a second readable target mustn't be locked before
        // the first is unlocked.
        s_pLastTextureLockItem = item;
        if (!m_pLayer->CopyLevel(item->pTexture, item->pReadSurface)) {
            QVG_RESOURCE_LOG(Log(), Warn, "D3D8.TextureLock.CopyRects FAILED\n");
            return false;
        }
        if (!m_pLayer->LockLevel(item->pReadSurface, 0, 0, &bits, &pitch, &width, &height)) {
            QVG_RESOURCE_LOG(Log(), Warn, "D3D8.TextureLock.LockRect FAILED\n");
            return false;
        }
    } else if (!m_pLayer->LockLevel(item->pTexture, 0, QVD3DLOCK_NOSYSLOCK, &bits, &pitch, &width, &height)) {
        QVG_RESOURCE_LOG(Log(), Warn, "D3D8.TextureLock.LockRect FAILED\n");
        return false;
    }
    lock->iIndex = item->iSlot;
    lock->iWidth = int32_t(width);
    lock->iHeight = int32_t(height);
    lock->iPitch = pitch;
    lock->pBits = bits;
    return true;
}

// Ends a lock made by TextureLockDev. For a render target the surface is copied back, so changes
// made under the lock reach it; a target that can't be read was never locked and is passed over.
void QvgTextureDev::TextureUnlockDev(QvgTextureItem* item, QvgTextureLock* lock) {
    (void)lock;
    if (item->iKind == QVG_TEXTURE_RENDERTARGET) {
        if (!item->bReadable || !item->pReadSurface) return;
        // Unlocked before the copy back, because Direct3D doesn't copy from a surface that is
        // still locked.
        if (!m_pLayer->UnlockLevel(item->pReadSurface, 0)) QVG_RESOURCE_LOG(Log(), Warn, "D3D8.TextureUnlock.UnlockRect FAILED\n");
        // Locking target A, then B, and unlocking A ends here, since the pointer names B by then.
        if (s_pLastTextureLockItem != item) qv_base::qvAssertFailed("pLastTextureLockItem==pItem", TEXTURE_SOURCE, __LINE__);
        s_pLastTextureLockItem = nullptr;
        if (!m_pLayer->CopyLevel(item->pReadSurface, item->pTexture))
            QVG_RESOURCE_LOG(Log(), Warn, "D3D8.TextureUnlock.CopyRects FAILED\n");
        return;
    }
    if (!m_pLayer->UnlockLevel(item->pTexture, 0)) QVG_RESOURCE_LOG(Log(), Warn, "D3D8.TextureUnlock.UnlockRect FAILED\n");
}

}  // namespace qv_graph_dx8
