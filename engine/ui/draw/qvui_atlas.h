#pragma once
// QvUiAtlas: shared pages that small interface pictures are copied into the
// first time they are drawn, so that pictures of different textures can be
// sent in one draw. A picture keeps its own texture; the atlas only holds a
// copy of its texels, found by the texture handle.
//
// Each picture sits in its page with a one-texel border holding the texels
// its own texture would wrap to (the last column left of the first, the first
// row below the last, ...), so that point and linear sampling at its edges
// read what the standalone texture gives. Texture coordinates that stray over
// more than one period of the picture (repeated or mirrored draws) are drawn
// from a copy of the picture laid that many times side by side (FindTiled,
// SpanAxis: one quad, as from the picture's own texture); where such a copy
// would be too large the caller cuts them at each whole period (SplitAxis),
// each piece then lying within one copy.
//
// Only what cannot change behind the atlas's back is placed: textures read
// from files or memory, of at most MAX_PICTURE texels a side, in an 8-bit
// ARGB or XRGB format (the device texture's texels are copied, at the size
// the device gave it).
// Anything else is refused once (remembered) and drawn from its own texture.
// A texture released or reloaded is evicted (UiAtlasEvict, called by the
// images before they release it) and its cell reused; before a freed cell is
// filled again the listener hears of it, so that quads still waiting to be
// drawn from the old texels go out first.
//
// Besides pictures a page holds surfaces, regions whose owner writes their
// texels itself (a font's glyph pages, so that text joins the pictures'
// draws), and a small white block at its origin, so that plain fills drawn
// with the texture-times-colour state join them too. Pages are dynamic
// textures of the device, whose manager keeps their pixels over a device
// reset; a new page goes to the device whole, and after that only the
// rectangles of the cells filled since (a few, merged where they touch),
// once before the first draw that uses them.
// Init and Clear release the pages on the device; destruction does not touch
// it (it may be gone), leaving them to its texture manager. Main thread only.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qv_graph {
class QvgDevice;
}

namespace ui {

// Where a picture lies in a page: its first texel and its size, in texels.
struct SUiAtlasPlace {
    int32_t page = -1;   // index of the page, -1 when the picture stays standalone
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// One piece of an axis of a quad: from p0 to p1 on the screen, texture
// coordinates t0 to t1 in the page.
struct SUiAtlasSpan {
    float p0 = 0, p1 = 0, t0 = 0, t1 = 0;
};

// Told before texels that quads may still be waiting to show are written
// over (a freed cell filled again).
class IUiAtlasListener {
public:
    virtual void BeforeCellReuse(int32_t page) = 0;

protected:
    ~IUiAtlasListener() = default;
};

class QvUiAtlas {
public:
    static constexpr int32_t PAGE_SIZE = 1024;
    static constexpr int32_t MAX_PICTURE = 256;
    static constexpr int32_t MAX_PAGES = 4;
    // The most pieces one axis of a draw is cut into; more stays standalone.
    static constexpr int32_t MAX_SPANS = 8;
    // The white block at each page's origin, and a texture coordinate (both
    // axes) inside it whose point and linear samples are white.
    static constexpr int32_t WHITE_SIZE = 4;
    // Texels all laid copies may take together, so that they never crowd
    // out pictures: past it wrapping draws are cut instead.
    static constexpr int32_t MAX_TILED_TEXELS = PAGE_SIZE * PAGE_SIZE / 4;
    static constexpr float WHITE_UV = 2.0f / float(PAGE_SIZE);

    QvUiAtlas();
    ~QvUiAtlas();
    QvUiAtlas(const QvUiAtlas&) = delete;
    QvUiAtlas& operator=(const QvUiAtlas&) = delete;

    // Empties the atlas (releasing its pages on the old device) and uses this one.
    void Init(qv_graph::QvgDevice* device);
    // Releases the pages and forgets every picture.
    void Clear();

