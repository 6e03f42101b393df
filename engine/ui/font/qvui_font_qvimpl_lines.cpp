// The engine font's kept text pictures: a laid-out text drawn again frame
// after frame becomes one quad over a picture of its pixels, made once from
// the glyph pages' texels as the device samples them for the glyph quads
// (point samples where a glyph is drawn at its rendered size or larger,
// bilinear ones where it is drawn smaller), so the picture drawn one texel a
// pixel shows what the glyphs showed. Glyph quads of a layout never overlap
// (each spans its advance); where they would, their coverages combine as
// drawing them one after the other does at full opacity (a + b(1 - a)).
#include "qvui_font_qvimpl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace ui {

namespace {

constexpr uint32_t WHITE = 0x00FFFFFFu;

uint64_t HashRecords(const std::vector<SUiLayoutRecord>& records) {
    uint64_t hash = 14695981039346656037ull;
    const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
    for (size_t i = 0; i < records.size() * sizeof(SUiLayoutRecord); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

bool SameRecords(const std::vector<SUiLayoutRecord>& a, const std::vector<SUiLayoutRecord>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SUiLayoutRecord)) == 0;
}

// The alpha of a page texel, the page wrapping as its texture does.
int32_t PageAlpha(std::span<const uint32_t> page, int64_t x, int64_t y) {
    const int64_t n = UI_GLYPH_PAGE_SIZE;
    const size_t at = size_t(((y % n + n) % n) * n + (x % n + n) % n);
    return int32_t(page[at] >> 24);
}

// The alpha the device samples at (u, v), in texels over the page: the
// nearest texel, or the four around it weighted in 256ths of a texel (the
// position rounded to the nearest 256th), as the rasteriser's fixed-point
// filter does: on llvmpipe the picture then shows the glyphs' very values.
int32_t SampleAlpha(std::span<const uint32_t> page, double u, double v, bool linear) {
    if (!linear) return PageAlpha(page, int64_t(std::floor(u)), int64_t(std::floor(v)));
    const int64_t fu = int64_t(std::lround(u * 256.0)) - 128, fv = int64_t(std::lround(v * 256.0)) - 128;
    const int64_t x = fu >> 8, y = fv >> 8;
    const int32_t wx = int32_t(fu & 255), wy = int32_t(fv & 255);
    auto lerp = [](int32_t a, int32_t b, int32_t w) { return (a * (256 - w) + b * w + 128) >> 8; };
    const int32_t low = lerp(PageAlpha(page, x, y), PageAlpha(page, x + 1, y), wx);
    const int32_t high = lerp(PageAlpha(page, x, y + 1), PageAlpha(page, x + 1, y + 1), wx);
    return lerp(low, high, wy);
}

}  // namespace

size_t QvUiFontImpl_Qv::KeptCost(const KeptLine& line) {
    // The record list counts too, so that lines without ink are not free.
    return line.coverage.size() + line.records.size() + 16;
}

uint32_t QvUiFontImpl_Qv::SweepKeptLines() {
    const uint32_t frame = m_pHost->GetFrame();
    if (frame == 0 || frame == m_dwKeptSweep) return frame;
    // Once a frame: lines not drawn for a while give their room back. The
    // lines are walked only when the oldest of them may be due.
    m_dwKeptSweep = frame;
    if (frame - m_dwKeptOldest <= UI_KEPT_LINE_FRAMES) return frame;
    uint32_t oldest = frame;
    for (auto it = m_keptLines.begin(); it != m_keptLines.end();) {
        auto next = std::next(it);
        if (frame - it->second.lastFrame > UI_KEPT_LINE_FRAMES)
            ForgetKeptLine(it);
        else if (frame - it->second.lastFrame > frame - oldest)
            oldest = it->second.lastFrame;
        it = next;
    }
    m_dwKeptOldest = oldest;
    return frame;
}

bool QvUiFontImpl_Qv::DrawMarkedLine(SUiKeptTextMark& mark, const char* text, const KeptInputs& inputs,
                                     uint32_t color) {
    if (mark.pOwner != this || !m_pHost) return false;
    const uint32_t frame = SweepKeptLines();
    // A line forgotten since (by the sweep too) may have taken the mark's line with it.
    if (frame == 0 || mark.qwGeneration != m_qwKeptGeneration || mark.strText != text) return false;
    int32_t dx = 0, dy = 0;
    if (mark.anInputs != inputs && !MovedWhole(mark.anInputs, inputs, dx, dy)) return false;
    KeptLine& line = *static_cast<KeptLine*>(mark.pLine);
    line.lastFrame = frame;
    if (!DrawKeptPicture(line, mark.nLeft + dx, mark.nTop + dy, color)) return false;
    // The mark follows the text, so that it stays still from here on.
    mark.anInputs = inputs;
    mark.nLeft += dx;
    mark.nTop += dy;
    ++m_qwKeptMarkHits;
    return true;
}

