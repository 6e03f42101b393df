/*
 * Sets up the device's vertex and index rings, resolves entry ids to buffer, offset and stride,
 * and keeps long-lived geometry in static streams. The last lookup answers double as the record of
 * what the device has set: ReleaseKept parks a stream whose buffer matches, and ReleaseUnset lets
 * it go once a later lookup has replaced the answer. Every stretch between invalidations has its
 * own epoch, and a keeper finds its streams again by that number, not through its saved pointer.
 * Invalidate drops rings and kept streams alike; Restore rebuilds the rings alone, and keepers
 * refill the rest at their next use.
 */
#include "qvg_stream_device.h"

#include "qv_log.h"
#include "qvg_resources_impl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qv_graph_dx8 {

using qv_graph::qvgD3D8Log;

namespace {

// Epochs are never reused in the process, so a keeper's epoch names one
// stream object in one stretch between invalidations.
uint64_t NextKeptEpoch() {
    static uint64_t next = 0;
    // Incremented before it is returned, so the first epoch is 1 and the 0 of an unused keeper
    // matches no stream object.
    return ++next;
}

// Never destroyed: a keeper held by a static may ask after the statics of
// this file have gone.
std::vector<QvgDeviceStreams*>& LiveStreams() {
    static auto* live = new std::vector<QvgDeviceStreams*>();
    return *live;
}

}  // namespace

// Registers the object for FindByEpoch and gives both managers their ring sizes. The device
// buffers themselves are not made until Restore.
QvgDeviceStreams::QvgDeviceStreams(QvgDevice& device)
    : m_vertices(device), m_indices(device), m_qwKeptEpoch(NextKeptEpoch()) {
    LiveStreams().push_back(this);
    const uint32_t vertexSizes[D3DVertexStreamManager::RING_BUFFERS] = {
        D3DVertexStreamManager::RING_BUFFER_BYTES, D3DVertexStreamManager::RING_BUFFER_BYTES,
        D3DVertexStreamManager::RING_BUFFER_BYTES, D3DVertexStreamManager::RING_BUFFER_BYTES};
    const uint32_t indexSizes[D3DIndexStreamManager::RING_BUFFERS] = {
        D3DIndexStreamManager::RING_BUFFER_BYTES, D3DIndexStreamManager::RING_BUFFER_BYTES,
        D3DIndexStreamManager::RING_BUFFER_BYTES, D3DIndexStreamManager::RING_BUFFER_BYTES};
    m_vertices.Init(D3DVertexStreamManager::RING_BUFFERS, vertexSizes);
    m_indices.Init(D3DIndexStreamManager::RING_BUFFERS, indexSizes);
}

QvgDeviceStreams::~QvgDeviceStreams() {
    std::vector<QvgDeviceStreams*>& live = LiveStreams();
    // Taken off the list before the members are destroyed, so a keeper released later finds
    // nothing for its epoch and leaves the streams alone.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // The kept streams are static streams of the two managers, which
    // release them all when they go.
}

QvgDeviceStreams* QvgDeviceStreams::FindByEpoch(uint64_t epoch) {
    for (QvgDeviceStreams* streams : LiveStreams())
        if (streams->m_qwKeptEpoch == epoch) return streams;
    return nullptr;
}

bool QvgDeviceStreams::Restore() { return m_vertices.CreateHWStreams() && m_indices.CreateHWStreams(); }

bool QvgDeviceStreams::Invalidate() {
    // The device has nothing set any more: every kept stream can go.
    bool released = true;
    // Streams that were waiting to be unset join the live ones, so one loop releases both kinds.
    m_kept.insert(m_kept.end(), m_keptGiven.begin(), m_keptGiven.end());
    m_keptGiven.clear();
    for (QvHWStream* stream : m_kept) {
        // Caught per stream: one failed release is logged and makes the result false, but the
        // streams after it are still released.
        try {
            m_indices.ReleaseStream(stream);
        } catch (const char* text) {
            QVG_RESOURCE_LOG(qvgD3D8Log(), Error, "QvgDeviceStreams: a kept index stream could not be released: %s\n",
                             text);
            released = false;
        }
    }
    m_kept.clear();
    m_keptVertices.insert(m_keptVertices.end(), m_keptVerticesGiven.begin(), m_keptVerticesGiven.end());
    m_keptVerticesGiven.clear();
    for (QvHWStream* stream : m_keptVertices) {
        try {
            m_vertices.ReleaseStream(stream);
        } catch (const char* text) {
            QVG_RESOURCE_LOG(qvgD3D8Log(), Error, "QvgDeviceStreams: a kept vertex stream could not be released: %s\n",
                             text);
            released = false;
        }
    }
    m_keptVertices.clear();
    // The remembered answers point at buffers that are going; left in place, they could make a
    // later kept stream look as if it were set.
    m_indexEntry = {};
    m_vertexEntry = {};
    // With a new number, a keeper that recorded the old one drops its list without handing back
    // stream pointers released above.
    m_qwKeptEpoch = NextKeptEpoch();
    return m_vertices.ReleaseHWStreams() && m_indices.ReleaseHWStreams() && released;
}

