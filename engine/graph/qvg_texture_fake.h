#pragma once
// A texture manager for device tests: records in a slot list (slot 0 empty),
// handles from 1, locks into a kept pixel buffer, and a log of the hooks and
// calls the device made. Dynamic textures are refilled (whole or in part)
// into the same buffer, each refill logged apart. No device objects are made.
#include "qvg_texture.h"

#include <memory>
#include <string>
#include <vector>

namespace qv_test {

class FakeTexture final : public qv_graph::QvgTexture {
public:
    FakeTexture();
    ~FakeTexture() override;

    // Adds a record of that kind and size; answers its handle.
    int32_t Add(int32_t kind, int32_t width, int32_t height);
    // The pixels a lock hands out (4 bytes a pixel, or 2 with twoBytes);
    // zeros again once the texture is released.
    std::vector<uint8_t>& Pixels(int32_t handle);
    void SetTwoBytePixels(bool twoBytes) { m_bTwoBytes = twoBytes; }
    // The format GetTextureFormat answers for a handle (default 0: cannot tell).
    void SetFormat(int32_t handle, uint32_t format);
    // Every hook and call, in order ("Touch 2", "OnDeviceReset", ...).
    std::vector<std::string> calls;
    // Every refill of a dynamic texture: "Update 3" (whole) or
    // "UpdateRect 3 x,y wxh" (one rectangle).
    std::vector<std::string> updates;
    bool failLock = false;
    int32_t slotCountOverride = -1;   // GetSlotCount answers this when set
    uint32_t dynamicFormat = 0;       // the format of dynamic textures made from now on

    bool Init(qv_graph::QvgDevice* device, qv_base::QvIni* ini) override;
    void Shutdown() override;
    void ChooseTextureFormats(int32_t bits) override;
    int32_t CreateTexture(const char* name, int32_t, bool, int32_t, int32_t, bool) override;
    int32_t CreateMemoryTexture(const void*, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t CreateDynamicTexture(int32_t width, int32_t height, bool) override;
    int32_t CreateBumpMap(int32_t, int32_t, int32_t) override { return 0; }
    int32_t CreateRenderTarget(int32_t width, int32_t height, bool) override;
    int32_t CreateDepthStencil(bool) override { return 0; }
    int32_t ReleaseTexture(int32_t handle) override;
    int32_t GetTextureSize(int32_t) override { return 0; }
    bool UseTexture(int32_t stage, int32_t handle) override;
    bool UpdateTexture(int32_t, const uint32_t*) override { return false; }
    bool UpdateDynamicTexture(int32_t handle, const uint32_t* pixels) override;
    bool UpdateDynamicTextureRect(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                  const uint32_t* pixels, int32_t pitch) override;
    uint32_t GetTextureFormat(int32_t handle) override;
    bool LockTexture(int32_t handle, qv_graph::QvgTextureLock* lock) override;
    void UnlockTexture(qv_graph::QvgTextureLock* lock) override;
    const qv_graph::QvgTextureInfo* GetTextureInfo(int32_t handle) override;
    const char* GetTextureFileName(int32_t) override { return nullptr; }
    bool AddSearchPath(const char*) override { return true; }
    const char* FindTextureFile(const char*) override { return nullptr; }
    void RescanSearchPaths() override {}
    void SetVideoMemoryBudget(uint32_t) override {}
    uint32_t GetUsedCount() override { return 0; }
    uint32_t GetUsedBytes() override { return 0; }
    uint32_t GetCachedCount() override { return 0; }
    uint32_t GetCachedBytes() override { return 0; }
    uint32_t GetDeviceTextureCount() override { return 0; }
    uint32_t GetDeviceTextureBytes() override { return 0; }
    uint32_t GetVideoMemoryBudget() override { return 0; }
    uint32_t GetFreeVideoMemory() override { return 0; }
    void Dump(bool toFile) override;
    void OnDeviceReset() override;
    void OnDeviceLost() override;
    void OnFrameBegin() override;
    void OnFrameEnd() override;
    int32_t FindSlot(int32_t handle) override;
    int32_t GetSlotCount() override;
    qv_graph::QvgTextureItem* GetItem(int32_t slot) override;
    void TouchItem(qv_graph::QvgTextureItem* item) override;

private:
    struct Slot {
        qv_graph::QvgTextureItem item;
        std::vector<uint8_t> pixels;
        uint32_t format = 0;
        bool filled = false;   // refilled whole once
    };
    std::vector<std::unique_ptr<Slot>> m_slots;   // [0] stays null
    bool m_bTwoBytes = false;
};

}  // namespace qv_test
