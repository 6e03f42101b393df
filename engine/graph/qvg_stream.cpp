/*
 * Hands out ranges of vertex and index memory from larger device buffers and names each range by
 * an id. Short-lived data is appended to a ring of dynamic buffers, which are emptied and reused
 * in turn; lasting data goes into static streams made one at a time; a group splits one locked
 * range into several entries. Init fixes the ring's sizes, and CreateHWStreams must make its
 * buffers before Lock can use them. Reusing or releasing a buffer frees its entries, which makes
 * their ids stale. The shared logic reaches the device through the Device calls that the vertex
 * and index managers supply.
 */
#include "qvg_stream.h"

#include "qv_d3d8_types.h"
#include "qv_log.h"
#include "qvg_device.h"
#include "qvg_resources_impl.h"

#include <algorithm>

namespace qv_graph_dx8 {

using qv_graph::qvgD3D8Log;
using qv_graph::QVG_ENTRY_DYNAMIC;
using qv_graph::QVG_ENTRY_STATIC;
using qv_graph::QVG_ENTRY_GROUP;
using qv_graph::QVGLK_DISCARD;
using qv_graph::QVGLK_NOOVERWRITE;
namespace {

constexpr const char* SOURCE = "qvg_buf_mgr_d3d8";

// Rounds offset up to a multiple of the stride; strides below 4 never pad.
uint32_t Padded(uint32_t offset, uint32_t stride) {
    // This also keeps a stride of 0 away from the remainder below.
    if (stride < 4) return offset;
    // The remainder works for strides that are not powers of two: offset 100 with stride 24 leaves
    // 4 and becomes 120. A padded offset divided by the stride is a whole element index.
    const uint32_t rest = offset % stride;
    return rest ? offset + (stride - rest) : offset;
}

}  // namespace

QvRenderStreamD3d::~QvRenderStreamD3d() {
    // The owner releases the ring's device buffers before destroying the
    // manager; the subclass's device calls are gone by now, so buffers left
    // over can only be reported.
    if (!m_fixedStreams.empty())
        QVG_RESOURCE_LOG(qvgD3D8Log(), Error, "QvRenderStreamD3d: destroyed with its %u device buffers still held.\n",
                unsigned(m_fixedStreams.size()));
}

// Records the sizes only; the device buffers come with CreateHWStreams. sizes must hold
// totalStream values, and each ring buffer starts entirely free.
bool QvRenderStreamD3d::Init(uint32_t totalStream, const uint32_t* sizes) {
    if (totalStream == 0) qv_base::qvAssertFailed("dwTotalStream>0", SOURCE, __LINE__);
    if (!sizes) qv_base::qvAssertFailed("pdwSize!=NULL", SOURCE, __LINE__);
    m_ring.assign(totalStream, QvStreamBuffer{});
    m_dwCapacity = 0;
    for (uint32_t i = 0; i < totalStream; ++i) {
        m_ring[i].dwTotalSize = m_ring[i].dwFreeSize = sizes[i];
        m_dwCapacity += sizes[i];
    }
    m_dwHandedOut = 0;
    m_dwCurrent = 0;
    m_dwRingCount = totalStream;
    // Keeps the configured total; ResizeBuffer later adjusts m_dwCapacity and leaves this value
    // alone.
    m_dwRingBytes = m_dwCapacity;
    return true;
}

// Takes a freed record if there is one, otherwise a new one from the pool. The table, the free
// list and the streams hold plain pointers to these records, so the pool must not move its
// elements when it grows.
QvStreamEntry* QvRenderStreamD3d::NewEntry() {
    QvStreamEntry* entry = nullptr;
    if (!m_entryFree.empty()) {
        entry = m_entryFree.back();
        m_entryFree.pop_back();
    } else {
        if (m_entryPool.size() >= MAX_ENTRIES)
            qv_base::qvThrowError("QvRenderStreamD3d::NewEntry: more than %u entries", unsigned(MAX_ENTRIES));
        entry = &m_entryPool.emplace_back();
    }
    // 0xFFFF marks a record that has no table slot yet. A record gets its slot once and keeps it
    // through later reuse, so the table grows only with new records.
    if (entry->wSlot == 0xFFFF) {
        if (m_entryTable.size() == m_entryTable.capacity())
            m_entryTable.reserve(m_entryTable.size() + ENTRY_TABLE_STEP);
        entry->wSlot = uint16_t(m_entryTable.size());
        entry->dwId = entry->wSlot;
        m_entryTable.push_back(entry);
    }
    // The low 16 bits of an id are the slot, the high 16 a generation raised on both allocation
    // and release. Slot 5 is first handed out as 0x00010005, freed as generation 2 and handed out
    // again as 0x00030005. Live generations are therefore odd, so 0 is never a live id, and an old
    // id can match again only after 32768 reuses of its slot.
    const uint32_t generation = ((entry->dwId >> 16) + 1) & 0xFFFF;
    entry->dwId = entry->wSlot | (generation << 16);
    ++m_dwLiveEntries;
    return entry;
}

// Makes the id stale and the record reusable. The stream's own list is not touched here, so the
// caller must drop the pointer from it, as FreeEntriesOf does.
void QvRenderStreamD3d::FreeEntry(QvStreamEntry* entry) {
    const uint32_t generation = ((entry->dwId >> 16) + 1) & 0xFFFF;
    entry->dwId = entry->wSlot | (generation << 16);
    entry->pWrite = nullptr;
    entry->pStream = nullptr;
    m_entryFree.push_back(entry);
    --m_dwLiveEntries;
}

void QvRenderStreamD3d::FreeEntriesOf(QvHWStream& stream) {
    // Pieces of a group are in this list beside their base, so they go stale together with it.
    for (QvStreamEntry* entry : stream.entries) FreeEntry(entry);
    stream.entries.clear();
}

// Raises for a slot that was never assigned but returns null for a stale id, so callers can tell a
// reclaimed range from a meaningless number.
QvStreamEntry* QvRenderStreamD3d::GetEntry(uint32_t id) const {
    const uint32_t slot = id & 0xFFFF;
    if (slot >= m_entryTable.size() || !m_entryTable[slot]) qv_base::qvThrowError("QvRenderStreamD3d::GetEntry error");
    QvStreamEntry* entry = m_entryTable[slot];
    // A freed record carries its next generation but no stream: stale too.
    return entry->dwId == id && entry->pStream ? entry : nullptr;
}

// Gives null for an unknown slot too, so it suits callers that only want to ask; the check here
// keeps GetEntry from raising.
QvStreamEntry* QvRenderStreamD3d::FindEntry(uint32_t id) const {
    const uint32_t slot = id & 0xFFFF;
    if (slot >= m_entryTable.size() || !m_entryTable[slot]) return nullptr;
    return GetEntry(id);
}

void* QvRenderStreamD3d::LockHW(QvHWStream* stream, uint32_t offset, uint32_t size, bool discard) {
    // An empty range is never locked on the device; the caller gets null.
    if (size == 0) return nullptr;
    void* data = nullptr;
    // In Direct3D, discard gives up the buffer's old contents so that the driver can supply fresh
    // memory instead of waiting for the GPU. No-overwrite promises to leave ranges already in use
    // untouched, which holds while entries are only appended.
    if (!DeviceLockBuffer(stream->pHWStream, offset, size, discard ? QVGLK_DISCARD : QVGLK_NOOVERWRITE, &data)) {
        qv_base::qvAssertFailed(IsIndexManager() ? "m_pDevice->LockIndexBuffer( pStream->pHWStream, &pBuf, dwOffset, "
                                                   "dwSize, bDiscard?QVGLK_DISCARD:QVGLK_NOOVERWRITE)"
                                                 : "m_pDevice->LockVertexBuffer( pStream->pHWStream, &pBuf, dwOffset, "
                                                   "dwSize, bDiscard?QVGLK_DISCARD:QVGLK_NOOVERWRITE)",
                                SOURCE, __LINE__);
    }
    return data;
}

bool QvRenderStreamD3d::UnlockHW(QvHWStream* stream) {
    if (!DeviceUnlockBuffer(stream->pHWStream)) {
        qv_base::qvAssertFailed(IsIndexManager() ? "m_pDevice->UnLockIndexBuffer(pStream->pHWStream)"
                                                 : "m_pDevice->UnLockVertexBuffer(pStream->pHWStream)",
                                SOURCE, __LINE__);
    }
    return true;
}

void QvRenderStreamD3d::ReleaseDeviceBuffer(void* buffer) {
    if (!DeviceReleaseBuffer(buffer)) qv_base::qvThrowError(IsIndexManager() ? "ReleaseIndexBuffer" : "ReleaseVertexBuffer");
}

bool QvRenderStreamD3d::CreateHWStreams() {
    if (m_ring.empty()) qv_base::qvAssertFailed("dwTotalBuffer>0", SOURCE, __LINE__);
    if (!m_fixedStreams.empty()) qv_base::qvAssertFailed("m_pFixedStream==NULL", SOURCE, __LINE__);
    // Sized once before any address is taken: the ring and the entries point at these records, and
    // growing the vector later would move them.
    m_fixedStreams.resize(m_ring.size());
    for (size_t i = 0; i < m_ring.size(); ++i) {
        QvHWStream& stream = m_fixedStreams[i];
        m_ring[i].pStream = &stream;
        stream.dwSize = m_ring[i].dwTotalSize;
        stream.dwUsed = 0;
        if (!DeviceCreateBuffer(stream.dwSize, true, &stream.pHWStream))
            qv_base::qvThrowError(IsIndexManager() ? "CreateIndexBuffer" : "CreateVertexBuffer");
    }
    return true;
}

// Returns the ring to the state after Init, except that grown sizes and the current position stay,
// so CreateHWStreams can be called again. Ids into the ring become stale.
bool QvRenderStreamD3d::ReleaseHWStreams() {
    if (m_fixedStreams.empty()) return true;
    // Entries of the ring keep their bookkeeping; their device buffer goes.
    for (size_t i = 0; i < m_fixedStreams.size(); ++i) {
        QvHWStream& stream = m_fixedStreams[i];
        if (stream.pHWStream) {
            void* buffer = stream.pHWStream;
            // Cleared before the release, which can raise, so the record does not keep a pointer
            // to a buffer already given up.
            stream.pHWStream = nullptr;
            ReleaseDeviceBuffer(buffer);
        }
        // Entries hold pointers to this record; they become stale with it.
        FreeEntriesOf(stream);
        m_ring[i].pStream = nullptr;
        m_ring[i].dwFreeSize = m_ring[i].dwTotalSize;
        m_ring[i].dwUsedEntry = 0;
    }
    m_fixedStreams.clear();
    m_dwHandedOut = 0;
    return true;
}

// Called from the subclasses' destructors, where an exception that escaped would end the program;
// a thrown text is logged instead.
void QvRenderStreamD3d::ReleaseAllStreams() {
    try {
        while (!m_staticLive.empty()) {
            QvHWStream* stream = m_staticLive.back();
            // ReleaseStream raises on a stream without a device buffer, so the same bookkeeping is
            // done here and the loop can go on.
            if (!stream->pHWStream) {   // a device that made no buffer: nothing to release
                FreeEntriesOf(*stream);
                m_staticLive.pop_back();
                m_staticFree.push_back(stream);
                --m_dwStaticCount;
                m_dwStaticBytes -= stream->dwSize;
                continue;
            }
            ReleaseStream(stream);
        }
        ReleaseHWStreams();
    } catch (const char* text) {
        QVG_RESOURCE_LOG(qvgD3D8Log(), Error, "QvRenderStreamD3d: releasing at shutdown failed: %s\n", text);
    }
}

// Empties a ring buffer in the bookkeeping alone. The device learns of it through the discard lock
// that follows in Lock, or by the buffer's replacement in ResizeBuffer.
void QvRenderStreamD3d::ResetBuffer(uint32_t index) {
    QvStreamBuffer& buffer = m_ring[index];
    if (buffer.pStream) FreeEntriesOf(*buffer.pStream);
    // Takes off the used part, padding included, just as AddEntry added it: a buffer of 1000 with
    // 300 free gives back 700. It has to come before the free size is restored.
    m_dwHandedOut -= buffer.dwTotalSize - buffer.dwFreeSize;
    buffer.dwFreeSize = buffer.dwTotalSize;
    buffer.dwUsedEntry = 0;
}

// Replaces a ring buffer by one of another size. The contents are lost, so the buffer must have
// been reset first; the stream record stays the same, and the ring's pointer to it remains valid.
bool QvRenderStreamD3d::ResizeBuffer(uint32_t bufferId, uint32_t newSize) {
    const bool index = IsIndexManager();
    QVG_RESOURCE_LOG(qvgD3D8Log(), Warn,
            index ? "Index buffer not enough, resize buffer %d to %d\n" : "Vertex buffer not enough, resize buffer %d to %d\n",
            int(bufferId), int(newSize));
    if (bufferId >= m_ring.size())
        qv_base::qvAssertFailed("dwBufferID<m_dwTotalStream && dwBufferID>=0", SOURCE, __LINE__);
    QvStreamBuffer& buffer = m_ring[bufferId];
    if (buffer.dwUsedEntry != 0)
        qv_base::qvAssertFailed(index ? "pStreamInfo->dwUsedEntry==0" : "pBuffer->dwUsedEntry==0", SOURCE, __LINE__);
    if (buffer.dwTotalSize != buffer.dwFreeSize)
        qv_base::qvAssertFailed(index ? "pStreamInfo->dwTotalSize==pStreamInfo->dwFreeSize"
                                      : "pBuffer->dwTotalSize==pBuffer->dwFreeSize",
                                SOURCE, __LINE__);
    // Unsigned arithmetic also gives the right total for a smaller size, since the difference
    // wraps and the addition wraps back.
    m_dwCapacity += newSize - buffer.dwTotalSize;
    buffer.dwTotalSize = buffer.dwFreeSize = newSize;
    if (QvHWStream* stream = buffer.pStream) {
        stream->dwSize = newSize;
        void* old = stream->pHWStream;
        stream->pHWStream = nullptr;
        // The old buffer goes before the new one is made, so the two do not take up memory
        // together.
        if (old) ReleaseDeviceBuffer(old);
        if (!DeviceCreateBuffer(newSize, true, &stream->pHWStream))
            qv_base::qvThrowError(index ? "CreateIndexBuffer" : "CreateVertexBuffer");
    }
    return true;
}

// Looks for free room without evicting anything, starting with the current buffer so that it is
// filled up before the next is used. Returns -1 when no buffer has enough left.
int32_t QvRenderStreamD3d::FindSpace(uint32_t need) {
    const uint32_t count = uint32_t(m_ring.size());
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t index = (m_dwCurrent + k) % count;
        if (m_ring[index].dwFreeSize >= need) {
            m_dwCurrent = index;
            return int32_t(index);
        }
    }
    return -1;
}