    // The place of the texture, copied into a page on its first call; a place
    // with page -1 when it stays standalone. The pixels reach the device with
    // UploadPage.
    const SUiAtlasPlace& Find(int32_t texture);
    // The place of a copy of the texture laid periodsX x periodsY times side
    // by side (each period as Find places it), made on its first call; page
    // -1 when the texture stays standalone, the copy would be larger than
    // MAX_PICTURE a side, or the copies would take more than MAX_TILED_TEXELS.
    const SUiAtlasPlace& FindTiled(int32_t texture, int32_t periodsX, int32_t periodsY);
    // Forgets the texture (and its laid copies) and frees its cells.
    void Evict(int32_t texture);
    // Evict, when this atlas works on that device.
    void EvictOn(qv_graph::QvgDevice* device, int32_t texture);
    // The device texture of a page.
    int32_t GetPageTexture(int32_t page) const { return m_aPages[size_t(page)].texture; }
    int32_t GetPageCount() const { return int32_t(m_aPages.size()); }
    // Sends the page's new cells to the device when it has any; called right
    // before the quads held on the page are drawn.
    void UploadPage(int32_t page);
    // The most rectangles a page keeps apart until its upload; one more
    // joins the one it grows least.
    static constexpr size_t MAX_DIRTY = 8;
    // Whether every texel of `texels` (the picture's own coordinates,
    // inclusive) of a placed picture is opaque; false for a rectangle that
    // leaves the picture or a place on no page.
    bool IsOpaque(const SUiAtlasPlace& place, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    // Whether the texture has a cell (for tests).
    bool Holds(int32_t texture) const;
    // The first page, made when there is none; -1 when no page can be made.
    int32_t FirstPage();
    void SetListener(IUiAtlasListener* listener) { m_pListener = listener; }

    // A surface of width x height texels (at most MAX_PICTURE a side): its
    // id (below 0), or 0 when no page has room. Its texels are undefined
    // until WriteSurface.
    int32_t AddSurface(int32_t width, int32_t height);
    // The place of a live surface, null for an id that is not (or no longer) one.
    const SUiAtlasPlace* FindSurface(int32_t surface) const;
    // Copies the surface's texels (blue, green, red, alpha bytes, row after
    // row, its own width a row) into its cell; false for a surface that is gone.
    bool WriteSurface(int32_t surface, const uint32_t* texels);
    // Frees the surface's cell.
    void RemoveSurface(int32_t surface) { Evict(surface); }
    // Changes whenever a place answered before may have gone (an eviction,
    // a Clear): a caller may keep a place while this stays the same.
    uint32_t GetGeneration() const { return m_dwGeneration; }

    // Cuts one axis of a quad from p0 to p1 carrying texture coordinates u0
    // to u1 of the picture's own texture (sampled at pixel centres on whole
    // positions, n pixels) into pieces that each stay within one period, and
    // maps their coordinates into the picture's cell: origin and size in
    // texels. Returns the number of pieces, 0 when more than MAX_SPANS.
    static int32_t SplitAxis(float p0, float p1, float u0, float u1, int32_t origin, int32_t size,
                             SUiAtlasSpan (&out)[MAX_SPANS]);
    // The same axis as one piece over a copy laid `periods` times from
    // `origin` (size: one period, in texels); false when the samples reach
    // more periods than that.
    static bool SpanAxis(float p0, float p1, float u0, float u1, int32_t origin, int32_t size, int32_t periods,
                         SUiAtlasSpan& out);

private:
    struct Cell {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    struct Shelf {
        int32_t y = 0, height = 0, next = 0;
    };
    // Texels written since the page's last upload: x0, y0 inclusive, x1, y1 exclusive.
    struct Dirty {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    struct Page {
        int32_t texture = 0;
        std::vector<uint32_t> pixels;
        std::vector<Shelf> shelves;
        std::vector<Cell> freed;   // cells of evicted pictures, reused first
        std::vector<Dirty> dirty;   // at most MAX_DIRTY, none overlapping when apart
        int32_t nextShelf = 0;
        int32_t live = 0;
        bool whole = false;      // the page has not reached the device yet: it goes whole
        bool recycled = false;   // a cell was freed since the page was last drawn
    };
    struct Entry {
        SUiAtlasPlace place;
        Cell cell;   // the whole cell, border included
    };

    // Copies the texture into a page; false when it stays standalone.
    bool Place(int32_t texture, Entry& entry);
    // Frees an entry's cell (its texels stay until the cell is filled again).
    void FreeCell(const Entry& entry);
    bool Allocate(Page& page, int32_t width, int32_t height, Cell& cell);
    // A cell of width x height texels (border included) in the first page
    // with room, adding a page when none has; -1 when nothing fits. Tells the
    // listener when the cell may hold texels still waiting to be drawn.
    int32_t AllocateAnywhere(int32_t width, int32_t height, Cell& cell);
    bool AddPage();
    // The page's shelves as a new page has them: the first holds the white block.
    static void ResetShelves(Page& page);
    // Copies w x h texels (R, G, B, A bytes) into the cell with a border of the
    // texels they wrap to.
    void FillCell(Page& page, const Cell& cell, const uint32_t* texels, int32_t w, int32_t h);
    // Adds a rectangle to the page's texels to upload.
    static void MarkDirty(Page& page, Dirty rect);

    qv_graph::QvgDevice* m_pDevice = nullptr;
    std::vector<Page> m_aPages;
    std::unordered_map<int32_t, Entry> m_mapEntries;
    // Laid copies by texture and periods (texture << 16 | x << 8 | y).
    std::unordered_map<uint64_t, Entry> m_mapTiled;
    std::vector<uint32_t> m_aScratch;   // the picture's texels while it is copied
    bool m_bNoPages = false;            // the device cannot make a page this atlas can fill
    uint32_t m_dwGeneration = 0;
    int32_t m_iLastSurface = 0;         // surfaces count down from -1
    int32_t m_iTiledTexels = 0;         // texels of the laid copies, borders included
    IUiAtlasListener* m_pListener = nullptr;
};

// Evicts the texture from every atlas on this device: the images call it
// before they release or replace their texture.
void UiAtlasEvict(qv_graph::QvgDevice* device, int32_t texture);

}  // namespace ui
