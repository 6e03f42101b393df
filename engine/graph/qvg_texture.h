#pragma once
// The texture manager's interface: callers hold integer handles (from 1, 0 is
// no texture) and pass them back to bind, lock, refill or release a texture.
// The graphics device owns exactly one manager and fronts these operations by
// handle. The implementation (records, search paths, budget, device layer)
// lives behind this interface; a device gets its manager through the factory
// hook below. Main thread only.
#include <cstdint>

namespace qv_base {
class QvIni;
}

namespace qv_graph {

class QvgDevice;

// Texture kinds (QvgTextureItem::iKind); a file texture's kind is its file id (0 or more).
constexpr int32_t QVG_TEXTURE_DYNAMIC = -1;
constexpr int32_t QVG_TEXTURE_RENDERTARGET = -2;
constexpr int32_t QVG_TEXTURE_DEPTHSTENCIL = -3;
constexpr int32_t QVG_TEXTURE_BUMPMAP = -4;
constexpr int32_t QVG_TEXTURE_MEMORY = -5;

// What GetTextureInfo describes: the record from its width on.
struct QvgTextureInfo {
    int32_t iWidth = 0;
    int32_t iHeight = 0;
    int32_t iKind = 0;
    int16_t iMipMapCount = 0;
    uint8_t byFormatType = 0;   // 0 by alpha kind; 1..6 a fixed format entry (4, 5 bump maps)
    uint8_t byAlphaKind = 0;    // 1 opaque, 3 one-bit alpha, else full alpha
    bool bReadable = false;     // render targets: a copy surface allows locking
    bool bQualityManage = false;
    bool bManaged = false;      // the device object survives device loss
};

// One texture record of the manager.
struct QvgTextureItem : QvgTextureInfo {
    int32_t iHandle = 0;
    int32_t iSlot = -1;               // index in the slot list once first used
    QvgDevice* pDevice = nullptr;
    uint32_t tLastUse = 0;            // engine clock, whole seconds
    int32_t iRefCount = 0;
    int32_t iSrcSize = 0;
    uint8_t* pSrcRGBData = nullptr;   // owned source bytes
    void* pReadSurface = nullptr;     // device layer's copy surface of a readable target
    void* pTexture = nullptr;         // device layer's texture object; null while it has none
    // Membership in the manager's live (or cache) list.
    void* pListOwner = nullptr;
    QvgTextureItem* pListNext = nullptr;
    QvgTextureItem* pListPrev = nullptr;
};

// Filled by LockTexture, handed back to UnlockTexture.
struct QvgTextureLock {
    int32_t iIndex = 0;    // slot index of the locked record
    int32_t iWidth = 0;
    int32_t iHeight = 0;
    int32_t iPitch = 0;    // bytes per row
    void* pBits = nullptr;
};

class QvgTexture {
public:
    virtual ~QvgTexture() = default;

    // Remembers the device and adds the search directories of "graph.texture.path".
    virtual bool Init(QvgDevice* device, qv_base::QvIni* ini) = 0;
    // Deletes every device object and returns every record to the pool.
    virtual void Shutdown() = 0;
    virtual void ChooseTextureFormats(int32_t backBufferBits) = 0;

