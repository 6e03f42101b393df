/*
 * Answers which registered area holds a world point. Create sizes the grid and drops whatever was
 * registered before, AddRect and AddRects collect walk-cell rectangles, and BuildGrid turns them
 * into world rectangles with index lists per grid cell. Every lookup goes through CellAt and then
 * tests the exact bounds of the rectangles listed there. Rectangles added after a build are not
 * found until the next one.
 */
#include "game_area.h"

#include "kbxb_scene.h"
#include "qv_log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Silent when there is no logger. The name must not be null, so callers pass an empty string
// instead.
void AreaError(const char* text, const char* name) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("CGameArea '%s': %s\n", name, text);
}

// Clamps to 0..count - 1, comparing as floats because casting an out-of-range float is undefined;
// the negated test also sends NaN to 0. With min 0, 650 gives cell 2.
int32_t CellIndex(float value, float min, int32_t count) {
    const float cell = std::floor((value - min) / CGameArea::GRID_CELL);
    if (!(cell >= 0.0f)) return 0;
    if (cell >= float(count - 1)) return count - 1;
    return int32_t(cell);
}

}  // namespace

// With count 4, "1 2 3 4;5 6 7" keeps the first piece and drops the second. A null text gives an
// empty result.
std::vector<std::vector<int32_t>> SplitAreaCell(const char* text, size_t count) {
    std::vector<std::vector<int32_t>> result;
    if (text == nullptr) return result;
    const std::string cell = text;
    size_t start = 0;
    while (start <= cell.size()) {
        size_t end = cell.find_first_of(",;\n\t\r", start);
        if (end == std::string::npos) end = cell.size();
        const std::string piece = cell.substr(start, end - start);
        std::vector<int32_t> numbers;
        size_t at = 0;
        while (at < piece.size()) {
            size_t next = piece.find(' ', at);
            if (next == std::string::npos) next = piece.size();
            // Skips the empty stretch between repeated spaces. A word that is not a number still
            // counts, as atoi reads it as 0.
            if (next > at) numbers.push_back(std::atoi(piece.substr(at, next - at).c_str()));
            at = next + 1;
        }
        if (!numbers.empty() && numbers.size() == count) result.push_back(std::move(numbers));
        start = end + 1;
    }
    return result;
}

std::vector<SGameAreaRect> ParseAreaRects(const char* text) {
    std::vector<SGameAreaRect> rects;
    // The split keeps only pieces of exactly four numbers, so these indices are always in range.
    for (const auto& n : SplitAreaCell(text, 4)) rects.push_back({n[0], n[1], n[2], n[3]});
    return rects;
}

CGameArea::~CGameArea() {
    // Owners release the grid in their own shut-down; one that did not is a
    // fault of ours, reported, and the memory still goes with the vectors.
    if (HasGrid()) AreaError("destroyed with its grid", m_strName.c_str());
}

bool CGameArea::Create(const char* name, const KbxScene* scene) {
    // Returns before anything is released, so an existing grid survives a null scene.
    if (scene == nullptr) {
        AreaError("no scene", name ? name : "");
        return false;
    }
    if (!Create(name, scene->GetWidth(), scene->GetHeight(), scene->GetOriginX(), scene->GetOriginY())) return false;
    // Set last because the call above clears it. The scene is borrowed, not owned.
    m_pScene = scene;
    return true;
}

bool CGameArea::Create(const char* name, int32_t width, int32_t height, int32_t originX, int32_t originY) {
    // Areas go too, so they must be registered after Create. A refused size therefore leaves no
    // grid at all.
    ReleaseGrid();
    m_strName = name ? name : "";
    m_pScene = nullptr;
    if (width < 1 || height < 1 || width > MAX_BLOCKS || height > MAX_BLOCKS) {
        AreaError("block grid out of range", m_strName.c_str());
        return false;
    }
    // The origin is counted in blocks from the lower corner: width 4 with originX 2 spans -10240
    // to 10240.
    m_fMinX = -float(originX) * BLOCK_SIZE;
    m_fMinY = -float(originY) * BLOCK_SIZE;
    m_fMaxX = float(width - originX) * BLOCK_SIZE;
    m_fMaxY = float(height - originY) * BLOCK_SIZE;
    // The cast drops the partial last cell and the + 1 restores it: one block is 5120 / 300 =
    // 17.07, so 18 columns.
    m_nColumns = int32_t(float(width) * BLOCK_SIZE / GRID_CELL) + 1;
    m_nRows = int32_t(float(height) * BLOCK_SIZE / GRID_CELL) + 1;
    m_vecGrid.assign(size_t(m_nColumns) * size_t(m_nRows), {});
    return true;
}

void CGameArea::AddRect(const void* key, const SGameAreaRect& rect) { AddRects(key, {rect}); }