// Round robin: the next buffer after the current one that is large enough.
int32_t QvRenderStreamD3d::ReclaimBuffer(uint32_t need) {
    const uint32_t count = uint32_t(m_ring.size());
    // Counting from 1 to count tries the current buffer last: with three buffers and current 1 the
    // order is 2, 0, 1. The test is on total size because the chosen buffer is emptied.
    for (uint32_t k = 1; k <= count; ++k) {
        const uint32_t index = (m_dwCurrent + k) % count;
        if (m_ring[index].dwTotalSize >= need) {
            ResetBuffer(index);
            m_dwCurrent = index;
            return int32_t(index);
        }
    }
    return -1;
}

int32_t QvRenderStreamD3d::ReclaimCurrent() {
    // Index 0 is exchanged for the last buffer and other indices stay: of four buffers, 0 becomes
    // 3 while 2 remains 2. The ring must not be empty, which Lock checks beforehand.
    if (m_dwCurrent == 0) m_dwCurrent = uint32_t(m_ring.size()) - 1;
    ResetBuffer(m_dwCurrent);
    return int32_t(m_dwCurrent);
}

// Appends a range behind the used part of one ring buffer. With 1000 bytes in total, 900 free and
// stride 24, the used part ends at 100, the range starts at 120, and its size plus 20 bytes of
// padding is consumed.
void* QvRenderStreamD3d::AddEntry(uint32_t* id, uint32_t bufferIndex, uint32_t size, uint32_t stride, bool discard) {
    if (bufferIndex >= m_ring.size()) qv_base::qvThrowError("AddEntry Error");
    QvStreamBuffer& buffer = m_ring[bufferIndex];
    const uint32_t next = buffer.dwTotalSize - buffer.dwFreeSize;
    const uint32_t offset = Padded(next, stride);
    // Computed in 64 bits so that a huge size cannot wrap around and pass the checks below.
    const uint64_t consumed = uint64_t(size) + (offset - next);
    if (consumed > buffer.dwFreeSize || uint64_t(offset) + size > buffer.dwTotalSize || !buffer.pStream)
        qv_base::qvThrowError("AddEntry Error");
    buffer.dwFreeSize -= uint32_t(consumed);
    ++buffer.dwUsedEntry;
    m_dwHandedOut += uint32_t(consumed);
    QvStreamEntry* entry = NewEntry();
    entry->iKind = QVG_ENTRY_DYNAMIC;
    entry->dwSize = size;
    entry->dwOffset = offset;
    entry->dwStride = stride;
    entry->pStream = buffer.pStream;
    // Listing the entry with its stream is what lets ResetBuffer make its id stale when the buffer
    // is reused.
    buffer.pStream->entries.push_back(entry);
    entry->pWrite = static_cast<uint8_t*>(LockHW(buffer.pStream, offset, size, discard));
    *id = entry->dwId;
    return entry->pWrite;
}

