#include "qvg_stream_device.h"

namespace qv_graph_dx8 {

QvgDeviceStreams::QvgDeviceStreams(QvgDevice& device) : m_vertices(device), m_indices(device) {
    const uint32_t vertexSizes[D3DVertexStreamManager::RING_BUFFERS] = {
        D3DVertexStreamManager::RING_BUFFER_BYTES, D3DVertexStreamManager::RING_BUFFER_BYTES,
        D3DVertexStreamManager::RING_BUFFER_BYTES, D3DVertexStreamManager::RING_BUFFER_BYTES};
    const uint32_t indexSizes[D3DIndexStreamManager::RING_BUFFERS] = {
        D3DIndexStreamManager::RING_BUFFER_BYTES, D3DIndexStreamManager::RING_BUFFER_BYTES,
        D3DIndexStreamManager::RING_BUFFER_BYTES, D3DIndexStreamManager::RING_BUFFER_BYTES};
    m_vertices.Init(D3DVertexStreamManager::RING_BUFFERS, vertexSizes);
    m_indices.Init(D3DIndexStreamManager::RING_BUFFERS, indexSizes);
}

bool QvgDeviceStreams::Restore() { return m_vertices.CreateHWStreams() && m_indices.CreateHWStreams(); }

bool QvgDeviceStreams::Invalidate() { return m_vertices.ReleaseHWStreams() && m_indices.ReleaseHWStreams(); }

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
