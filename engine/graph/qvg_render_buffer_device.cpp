// The render buffer's device facet: buffers made, locked and released through
// the graphics device.
#include "qvg_render_buffer.h"

#include "qvg_resources_impl.h"

namespace qv_graph {

void* QvgRenderBuffer::CreateDeviceBuffer(QvgDevice* device, uint32_t bytes) {
    (void)device;
    (void)bytes;
    return nullptr;
}

void QvgRenderBuffer::ReleaseDeviceBuffer(QvgDevice* device) { (void)device; }

void* QvgRenderBuffer::LockDeviceBuffer(QvgDevice* device) {
    (void)device;
    return nullptr;
}

bool QvgRenderBuffer::UnlockDeviceBuffer(QvgDevice* device) {
    (void)device;
    return false;
}

}  // namespace qv_graph
