#pragma once
// Vertex and index streams: a caller locks bytes with a stride, writes through
// the returned pointer, unlocks, and hands the entry id to the device's
// SetStream or SetIndices. Short-lived geometry goes into a ring of dynamic
// buffers filled front to back (no-overwrite locks) and recycled whole with a
// discard lock when full; geometry that stays goes into append-only static
// streams; groups let small pieces share one lock. An entry id is the table
// slot (low 16 bits) and a generation (high 16 bits): an id whose range was
// recycled answers null. Failures of the contract raise the engine's text
// exception (qvThrowError) or assertion. Main thread only, inside the frame.
#include <cstdint>
#include <deque>
#include <vector>

namespace qv_graph {

struct QvHWStream;
struct QvStreamEntry;
struct QvStreamGroup;

class QvgDevice;

class QvRenderStream {
public:
    virtual ~QvRenderStream() = default;
    // A ring of totalStream buffers of the given byte sizes.
    virtual bool Init(uint32_t totalStream, const uint32_t* sizes) = 0;
    virtual QvHWStream* CreateStream(uint32_t size, bool isStatic) = 0;
    virtual void ReleaseStream(QvHWStream* stream) = 0;
    virtual QvStreamGroup* LockGroup(uint32_t size, QvHWStream* stream) = 0;
    virtual void UnlockGroup(QvStreamGroup* group) = 0;
    // The write pointer of the range (null for 0 bytes); its id goes to *id.
    virtual void* Lock(uint32_t* id, uint32_t size, uint32_t stride, QvStreamGroup* group, QvHWStream* stream) = 0;
    // True for dynamic and group entries, false for static ones (unlocked all the same).
    virtual bool Unlock(uint32_t id) = 0;
};

// One hardware buffer: a ring buffer or a static stream.
struct QvHWStream {
    uint32_t dwSize = 0;
    uint32_t dwUsed = 0;              // static streams: the append position
    bool bStatic = false;
    void* pHWStream = nullptr;        // the device buffer
    std::vector<QvStreamEntry*> entries;   // carved out of it, freed with it
};

struct QvStreamBuffer {
    uint32_t dwUnused = 0;
    uint32_t dwTotalSize = 0;
    uint32_t dwFreeSize = 0;          // the next free byte is at total - free
    uint32_t dwUsedEntry = 0;
    QvHWStream* pStream = nullptr;
};

enum : int32_t { QVG_ENTRY_DYNAMIC = 0, QVG_ENTRY_STATIC = 1, QVG_ENTRY_GROUP = 2 };

struct QvStreamEntry {
    uint32_t dwId = 0;                // slot | generation << 16
    int32_t iKind = QVG_ENTRY_DYNAMIC;
    uint32_t dwSize = 0;
    uint32_t dwOffset = 0;
    uint32_t dwStride = 0;
    uint8_t* pWrite = nullptr;
    QvHWStream* pStream = nullptr;
    uint16_t wSlot = 0xFFFF;          // table slot once handed out
};

struct QvStreamGroup {
    QvStreamEntry* pBase = nullptr;
    uint32_t dwBaseId = 0;            // checked at each use: the base may have been reclaimed
    uint32_t dwUsed = 0;
};

}  // namespace qv_graph

namespace qv_graph_dx8 {

using qv_graph::QvgDevice;
using qv_graph::QvHWStream;
using qv_graph::QvRenderStream;
using qv_graph::QvStreamEntry;
using qv_graph::QvStreamBuffer;
using qv_graph::QvStreamGroup;

// Everything of the stream managers that does not depend on the buffer kind;
// the five device operations are the subclasses'.
class QvRenderStreamD3d : public QvRenderStream {
public:
    static constexpr uint32_t ENTRY_TABLE_STEP = 200;
    static constexpr uint32_t MAX_ENTRIES = 0xFFFF;   // slots 0 .. 65,534

    QvRenderStreamD3d() = default;
    // The ring's device buffers should be gone (ReleaseHWStreams); any left
    // are released here with a logged error.
    ~QvRenderStreamD3d() override;
    QvRenderStreamD3d(const QvRenderStreamD3d&) = delete;
    QvRenderStreamD3d& operator=(const QvRenderStreamD3d&) = delete;

    bool Init(uint32_t totalStream, const uint32_t* sizes) override;
    QvHWStream* CreateStream(uint32_t size, bool isStatic) override;
    void ReleaseStream(QvHWStream* stream) override;
    QvStreamGroup* LockGroup(uint32_t size, QvHWStream* stream) override;
    void UnlockGroup(QvStreamGroup* group) override;
    void* Lock(uint32_t* id, uint32_t size, uint32_t stride, QvStreamGroup* group, QvHWStream* stream) override;
    bool Unlock(uint32_t id) override;

    // Null for a stale id (its range was reclaimed or released); a slot never
    // handed out raises an error.
    QvStreamEntry* GetEntry(uint32_t id) const;
    // As GetEntry, but null for a slot never handed out too (ids from callers).
    QvStreamEntry* FindEntry(uint32_t id) const;

    void* LockHW(QvHWStream* stream, uint32_t offset, uint32_t size, bool discard);
    bool UnlockHW(QvHWStream* stream);
    bool CreateHWStreams();
    bool ReleaseHWStreams();
    bool ResizeBuffer(uint32_t bufferId, uint32_t newSize);
    // Releases every static stream and the ring's buffers; never throws (for
    // destructors of the subclasses, whose device calls are still there).
    void ReleaseAllStreams();
    bool HasHWStreams() const { return !m_fixedStreams.empty(); }

