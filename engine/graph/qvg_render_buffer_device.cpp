// The render buffer's device facet: write-only buffers in the managed pool,
// made, locked whole with discard and released through the graphics device.
#include "qv_d3d8_types.h"
#include "qvg_device.h"
#include "qvg_render_buffer.h"
#include "qvg_resources_impl.h"

namespace qv_graph {

// Null is an ordinary answer, not an error: Allocate reacts to it by taking system memory. The
// kind chosen here must still hold at release, lock and unlock, because the untyped pointer is
// cast back by it.
void* QvgRenderBuffer::CreateDeviceBuffer(QvgDevice* device, uint32_t bytes) {
    if (!device || bytes == 0) return nullptr;
    if (m_iKind == QVG_RB_INDICES) {
        QvD3DIndexBuffer* buffer = nullptr;
        return device->CreateIndexBuffer(bytes, &buffer, QVD3DUSAGE_WRITEONLY) ? buffer : nullptr;
    }
    QvD3DVertexBuffer* buffer = nullptr;
    return device->CreateVertexBuffer(bytes, &buffer, QVD3DUSAGE_WRITEONLY) ? buffer : nullptr;
}

// A failure, including a null device, is only logged. Release clears the pointer whatever happens
// here, so there is no second try; pass the device that made the buffer.
void QvgRenderBuffer::ReleaseDeviceBuffer(QvgDevice* device) {
    const bool indices = m_iKind == QVG_RB_INDICES;
    bool released = false;
    if (device) {
        released = indices ? device->ReleaseIndexBuffer(static_cast<QvD3DIndexBuffer*>(m_pDeviceBuffer))
                           : device->ReleaseVertexBuffer(static_cast<QvD3DVertexBuffer*>(m_pDeviceBuffer));
    }
    if (!released)
        QVG_RESOURCE_LOG(qvgResourceLog(), Warn,
                indices ? "ERROR: Release Index Buffer Error.\n" : "ERROR: Release Vertex Buffer Error.\n");
}

void* QvgRenderBuffer::LockDeviceBuffer(QvgDevice* device) {
    if (!device) return nullptr;
    uint8_t* data = nullptr;
    // Offset 0 and size 0 mean the whole buffer. Discard gives up the old contents, so a caller
    // has to write every element it needs again.
    const bool ok = m_iKind == QVG_RB_INDICES
                        ? device->LockIndexBuffer(static_cast<QvD3DIndexBuffer*>(m_pDeviceBuffer), &data, 0, 0,
                                                  QVGLK_DISCARD)
                        : device->LockVertexBuffer(static_cast<QvD3DVertexBuffer*>(m_pDeviceBuffer), &data, 0, 0,
                                                   QVGLK_DISCARD);
    return ok ? data : nullptr;
}

// Unlock has already cleared m_pLocked by now, so even when this answers false the accessors
// refuse to write.
bool QvgRenderBuffer::UnlockDeviceBuffer(QvgDevice* device) {
    if (!device) return false;
    return m_iKind == QVG_RB_INDICES ? device->UnLockIndexBuffer(static_cast<QvD3DIndexBuffer*>(m_pDeviceBuffer))
                                     : device->UnLockVertexBuffer(static_cast<QvD3DVertexBuffer*>(m_pDeviceBuffer));
}

}  // namespace qv_graph