// Takes the range from a group if one is given, else from a static stream, else from the ring. The
// ring first looks for free room, then empties a buffer that is large enough, and enlarges one if
// none is.
void* QvRenderStreamD3d::Lock(uint32_t* id, uint32_t size, uint32_t stride, QvStreamGroup* group, QvHWStream* stream) {
    if (group) {
        // Looked up again by id, since the ring may have reclaimed the base after the group was
        // locked; the pointer alone would not show that.
        QvStreamEntry* base = group->pBase ? GetEntry(group->dwBaseId) : nullptr;
        if (!base) qv_base::qvThrowError("QvRenderStreamD3d::Lock.Group");
        const uint32_t next = base->dwOffset + group->dwUsed;
        const uint32_t offset = Padded(next, stride);
        const uint64_t consumed = uint64_t(size) + (offset - next);
        // dwUsed includes the padding of earlier pieces, so pieces cannot overlap or run past the
        // base range.
        if (group->dwUsed + consumed > base->dwSize) qv_base::qvThrowError("QvRenderStreamD3d::Lock.Group.BufferNotEnough");
        QvStreamEntry* entry = NewEntry();
        entry->iKind = QVG_ENTRY_GROUP;
        entry->dwSize = size;
        entry->dwOffset = offset;
        entry->dwStride = stride;
        entry->pStream = base->pStream;
        // No device lock is made: the piece lies in the memory mapped for the base, at the same
        // distance from its start.
        entry->pWrite = base->pWrite ? base->pWrite + (offset - base->dwOffset) : nullptr;
        base->pStream->entries.push_back(entry);
        group->dwUsed += uint32_t(consumed);
        *id = entry->dwId;
        return entry->pWrite;
    }
    if (stream) {
        if (!stream->pHWStream) qv_base::qvThrowError("QvRenderStreamD3d::Lock.Static.HDStreamIsNULL");
        const uint32_t offset = Padded(stream->dwUsed, stride);
        const uint64_t consumed = uint64_t(size) + (offset - stream->dwUsed);
        if (stream->dwUsed + consumed > stream->dwSize) qv_base::qvThrowError("QvRenderStreamD3d::Lock.Static.BufferNotEnough");
        QvStreamEntry* entry = NewEntry();
        entry->iKind = QVG_ENTRY_STATIC;
        entry->dwSize = uint32_t(consumed);
        entry->dwOffset = offset;
        entry->dwStride = stride;
        entry->pStream = stream;
        stream->entries.push_back(entry);
        stream->dwUsed += uint32_t(consumed);
        entry->pWrite = static_cast<uint8_t*>(LockHW(stream, offset, size, false));
        *id = entry->dwId;
        return entry->pWrite;
    }
    if (m_ring.empty()) qv_base::qvThrowError("AddEntry Error");
    // Alignment wastes at most stride - 1 bytes, so asking for a whole stride more ensures that
    // AddEntry will find the range to fit.
    const uint64_t want = uint64_t(size) + stride;
    int32_t index = want <= UINT32_MAX ? FindSpace(uint32_t(want)) : -1;
    if (index >= 0) return AddEntry(id, uint32_t(index), size, stride, false);
    ++m_dwReclaims;
    // Rounds to a multiple of 4 above size + stride: 100 + 32 gives 136, and so does 101 + 32.
    const uint64_t need64 = (uint64_t(size) + stride + 4) & ~uint64_t(3);
    if (need64 > UINT32_MAX) qv_base::qvThrowError("AddEntry Error");
    const uint32_t need = uint32_t(need64);
    index = ReclaimBuffer(need);
    if (index < 0) {
        index = ReclaimCurrent();
        ResizeBuffer(uint32_t(index), need);
    }
    // The buffer has just been emptied, so its old contents may be discarded and the range starts
    // at offset 0.
    return AddEntry(id, uint32_t(index), size, stride, true);
}