    // Creators answer a handle, or 0.
    virtual int32_t CreateTexture(const char* name, int32_t alphaKind, bool loadNow, int32_t mipCount,
                                  int32_t formatType, bool qualityManage) = 0;
    virtual int32_t CreateMemoryTexture(const void* data, int32_t size, int32_t alphaKind, int32_t mipCount,
                                        int32_t formatType) = 0;
    virtual int32_t CreateDynamicTexture(int32_t width, int32_t height, bool loadNow) = 0;
    virtual int32_t CreateBumpMap(int32_t width, int32_t height, int32_t kind) = 0;
    virtual int32_t CreateRenderTarget(int32_t width, int32_t height, bool readable) = 0;
    virtual int32_t CreateDepthStencil(bool loadNow) = 0;
    // 1 when the handle was valid, else 0.
    virtual int32_t ReleaseTexture(int32_t handle) = 0;
    virtual int32_t GetTextureSize(int32_t handle) = 0;
    // Handle 0 unbinds the stage.
    virtual bool UseTexture(int32_t stage, int32_t handle) = 0;
    virtual bool UpdateTexture(int32_t handle, const uint32_t* pixels) = 0;
    virtual bool UpdateDynamicTexture(int32_t handle, const uint32_t* pixels) = 0;
    // Refills one rectangle of a dynamic texture filled whole before
    // (UpdateDynamicTexture): `pixels` is the rectangle's first texel, in the
    // bytes UpdateDynamicTexture takes, its rows `pitch` texels apart. Only
    // that rectangle reaches the device. False, with nothing changed, for a
    // rectangle outside the texture, a texture never filled whole, or a
    // manager that cannot: the caller then refills the texture whole.
    virtual bool UpdateDynamicTextureRect(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                          const uint32_t* pixels, int32_t pitch) {
        (void)handle, (void)x, (void)y, (void)width, (void)height, (void)pixels, (void)pitch;
        return false;
    }
    // The device format of a texture's first level (a QVD3DFMT_* code); 0
    // when the handle is not held or the manager cannot tell.
    virtual uint32_t GetTextureFormat(int32_t handle) {
        (void)handle;
        return 0;
    }
    virtual bool LockTexture(int32_t handle, QvgTextureLock* lock) = 0;
    virtual void UnlockTexture(QvgTextureLock* lock) = 0;
    // Never null: a shared description of zeros for an invalid handle.
    virtual const QvgTextureInfo* GetTextureInfo(int32_t handle) = 0;
    virtual const char* GetTextureFileName(int32_t handle) = 0;
    virtual bool AddSearchPath(const char* directory) = 0;
    // Full path of the indexed file of that name, or null.
    virtual const char* FindTextureFile(const char* name) = 0;
    virtual void RescanSearchPaths() = 0;
    virtual void SetVideoMemoryBudget(uint32_t bytes) = 0;
    virtual uint32_t GetUsedCount() = 0;
    virtual uint32_t GetUsedBytes() = 0;
    virtual uint32_t GetCachedCount() = 0;
    virtual uint32_t GetCachedBytes() = 0;
    virtual uint32_t GetDeviceTextureCount() = 0;
    virtual uint32_t GetDeviceTextureBytes() = 0;
    virtual uint32_t GetVideoMemoryBudget() = 0;
    virtual uint32_t GetFreeVideoMemory() = 0;
    // The texture list to the log, or (toFile) to "DumpTexture.csv".
    virtual void Dump(bool toFile) = 0;

    // Hooks and record access the device calls.
    virtual void OnDeviceReset() = 0;   // recompute the video-memory budget
    virtual void OnDeviceLost() = 0;    // drop the device objects that do not survive a loss
    virtual void OnFrameBegin() = 0;
    virtual void OnFrameEnd() = 0;
    // Slot index of a handle; 0 when unknown.
    virtual int32_t FindSlot(int32_t handle) = 0;
    // Number of entries of the slot list (slot 0 is never valid).
    virtual int32_t GetSlotCount() = 0;
    // The record in a slot; null outside 1 .. GetSlotCount() - 1.
    virtual QvgTextureItem* GetItem(int32_t slot) = 0;
    // Stamps the last use and creates the device object when missing.
    virtual void TouchItem(QvgTextureItem* item) = 0;
};

// Makes the manager of a device (the device owns and deletes it). The texture
// implementation installs its factory at start-up; a device made while none is
// installed has no manager and answers texture operations with a logged error.
using QvgTextureFactory = QvgTexture* (*)(QvgDevice* device);
void qvgSetTextureFactory(QvgTextureFactory factory);
QvgTextureFactory qvgGetTextureFactory();

}  // namespace qv_graph
