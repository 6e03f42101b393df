#include "present_shadow_fill.h"

#include "present_shadow_device.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

CPresentShadowFill::~CPresentShadowFill() {
    for (const STexture& texture : m_aTexture)
        if (texture.iHandle != 0) (void)m_Device.ReleaseTexture(texture.iHandle);
    if (m_iAlpha != 0) (void)m_Device.ReleaseTexture(m_iAlpha);
}

void CPresentShadowFill::Forget() {
    m_aTexture = {};
    m_iTurn = -1;
    m_iAlpha = 0;
    m_bMade = m_bTwoStage = false;
}

void CPresentShadowFill::MakeResources() {
    // One try: a device that cannot make the textures now will not later in
    // the run, and a failed try would log every frame.
    if (m_bMade) return;
    m_bMade = true;
    m_Pixels.assign(size_t(SHADOW_TARGET_SIZE) * SHADOW_TARGET_SIZE, 0u);
    m_Drawn = {};
    for (STexture& texture : m_aTexture) {
        texture = {};
        texture.iHandle = m_Device.CreateDynamicTexture(SHADOW_TARGET_SIZE, SHADOW_TARGET_SIZE, true);
        // Filled whole once: later silhouettes send only what changed.
        if (texture.iHandle != 0 && !m_Device.UpdateDynamicTexture(texture.iHandle, m_Pixels.data())) {
            (void)m_Device.ReleaseTexture(texture.iHandle);
            texture.iHandle = 0;
        }
        if (texture.iHandle == 0) {
            for (STexture& made : m_aTexture)
                if (made.iHandle != 0) (void)m_Device.ReleaseTexture(made.iHandle);
            m_aTexture = {};
            return;
        }
    }
    m_iAlpha = m_Device.CreateTexture("shadow_alpha", 0, true, 1, 0, false);
    m_bTwoStage = m_iAlpha != 0 && m_Device.IsStageUsable(1) != 0;
}

bool CPresentShadowFill::BeginSilhouette(const SShadowCamera& camera) {
    if (m_bInSilhouette) return false;
    MakeResources();
    if (m_aTexture[0].iHandle == 0) return false;
    m_bInSilhouette = true;
    std::copy(std::begin(camera.texture), std::end(camera.texture), std::begin(m_afTexture));
    m_fNear = camera.fNear;
    // Only the last silhouette's pixels are set: clearing them clears all.
    for (int32_t y = m_Drawn.y0; y < m_Drawn.y1; ++y)
        std::fill_n(m_Pixels.begin() + ptrdiff_t(y) * SHADOW_TARGET_SIZE + m_Drawn.x0, m_Drawn.x1 - m_Drawn.x0, 0u);
    m_Drawn = {};
    return true;
}

