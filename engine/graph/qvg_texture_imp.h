#pragma once
// The texture manager's bookkeeping: records by handle, texture files found by
// title in an index of search directories, sharing of a file texture by its
// file id, lazy device objects (made at the first use, dropped by the budget
// reclaim and by device loss, rebuilt at the next use), the video-memory
// budget and the dump. The device-level operations are the subclass's
// (QvgTextureDev). A released handle is forgotten: handles are never reused,
// so a late use or a second release of one is refused with a logged error and
// never reaches the record that took its slot. Main thread only.
#include "qv_dep_search.h"
#include "qvg_texture.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_graph {

// Bytes of a record at four bytes a texel, over its mip levels (each level a
// quarter of the one above); the unit of every byte figure of the manager.
uint32_t qvgTextureItemSize(const QvgTextureInfo& item);

// A one-word holder of a texture handle (0: none). It owns no reference by
// itself: Load releases what it held through the device's manager first.
class QvgTextureRef {
public:
    // Stores the handle (0 clears) and returns it.
    int32_t Set(int32_t handle) { return m_iHandle = handle; }
    int32_t Get() const { return m_iHandle; }
    // Releases the held handle, then creates the named texture on the same
    // manager; the new handle (or 0) is kept and returned.
    int32_t Load(QvgDevice* device, const char* name, int32_t alphaKind, bool loadNow, int32_t mipCount,
                 int32_t formatType, bool qualityManage);

private:
    int32_t m_iHandle = 0;
};

class QvgTextureImp : public QvgTexture {
public:
    // Seconds idle before the reclaim drops a device object, pass by pass.
    static constexpr uint32_t RECLAIM_IDLE_SECONDS[3] = {600, 300, 10};
    static constexpr uint32_t BUDGET_RESERVE = 4u << 20;   // kept free of the available memory
    static constexpr uint32_t BUDGET_FLOOR = 30u << 20;
    // A texture file larger than this is refused before it is read.
    static constexpr int32_t MAX_FILE_BYTES = 256 << 20;

    QvgTextureImp();
    // Device objects must be gone (Shutdown); the pool and source bytes are freed here.
    ~QvgTextureImp() override;
    QvgTextureImp(const QvgTextureImp&) = delete;
    QvgTextureImp& operator=(const QvgTextureImp&) = delete;

    bool Init(QvgDevice* device, qv_base::QvIni* ini) override;
    void Shutdown() override;
    // The device-level format choice is the subclass's; here nothing to choose.
    void ChooseTextureFormats(int32_t backBufferBits) override;
    int32_t CreateTexture(const char* name, int32_t alphaKind, bool loadNow, int32_t mipCount, int32_t formatType,
                          bool qualityManage) override;
    int32_t CreateMemoryTexture(const void* data, int32_t size, int32_t alphaKind, int32_t mipCount,
                                int32_t formatType) override;
    int32_t CreateDynamicTexture(int32_t width, int32_t height, bool loadNow) override;
    int32_t CreateBumpMap(int32_t width, int32_t height, int32_t kind) override;
    int32_t CreateRenderTarget(int32_t width, int32_t height, bool readable) override;
    // Not supported: raises the engine assertion "No DepthStencil".
    int32_t CreateDepthStencil(bool loadNow) override;
    int32_t ReleaseTexture(int32_t handle) override;
    int32_t GetTextureSize(int32_t handle) override;
    bool UseTexture(int32_t stage, int32_t handle) override;
    bool UpdateTexture(int32_t handle, const uint32_t* pixels) override;
    bool UpdateDynamicTexture(int32_t handle, const uint32_t* pixels) override;
    bool UpdateDynamicTextureRect(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                  const uint32_t* pixels, int32_t pitch) override;
    bool LockTexture(int32_t handle, QvgTextureLock* lock) override;
    void UnlockTexture(QvgTextureLock* lock) override;
    const QvgTextureInfo* GetTextureInfo(int32_t handle) override;
    // Null for an invalid handle and for textures that are not files.
    const char* GetTextureFileName(int32_t handle) override;
    bool AddSearchPath(const char* directory) override;
    const char* FindTextureFile(const char* name) override;
    void RescanSearchPaths() override;
    void SetVideoMemoryBudget(uint32_t bytes) override { m_dwBudget = bytes; }
    uint32_t GetUsedCount() override { return m_dwLiveCount; }
    uint32_t GetUsedBytes() override;
    uint32_t GetCachedCount() override { return 0; }
    uint32_t GetCachedBytes() override { return 0; }
    uint32_t GetDeviceTextureCount() override { return m_dwDeviceCount; }
    uint32_t GetDeviceTextureBytes() override { return m_dwDeviceBytes; }
    uint32_t GetVideoMemoryBudget() override { return m_dwBudget; }
    uint32_t GetFreeVideoMemory() override { return m_dwBudget - m_dwDeviceBytes; }
    void Dump(bool toFile) override;