bool QvUiFontImpl_Qv::MovedWhole(const KeptInputs& was, const KeptInputs& now, int32_t& dx, int32_t& dy) {
    // Inputs: the rectangle (0-3), its visible part (4-7), alignment, size, wrap.
    static_assert(std::tuple_size_v<KeptInputs> == 11, "every input is either moved or compared below");
    // Only an unclipped text moves its layout whole: the visible part then is
    // the rectangle, which starts inside the limit (at 0 or right of it), so
    // the centring sums stay positive and their halves move with it; a text
    // the clip cuts is cut elsewhere once moved.
    for (const KeptInputs* in : {&was, &now})
        for (size_t i = 0; i < 4; ++i)
            if ((*in)[i] != (*in)[i + 4]) return false;
    if (was[0] < 0 || was[1] < 0 || now[0] < 0 || now[1] < 0) return false;
    dx = now[0] - was[0];
    dy = now[1] - was[1];
    return now[2] - was[2] == dx && now[3] - was[3] == dy && now[8] == was[8] && now[9] == was[9] &&
           now[10] == was[10];
}

bool QvUiFontImpl_Qv::DrawKeptLine(uint32_t color, SUiKeptTextMark* mark, const char* text,
                                   const KeptInputs& inputs) {
    if (!m_pHost || m_layout.empty()) return false;
    const uint32_t frame = SweepKeptLines();
    if (frame == 0) return false;
    // The layout from the corner of its bounds: the same text drawn elsewhere is the same picture.
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const SUiLayoutRecord& r : m_layout) {
        left = std::min<int32_t>(left, r.destX);
        top = std::min<int32_t>(top, r.destY);
        right = std::max<int32_t>(right, r.destX + r.destWidth);
        bottom = std::max<int32_t>(bottom, r.destY + r.destHeight);
    }
    const int32_t width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0 || width > UI_KEPT_LINE_MAX || height > UI_KEPT_LINE_MAX) return false;
    m_keptRecords.assign(m_layout.begin(), m_layout.end());
    for (SUiLayoutRecord& r : m_keptRecords) {
        r.destX = int16_t(r.destX - left);
        r.destY = int16_t(r.destY - top);
    }
    const uint64_t hash = HashRecords(m_keptRecords);
    auto it = m_keptLines.find(hash);
    if (it != m_keptLines.end() && !SameRecords(it->second.records, m_keptRecords)) return false;   // a collision
    if (it == m_keptLines.end()) {
        if (!MakeKeptRoom(size_t(width) * size_t(height) + m_keptRecords.size() + 16, frame)) return false;
        KeptLine line;
        line.records = m_keptRecords;
        if (!ComposeKeptLine(line, width, height)) return false;
        m_nKeptTexels += KeptCost(line);
        it = m_keptLines.emplace(hash, std::move(line)).first;
    }
    KeptLine& line = it->second;
    line.lastFrame = frame;
    if (!DrawKeptPicture(line, left, top, color)) return false;
    if (mark) {
        mark->pOwner = this;
        mark->pLine = &line;
        mark->qwGeneration = m_qwKeptGeneration;
        mark->strText.assign(text);
        mark->anInputs = inputs;
        mark->nLeft = left;
        mark->nTop = top;
    }
    return true;
}

bool QvUiFontImpl_Qv::DrawKeptPicture(KeptLine& line, int32_t left, int32_t top, uint32_t color) {
    if (line.width == 0) return true;   // no ink: nothing to draw
    // Glyph quads batched before this text go first, as they would have.
    for (Page& page : m_aPages)
        if (!page.quads.empty()) FlushScreenBatch(page);
    const float x0 = float(left + line.inkX) - 0.5f, y0 = float(top + line.inkY) - 0.5f;
    const float x1 = x0 + float(line.width), y1 = y0 + float(line.height), z = float(m_pHost->GetDepth());
    const SUiGlyphVertex corners[4] = {{x0, y0, z, 1, color, 0, 0},
                                       {x0, y1, z, 1, color, 0, 1},
                                       {x1, y1, z, 1, color, 1, 1},
                                       {x1, y0, z, 1, color, 1, 0}};
    // A picture the host lost (its atlas went with a device) is given again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (line.picture == 0) {
            m_keptTexels.resize(line.coverage.size());
            for (size_t i = 0; i < line.coverage.size(); ++i) m_keptTexels[i] = (uint32_t(line.coverage[i]) << 24) | WHITE;
            line.picture = m_pHost->AddTextPicture(m_keptTexels.data(), line.width, line.height);
        }
        if (line.picture == 0) return false;   // no room: the glyphs, this time
        if (m_pHost->DrawTextPicture(line.picture, corners)) return true;
        if (attempt == 0 && m_pHost->GetFrame() != 0) {
            m_pHost->ReleaseTextPicture(line.picture);
            line.picture = 0;
        }
    }
    return false;
}

