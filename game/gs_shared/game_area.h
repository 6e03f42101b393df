#pragma once
// CGameArea: the rectangle grid of a scene. Areas are lists of walk-cell
// rectangles registered under a key (the caller's row); BuildGrid turns them
// into world rectangles and links each into every 300-unit grid cell it
// touches, so FindArea answers a point by one cell lookup and a short walk.
// The keys are borrowed: they must outlive the grid. The owner releases the
// grid before it goes (a derived manager in its own shut-down). Main thread only.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KbxScene;

// One rectangle of an area, x1 y1 x2 y2 in walk cells (two opposite corners).
struct SGameAreaRect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
    bool operator==(const SGameAreaRect&) const = default;
};

// Splits an area cell at ",;\n\t\r" into pieces and each piece at spaces into
// integers (as atoi reads them); pieces of exactly `count` numbers are kept,
// the rest are ignored. The rectangles (count 4) or points (count 3) of a table cell.
std::vector<std::vector<int32_t>> SplitAreaCell(const char* text, size_t count);
std::vector<SGameAreaRect> ParseAreaRects(const char* text);

class CGameArea {
public:
    static constexpr float BLOCK_SIZE = 5120.0f;
    static constexpr float GRID_CELL = 300.0f;
    static constexpr float WALK_CELL = 20.0f;
    // Scenes larger than this many blocks a side are refused (the grid would
    // pass a million cells).
    static constexpr int32_t MAX_BLOCKS = 64;

    CGameArea() = default;
    virtual ~CGameArea();
    CGameArea(const CGameArea&) = delete;
    CGameArea& operator=(const CGameArea&) = delete;

    // Remembers the name and the scene and sizes the grid from the scene's
    // block grid. False (logged) for a scene without blocks.
    [[nodiscard]] bool Create(const char* name, const KbxScene* scene);
    // The same from a block grid given directly: width x height blocks, the
    // world origin at block (originX, originY).
    [[nodiscard]] bool Create(const char* name, int32_t width, int32_t height, int32_t originX, int32_t originY);
    // Append to the area's rectangles (the area is made on first use, in
    // that place of the order); the next BuildGrid links them.
    void AddRect(const void* key, const SGameAreaRect& rect);
    void AddRects(const void* key, const std::vector<SGameAreaRect>& rects);
    void BuildGrid();
    // The key of the first rectangle of the point's cell holding it
    // (min <= coordinate < max on both axes); null outside the scene (below
    // its lower corner or above its upper one) or when none does.
    const void* FindArea(float x, float y) const;
    // The first holding rectangle the predicate accepts (given the key, the
    // rectangle's lower and upper world corners, the point and the parameter).
    using AreaPredicate = bool (*)(const void* key, float x0, float y0, float x1, float y1, float x, float y,
                                   void* parameter);
    const void* FindAreaIf(float x, float y, void* parameter, AreaPredicate predicate) const;
    // Appends the key of every rectangle holding the point (a key twice when
    // two of its rectangles do); answers the last appended, or null.
    const void* FindAllAreas(float x, float y, std::vector<const void*>& keys) const;
    // The grid column and row of a world point (not bounded to the grid).
    std::pair<int32_t, int32_t> CellOf(float x, float y) const;
    // Frees the cells, the rectangles and the areas.
    void ReleaseGrid();

    bool HasGrid() const { return !m_vecGrid.empty(); }
    const std::string& GetName() const { return m_strName; }
    const KbxScene* GetScene() const { return m_pScene; }
    size_t GetRectCount() const { return m_vecRects.size(); }

private:
    // The rectangles of the point's cell, or null outside the grid.
    const std::vector<uint32_t>* CellAt(float x, float y) const;

    struct SWorldRect {
        float x0, y0, x1, y1;
        const void* key;
    };

    std::string m_strName;
    const KbxScene* m_pScene = nullptr;
    float m_fMinX = 0.0f;
    float m_fMinY = 0.0f;
    // The scene's upper corner. The last grid cell runs past it (the grid
    // counts one cell more than the scene's width holds), so look-ups bound
    // the point by these, not by the grid.
    float m_fMaxX = 0.0f;
    float m_fMaxY = 0.0f;
    int32_t m_nColumns = 0;
    int32_t m_nRows = 0;
    std::vector<std::pair<const void*, std::vector<SGameAreaRect>>> m_vecAreas;
    std::vector<SWorldRect> m_vecRects;
    // Indices into m_vecRects per grid cell, row-major.
    std::vector<std::vector<uint32_t>> m_vecGrid;
};