QvHWStream* QvgDeviceStreams::KeepIndices(std::span<const uint16_t> indices, uint32_t* id) {
    *id = 0;
    ReleaseUnset();
    // The limit keeps the byte count within 32 bits: 2,147,483,647 indices make 4,294,967,294
    // bytes.
    if (indices.empty() || indices.size() > UINT32_MAX / 2) return nullptr;
    const uint32_t bytes = uint32_t(indices.size() * 2);
    QvHWStream* stream = nullptr;
    try {
        stream = m_indices.CreateStream(bytes, true);
        void* out = m_indices.Lock(id, bytes, 2, nullptr, stream);
        if (out) std::memcpy(out, indices.data(), bytes);
        // The result is ignored because Unlock answers false for static entries even when it
        // worked.
        m_indices.Unlock(*id);
    } catch (const char* text) {
        QVG_RESOURCE_LOG(qvgD3D8Log(), Error, "QvgDeviceStreams: %u indices could not be kept: %s\n",
                         unsigned(indices.size()), text);
        *id = 0;
        // A stream here means creation worked and a later step threw. It is not in m_kept yet, so
        // nothing else would give it back before the manager goes.
        if (stream) {
            try {
                m_indices.ReleaseStream(stream);
            } catch (const char*) {
                // Already reported by the manager; the stream goes with it.
            }
        }
        return nullptr;
    }
    m_kept.push_back(stream);
    return stream;
}

QvHWStream* QvgDeviceStreams::KeepVertices(std::span<const uint8_t> bytes, uint32_t stride, uint32_t* id) {
    *id = 0;
    ReleaseUnset();
    // Here the span already counts bytes, so the limit applies to the size itself and the
    // narrowing below loses nothing.
    if (bytes.empty() || stride == 0 || bytes.size() > UINT32_MAX / 2) return nullptr;
    const uint32_t size = uint32_t(bytes.size());
    QvHWStream* stream = nullptr;
    try {
        stream = m_vertices.CreateStream(size, true);
        void* out = m_vertices.Lock(id, size, stride, nullptr, stream);
        if (out) std::memcpy(out, bytes.data(), size);
        m_vertices.Unlock(*id);
    } catch (const char* text) {
        QVG_RESOURCE_LOG(qvgD3D8Log(), Error, "QvgDeviceStreams: %u vertex bytes could not be kept: %s\n",
                         unsigned(size), text);
        *id = 0;
        if (stream) {
            try {
                m_vertices.ReleaseStream(stream);
            } catch (const char*) {
                // Already reported by the manager; the stream goes with it.
            }
        }
        return nullptr;
    }
    m_keptVertices.push_back(stream);
    return stream;
}

// The list that holds the pointer tells which manager owns the stream. Vertex streams are looked
// up first, and a pointer in neither list, such as one already given back, is ignored.
void QvgDeviceStreams::ReleaseKept(QvHWStream* stream) {
    auto vertices = std::find(m_keptVertices.begin(), m_keptVertices.end(), stream);
    if (vertices != m_keptVertices.end()) {
        m_keptVertices.erase(vertices);
        // The device holds a reference on the buffer it has set: that one waits.
        if (m_vertexEntry.pVertexBuffer != nullptr && m_vertexEntry.pVertexBuffer == stream->pHWStream) {
            m_keptVerticesGiven.push_back(stream);
        } else {
            m_vertices.ReleaseStream(stream);
        }
        // A stream parked just above survives this call, since the last answer still names its
        // buffer; earlier ones that have been replaced go now.
        ReleaseUnset();
        return;
    }
    auto it = std::find(m_kept.begin(), m_kept.end(), stream);
    if (it == m_kept.end()) return;
    m_kept.erase(it);
    // The device holds a reference on the buffer it has set: that one waits.
    if (m_indexEntry.pIndexBuffer != nullptr && m_indexEntry.pIndexBuffer == stream->pHWStream) {
        m_keptGiven.push_back(stream);
    } else {
        m_indices.ReleaseStream(stream);
    }
    ReleaseUnset();
}

