#include "qvui_atlas.h"

#include "qv_d3d8_types.h"
#include "qvg_device.h"
#include "qvg_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ui {

using namespace qv_graph;

namespace {

// Texture coordinates in a page are nudged this far (in texels) along the
// axis, as the standalone coordinates are by their small epsilon: a pixel
// centre that falls exactly on a texel edge then takes the texel after it in
// both, despite the page's coarser float steps.
constexpr float PAGE_NUDGE = 1.0f / 256.0f;

// The device format of a texture; 0 (nothing is placed) from a manager that cannot tell.
uint32_t TextureFormat(QvgTexture& textures, int32_t texture) { return textures.GetTextureFormat(texture); }

int64_t Area(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return int64_t(x1 - x0) * (y1 - y0); }

// Generations are unique over all atlases, so that a note kept for an atlas
// that is gone never matches a new one made at the same address.
uint32_t NextGeneration() {
    static uint32_t last = 0;
    return ++last;
}

// The live atlases, for the images' eviction. Never destroyed: atlases live
// in function-local statics made before the first atlas (the desktop's), and
// their destructors at exit come after the static destructor of a list made
// here would have run.
std::vector<QvUiAtlas*>& LiveAtlases() {
    static auto* atlases = new std::vector<QvUiAtlas*>;
    return *atlases;
}

}  // namespace

void UiAtlasEvict(QvgDevice* device, int32_t texture) {
    if (!device || texture == 0) return;
    for (QvUiAtlas* atlas : LiveAtlases()) atlas->EvictOn(device, texture);
}

QvUiAtlas::QvUiAtlas() : m_dwGeneration(NextGeneration()) { LiveAtlases().push_back(this); }

QvUiAtlas::~QvUiAtlas() {
    // The device may be gone already (its owner ends first): the pages are
    // left to its texture manager, which frees every texture when it shuts down.
    auto& live = LiveAtlases();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void QvUiAtlas::Init(QvgDevice* device) {
    if (device == m_pDevice) return;
    Clear();
    m_pDevice = device;
    m_bNoPages = false;
}

void QvUiAtlas::Clear() {
    if (m_pDevice) {
        if (QvgTexture* textures = m_pDevice->GetTextureManager()) {
            for (const Page& page : m_aPages) {
                if (page.texture != 0) (void)textures->ReleaseTexture(page.texture);
            }
        }
    }
    m_aPages.clear();
    m_mapEntries.clear();
    m_mapTiled.clear();
    m_iTiledTexels = 0;
    m_dwGeneration = NextGeneration();
}

bool QvUiAtlas::Holds(int32_t texture) const {
    const auto it = m_mapEntries.find(texture);
    return it != m_mapEntries.end() && it->second.place.page >= 0;
}

const SUiAtlasPlace& QvUiAtlas::Find(int32_t texture) {
    const auto it = m_mapEntries.find(texture);
    if (it != m_mapEntries.end()) return it->second.place;
    Entry& entry = m_mapEntries[texture];
    if (!Place(texture, entry)) entry.place.page = -1;
    return entry.place;
}

bool QvUiAtlas::IsOpaque(const SUiAtlasPlace& place, int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    if (place.page < 0 || place.page >= int32_t(m_aPages.size()) || left < 0 || top < 0 || right < left ||
        bottom < top || right >= place.width || bottom >= place.height) {
        return false;
    }
    const std::vector<uint32_t>& pixels = m_aPages[size_t(place.page)].pixels;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint32_t* row = &pixels[size_t(place.y + y) * PAGE_SIZE + size_t(place.x)];
        for (int32_t x = left; x <= right; ++x)
            if ((row[x] >> 24) != 0xffu) return false;
    }
    return true;
}

void QvUiAtlas::EvictOn(QvgDevice* device, int32_t texture) {
    if (device == m_pDevice) Evict(texture);
}

void QvUiAtlas::Evict(int32_t texture) {
    const auto it = m_mapEntries.find(texture);
    if (it == m_mapEntries.end()) return;
    const Entry entry = it->second;
    m_mapEntries.erase(it);
    m_dwGeneration = NextGeneration();
    FreeCell(entry);
    for (auto tiled = m_mapTiled.begin(); tiled != m_mapTiled.end();) {
        if (int32_t(uint32_t(tiled->first >> 16)) == texture) {
            if (tiled->second.place.page >= 0) m_iTiledTexels -= tiled->second.cell.width * tiled->second.cell.height;
            FreeCell(tiled->second);
            tiled = m_mapTiled.erase(tiled);
        } else {
            ++tiled;
        }
    }
}