void CGameArea::AddRects(const void* key, const std::vector<SGameAreaRect>& rects) {
    // A list searched in order, not a map, because the order of first use decides which area
    // FindArea answers where areas overlap.
    for (auto& [areaKey, list] : m_vecAreas) {
        if (areaKey == key) {
            list.insert(list.end(), rects.begin(), rects.end());
            return;
        }
    }
    m_vecAreas.emplace_back(key, rects);
}

void CGameArea::BuildGrid() {
    if (!HasGrid()) return;
    // Starts afresh from the registered areas, so building twice does not link a rectangle twice.
    for (auto& cell : m_vecGrid) cell.clear();
    m_vecRects.clear();
    for (const auto& [key, rects] : m_vecAreas) {
        for (const SGameAreaRect& r : rects) {
            // Corners are the centres of the two corner cells.
            const float ax = (float(r.x1) + 0.5f) * WALK_CELL, bx = (float(r.x2) + 0.5f) * WALK_CELL;
            const float ay = (float(r.y1) + 0.5f) * WALK_CELL, by = (float(r.y2) + 0.5f) * WALK_CELL;
            // The corners may come in either order. Cells 10 and 30 become 210 and 610, which with
            // a lower bound of 0 covers columns 0 to 2.
            const SWorldRect world{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by), key};
            const auto index = uint32_t(m_vecRects.size());
            m_vecRects.push_back(world);
            // Parts outside the scene are clamped into the edge cells; the exact test in the
            // lookups keeps them from matching wrong points.
            const int32_t c0 = CellIndex(world.x0, m_fMinX, m_nColumns), c1 = CellIndex(world.x1, m_fMinX, m_nColumns);
            const int32_t r0 = CellIndex(world.y0, m_fMinY, m_nRows), r1 = CellIndex(world.y1, m_fMinY, m_nRows);
            for (int32_t row = r0; row <= r1; ++row)
                for (int32_t column = c0; column <= c1; ++column)
                    m_vecGrid[size_t(row) * size_t(m_nColumns) + size_t(column)].push_back(index);
        }
    }
}

const std::vector<uint32_t>* CGameArea::CellAt(float x, float y) const {
    // NaN would pass the bounds test below, since every comparison with it is false, and then
    // reach the integer casts.
    if (!HasGrid() || !std::isfinite(x) || !std::isfinite(y)) return nullptr;
    if (x < m_fMinX || x > m_fMaxX || y < m_fMinY || y > m_fMaxY) return nullptr;
    const float gx = (x - m_fMinX) / GRID_CELL, gy = (y - m_fMinY) / GRID_CELL;
    // Guards the index into m_vecGrid on its own, whatever rounding the division brings.
    if (gx < 0.0f || gy < 0.0f || gx >= float(m_nColumns) || gy >= float(m_nRows)) return nullptr;
    return &m_vecGrid[size_t(int32_t(gy)) * size_t(m_nColumns) + size_t(int32_t(gx))];
}

const void* CGameArea::FindArea(float x, float y) const {
    return FindAreaIf(x, y, nullptr, nullptr);
}

const void* CGameArea::FindAreaIf(float x, float y, void* parameter, AreaPredicate predicate) const {
    const std::vector<uint32_t>* cell = CellAt(x, y);
    if (cell == nullptr) return nullptr;
    for (uint32_t index : *cell) {
        const SWorldRect& r = m_vecRects[index];
        // Sharing a cell is not enough: the rectangle from 210 to 610 is also listed for x = 650.
        // The lower edge is inside and the upper one outside, so areas that share an edge never
        // both match.
        if (r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1 &&
            (predicate == nullptr || predicate(r.key, r.x0, r.y0, r.x1, r.y1, x, y, parameter)))
            return r.key;
    }
    return nullptr;
}

const void* CGameArea::FindAllAreas(float x, float y, std::vector<const void*>& keys) const {
    const void* last = nullptr;
    const std::vector<uint32_t>* cell = CellAt(x, y);
    if (cell == nullptr) return nullptr;
    for (uint32_t index : *cell) {
        const SWorldRect& r = m_vecRects[index];
        // Appends without clearing, so the caller empties the vector between points if it wants
        // them apart.
        if (r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1) keys.push_back(last = r.key);
    }
    return last;
}

std::pair<int32_t, int32_t> CGameArea::CellOf(float x, float y) const {
    // The cast cuts toward zero, so a point less than 300 below the lower corner also gives 0.
    // Coordinates must be finite and small enough for int32.
    return {int32_t((x - m_fMinX) / GRID_CELL), int32_t((y - m_fMinY) / GRID_CELL)};
}

void CGameArea::ReleaseGrid() {
    // An empty cell vector is what HasGrid reads as no grid. The name, scene pointer and bounds
    // are kept.
    m_vecGrid.clear();
    m_vecGrid.shrink_to_fit();
    m_vecRects.clear();
    m_vecAreas.clear();
    m_nColumns = m_nRows = 0;
}
