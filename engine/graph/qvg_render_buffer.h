#pragma once
// Vertex layouts of the engine's vertex-format codes, and the render buffer:
// one array of vertices or of 16-bit indices in system memory or in a device
// buffer, read and written element by element between Lock and Unlock.
// Codes are bit sets: 1 position, 2 pre-transformed position (x, y, z, rhw),
// 4 normal, 8 diffuse colour, 16/32/64/128 one to four texture sets, 256
// specular colour. Main thread only.
#include <cstdint>

namespace qv_base {
class QvVector3;
}

namespace qv_graph {

class QvgDevice;

enum : uint32_t {
    QVG_VF_POSITION = 1,
    QVG_VF_POSITION_RHW = 2,
    QVG_VF_NORMAL = 4,
    QVG_VF_DIFFUSE = 8,
    QVG_VF_TEX1 = 16,
    QVG_VF_TEX2 = 32,
    QVG_VF_TEX3 = 64,
    QVG_VF_TEX4 = 128,
    QVG_VF_SPECULAR = 256,
};

// Packs four channels 0..255 (each clamped) into 0xAARRGGBB.
uint32_t qvgPackColor(int r, int g, int b, int a);

// The layout of one vertex: position, normal (3 floats), colour (packed
// ARGB), texture sets, in that order.
class QvgVertexLayout {
public:
    static constexpr int32_t MAX_TEX_SETS = 8;

    QvgVertexLayout() { SetFormat(25); }

    // Bytes of one vertex of the code: 12 position, 16 pre-transformed
    // position, 12 normal, 4 colour, 4 specular, and 8/16/24/32 for the first
    // of the texture bits 16/32/64/128 that is set.
    static int32_t GetVertexSize(uint32_t code);

    // Accepts exactly the codes 5, 9, 10, 17, 18, 21, 25, 26, 29, 33, 34, 37,
    // 41, 42, 45, 69, 73, 77, 133, 137 and 141; any other code leaves the
    // layout as it was and answers false.
    bool SetFormat(uint32_t code);
    // A free layout: dims (setCount entries) gives each set's float count;
    // null means 2 floats a set. Set counts above MAX_TEX_SETS are cut.
    void SetLayout(int32_t positionComponents, bool hasNormal, bool hasColor, int32_t setCount,
                   const int32_t* dims);
    void SetFields(int32_t stride, int32_t positionComponents, int32_t normalOffset, int32_t colorOffset,
                   int32_t texOffset, int32_t texCount, const int32_t* texDims, const int32_t* texOffsets);

    int32_t m_iStride = 0;
    int32_t m_iPosCount = 3;
    int32_t m_iReserved = 0;
    int32_t m_iNormalOffset = -1;
    int32_t m_iColorOffset = -1;
    int32_t m_iTexOffset = -1;
    int32_t m_iTexCount = 0;
    int32_t m_aTexDim[MAX_TEX_SETS] = {};
    int32_t m_aTexOffset[MAX_TEX_SETS] = {};
};

// Storage and kind of a render buffer.
enum : int32_t { QVG_RB_SYSTEM = 0, QVG_RB_DEVICE = 1 };
enum : int32_t { QVG_RB_VERTICES = 0, QVG_RB_INDICES = 1 };

class QvgRenderBuffer {
public:
    QvgRenderBuffer() = default;
    ~QvgRenderBuffer();
    QvgRenderBuffer(const QvgRenderBuffer&) = delete;
    QvgRenderBuffer& operator=(const QvgRenderBuffer&) = delete;

    void SetStorage(int32_t storage, int32_t kind);
    QvgVertexLayout& Layout() { return m_layout; }
    const QvgVertexLayout& Layout() const { return m_layout; }
    int32_t GetStorage() const { return m_iStorage; }
    int32_t GetKind() const { return m_iKind; }
    int32_t GetCount() const { return m_iCount; }
    uint32_t GetBytes() const { return m_dwBytes; }
    // The device buffer while the storage is the device, else null.
    void* GetDeviceBuffer() const { return m_iStorage == QVG_RB_DEVICE ? m_pDeviceBuffer : nullptr; }

    // count x stride bytes for vertices, count x 2 for indices.
    [[nodiscard]] bool SetCount(QvgDevice* device, int32_t count);
    // Releases first. A refused device buffer falls back to system memory.
    [[nodiscard]] bool Allocate(QvgDevice* device, uint32_t bytes);
    void Release(QvgDevice* device);
    // Null without a buffer; device buffers are locked whole with discard.
    void* Lock(QvgDevice* device);
    bool Unlock(QvgDevice* device);
    void* GetLocked() const { return m_pLocked; }

    // Element accessors on the locked address: false (or null) when nothing is
    // locked, the index is outside 0 .. count - 1 or the component is missing.
    void* GetVertex(int32_t i) const;
    bool SetPosition(int32_t i, float x, float y, float z);
    bool SetPosition(int32_t i, const qv_base::QvVector3& v);
    bool GetPosition(int32_t i, float& x, float& y, float& z) const;
    bool GetPosition(int32_t i, qv_base::QvVector3& v) const;
    bool SetNormal(int32_t i, float x, float y, float z);
    bool GetNormal(int32_t i, float& x, float& y, float& z) const;
    bool SetColor(int32_t i, uint32_t color);
    bool SetColor(int32_t i, float r, float g, float b, float a);
    uint32_t* GetColorPtr(int32_t i) const;
    // set -1 writes every set; a set of dimension d takes u, v, w, 1 as far as d goes.
    bool SetTexCoord(int32_t i, float u, float v, float w, int32_t set);
    bool SetTexCoord(int32_t i, float u, float v, int32_t set) { return SetTexCoord(i, u, v, 0.0f, set); }
    bool GetTexCoord(int32_t i, float& u, float& v, int32_t set) const;
    bool SetIndex(int32_t i, uint16_t value);
    bool GetIndex(int32_t i, uint16_t& value) const;

private:
    uint8_t* Component(int32_t i, int32_t offset, int32_t bytes) const;
    // The device facet (qvg_render_buffer_device.cpp).
    void* CreateDeviceBuffer(QvgDevice* device, uint32_t bytes);
    void ReleaseDeviceBuffer(QvgDevice* device);
    void* LockDeviceBuffer(QvgDevice* device);
    bool UnlockDeviceBuffer(QvgDevice* device);

    int32_t m_iStorage = QVG_RB_SYSTEM;
    int32_t m_iKind = QVG_RB_VERTICES;
    void* m_pMemory = nullptr;        // system-memory block
    void* m_pDeviceBuffer = nullptr;  // device buffer
    void* m_pLocked = nullptr;
    QvgVertexLayout m_layout;
    int32_t m_iCount = 0;
    uint32_t m_dwBytes = 0;
};

}  // namespace qv_graph