const SUiAtlasPlace& QvUiAtlas::FindTiled(int32_t texture, int32_t periodsX, int32_t periodsY) {
    static const SUiAtlasPlace none;
    if (periodsX < 1 || periodsY < 1 || periodsX > 255 || periodsY > 255) return none;
    const uint64_t key = uint64_t(uint32_t(texture)) << 16 | uint64_t(periodsX) << 8 | uint64_t(periodsY);
    const auto it = m_mapTiled.find(key);
    if (it != m_mapTiled.end()) return it->second.place;
    const SUiAtlasPlace base = Find(texture);
    Entry& entry = m_mapTiled[key];
    const int32_t w = base.width, h = base.height;
    if (base.page < 0 || w * periodsX > MAX_PICTURE || h * periodsY > MAX_PICTURE) return entry.place;
    // The periods from the picture's own cell, laid side by side.
    const int32_t tw = w * periodsX, th = h * periodsY;
    if (m_iTiledTexels + (tw + 2) * (th + 2) > MAX_TILED_TEXELS) return entry.place;
    m_aScratch.resize(size_t(tw) * size_t(th));
    const std::vector<uint32_t>& from = m_aPages[size_t(base.page)].pixels;
    for (int32_t y = 0; y < th; ++y) {
        const uint32_t* src = &from[size_t(base.y + y % h) * PAGE_SIZE + size_t(base.x)];
        for (int32_t x = 0; x < tw; x += w) std::memcpy(&m_aScratch[size_t(y) * size_t(tw) + size_t(x)], src, size_t(w) * 4);
    }
    Cell cell;
    const int32_t pageIndex = AllocateAnywhere(tw + 2, th + 2, cell);
    if (pageIndex < 0) return entry.place;
    Page& page = m_aPages[size_t(pageIndex)];
    FillCell(page, cell, m_aScratch.data(), tw, th);
    ++page.live;
    m_iTiledTexels += cell.width * cell.height;
    entry.cell = cell;
    entry.place = {pageIndex, cell.x + 1, cell.y + 1, tw, th};
    return entry.place;
}

void QvUiAtlas::FreeCell(const Entry& entry) {
    if (entry.place.page < 0 || entry.place.page >= int32_t(m_aPages.size())) return;
    Page& page = m_aPages[size_t(entry.place.page)];
    // The old texels stay until the cell is filled again; quads held before
    // the eviction may still show them until then.
    page.freed.push_back(entry.cell);
    page.recycled = true;
    if (--page.live == 0) ResetShelves(page);   // an empty page can take any sizes again
}

void QvUiAtlas::ResetShelves(Page& page) {
    page.shelves.assign(1, Shelf{0, WHITE_SIZE, WHITE_SIZE});
    page.freed.clear();
    page.nextShelf = WHITE_SIZE;
}

int32_t QvUiAtlas::FirstPage() {
    if (m_aPages.empty() && !AddPage()) return -1;
    return 0;
}

int32_t QvUiAtlas::AllocateAnywhere(int32_t width, int32_t height, Cell& cell) {
    int32_t pageIndex = -1;
    for (int32_t i = 0; i < int32_t(m_aPages.size()) && pageIndex < 0; ++i) {
        if (Allocate(m_aPages[size_t(i)], width, height, cell)) pageIndex = i;
    }
    if (pageIndex < 0) {
        if (!AddPage() || !Allocate(m_aPages.back(), width, height, cell)) return -1;
        pageIndex = int32_t(m_aPages.size()) - 1;
    }
    if (m_aPages[size_t(pageIndex)].recycled && m_pListener) m_pListener->BeforeCellReuse(pageIndex);
    return pageIndex;
}

void QvUiAtlas::FillCell(Page& page, const Cell& cell, const uint32_t* texels, int32_t w, int32_t h) {
    for (int32_t y = -1; y <= h; ++y) {
        const int32_t sy = (y + h) % h;
        uint32_t* row = &page.pixels[size_t(cell.y + 1 + y) * PAGE_SIZE + size_t(cell.x)];
        const uint32_t* src = texels + size_t(sy) * size_t(w);
        row[0] = src[w - 1];
        std::memcpy(row + 1, src, size_t(w) * 4);
        row[w + 1] = src[0];
    }
    MarkDirty(page, {cell.x, cell.y, cell.x + w + 2, cell.y + h + 2});
}