// The result tells the kinds apart rather than reporting success: true for ring entries and group
// pieces, false for static ones even when the unlock worked. A stale id raises.
bool QvRenderStreamD3d::Unlock(uint32_t id) {
    QvStreamEntry* entry = GetEntry(id);
    if (!entry) qv_base::qvThrowError("QvRenderStreamD3d::Unlock error");
    switch (entry->iKind) {
    case QVG_ENTRY_DYNAMIC: return UnlockHW(entry->pStream);
    case QVG_ENTRY_STATIC:
        UnlockHW(entry->pStream);
        return false;
    // The mapping belongs to the base entry, and UnlockGroup ends it.
    case QVG_ENTRY_GROUP: return true;
    default: return false;
    }
}

// Locks one range to be split by later Lock calls that pass the group. Stride 1 leaves the base
// unpadded; each piece is aligned to its own stride.
QvStreamGroup* QvRenderStreamD3d::LockGroup(uint32_t size, QvHWStream* stream) {
    QvStreamGroup* group = nullptr;
    if (!m_groupFree.empty()) {
        group = m_groupFree.back();
        m_groupFree.pop_back();
    } else {
        group = &m_groupPool.emplace_back();
    }
    uint32_t id = 0;
    void* data = Lock(&id, size, 1, nullptr, stream);
    // A size of 0 yields no memory and is refused here, after the group record has gone back to
    // the free list.
    QvStreamEntry* base = data ? GetEntry(id) : nullptr;
    if (!base) {
        m_groupFree.push_back(group);
        qv_base::qvThrowError("QvRenderStreamD3d::LockGroup");
    }
    group->pBase = base;
    group->dwBaseId = id;
    group->dwUsed = 0;
    return group;
}