    void OnDeviceReset() override;
    void OnDeviceLost() override;
    void OnFrameBegin() override {}
    void OnFrameEnd() override {}
    int32_t FindSlot(int32_t handle) override;
    int32_t GetSlotCount() override { return int32_t(m_slots.size()); }
    QvgTextureItem* GetItem(int32_t slot) override;
    void TouchItem(QvgTextureItem* item) override;

    // Source bytes held by live records (memory textures, dynamic pixels, and
    // file bytes kept only where a device loss would need them again).
    uint32_t GetSourceBytes() const;
    // The engine clock in whole seconds that touches read (default: the
    // engine's qvNowSeconds); tests point it at their own counter.
    void SetClockSeconds(const uint32_t* seconds) { m_pNowSeconds = seconds; }
    // The budget message is logged once per process; tests rearm it.
    static void RearmBudgetMessage();
    QvgDevice* GetDevice() const { return m_pDevice; }

    // The device-level operations.
    virtual bool CreateDynamicTextureDev(QvgTextureItem* item) = 0;
    virtual bool CreateBumpMapDev(QvgTextureItem* item) = 0;
    virtual bool CreateTextureRenderTargetDev(QvgTextureItem* item) = 0;
    virtual bool CreateTextureDepthStencilDev(QvgTextureItem* item) = 0;
    virtual bool UpdateTextureDynamicDev(QvgTextureItem* item, const uint32_t* pixels) = 0;
    // One rectangle, already checked to lie inside the texture (see
    // UpdateDynamicTextureRect); false when the device level cannot.
    virtual bool UpdateTextureDynamicRectDev(QvgTextureItem* item, int32_t x, int32_t y, int32_t width,
                                             int32_t height, const uint32_t* pixels, int32_t pitch) {
        (void)item, (void)x, (void)y, (void)width, (void)height, (void)pixels, (void)pitch;
        return false;
    }
    // Decodes pSrcRGBData (iSrcSize bytes) into the device object.
    virtual bool CreateTextureByMemDev(QvgTextureItem* item) = 0;
    virtual bool DeleteTextureDev(QvgTextureItem* item) = 0;
    virtual bool UseTextureDev(int32_t stage, QvgTextureItem* item) = 0;
    virtual bool UpdateTextureDev(QvgTextureItem* item, const uint32_t* pixels) = 0;
    virtual bool TextureLockDev(QvgTextureItem* item, QvgTextureLock* lock) = 0;
    virtual void TextureUnlockDev(QvgTextureItem* item, QvgTextureLock* lock) = 0;

protected:
    QvgTextureItem* AllocItem(int32_t kind);
    // The live record of a handle; null (with a logged error naming the
    // operation) for a handle that is unknown or was released.
    QvgTextureItem* FindItem(int32_t handle, const char* operation);
    bool CreateDeviceTexture(QvgTextureItem* item);
    bool LoadFileData(QvgTextureItem* item);
    void ReleaseDeviceTexture(QvgTextureItem* item);
    void ReleaseAllDeviceTextures();
    // The budget reclaim after a failed creation; false when still over budget.
    bool OnEndRender();
    static void FreeSource(QvgTextureItem* item);
    uint32_t Now() const { return m_pNowSeconds ? *m_pNowSeconds : 0; }

    QvgDevice* m_pDevice = nullptr;

private:
    void ResetItem(QvgTextureItem* item);
    void LinkLive(QvgTextureItem* item);
    void UnlinkLive(QvgTextureItem* item);
    void ReturnToPool(QvgTextureItem* item);
    std::string NameOf(const QvgTextureItem& item);

    std::vector<QvgTextureItem*> m_slots;           // slot 0 holds null
    std::deque<QvgTextureItem> m_pool;              // stable addresses; only grows
    std::vector<QvgTextureItem*> m_free;
    QvgTextureItem* m_pLiveHead = nullptr;          // in order of allocation
    QvgTextureItem* m_pLiveTail = nullptr;
    uint32_t m_dwLiveCount = 0;
    uint32_t m_dwBudget = 0;
    uint32_t m_dwDeviceBytes = 0;
    uint32_t m_dwDeviceCount = 0;
    qv_base::QvDepSearch m_files;
    int32_t m_iNextHandle = 1;
    std::unordered_map<int32_t, int32_t> m_handles;               // live handle -> slot
    std::unordered_map<int32_t, QvgTextureItem*> m_fileTextures;  // file id -> live record
    const uint32_t* m_pNowSeconds = nullptr;
};

}  // namespace qv_graph