void QvUiAtlas::MarkDirty(Page& page, Dirty rect) {
    if (page.whole) return;
    // Joined to a rectangle when the union wastes nothing (cells side by
    // side on one shelf, or overlapping), and again with the next one it
    // then meets; kept apart otherwise, up to MAX_DIRTY.
    for (;;) {
        size_t joined = page.dirty.size();
        for (size_t i = 0; i < page.dirty.size(); ++i) {
            const Dirty& d = page.dirty[i];
            const Dirty u{std::min(d.x0, rect.x0), std::min(d.y0, rect.y0), std::max(d.x1, rect.x1),
                          std::max(d.y1, rect.y1)};
            if (Area(u.x0, u.y0, u.x1, u.y1) <= Area(d.x0, d.y0, d.x1, d.y1) + Area(rect.x0, rect.y0, rect.x1, rect.y1)) {
                rect = u;
                joined = i;
                break;
            }
        }
        if (joined == page.dirty.size()) break;
        page.dirty.erase(page.dirty.begin() + std::ptrdiff_t(joined));
    }
    if (page.dirty.size() < MAX_DIRTY) {
        page.dirty.push_back(rect);
        return;
    }
    // Full: into the rectangle it grows least.
    size_t best = 0;
    int64_t bestGrowth = INT64_MAX;
    for (size_t i = 0; i < page.dirty.size(); ++i) {
        const Dirty& d = page.dirty[i];
        const int64_t growth = Area(std::min(d.x0, rect.x0), std::min(d.y0, rect.y0), std::max(d.x1, rect.x1),
                                    std::max(d.y1, rect.y1)) -
                               Area(d.x0, d.y0, d.x1, d.y1);
        if (growth < bestGrowth) bestGrowth = growth, best = i;
    }
    Dirty& d = page.dirty[best];
    d = {std::min(d.x0, rect.x0), std::min(d.y0, rect.y0), std::max(d.x1, rect.x1), std::max(d.y1, rect.y1)};
}

int32_t QvUiAtlas::AddSurface(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > MAX_PICTURE || height > MAX_PICTURE || !m_pDevice) return 0;
    Cell cell;
    const int32_t pageIndex = AllocateAnywhere(width + 2, height + 2, cell);
    if (pageIndex < 0) return 0;
    const int32_t id = --m_iLastSurface;
    Entry& entry = m_mapEntries[id];
    entry.cell = cell;
    entry.place = {pageIndex, cell.x + 1, cell.y + 1, width, height};
    ++m_aPages[size_t(pageIndex)].live;
    return id;
}

const SUiAtlasPlace* QvUiAtlas::FindSurface(int32_t surface) const {
    if (surface >= 0) return nullptr;
    const auto it = m_mapEntries.find(surface);
    return it != m_mapEntries.end() && it->second.place.page >= 0 ? &it->second.place : nullptr;
}

bool QvUiAtlas::WriteSurface(int32_t surface, const uint32_t* texels) {
    const SUiAtlasPlace* place = FindSurface(surface);
    if (!place || !texels) return false;
    const int32_t w = place->width, h = place->height;
    m_aScratch.resize(size_t(w) * size_t(h));
    for (size_t i = 0; i < m_aScratch.size(); ++i) {
        const uint32_t texel = texels[i];
        m_aScratch[i] = (texel & 0xff00ff00u) | ((texel >> 16) & 0xffu) | ((texel & 0xffu) << 16);
    }
    const Entry& entry = m_mapEntries.find(surface)->second;
    FillCell(m_aPages[size_t(place->page)], entry.cell, m_aScratch.data(), w, h);
    return true;
}