bool QvUiFontImpl_Qv::ComposeKeptLine(KeptLine& line, int32_t width, int32_t height) {
    m_keptCoverage.assign(size_t(width) * size_t(height), 0);
    for (const SUiLayoutRecord& r : line.records) {
        const SUiGlyph& glyph = GetGlyph(r.key & 0xFFFF);
        if (!glyph.byCached || glyph.byPage >= UI_GLYPH_PAGES) return false;
        const std::span<const uint32_t> page = GetPagePixels(glyph.byPage);
        if (page.empty() || r.destWidth <= 0 || r.destHeight <= 0) continue;
        // As AddQuad maps the quad: the quad's top edge shows texture row srcY + srcHeight.
        const double ku = double(r.srcWidth) / r.destWidth, kv = double(r.srcHeight) / r.destHeight;
        const bool linear = ku > 1.0 || kv > 1.0;   // drawn smaller: the filter minifies
        const double u0 = double(glyph.byColumn) * m_iCellSize + r.srcX;
        const double vTop = double(glyph.byRow) * m_iCellSize + r.srcY + r.srcHeight;
        for (int32_t j = 0; j < r.destHeight; ++j) {
            const double v = vTop - (j + 0.5) * kv;
            uint8_t* row = &m_keptCoverage[size_t(r.destY + j) * size_t(width) + size_t(r.destX)];
            for (int32_t i = 0; i < r.destWidth; ++i) {
                const int32_t a = SampleAlpha(page, u0 + (i + 0.5) * ku, v, linear);
                row[i] = uint8_t(row[i] + (a * (255 - row[i]) + 127) / 255);
            }
        }
    }
    // Only the inked part is kept and drawn: the rest would blend nothing.
    int32_t inkLeft = width, inkRight = 0, inkTop = height, inkBottom = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (m_keptCoverage[size_t(y) * size_t(width) + size_t(x)] == 0) continue;
            inkLeft = std::min(inkLeft, x);
            inkRight = std::max(inkRight, x + 1);
            inkTop = std::min(inkTop, y);
            inkBottom = std::max(inkBottom, y + 1);
        }
    }
    if (inkRight <= inkLeft) return true;
    line.inkX = inkLeft;
    line.inkY = inkTop;
    line.width = inkRight - inkLeft;
    line.height = inkBottom - inkTop;
    line.coverage.resize(size_t(line.width) * size_t(line.height));
    for (int32_t y = 0; y < line.height; ++y) {
        const uint8_t* from = &m_keptCoverage[size_t(y + inkTop) * size_t(width) + size_t(inkLeft)];
        std::copy_n(from, line.width, &line.coverage[size_t(y) * size_t(line.width)]);
    }
    return true;
}

bool QvUiFontImpl_Qv::MakeKeptRoom(size_t texels, uint32_t frame) {
    if (texels > m_nKeptBudget) return false;
    if (m_nKeptTexels + texels <= m_nKeptBudget) return true;
    // Once a frame has found no idle line, none turns idle before the next
    // frame: the rest of its texts that do not fit are refused at once.
    if (m_bKeptNoRoom && m_dwKeptNoRoom == frame) return false;
    // The longest unused first; lines drawn this frame or the last stay, so
    // that a crowd too large for the room keeps what it has rather than
    // making every picture again each frame.
    std::vector<std::pair<uint32_t, uint64_t>>& idle = m_keptIdle;
    idle.clear();
    for (const auto& [hash, line] : m_keptLines)
        if (frame - line.lastFrame > 1) idle.emplace_back(line.lastFrame, hash);
    std::sort(idle.begin(), idle.end());
    for (const auto& [last, hash] : idle) {
        if (m_nKeptTexels + texels <= m_nKeptBudget) break;
        ForgetKeptLine(m_keptLines.find(hash));
    }
    if (m_nKeptTexels + texels <= m_nKeptBudget) return true;
    m_bKeptNoRoom = true;
    m_dwKeptNoRoom = frame;
    return false;
}

uint64_t QvUiFontImpl_Qv::NextKeptGeneration() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void QvUiFontImpl_Qv::ForgetKeptLine(std::unordered_map<uint64_t, KeptLine>::iterator line) {
    if (line->second.picture != 0 && m_pHost) m_pHost->ReleaseTextPicture(line->second.picture);
    m_nKeptTexels -= KeptCost(line->second);
    m_keptLines.erase(line);
    m_qwKeptGeneration = NextKeptGeneration();
}

void QvUiFontImpl_Qv::ForgetKeptLines() {
    while (!m_keptLines.empty()) ForgetKeptLine(m_keptLines.begin());
}

}  // namespace ui
