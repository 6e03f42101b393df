/*
 * Computes vertex layouts as byte offsets and uses them to address single components inside one
 * raw block of vertices or indices. A layout is fixed first, then SetCount turns the element count
 * into bytes and allocates. Lock publishes the block's address in m_pLocked, and the element
 * accessors work through that address until Unlock or Release clears it. The block is either
 * system memory or a device buffer, and the accessors do not need to know which.
 */
#include "qvg_render_buffer.h"

#include "qv_memory.h"
#include "qvg_resources_impl.h"
#include "qvm_vertex.h"

#include <algorithm>
#include <cstring>

namespace qv_graph {

// The clamped value becomes unsigned before shifting, so an alpha of 255 moved up 24 bits cannot
// overflow a signed int. Example: r 300, g 128, b -5, a 255 clamp to 255, 128, 0, 255 and pack to
// 0xFFFF8000.
uint32_t qvgPackColor(int r, int g, int b, int a) {
    auto clamp = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return (clamp(a) << 24) | (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

int32_t QvgVertexLayout::GetVertexSize(uint32_t code) {
    int32_t size = 0;
    if (code & QVG_VF_POSITION) size += 12;
    if (code & QVG_VF_POSITION_RHW) size += 16;
    if (code & QVG_VF_NORMAL) size += 12;
    if (code & QVG_VF_DIFFUSE) size += 4;
    // The device's vertex layout has the specular colour too; a vertex of
    // code 285 is 40 bytes there, so it is 40 bytes here.
    if (code & QVG_VF_SPECULAR) size += 4;
    // Only the lowest texture bit counts, because the bits name a number of sets rather than
    // adding up: 16 and 32 together still give 8 bytes.
    if (code & QVG_VF_TEX1) size += 8;
    else if (code & QVG_VF_TEX2) size += 16;
    else if (code & QVG_VF_TEX3) size += 24;
    else if (code & QVG_VF_TEX4) size += 32;
    return size;
}

bool QvgVertexLayout::SetFormat(uint32_t code) {
    static constexpr uint32_t ACCEPTED[] = {5,  9,  10, 17, 18, 21, 25, 26,  29,  33, 34,
                                            37, 41, 42, 45, 69, 73, 77, 133, 137, 141};
    // Each accepted code has exactly one position bit, at most one texture bit and no specular
    // bit, so the stride computed below equals GetVertexSize for the same code.
    if (std::find(std::begin(ACCEPTED), std::end(ACCEPTED), code) == std::end(ACCEPTED)) return false;
    int32_t sets = 0;
    if (code & QVG_VF_TEX1) sets = 1;
    else if (code & QVG_VF_TEX2) sets = 2;
    else if (code & QVG_VF_TEX3) sets = 3;
    else if (code & QVG_VF_TEX4) sets = 4;
    // Null dims gives two floats a set. Code 25 (1 + 8 + 16) puts colour at 12 and texture at 16
    // with stride 24; code 26 has four position floats, so colour moves to 16, texture to 20 and
    // the stride is 28.
    SetLayout((code & QVG_VF_POSITION_RHW) ? 4 : 3, (code & QVG_VF_NORMAL) != 0, (code & QVG_VF_DIFFUSE) != 0,
              sets, nullptr);
    return true;
}

void QvgVertexLayout::SetLayout(int32_t positionComponents, bool hasNormal, bool hasColor, int32_t setCount,
                                const int32_t* dims) {
    setCount = std::clamp(setCount, 0, MAX_TEX_SETS);
    m_iPosCount = positionComponents;
    m_iReserved = 0;
    int32_t offset = positionComponents * 4;
    // -1 marks a missing component. Component refuses negative offsets, so the normal and colour
    // accessors need no separate presence test.
    m_iNormalOffset = -1;
    if (hasNormal) {
        m_iNormalOffset = offset;
        offset += 12;
    }
    m_iColorOffset = -1;
    if (hasColor) {
        m_iColorOffset = offset;
        offset += 4;
    }
    m_iTexCount = setCount;
    m_iTexOffset = setCount > 0 ? offset : -1;
    for (int32_t k = 0; k < MAX_TEX_SETS; ++k) {
        m_aTexDim[k] = 0;
        m_aTexOffset[k] = 0;
    }
    for (int32_t k = 0; k < setCount; ++k) {
        // Four is the upper limit because SetTexCoord copies from an array of four floats.
        m_aTexDim[k] = dims ? std::clamp(dims[k], 0, 4) : 2;
        m_aTexOffset[k] = offset;
        offset += m_aTexDim[k] * 4;
    }
    m_iStride = offset;
}

// Takes offsets and stride as given instead of deriving them, so the caller answers for their
// agreement. Only the set count is clamped; entries past it, or whose array is null, become 0.
void QvgVertexLayout::SetFields(int32_t stride, int32_t positionComponents, int32_t normalOffset,
                                int32_t colorOffset, int32_t texOffset, int32_t texCount, const int32_t* texDims,
                                const int32_t* texOffsets) {
    m_iStride = stride;
    m_iPosCount = positionComponents;
    m_iReserved = 0;
    m_iNormalOffset = normalOffset;
    m_iColorOffset = colorOffset;
    m_iTexOffset = texOffset;
    m_iTexCount = std::clamp(texCount, 0, MAX_TEX_SETS);
    for (int32_t k = 0; k < MAX_TEX_SETS; ++k) {
        m_aTexDim[k] = (texDims && k < m_iTexCount) ? texDims[k] : 0;
        m_aTexOffset[k] = (texOffsets && k < m_iTexCount) ? texOffsets[k] : 0;
    }
}

QvgRenderBuffer::~QvgRenderBuffer() {
    // A device buffer must have been released through its device; the
    // system block is ours to free.
    if (m_pMemory) QV_FREE(m_pMemory);
}

// Anything other than the device or index constant falls back to system memory or vertices.
// Nothing is released here, and the kind later selects the device's release call and cast, so
// change it only while no device buffer is held.
void QvgRenderBuffer::SetStorage(int32_t storage, int32_t kind) {
    m_iStorage = storage == QVG_RB_DEVICE ? QVG_RB_DEVICE : QVG_RB_SYSTEM;
    m_iKind = kind == QVG_RB_INDICES ? QVG_RB_INDICES : QVG_RB_VERTICES;
}

// For vertices the layout must be set beforehand, since the stride is read here. Every call drops
// the old block and its contents, also when it fails, and a failure leaves the count at 0.
bool QvgRenderBuffer::SetCount(QvgDevice* device, int32_t count) {
    if (count < 0) count = 0;
    const uint64_t unit = m_iKind == QVG_RB_INDICES ? 2u : uint64_t(std::max(m_layout.m_iStride, 0));
    // The product is formed in 64 bits so that it can be checked against the 32-bit byte count:
    // 200,000,000 vertices of 24 bytes make 4,800,000,000, which is above 4,294,967,295 and is
    // refused.
    const uint64_t bytes = uint64_t(count) * unit;
    if (bytes > UINT32_MAX) {
        QVG_RESOURCE_LOG(qvgResourceLog(), Error, "QvgRenderBuffer: %d elements of %u bytes are too many.\n", count,
                unsigned(unit));
        Release(device);
        m_iCount = 0;
        return false;
    }
    m_iCount = count;
    if (!Allocate(device, uint32_t(bytes))) {
        m_iCount = 0;
        return false;
    }
    return true;
}

bool QvgRenderBuffer::Allocate(QvgDevice* device, uint32_t bytes) {
    Release(device);
    if (m_iStorage == QVG_RB_DEVICE) {
        m_pDeviceBuffer = CreateDeviceBuffer(device, bytes);
        if (m_pDeviceBuffer) {
            m_dwBytes = bytes;
            return true;
        }
        // The switch lasts: later allocations also use system memory until SetStorage asks for the
        // device again. A request for 0 bytes gets here too, as CreateDeviceBuffer answers null
        // for it.
        m_iStorage = QVG_RB_SYSTEM;   // the device refused: system memory instead
    }
    // At least one byte is requested, so an empty buffer still has a block and Lock returns an
    // address for it.
    m_pMemory = QV_MALLOC(bytes ? bytes : 1);
    if (!m_pMemory) {
        QVG_RESOURCE_LOG(qvgResourceLog(), Error, "QvgRenderBuffer: cannot allocate %u bytes.\n", bytes);
        return false;
    }
    m_dwBytes = bytes;
    return true;
}

void QvgRenderBuffer::Release(QvgDevice* device) {
    // Cleared first, so no accessor can reach the block once it is gone.
    m_pLocked = nullptr;
    if (m_pMemory) {
        QV_FREE(m_pMemory);
        m_pMemory = nullptr;
    }
    if (m_pDeviceBuffer) {
        ReleaseDeviceBuffer(device);
        m_pDeviceBuffer = nullptr;
    }
    m_dwBytes = 0;
}

void* QvgRenderBuffer::Lock(QvgDevice* device) {
    if (m_pMemory) {
        m_pLocked = m_pMemory;
    } else if (m_pDeviceBuffer) {
        m_pLocked = LockDeviceBuffer(device);
    } else {
        m_pLocked = nullptr;
    }
    return m_pLocked;
}

bool QvgRenderBuffer::Unlock(QvgDevice* device) {
    // Remembered before the pointer is cleared, so the device is asked to unlock only after a lock
    // that succeeded. System memory has nothing to unlock and answers true.
    const bool wasLocked = m_pLocked != nullptr;
    m_pLocked = nullptr;
    if (m_pDeviceBuffer && wasLocked) return UnlockDeviceBuffer(device);
    return true;
}

void* QvgRenderBuffer::GetVertex(int32_t i) const {
    if (!m_pLocked || i < 0 || i >= m_iCount || m_iKind != QVG_RB_VERTICES) return nullptr;
    return static_cast<uint8_t*>(m_pLocked) + size_t(i) * size_t(m_layout.m_iStride);
}

// The common gate of the vertex accessors: it checks that the component lies inside the stride,
// then GetVertex checks lock, index and kind. The accessors copy with memcpy, so the address needs
// no float alignment.
uint8_t* QvgRenderBuffer::Component(int32_t i, int32_t offset, int32_t bytes) const {
    if (offset < 0 || offset + bytes > m_layout.m_iStride) return nullptr;
    auto* vertex = static_cast<uint8_t*>(GetVertex(i));
    return vertex ? vertex + offset : nullptr;
}

bool QvgRenderBuffer::SetPosition(int32_t i, float x, float y, float z) {
    // Only x, y and z are touched; in a pre-transformed layout the fourth float keeps its value.
    uint8_t* p = Component(i, 0, 12);
    if (!p) return false;
    const float v[3] = {x, y, z};
    std::memcpy(p, v, sizeof v);
    return true;
}

bool QvgRenderBuffer::SetPosition(int32_t i, const qv_base::QvVector3& v) { return SetPosition(i, v.x, v.y, v.z); }

bool QvgRenderBuffer::GetPosition(int32_t i, float& x, float& y, float& z) const {
    const uint8_t* p = Component(i, 0, 12);
    if (!p) return false;
    float v[3];
    std::memcpy(v, p, sizeof v);
    x = v[0];
    y = v[1];
    z = v[2];
    return true;
}

bool QvgRenderBuffer::GetPosition(int32_t i, qv_base::QvVector3& v) const { return GetPosition(i, v.x, v.y, v.z); }

bool QvgRenderBuffer::SetNormal(int32_t i, float x, float y, float z) {
    uint8_t* p = Component(i, m_layout.m_iNormalOffset, 12);
    if (!p) return false;
    const float v[3] = {x, y, z};
    std::memcpy(p, v, sizeof v);
    return true;
}

bool QvgRenderBuffer::GetNormal(int32_t i, float& x, float& y, float& z) const {
    const uint8_t* p = Component(i, m_layout.m_iNormalOffset, 12);
    if (!p) return false;
    float v[3];
    std::memcpy(v, p, sizeof v);
    x = v[0];
    y = v[1];
    z = v[2];
    return true;
}

bool QvgRenderBuffer::SetColor(int32_t i, uint32_t color) {
    uint8_t* p = Component(i, m_layout.m_iColorOffset, 4);
    if (!p) return false;
    std::memcpy(p, &color, 4);
    return true;
}

bool QvgRenderBuffer::SetColor(int32_t i, float r, float g, float b, float a) {
    // The conversion truncates, so 0.5 gives 127; values outside 0 to 1 are clamped by
    // qvgPackColor.
    return SetColor(i, qvgPackColor(int(r * 255.0f), int(g * 255.0f), int(b * 255.0f), int(a * 255.0f)));
}

uint32_t* QvgRenderBuffer::GetColorPtr(int32_t i) const {
    return reinterpret_cast<uint32_t*>(Component(i, m_layout.m_iColorOffset, 4));
}

bool QvgRenderBuffer::SetTexCoord(int32_t i, float u, float v, float w, int32_t set) {
    if (m_layout.m_iTexOffset < 0 || set >= m_layout.m_iTexCount || set < -1) return false;
    const int32_t first = set < 0 ? 0 : set;
    const int32_t last = set < 0 ? m_layout.m_iTexCount : set + 1;
    int32_t offset = m_layout.m_iTexOffset;
    // Sets are taken to lie back to back from m_iTexOffset. With code 33 the sets start at 12 and
    // 20: set 1 skips 2 * 4 bytes and writes at 20.
    for (int32_t k = 0; k < first; ++k) offset += m_layout.m_aTexDim[k] * 4;
    for (int32_t k = first; k < last; ++k) {
        const int32_t dim = m_layout.m_aTexDim[k];
        uint8_t* p = Component(i, offset, dim * 4);
        if (!p) return false;
        const float values[4] = {u, v, w, 1.0f};
        std::memcpy(p, values, size_t(dim) * 4);
        offset += dim * 4;
    }
    return true;
}

bool QvgRenderBuffer::GetTexCoord(int32_t i, float& u, float& v, int32_t set) const {
    if (m_layout.m_iTexOffset < 0 || set < 0 || set >= m_layout.m_iTexCount) return false;
    int32_t offset = m_layout.m_iTexOffset;
    for (int32_t k = 0; k < set; ++k) offset += m_layout.m_aTexDim[k] * 4;
    const uint8_t* p = Component(i, offset, 8);
    if (!p) return false;
    float values[2];
    std::memcpy(values, p, sizeof values);
    u = values[0];
    v = values[1];
    return true;
}

bool QvgRenderBuffer::SetIndex(int32_t i, uint16_t value) {
    // Indices have a fixed size of 2 bytes, so the layout plays no part and the checks are made
    // here instead of in Component.
    if (!m_pLocked || i < 0 || i >= m_iCount || m_iKind != QVG_RB_INDICES) return false;
    std::memcpy(static_cast<uint8_t*>(m_pLocked) + size_t(i) * 2, &value, 2);
    return true;
}

bool QvgRenderBuffer::GetIndex(int32_t i, uint16_t& value) const {
    if (!m_pLocked || i < 0 || i >= m_iCount || m_iKind != QVG_RB_INDICES) return false;
    std::memcpy(&value, static_cast<const uint8_t*>(m_pLocked) + size_t(i) * 2, 2);
    return true;
}

}  // namespace qv_graph