    // Statistics.
    uint32_t GetStaticCount() const { return m_dwStaticCount; }
    uint32_t GetStaticBytes() const { return m_dwStaticBytes; }
    uint32_t GetRingCount() const { return m_dwRingCount; }
    uint32_t GetRingBytes() const { return m_dwRingBytes; }
    uint32_t GetLiveEntries() const { return m_dwLiveEntries; }
    uint32_t GetReclaims() const { return m_dwReclaims; }
    void ResetFrameStats() { m_dwReclaims = 0; }
    uint32_t GetCapacity() const { return m_dwCapacity; }
    uint32_t GetHandedOut() const { return m_dwHandedOut; }
    uint32_t GetCurrentBuffer() const { return m_dwCurrent; }
    const QvStreamBuffer& GetBuffer(uint32_t index) const { return m_ring[index]; }
    uint32_t GetBufferCount() const { return uint32_t(m_ring.size()); }

protected:
    // The device operations: a write-only buffer (dynamic in the default pool
    // for the ring, else managed), its lock with QVGLK_* flags, unlock, release.
    virtual bool DeviceCreateBuffer(uint32_t size, bool dynamic, void** buffer) = 0;
    virtual bool DeviceLockBuffer(void* buffer, uint32_t offset, uint32_t size, uint32_t flags, void** data) = 0;
    virtual bool DeviceUnlockBuffer(void* buffer) = 0;
    virtual bool DeviceReleaseBuffer(void* buffer) = 0;
    // "Vertex" or "Index": the word of the messages.
    virtual bool IsIndexManager() const = 0;

private:
    QvStreamEntry* NewEntry();
    void FreeEntry(QvStreamEntry* entry);
    void FreeEntriesOf(QvHWStream& stream);
    int32_t FindSpace(uint32_t need);
    int32_t ReclaimBuffer(uint32_t need);
    int32_t ReclaimCurrent();
    void ResetBuffer(uint32_t index);
    void* AddEntry(uint32_t* id, uint32_t bufferIndex, uint32_t size, uint32_t stride, bool discard);
    void ReleaseDeviceBuffer(void* buffer);

    std::vector<QvStreamBuffer> m_ring;
    uint32_t m_dwCapacity = 0;
    uint32_t m_dwHandedOut = 0;
    uint32_t m_dwCurrent = 0;
    std::vector<QvHWStream> m_fixedStreams;   // empty while the ring has no device buffers

    std::deque<QvHWStream> m_staticPool;      // stable addresses
    std::vector<QvHWStream*> m_staticFree;
    std::vector<QvHWStream*> m_staticLive;
    std::deque<QvStreamGroup> m_groupPool;
    std::vector<QvStreamGroup*> m_groupFree;
    std::deque<QvStreamEntry> m_entryPool;
    std::vector<QvStreamEntry*> m_entryFree;
    std::vector<QvStreamEntry*> m_entryTable;  // by slot; grows by ENTRY_TABLE_STEP

    uint32_t m_dwStaticCount = 0;
    uint32_t m_dwStaticBytes = 0;
    uint32_t m_dwRingCount = 0;
    uint32_t m_dwRingBytes = 0;
    uint32_t m_dwLiveEntries = 0;
    uint32_t m_dwReclaims = 0;
};

// The managers the Direct3D 8 device owns: the same ring and streams over the
// device's vertex buffers (4 x 512,000 bytes) or 16-bit index buffers
// (4 x 307,200 bytes). The device outlives its managers.
class D3DVertexStreamManager final : public QvRenderStreamD3d {
public:
    static constexpr uint32_t RING_BUFFERS = 4;
    static constexpr uint32_t RING_BUFFER_BYTES = 512000;
    explicit D3DVertexStreamManager(QvgDevice& device) : m_device(device) {}
    ~D3DVertexStreamManager() override;

protected:
    bool DeviceCreateBuffer(uint32_t size, bool dynamic, void** buffer) override;
    bool DeviceLockBuffer(void* buffer, uint32_t offset, uint32_t size, uint32_t flags, void** data) override;
    bool DeviceUnlockBuffer(void* buffer) override;
    bool DeviceReleaseBuffer(void* buffer) override;
    bool IsIndexManager() const override { return false; }

private:
    QvgDevice& m_device;
};

class D3DIndexStreamManager final : public QvRenderStreamD3d {
public:
    static constexpr uint32_t RING_BUFFERS = 4;
    static constexpr uint32_t RING_BUFFER_BYTES = 307200;
    explicit D3DIndexStreamManager(QvgDevice& device) : m_device(device) {}
    ~D3DIndexStreamManager() override;

protected:
    bool DeviceCreateBuffer(uint32_t size, bool dynamic, void** buffer) override;
    bool DeviceLockBuffer(void* buffer, uint32_t offset, uint32_t size, uint32_t flags, void** data) override;
    bool DeviceUnlockBuffer(void* buffer) override;
    bool DeviceReleaseBuffer(void* buffer) override;
    bool IsIndexManager() const override { return true; }

private:
    QvgDevice& m_device;
};

}  // namespace qv_graph_dx8