namespace {

// Positions on the picture in 1/256 of a pixel, as a rasteriser snaps them.
constexpr int64_t SUBPIXEL = 256;
// Farther out than this (in pixels) a vertex is not snapped but dropped with
// its triangle: no silhouette reaches there, and the products stay exact.
constexpr float FAR_PIXELS = 65536.0f;

int64_t Edge(const int64_t a[2], const int64_t b[2], int64_t px, int64_t py) {
    return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
}

// With rows running down and the triangle turned so its area is positive,
// a top edge runs to the right and a left edge runs up.
bool IsTopLeft(const int64_t a[2], const int64_t b[2]) {
    const int64_t dx = b[0] - a[0], dy = b[1] - a[1];
    return (dy == 0 && dx > 0) || dy < 0;
}

int64_t FloorDiv(int64_t v, int64_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

}  // namespace

void CPresentShadowFill::FillTriangle(const int64_t a[2], const int64_t b[2], const int64_t c[2]) {
    const int64_t area = Edge(a, b, c[0], c[1]);
    if (area == 0) return;
    if (area < 0) std::swap(b, c);   // both faces count
    const int64_t last = SHADOW_TARGET_SIZE - 1;
    // The pixel centres (integer positions) inside the triangle's box.
    const int64_t x0 = std::max<int64_t>(0, FloorDiv(std::min({a[0], b[0], c[0]}) + SUBPIXEL - 1, SUBPIXEL));
    const int64_t x1 = std::min<int64_t>(last, FloorDiv(std::max({a[0], b[0], c[0]}), SUBPIXEL));
    const int64_t y0 = std::max<int64_t>(0, FloorDiv(std::min({a[1], b[1], c[1]}) + SUBPIXEL - 1, SUBPIXEL));
    const int64_t y1 = std::min<int64_t>(last, FloorDiv(std::max({a[1], b[1], c[1]}), SUBPIXEL));
    if (x0 > x1 || y0 > y1) return;
    // A centre on an edge is the triangle's only for a top or left edge.
    const int64_t bias0 = IsTopLeft(b, c) ? 0 : 1, bias1 = IsTopLeft(c, a) ? 0 : 1, bias2 = IsTopLeft(a, b) ? 0 : 1;
    int32_t rowFirst = int32_t(x1) + 1, rowLast = -1;
    int32_t firstRow = -1, lastRow = -1;
    // Along a row each edge's value is e + step * (x - x0): it is not
    // negative on one side of a point, so each row's covered centres are one
    // span, found from the three edges without testing every centre.
    const int64_t step0 = -(c[1] - b[1]) * SUBPIXEL, step1 = -(a[1] - c[1]) * SUBPIXEL, step2 = -(b[1] - a[1]) * SUBPIXEL;
    const int64_t width = x1 - x0;
    // Narrows [lo, hi] (offsets from x0) to where e + step * k >= 0.
    auto narrow = [](int64_t e, int64_t step, int64_t& lo, int64_t& hi) {
        if (step == 0) {
            if (e < 0) hi = -1;
        } else if (step > 0) {
            lo = std::max(lo, e >= 0 ? 0 : FloorDiv(-e + step - 1, step));
        } else {
            hi = std::min(hi, e < 0 ? -1 : FloorDiv(e, -step));
        }
    };
    for (int64_t y = y0; y <= y1; ++y) {
        const int64_t px = x0 * SUBPIXEL, py = y * SUBPIXEL;
        int64_t lo = 0, hi = width;
        narrow(Edge(b, c, px, py) - bias0, step0, lo, hi);
        narrow(Edge(c, a, px, py) - bias1, step1, lo, hi);
        narrow(Edge(a, b, px, py) - bias2, step2, lo, hi);
        if (lo > hi) continue;
        uint32_t* row = m_Pixels.data() + size_t(y) * SHADOW_TARGET_SIZE;
        std::fill(row + (x0 + lo), row + (x0 + hi) + 1, SILHOUETTE_COLOR);
        rowFirst = std::min(rowFirst, int32_t(x0 + lo));
        rowLast = std::max(rowLast, int32_t(x0 + hi));
        if (firstRow < 0) firstRow = int32_t(y);
        lastRow = int32_t(y);
    }
    if (firstRow >= 0) m_Drawn = m_Drawn.Join({rowFirst, firstRow, rowLast + 1, lastRow + 1});
}

void CPresentShadowFill::DrawSilhouette(const float* xyz, int32_t vertexCount, const uint32_t* indices,
                                          int32_t indexCount) {
    if (!m_bInSilhouette || xyz == nullptr || indices == nullptr || vertexCount <= 0 || indexCount < 3) return;
    const float* m = m_afTexture;
    const float size = float(SHADOW_TARGET_SIZE);
    // Snapped positions of a triangle's corners; false for one behind the
    // camera's near plane or far off the picture.
    auto place = [&](uint32_t index, int64_t out[2]) {
        if (index >= uint32_t(vertexCount)) return false;
        const float* p = xyz + size_t(index) * 3;
        float h[4];
        for (int c = 0; c < 4; ++c) h[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
        if (!(h[3] >= m_fNear)) return false;
        // The receiver's texture coordinates (ProjectShadowReceiver) in pixels.
        const float x = (h[0] / h[3] * 0.5f + 0.5f) * size;
        const float y = (0.5f - h[1] / h[3] * 0.5f) * size;
        if (!(std::fabs(x) < FAR_PIXELS) || !(std::fabs(y) < FAR_PIXELS)) return false;
        out[0] = std::llround(double(x) * double(SUBPIXEL));
        out[1] = std::llround(double(y) * double(SUBPIXEL));
        return true;
    };
    for (int32_t i = 0; i + 2 < indexCount; i += 3) {
        int64_t a[2], b[2], c[2];
        if (place(indices[i], a) && place(indices[i + 1], b) && place(indices[i + 2], c)) FillTriangle(a, b, c);
    }
}

void CPresentShadowFill::EndSilhouette() {
    if (!m_bInSilhouette) return;
    m_bInSilhouette = false;
    m_iTurn = (m_iTurn + 1) % TEXTURE_TURNS;
    STexture& texture = m_aTexture[size_t(m_iTurn)];
    // What the texture held before is cleared with what is new.
    const SRect send = texture.held.Join(m_Drawn);
    texture.held = m_Drawn;
    if (send.IsEmpty()) return;
    const uint32_t* first = m_Pixels.data() + size_t(send.y0) * SHADOW_TARGET_SIZE + size_t(send.x0);
    if (!m_Device.UpdateDynamicTextureRect(texture.iHandle, send.x0, send.y0, send.x1 - send.x0, send.y1 - send.y0,
                                           first, SHADOW_TARGET_SIZE))
        (void)m_Device.UpdateDynamicTexture(texture.iHandle, m_Pixels.data());
}

void CPresentShadowFill::DrawReceiver(const SShadowVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                                      int32_t indexCount) {
    if (m_iTurn < 0 || vertices == nullptr || indices == nullptr || vertexCount <= 0 || indexCount < 3) return;
    const SRect& held = m_aTexture[size_t(m_iTurn)].held;
    if (held.IsEmpty()) return;   // nothing to darken
    // A triangle's texture coordinates stay within its corners' range, and
    // the filtered texture (clamped at its edges) reads a texel only within
    // a texel of its centre: a range more than a texel clear of the
    // silhouette reads black alone. A coordinate that is not a finite number
    // keeps its triangle.
    const float size = float(SHADOW_TARGET_SIZE);
    const float x0 = float(held.x0) - 1.0f, x1 = float(held.x1) + 1.0f;
    const float y0 = float(held.y0) - 1.0f, y1 = float(held.y1) + 1.0f;
    auto apart = [size](float lo, float hi, float from, float to) {
        return std::clamp(hi * size, 0.0f, size) < from || std::clamp(lo * size, 0.0f, size) > to;
    };
    m_Shaded.clear();
    for (int32_t i = 0; i + 2 < indexCount; i += 3) {
        const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
        const SShadowVertex &p = vertices[a], &q = vertices[b], &r = vertices[c];
        const bool known = std::isfinite(p.u0) && std::isfinite(q.u0) && std::isfinite(r.u0) &&
                           std::isfinite(p.v0) && std::isfinite(q.v0) && std::isfinite(r.v0);
        const float u0 = std::min({p.u0, q.u0, r.u0}), u1 = std::max({p.u0, q.u0, r.u0});
        const float v0 = std::min({p.v0, q.v0, r.v0}), v1 = std::max({p.v0, q.v0, r.v0});
        if (known && (apart(u0, u1, x0, x1) || apart(v0, v1, y0, y1))) continue;
        m_Shaded.insert(m_Shaded.end(), {a, b, c});
    }
    if (m_Shaded.empty()) return;
    DrawShadowReceiver(m_Device, GetTarget(), m_iAlpha, m_bTwoStage, vertices, vertexCount, m_Shaded.data(),
                       int32_t(m_Shaded.size()));
}

std::unique_ptr<IPresentShadowDevice> CreatePresentShadowDevice(qv_graph::QvgDevice& device) {
    if (device.IsSoftwareRasterizer()) return std::make_unique<CPresentShadowFill>(device);
    return std::make_unique<CPresentShadowDevice>(device);
}