void QvRenderStreamD3d::UnlockGroup(QvStreamGroup* group) {
    if (!group || !group->pBase) qv_base::qvThrowError("QvRenderStreamD3d::UnlockGroup");
    // The id is saved first because the record is recycled before the base is checked. The group
    // is thus given up even when the call raises, and the caller must not use it again.
    const uint32_t id = group->dwBaseId;
    group->pBase = nullptr;
    group->dwUsed = 0;
    m_groupFree.push_back(group);
    // A base whose range was reclaimed meanwhile has nothing left to unlock.
    if (!GetEntry(id)) qv_base::qvThrowError("QvRenderStreamD3d::UnlockGroup");
    Unlock(id);
}

// Makes a static stream with a device buffer of its own, on a recycled record if possible. Entries
// are appended until the size is used up; their space returns only with the whole stream.
QvHWStream* QvRenderStreamD3d::CreateStream(uint32_t size, bool isStatic) {
    if (!isStatic) qv_base::qvAssertFailed("bStatic==TRUE", SOURCE, __LINE__);
    QvHWStream* stream = nullptr;
    if (!m_staticFree.empty()) {
        stream = m_staticFree.back();
        m_staticFree.pop_back();
    } else {
        stream = &m_staticPool.emplace_back();
    }
    stream->dwSize = size;
    stream->dwUsed = 0;
    stream->bStatic = true;
    stream->pHWStream = nullptr;
    if (!DeviceCreateBuffer(size, false, &stream->pHWStream)) {
        stream->pHWStream = nullptr;
        m_staticFree.push_back(stream);
        qv_base::qvThrowError("QvRenderStreamD3d::CreateStream");
    }
    m_staticLive.push_back(stream);
    ++m_dwStaticCount;
    m_dwStaticBytes += size;
    return stream;
}