bool QvUiAtlas::AddPage() {
    if (m_bNoPages || !m_pDevice || int32_t(m_aPages.size()) >= MAX_PAGES) return false;
    QvgTexture* textures = m_pDevice->GetTextureManager();
    if (!textures) return false;
    const int32_t handle = textures->CreateDynamicTexture(PAGE_SIZE, PAGE_SIZE, true);
    if (handle == 0) {
        m_bNoPages = true;
        return false;
    }
    // The page must keep 8 bits of each channel, or its pictures would not
    // look as they do from their own textures.
    if (TextureFormat(*textures, handle) != QVD3DFMT_A8R8G8B8) {
        (void)textures->ReleaseTexture(handle);
        m_bNoPages = true;
        return false;
    }
    Page& page = m_aPages.emplace_back();
    page.texture = handle;
    page.pixels.assign(size_t(PAGE_SIZE) * PAGE_SIZE, 0u);
    for (int32_t y = 0; y < WHITE_SIZE; ++y) std::fill_n(&page.pixels[size_t(y) * PAGE_SIZE], WHITE_SIZE, 0xffffffffu);
    ResetShelves(page);
    page.dirty.reserve(MAX_DIRTY);
    page.whole = true;
    return true;
}

bool QvUiAtlas::Allocate(Page& page, int32_t width, int32_t height, Cell& cell) {
    // A freed cell that fits, the smallest such.
    size_t best = page.freed.size();
    for (size_t i = 0; i < page.freed.size(); ++i) {
        const Cell& c = page.freed[i];
        if (c.width >= width && c.height >= height &&
            (best == page.freed.size() ||
             int64_t(c.width) * c.height < int64_t(page.freed[best].width) * page.freed[best].height)) {
            best = i;
        }
    }
    if (best != page.freed.size()) {
        cell = page.freed[best];
        page.freed.erase(page.freed.begin() + std::ptrdiff_t(best));
        return true;
    }
    // The lowest shelf tall enough with room left.
    Shelf* shelf = nullptr;
    for (Shelf& s : page.shelves) {
        if (s.height >= height && PAGE_SIZE - s.next >= width && (!shelf || s.height < shelf->height)) shelf = &s;
    }
    if (!shelf) {
        if (PAGE_SIZE - page.nextShelf < height || width > PAGE_SIZE) return false;
        shelf = &page.shelves.emplace_back(Shelf{page.nextShelf, height, 0});
        page.nextShelf += height;
    }
    cell = {shelf->next, shelf->y, width, shelf->height};
    shelf->next += width;
    return true;
}

bool QvUiAtlas::Place(int32_t texture, Entry& entry) {
    if (!m_pDevice || texture == 0) return false;
    QvgTexture* textures = m_pDevice->GetTextureManager();
    if (!textures) return false;
    const QvgTextureInfo& info = *textures->GetTextureInfo(texture);
    if (info.iWidth <= 0 || info.iHeight <= 0 || info.iWidth > MAX_PICTURE || info.iHeight > MAX_PICTURE) return false;
    // Dynamic textures and render targets change behind the atlas; bump maps hold no colour.
    if (info.iKind == QVG_TEXTURE_DYNAMIC || info.iKind == QVG_TEXTURE_RENDERTARGET ||
        info.iKind == QVG_TEXTURE_DEPTHSTENCIL || info.iKind == QVG_TEXTURE_BUMPMAP) {
        return false;
    }
    const uint32_t format = TextureFormat(*textures, texture);
    if (format != QVD3DFMT_A8R8G8B8 && format != QVD3DFMT_X8R8G8B8) return false;

    // The texels first (a texture that cannot be read is not placed at all).
    // The device texture's own texels, at its own size: coordinates run over
    // them whether the picture was padded or scaled to a size the device takes.
    QvgTextureLock lock;
    if (!textures->LockTexture(texture, &lock)) return false;
    const int32_t w = lock.iWidth, h = lock.iHeight;
    const bool fits = lock.pBits && w > 0 && h > 0 && w <= MAX_PICTURE && h <= MAX_PICTURE && lock.iPitch >= w * 4;
    if (fits) {
        m_aScratch.resize(size_t(w) * size_t(h));
        const auto* rows = static_cast<const uint8_t*>(lock.pBits);
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(&m_aScratch[size_t(y) * size_t(w)], rows + size_t(y) * size_t(lock.iPitch), size_t(w) * 4);
        }
        // The device keeps B, G, R, A bytes; pages are filled with R, G, B,
        // A bytes, as the manager's uploads take them.
        const uint32_t opaque = format == QVD3DFMT_X8R8G8B8 ? 0xff000000u : 0u;
        for (uint32_t& texel : m_aScratch) {
            texel = ((texel & 0xff00ff00u) | ((texel >> 16) & 0xffu) | ((texel & 0xffu) << 16)) | opaque;
        }
    }
    textures->UnlockTexture(&lock);
    if (!fits) return false;

    Cell cell;
    const int32_t pageIndex = AllocateAnywhere(w + 2, h + 2, cell);
    if (pageIndex < 0) return false;
    Page& page = m_aPages[size_t(pageIndex)];
    // The picture with its border of wrapped texels, from (cell.x, cell.y).
    FillCell(page, cell, m_aScratch.data(), w, h);
    ++page.live;
    entry.cell = cell;
    entry.place = {pageIndex, cell.x + 1, cell.y + 1, w, h};
    return true;
}

