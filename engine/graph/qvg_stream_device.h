#pragma once
// The Direct3D 8 device's two stream managers as one object: made when the
// device is created (rings of 4 x 512,000 vertex bytes and 4 x 307,200 index
// bytes), their buffers made at each restore and released at each invalidate,
// and the lookup through which the device's SetStream and SetIndices resolve
// entry ids. It also keeps index lists that never change (a skin's subsets)
// in static index streams of their own, and vertices that change seldom (the
// terrain of a block) in static vertex streams, released at each invalidate
// and made again by their keeper (QvgKeptIndices, the terrain's buffers) at
// its next use. The device outlives
// it. Main thread only.
#include "qvg_device_d3d8.h"
#include "qvg_stream.h"

#include <cstddef>
#include <span>
#include <vector>

namespace qv_graph_dx8 {

class QvgDeviceStreams final : public QvgStreamLookup {
public:
    explicit QvgDeviceStreams(QvgDevice& device);
    ~QvgDeviceStreams() override;
    QvgDeviceStreams(const QvgDeviceStreams&) = delete;
    QvgDeviceStreams& operator=(const QvgDeviceStreams&) = delete;

    // The ring buffers of both managers (after device creation and each reset).
    bool Restore();
    // Releases them and every kept index stream (before a reset and before
    // the device goes); the kept epoch changes.
    bool Invalidate();

    // A static index stream holding a copy of the indices, with the id of its
    // one entry in *id; null (logged) when the stream cannot be made.
    QvHWStream* KeepIndices(std::span<const uint16_t> indices, uint32_t* id);
    // A static vertex stream holding a copy of the vertex bytes (stride bytes
    // a vertex), with the id of its one entry in *id; null (logged) when the
    // stream cannot be made. Given back with ReleaseKept like kept indices.
    QvHWStream* KeepVertices(std::span<const uint8_t> bytes, uint32_t stride, uint32_t* id);
    // Gives a kept stream back. One still set on the device goes when it is
    // no longer set (at a later keep or release, or at the next invalidate).
    void ReleaseKept(QvHWStream* stream);
    // Differs between any two stream objects of the process and changes at
    // every Invalidate: what was kept under another epoch is gone.
    uint64_t GetKeptEpoch() const { return m_qwKeptEpoch; }
    size_t GetKeptCount() const { return m_kept.size() + m_keptVertices.size(); }
    // The live stream object of an epoch, or null.
    static QvgDeviceStreams* FindByEpoch(uint64_t epoch);
    D3DVertexStreamManager& Vertices() { return m_vertices; }
    D3DIndexStreamManager& Indices() { return m_indices; }

    // Null for an id that is unknown or stale.
    const QvgStreamEntry* FindVertexEntry(uint32_t handle) override;
    const QvgStreamEntry* FindIndexEntry(uint32_t handle) override;

private:
    // Releases the kept streams given back that the device no longer has set.
    void ReleaseUnset();

    D3DVertexStreamManager m_vertices;
    D3DIndexStreamManager m_indices;
    QvgStreamEntry m_vertexEntry;   // what the last lookups answered
    QvgStreamEntry m_indexEntry;    // the last SetIndices: the index buffer the device has set
    std::vector<QvHWStream*> m_kept;        // live kept streams
    std::vector<QvHWStream*> m_keptGiven;   // given back while set on the device
    std::vector<QvHWStream*> m_keptVertices;        // live kept vertex streams
    std::vector<QvHWStream*> m_keptVerticesGiven;   // given back while set on the device
    uint64_t m_qwKeptEpoch = 0;
};

// Index lists that never change, each kept in a device index buffer made at
// its first use and shared by whoever draws the list (one keeper per skin,
// for all the instances of that skin). After the device streams were
// invalidated or remade, the next use makes the buffers again. Releases its
// buffers when it goes, if their streams are still there. Main thread only.
class QvgKeptIndices final {
public:
    QvgKeptIndices() = default;
    ~QvgKeptIndices() { Release(); }
    QvgKeptIndices(const QvgKeptIndices&) = delete;
    QvgKeptIndices& operator=(const QvgKeptIndices&) = delete;

    // The entry id of list `slot` in streams (made from indices when there is
    // none for these streams yet, or when the list's length changed); 0 when
    // the buffer cannot be made or the list is empty.
    uint32_t Find(QvgDeviceStreams& streams, size_t slot, std::span<const uint16_t> indices);
    // Gives every buffer back (the list changed).
    void Release();

private:
    struct Kept {
        QvHWStream* stream = nullptr;
        uint32_t id = 0;
        size_t count = 0;
        bool tried = false;   // made (or refused) for these streams
    };
    QvgDeviceStreams* m_pStreams = nullptr;   // valid only while its epoch is m_qwEpoch
    uint64_t m_qwEpoch = 0;
    std::vector<Kept> m_lists;
};

}  // namespace qv_graph_dx8