void QvRenderStreamD3d::ReleaseStream(QvHWStream* stream) {
    // Searching the live list first means that an unknown or already released pointer is refused
    // without being read.
    auto it = std::find(m_staticLive.begin(), m_staticLive.end(), stream);
    if (!stream || it == m_staticLive.end() || !stream->pHWStream)
        qv_base::qvThrowError("QvRenderStreamD3d::ReleaseStream");
    --m_dwStaticCount;
    m_dwStaticBytes -= stream->dwSize;
    FreeEntriesOf(*stream);
    void* buffer = stream->pHWStream;
    stream->pHWStream = nullptr;
    m_staticLive.erase(it);
    m_staticFree.push_back(stream);
    // Comes last because it can raise: by then the counts, the lists and the entries already agree
    // that the stream is gone.
    ReleaseDeviceBuffer(buffer);
}

// ---- The device's two managers --------------------------------------------------

namespace {
// Ring buffers are dynamic (default pool), static streams managed; both write-only.
uint32_t UsageOf(bool dynamic) { return QVD3DUSAGE_WRITEONLY | (dynamic ? QVD3DUSAGE_DYNAMIC : 0u); }
}  // namespace

// The release must start here, while virtual calls still reach this class; in the base destructor
// they no longer would.
D3DVertexStreamManager::~D3DVertexStreamManager() { ReleaseAllStreams(); }