void QvgDeviceStreams::ReleaseUnset() {
    // The index moves on only past a stream that stays, because erasing shifts the rest down. With
    // A, B, C waiting and B set, A goes at 0, B is passed, C goes at 1, and B remains.
    for (size_t i = 0; i < m_keptGiven.size();) {
        QvHWStream* stream = m_keptGiven[i];
        if (m_indexEntry.pIndexBuffer == stream->pHWStream) {
            ++i;
            continue;
        }
        // Erased before the release, so a release that throws cannot leave the stream here to be
        // released twice.
        m_keptGiven.erase(m_keptGiven.begin() + ptrdiff_t(i));
        m_indices.ReleaseStream(stream);
    }
    for (size_t i = 0; i < m_keptVerticesGiven.size();) {
        QvHWStream* stream = m_keptVerticesGiven[i];
        if (m_vertexEntry.pVertexBuffer == stream->pHWStream) {
            ++i;
            continue;
        }
        m_keptVerticesGiven.erase(m_keptVerticesGiven.begin() + ptrdiff_t(i));
        m_vertices.ReleaseStream(stream);
    }
}

// The answer lives in one member that the next successful lookup overwrites, so callers should not
// hold on to it. A failed lookup leaves the previous answer, and with it the protection of that
// buffer, untouched.
const QvgStreamEntry* QvgDeviceStreams::FindVertexEntry(uint32_t handle) {
    const QvStreamEntry* entry = m_vertices.FindEntry(handle);
    if (!entry || !entry->pStream) return nullptr;
    m_vertexEntry = {};
    m_vertexEntry.pVertexBuffer = static_cast<QvD3DVertexBuffer*>(entry->pStream->pHWStream);
    m_vertexEntry.dwOffset = entry->dwOffset;
    m_vertexEntry.dwStride = entry->dwStride;
    return &m_vertexEntry;
}

const QvgStreamEntry* QvgDeviceStreams::FindIndexEntry(uint32_t handle) {
    const QvStreamEntry* entry = m_indices.FindEntry(handle);
    if (!entry || !entry->pStream) return nullptr;
    m_indexEntry = {};
    m_indexEntry.pIndexBuffer = static_cast<QvD3DIndexBuffer*>(entry->pStream->pHWStream);
    m_indexEntry.dwOffset = entry->dwOffset;
    m_indexEntry.dwStride = entry->dwStride;
    return &m_indexEntry;
}

}  // namespace qv_graph_dx8

namespace qv_graph_dx8 {

uint32_t QvgKeptIndices::Find(QvgDeviceStreams& streams, size_t slot, std::span<const uint16_t> indices) {
    // The address alone is not enough: the same object may have been invalidated since, or a new
    // one may stand at the old address. The epoch tells both apart.
    if (m_pStreams != &streams || m_qwEpoch != streams.GetKeptEpoch()) {
        Release();
        m_pStreams = &streams;
        m_qwEpoch = streams.GetKeptEpoch();
    }
    // Slots may come in any order: asking for slot 1 first makes two lists, with slot 0 still
    // untried.
    if (slot >= m_lists.size()) m_lists.resize(slot + 1);
    Kept& kept = m_lists[slot];
    // Only the length is compared. A list changed to other indices of the same length gets the old
    // buffer unless Release is called first. A refused list returns its id of 0 here.
    if (kept.tried && kept.count == indices.size()) return kept.id;
    if (kept.stream) streams.ReleaseKept(kept.stream);
    kept = Kept{};
    kept.tried = true;
    kept.count = indices.size();
    // A list that cannot be kept is not tried again until the streams change.
    if (!indices.empty()) kept.stream = streams.KeepIndices(indices, &kept.id);
    return kept.stream ? kept.id : 0;
}

void QvgKeptIndices::Release() {
    // Streams invalidated or gone since took the kept buffers with them.
    QvgDeviceStreams* streams = m_pStreams != nullptr ? QvgDeviceStreams::FindByEpoch(m_qwEpoch) : nullptr;
    for (const Kept& kept : m_lists) {
        if (!streams || !kept.stream) continue;
        // The destructor calls this too, so the engine's text exception must not escape; the
        // remaining lists are still given back.
        try {
            streams->ReleaseKept(kept.stream);
        } catch (const char* text) {
            QVG_RESOURCE_LOG(qvgD3D8Log(), Error, "QvgKeptIndices: a kept index stream could not be released: %s\n",
                             text);
        }
    }
    // Clearing also forgets refusals, so a list that could not be kept is tried again at the next
    // Find.
    m_lists.clear();
    m_pStreams = nullptr;
    m_qwEpoch = 0;
}

}  // namespace qv_graph_dx8