void QvUiAtlas::UploadPage(int32_t page) {
    if (page < 0 || page >= int32_t(m_aPages.size()) || !m_pDevice) return;
    Page& p = m_aPages[size_t(page)];
    p.recycled = false;   // the page's held quads go out now
    if (!p.whole && p.dirty.empty()) return;
    // Through the manager, not the device: the device would first draw what
    // waits for this very page.
    QvgTexture* textures = m_pDevice->GetTextureManager();
    if (!textures) return;
    bool whole = p.whole;
    for (size_t i = 0; i < p.dirty.size() && !whole; ++i) {
        const Dirty& d = p.dirty[i];
        // A manager that cannot take a part takes the whole page.
        whole = !textures->UpdateDynamicTextureRect(p.texture, d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0,
                                                    &p.pixels[size_t(d.y0) * PAGE_SIZE + size_t(d.x0)], PAGE_SIZE);
    }
    if (whole && !textures->UpdateDynamicTexture(p.texture, p.pixels.data())) return;   // tried again next draw
    p.whole = false;
    p.dirty.clear();
}

bool QvUiAtlas::SpanAxis(float p0, float p1, float u0, float u1, int32_t origin, int32_t size, int32_t periods,
                         SUiAtlasSpan& out) {
    const float pixels = std::round(p1 - p0);
    if (!(pixels >= 1.0f) || size <= 0 || !std::isfinite(u0) || !std::isfinite(u1)) return false;
    const float du = u1 - u0;
    // The samples' periods as SplitAxis finds them; the copy's first period is the lowest.
    const float first = u0, last = u0 + du * (pixels - 1.0f) / pixels;
    const float lowK = std::floor(std::min(first, last)), highK = std::floor(std::max(first, last));
    if (int32_t(highK - lowK) + 1 > periods) return false;
    const float scale = float(size) / float(PAGE_SIZE);
    const float base = (float(origin) + PAGE_NUDGE) / float(PAGE_SIZE);
    out = {p0, p1, base + (u0 - lowK) * scale, base + (u1 - lowK) * scale};
    return true;
}

int32_t QvUiAtlas::SplitAxis(float p0, float p1, float u0, float u1, int32_t origin, int32_t size,
                             SUiAtlasSpan (&out)[MAX_SPANS]) {
    const float pixels = std::round(p1 - p0);
    if (!(pixels >= 1.0f) || size <= 0 || !std::isfinite(u0) || !std::isfinite(u1)) return 0;
    const float du = u1 - u0;
    // The periods the samples reach: pixel centres sit on whole positions,
    // the first on p0 and the last one pixel before p1.
    const float first = u0, last = u0 + du * (pixels - 1.0f) / pixels;
    const float lowK = std::floor(std::min(first, last)), highK = std::floor(std::max(first, last));
    const int32_t count = int32_t(highK - lowK) + 1;
    if (count < 1 || count > MAX_SPANS) return 0;
    const float scale = float(size) / float(PAGE_SIZE);
    const float base = (float(origin) + PAGE_NUDGE) / float(PAGE_SIZE);
    auto at = [&](float f, float k) { return base + (u0 + du * f - k) * scale; };
    float fromF = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        // Rising coordinates pass the periods upward, falling ones downward.
        const float k = du >= 0.0f ? lowK + float(i) : highK - float(i);
        float toF = 1.0f;
        if (i + 1 < count) {
            const float crossing = du >= 0.0f ? k + 1.0f : k;
            toF = (crossing - u0) / du;
        }
        SUiAtlasSpan& span = out[i];
        span.p0 = i == 0 ? p0 : out[i - 1].p1;   // pieces share their edges exactly
        span.p1 = i + 1 == count ? p1 : p0 + (p1 - p0) * toF;
        span.t0 = at(fromF, k);
        span.t1 = at(toF, k);
        fromF = toF;
    }
    return count;
}

}  // namespace ui