bool D3DVertexStreamManager::DeviceCreateBuffer(uint32_t size, bool dynamic, void** buffer) {
    // The device fills a typed pointer, which is passed on as void* only on success, so a failed
    // call leaves the caller's value as it was.
    QvD3DVertexBuffer* created = nullptr;
    if (!m_device.CreateVertexBuffer(size, &created, UsageOf(dynamic))) return false;
    *buffer = created;
    return true;
}
bool D3DVertexStreamManager::DeviceLockBuffer(void* buffer, uint32_t offset, uint32_t size, uint32_t flags,
                                              void** data) {
    uint8_t* bytes = nullptr;
    if (!m_device.LockVertexBuffer(static_cast<QvD3DVertexBuffer*>(buffer), &bytes, offset, size, flags)) return false;
    *data = bytes;
    return true;
}
bool D3DVertexStreamManager::DeviceUnlockBuffer(void* buffer) {
    return m_device.UnLockVertexBuffer(static_cast<QvD3DVertexBuffer*>(buffer));
}
bool D3DVertexStreamManager::DeviceReleaseBuffer(void* buffer) {
    return m_device.ReleaseVertexBuffer(static_cast<QvD3DVertexBuffer*>(buffer));
}

D3DIndexStreamManager::~D3DIndexStreamManager() { ReleaseAllStreams(); }

// Mirrors the vertex manager with index buffers; the shared code sees both as untyped pointers, so
// each manager must be given back only buffers it created.
bool D3DIndexStreamManager::DeviceCreateBuffer(uint32_t size, bool dynamic, void** buffer) {
    QvD3DIndexBuffer* created = nullptr;
    if (!m_device.CreateIndexBuffer(size, &created, UsageOf(dynamic))) return false;
    *buffer = created;
    return true;
}
bool D3DIndexStreamManager::DeviceLockBuffer(void* buffer, uint32_t offset, uint32_t size, uint32_t flags,
                                             void** data) {
    uint8_t* bytes = nullptr;
    if (!m_device.LockIndexBuffer(static_cast<QvD3DIndexBuffer*>(buffer), &bytes, offset, size, flags)) return false;
    *data = bytes;
    return true;
}
bool D3DIndexStreamManager::DeviceUnlockBuffer(void* buffer) {
    return m_device.UnLockIndexBuffer(static_cast<QvD3DIndexBuffer*>(buffer));
}
bool D3DIndexStreamManager::DeviceReleaseBuffer(void* buffer) {
    return m_device.ReleaseIndexBuffer(static_cast<QvD3DIndexBuffer*>(buffer));
}

}  // namespace qv_graph_dx8
