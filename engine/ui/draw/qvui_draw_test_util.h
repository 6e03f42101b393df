/*
 * Stands in for the real texture manager without a graphics device. AddFile fills a table of
 * loadable names, CreateTexture turns a known name into a live handle with that file's size, and
 * ReleaseTexture or Drop ends the handle. Tests set up the files first, run the drawing code, then
 * check the logs and the live count. The remaining overrides are fixed answers.
 */
#pragma once
// Test support of the drawing tests: a texture manager that knows textures by
// file name (a name it was not given does not load) and logs what it is asked.
#include "qvg_texture.h"

#include <map>
#include <string>
#include <vector>

namespace ui_test {

class NamedTextures final : public qv_graph::QvgTexture {
public:
    // A file of that name loads as a texture of that size.
    void AddFile(const std::string& name, int32_t width, int32_t height) { m_files[name] = {width, height}; }
    // Textures already created from the file stay live, because CreateTexture copied the size;
    // only later loads fail.
    void RemoveFile(const std::string& name) { m_files.erase(name); }
    // Forgets the texture behind a handle, as a lost device would.
    void Drop(int32_t handle) { m_live.erase(handle); }
    // Back at its earlier value once every texture made since has been released or dropped, which
    // makes it a leak check.
    size_t LiveCount() const { return m_live.size(); }
    // Failed requests are logged too, so a search through several paths shows up as one entry for
    // each attempt.
    std::vector<std::string> created;   // names asked for, in order
    // Holds every handle passed to ReleaseTexture, even one that is not live, so a double release
    // appears twice.
    std::vector<int32_t> released;

    bool Init(qv_graph::QvgDevice*, qv_base::QvIni*) override { return true; }
    void Shutdown() override {}
    void ChooseTextureFormats(int32_t) override {}
    int32_t CreateTexture(const char* name, int32_t, bool, int32_t, int32_t, bool) override {
        created.emplace_back(name ? name : "");
        // A null name is looked up as the empty string, since building a std::string from null is
        // undefined.
        const auto it = m_files.find(name ? name : "");
        if (it == m_files.end()) return 0;
        // Handles count up from 1 and are not reused, so a stale handle cannot match a newer
        // texture and 0 stays free to mean failure.
        const int32_t handle = m_next++;
        m_live[handle] = it->second;
        return handle;
    }
    int32_t CreateMemoryTexture(const void* data, int32_t size, int32_t, int32_t, int32_t) override {
        if (!data || size < 4) return 0;   // "a whole image file": at least the 4 bytes of a size here
        const int32_t handle = m_next++;
        // The bytes are not decoded; every memory texture is 8 x 8.
        m_live[handle] = {8, 8};
        return handle;
    }
    int32_t CreateDynamicTexture(int32_t, int32_t, bool) override { return 0; }
    int32_t CreateBumpMap(int32_t, int32_t, int32_t) override { return 0; }
    int32_t CreateRenderTarget(int32_t, int32_t, bool) override { return 0; }
    int32_t CreateDepthStencil(bool) override { return 0; }
    int32_t ReleaseTexture(int32_t handle) override {
        released.push_back(handle);
        // Answers 1 only when the handle was live, so a release after Drop answers 0.
        return m_live.erase(handle) ? 1 : 0;
    }
    int32_t GetTextureSize(int32_t) override { return 0; }
    bool UseTexture(int32_t, int32_t) override { return true; }
    bool UpdateTexture(int32_t, const uint32_t*) override { return false; }
    bool UpdateDynamicTexture(int32_t, const uint32_t*) override { return false; }
    bool LockTexture(int32_t, qv_graph::QvgTextureLock*) override { return false; }
    void UnlockTexture(qv_graph::QvgTextureLock*) override {}
    // Never answers null, because callers read the width without a check. The record for live
    // handles is shared and overwritten by the next such call, so copy what must be kept.
    const qv_graph::QvgTextureInfo* GetTextureInfo(int32_t handle) override {
        static const qv_graph::QvgTextureInfo zeros;
        const auto it = m_live.find(handle);
        if (it == m_live.end()) return &zeros;
        m_info = {};
        m_info.iWidth = it->second.first;
        m_info.iHeight = it->second.second;
        return &m_info;
    }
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
    void Dump(bool) override {}
    void OnDeviceReset() override {}
    void OnDeviceLost() override {}
    void OnFrameBegin() override {}
    void OnFrameEnd() override {}
    // A live handle serves as its own slot number; 0 means not found.
    int32_t FindSlot(int32_t handle) override { return m_live.count(handle) ? handle : 0; }
    // One past the highest handle given out, so a loop below this count reaches them all.
    int32_t GetSlotCount() override { return m_next; }
    qv_graph::QvgTextureItem* GetItem(int32_t) override { return nullptr; }
    void TouchItem(qv_graph::QvgTextureItem*) override {}

private:
    std::map<std::string, std::pair<int32_t, int32_t>> m_files;
    std::map<int32_t, std::pair<int32_t, int32_t>> m_live;
    qv_graph::QvgTextureInfo m_info;
    int32_t m_next = 1;
};

}  // namespace ui_test
