#pragma once
// The Direct3D 8 device's two stream managers as one object: made when the
// device is created (rings of 4 x 512,000 vertex bytes and 4 x 307,200 index
// bytes), their buffers made at each restore and released at each invalidate,
// and the lookup through which the device's SetStream and SetIndices resolve
// entry ids. The device outlives it. Main thread only.
#include "qvg_device_d3d8.h"
#include "qvg_stream.h"

namespace qv_graph_dx8 {

class QvgDeviceStreams final : public QvgStreamLookup {
public:
    explicit QvgDeviceStreams(QvgDevice& device);
    ~QvgDeviceStreams() override = default;

    // The ring buffers of both managers (after device creation and each reset).
    bool Restore();
    // Releases them (before a reset and before the device goes).
    bool Invalidate();
    D3DVertexStreamManager& Vertices() { return m_vertices; }
    D3DIndexStreamManager& Indices() { return m_indices; }

    // Null for an id that is unknown or stale.
    const QvgStreamEntry* FindVertexEntry(uint32_t handle) override;
    const QvgStreamEntry* FindIndexEntry(uint32_t handle) override;

private:
    D3DVertexStreamManager m_vertices;
    D3DIndexStreamManager m_indices;
    QvgStreamEntry m_vertexEntry;   // what the last lookups answered
    QvgStreamEntry m_indexEntry;
};

}  // namespace qv_graph_dx8
