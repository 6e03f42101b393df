/*
 * Finds routes over a scene's cell grid and keeps them as linked lists of turn points. FindPath
 * first tries the direct line; if that is blocked it expands nodes from a fixed array, with
 * TryNode filtering and queueing the neighbours, then reverses the parent links and feeds the
 * cells to KbxPath::AddPoint, which merges straight runs and calls back into IsLineWalkable to cut
 * corners. SetScene and AllocNodes have to run before a search, otherwise the result is empty.
 * Points, visit stamps and nodes are shared mutable state, so searches on one finder cannot
 * overlap.
 */
#include "kbxb_path_find.h"

#include "kbxb_line_walk.h"
#include "kbxb_scene.h"
#include "qv_log.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// The next in here links whole blocks for FreeAll; the next inside each point links free points or
// the points of a path.
struct PointBlock {
    KbxPathPoint points[KbxPathPointPool::POINTS_PER_BLOCK];
    PointBlock* next = nullptr;
};

PointBlock* g_pBlocks = nullptr;
// Threads through the unused points of all blocks and owns nothing; the memory belongs to
// g_pBlocks.
KbxPathPoint* g_pFreePoints = nullptr;

}  // namespace

KbxPathPoint* KbxPathPointPool::Take(int32_t x, int32_t y) {
    if (g_pFreePoints == nullptr) {
        auto* block = new PointBlock();
        // Chains point 0 to 1 and so on up to 999, which ends the list. The free list is empty at
        // this moment, so nothing is lost when it is replaced.
        for (int32_t i = 0; i < POINTS_PER_BLOCK - 1; ++i) block->points[i].next = &block->points[i + 1];
        block->points[POINTS_PER_BLOCK - 1].next = nullptr;
        block->next = g_pBlocks;
        g_pBlocks = block;
        g_pFreePoints = &block->points[0];
    }
    KbxPathPoint* point = g_pFreePoints;
    g_pFreePoints = point->next;
    point->x = x;
    point->y = y;
    point->next = nullptr;
    return point;
}

// Overwrites point->next, so a caller walking a list must read that link first, as Smooth and
// Clear do. point must not be null.
void KbxPathPointPool::Give(KbxPathPoint* point) {
    point->next = g_pFreePoints;
    g_pFreePoints = point;
}

void KbxPathPointPool::FreeAll() {
    while (g_pBlocks != nullptr) {
        PointBlock* next = g_pBlocks->next;
        delete g_pBlocks;
        g_pBlocks = next;
    }
    // The free list pointed into the deleted blocks; null makes the next Take allocate again.
    g_pFreePoints = nullptr;
}

int32_t KbxPathPointPool::GetBlockCount() {
    int32_t count = 0;
    for (PointBlock* block = g_pBlocks; block != nullptr; block = block->next) ++count;
    return count;
}

void KbxPath::AddPoint(int32_t x, int32_t y, KbxPathFind* finder) {
    if (m_wStarted == 0) {
        m_pHead = m_pTail = m_pCursor = KbxPathPointPool::Take(x, y);
        m_wStarted = 1;
        // 0 stands for no direction yet. A second point elsewhere has a non-zero direction and is
        // appended; a repeat of the start also gives 0, so the path stays at one point.
        m_byLastDir = 0;
        return;
    }
    // Packs the signs of the move, x in the high half and y in the low one: (+1, -1) gives 0x21.
    // For (5,5), (6,5), (7,5), (7,6) the third point only moves the tail, and the fourth changes
    // 0x20 to 0x02 and becomes a new point.
    uint8_t dir = 0;
    if (x > m_pTail->x) dir |= 0x20;
    else if (x < m_pTail->x) dir |= 0x10;
    if (y > m_pTail->y) dir |= 0x02;
    else if (y < m_pTail->y) dir |= 0x01;
    if (dir == m_byLastDir) {
        m_pTail->x = x;
        m_pTail->y = y;
        return;
    }
    // The tail is final only once the direction changes, so smoothing waits until here and runs
    // before the new point is linked.
    Smooth(finder);
    KbxPathPoint* point = KbxPathPointPool::Take(x, y);
    m_pTail->next = point;
    m_pTail = point;
    m_byLastDir = dir;
}

void KbxPath::Smooth(KbxPathFind* finder) {
    // With fewer than two segments after the cursor there is nothing to shorten.
    if (m_pCursor == nullptr || m_pCursor == m_pTail || m_pCursor->next == m_pTail) return;
    // The cursor advances until it has a free line to the tail or stands right before it. With
    // points A, B, C and a free line from A to C, B is given back; if that line is blocked, the
    // cursor moves to B and nothing is removed.
    while (!finder->IsLineWalkable(m_pCursor->x, m_pCursor->y, m_pTail->x, m_pTail->y)) {
        m_pCursor = m_pCursor->next;
        if (m_pCursor->next == m_pTail) break;
    }
    KbxPathPoint* point = m_pCursor->next;
    while (point != m_pTail) {
        KbxPathPoint* next = point->next;
        KbxPathPointPool::Give(point);
        point = next;
    }
    m_pCursor->next = m_pTail;
}

void KbxPath::Finish(KbxPathFind* finder) {
    Smooth(finder);
    // Smoothing may leave the cursor inside the path, and NextPoint reads from it.
    m_pCursor = m_pHead;
}

// Either output may be null. The cursor is the one Smooth uses, so points must not be added once
// reading has begun.
bool KbxPath::NextPoint(int32_t* x, int32_t* y) {
    if (m_pCursor == nullptr) return false;
    if (x) *x = m_pCursor->x;
    if (y) *y = m_pCursor->y;
    m_pCursor = m_pCursor->next;
    return true;
}

void KbxPath::Clear() {
    KbxPathPoint* point = m_pHead;
    while (point != nullptr) {
        KbxPathPoint* next = point->next;
        KbxPathPointPool::Give(point);
        point = next;
    }
    m_pHead = m_pTail = m_pCursor = nullptr;
    // m_byLastDir needs no reset, as AddPoint sets it with the first point.
    m_wStarted = 0;
}

int32_t KbxPath::CountPoints() const {
    int32_t count = 0;
    for (const KbxPathPoint* point = m_pHead; point != nullptr; point = point->next) ++count;
    return count;
}

// The visit window lives as long as the finder; the nodes come separately from AllocNodes.
KbxPathFind::KbxPathFind() : m_pVisits(new Visit[WINDOW * WINDOW]()) {}

// A destructor cannot raise the assertion exception (it would end the
// program), so nodes still held are freed here.
KbxPathFind::~KbxPathFind() { FreeNodes(); }

bool KbxPathFind::AllocNodes() {
    // Lets a repeated call replace the array without leaking the old one.
    delete[] m_pNodes;
    m_iNodeCount = NODE_COUNT;
    m_pNodes = new Node[NODE_COUNT]();
    return true;
}

void KbxPathFind::FreeNodes() {
    delete[] m_pNodes;
    m_pNodes = nullptr;
    m_iNodeCount = 0;
}

void KbxPathFind::SetScene(KbxScene* scene) {
    if (scene == nullptr) qv_base::qvAssertFailed("pTerrain!=NULL", __FILE__, __LINE__);
    m_pScene = scene;
    ResetVisits();
}

// Cleared entries carry stamp 0, so a search must use at least 1; FindPath increments the stamp
// before it searches.
void KbxPathFind::ResetVisits() {
    m_dwStamp = 0;
    std::fill(m_pVisits.get(), m_pVisits.get() + WINDOW * WINDOW, Visit{0, 0});
}

int32_t KbxPathFind::Estimate(int32_t x, int32_t y) const {
    const int64_t dx = int64_t(m_iGoalX) - x;
    const int64_t dy = int64_t(m_iGoalY) - y;
    const int64_t sum = dy * dy + dx * dx;
    // Offsets of 3 and 4 give 25; larger sums than int32_t can hold are clamped.
    return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(sum);
}

bool KbxPathFind::IsLineWalkable(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    auto blocks = [&](int32_t x, int32_t y, bool startExempt) {
        // The walk may begin at either end, so the start is recognised by its coordinates.
        // m_iStatus keeps the outcome of the last cell examined here.
        if (startExempt && x == x0 && y == y0) return false;
        const uint8_t* cell = m_pScene != nullptr ? m_pScene->GetCell(x, y) : nullptr;
        if (cell == nullptr) {
            m_iStatus = STATUS_NO_CELL;
            return true;
        }
        if (*cell != 0) {
            m_iStatus = STATUS_BLOCKED;
            return true;
        }
        m_iStatus = STATUS_OK;
        return false;
    };
    return kbxWalkLine(x0, y0, x1, y1, blocks);
}

bool KbxPathFind::TestCell(int32_t x, int32_t y, bool allowMarked, uint8_t mask) {
    const uint8_t* cell = m_pScene != nullptr ? m_pScene->GetCell(x, y) : nullptr;
    if (cell == nullptr) {
        m_iStatus = STATUS_NO_CELL;
        return false;
    }
    // Tested before the mark, so a mask that contains KBX_CELL_MARKED blocks marked cells even
    // with allowMarked set.
    if ((*cell & mask) != 0) {
        m_iStatus = STATUS_BLOCKED;
        return false;
    }
    if ((*cell & KBX_CELL_MARKED) != 0 && !allowMarked) {
        m_iStatus = STATUS_MARKED;
        return false;
    }
    m_iStatus = STATUS_OK;
    return true;
}

uint8_t* KbxPathFind::MarkCell(int32_t x, int32_t y, bool on) {
    uint8_t* cell = m_pScene != nullptr ? m_pScene->GetCell(x, y) : nullptr;
    // Null tells the caller that nothing was marked.
    if (cell == nullptr) return nullptr;
    *cell = on ? uint8_t(*cell | KBX_CELL_MARKED) : uint8_t(*cell & ~KBX_CELL_MARKED);
    return cell;
}

bool KbxPathFind::FindFreeCellNear(int32_t x, int32_t y, int32_t* outX, int32_t* outY, int32_t rings,
                                   bool allowMarked, uint8_t mask) {
    auto accept = [&](int32_t cx, int32_t cy) {
        if (!TestCell(cx, cy, allowMarked, mask)) return false;
        if (outX) *outX = cx;
        if (outY) *outY = cy;
        return true;
    };
    // Ring 0 is the cell itself. Ring 1 takes two rows of 3 and then one cell on each side, 8 in
    // all; the side loops leave out the corners the rows covered. rings = 3 reaches a distance of
    // 2, and 0 tests nothing.
    for (int32_t r = 0; r < rings; ++r) {
        for (int32_t cx = x - r; cx <= x + r; ++cx)
            if (accept(cx, y - r)) return true;
        for (int32_t cx = x - r; cx <= x + r; ++cx)
            if (accept(cx, y + r)) return true;
        for (int32_t cy = y - r + 1; cy <= y + r - 1; ++cy)
            if (accept(x - r, cy)) return true;
        for (int32_t cy = y - r + 1; cy <= y + r - 1; ++cy)
            if (accept(x + r, cy)) return true;
    }
    return false;
}

bool KbxPathFind::WindowIndex(int32_t x, int32_t y, int32_t* index) const {
    // The start sits at 80 of 160, so offsets from -80 to 79 fit.
    const int64_t wx = int64_t(x) - m_iStartX + WINDOW / 2;
    const int64_t wy = int64_t(y) - m_iStartY + WINDOW / 2;
    if (wx < 0 || wy < 0 || wx >= WINDOW || wy >= WINDOW) return false;
    *index = int32_t(wy * WINDOW + wx);
    return true;
}

int32_t KbxPathFind::TryNode(int32_t x, int32_t y, Node* parent) {
    const uint8_t* cell = m_pScene->GetCell(x, y);
    if (cell == nullptr) return TRY_REJECTED;
    if ((*cell & m_byMask) != 0) return TRY_REJECTED;
    if ((*cell & KBX_CELL_MARKED) != 0 && !m_bAllowMarked) return TRY_REJECTED;
    // Refuses loops. This also keeps the start from being entered again, since FindPath gives it
    // no visit entry.
    for (const Node* node = parent; node != nullptr; node = node->parent)
        if (node->x == x && node->y == y) return TRY_REJECTED;
    const int32_t steps = parent->steps + 1;
    // With a limit of 60 the deepest node has 59 steps.
    if (steps >= m_iMaxSteps) return TRY_REJECTED;
    int32_t index = 0;
    if (!WindowIndex(x, y, &index)) return TRY_REJECTED;
    Visit& visit = m_pVisits[size_t(index)];
    // An entry counts only with this search's stamp. A cell reached in 7 steps is taken again with
    // 6, but not with 7 or more; its earlier node is left where it is.
    if (visit.stamp == m_dwStamp && steps >= visit.steps) return TRY_REJECTED;
    visit.steps = steps;
    visit.stamp = m_dwStamp;
    // Expanded nodes are not recycled during a search, so running out ends the whole search.
    if (m_pFree == nullptr) {
        m_bExhausted = 1;
        return TRY_EXHAUSTED;
    }
    Node* node = m_pFree;
    m_pFree = node->parent;
    node->x = x;
    node->y = y;
    node->steps = uint16_t(steps);
    node->parent = parent;
    node->next = nullptr;
    m_wDeepest = std::max<uint16_t>(m_wDeepest, uint16_t(steps));
    node->estimate = uint16_t(Estimate(x, y));
    // Inserts before the first node whose estimate is not smaller, so among equals the newest is
    // expanded first.
    Node** link = &m_pOpen;
    while (*link != nullptr && (*link)->estimate < node->estimate) link = &(*link)->next;
    node->next = *link;
    *link = node;
    return TRY_ADDED;
}

qv_base::SmartPtr<KbxPath> KbxPathFind::FindPath(int32_t startX, int32_t startY, int32_t goalX, int32_t goalY,
                                                 int32_t maxSteps, bool stopNextToGoal, bool allowMarked,
                                                 uint8_t blockMask) {
    qv_base::SmartPtr<KbxPath> result;
    if (m_pScene == nullptr || m_pNodes == nullptr) return result;
    // Cells that far out lie in no grid; refusing them keeps neighbour sums in range.
    constexpr int32_t FAR = 1 << 30;
    auto far = [](int32_t v) { return std::abs(int64_t(v)) > FAR; };   // INT_MIN has no int32 magnitude
    if (far(startX) || far(startY) || far(goalX) || far(goalY))
        return result;
    // This test blocks on any non-zero cell byte and ignores blockMask and allowMarked; the search
    // below may still pass cells that those permit.
    if (IsLineWalkable(startX, startY, goalX, goalY)) {
        auto* path = new KbxPath();
        result.Reset(path);
        path->AddPoint(startX, startY, this);
        path->AddPoint(goalX, goalY, this);
        path->Smooth(this);
        path->m_pCursor = path->m_pHead;
        path->m_byReached = 1;
        return result;
    }

    m_bStopNext = stopNextToGoal ? 1 : 0;
    m_bAllowMarked = allowMarked ? 1 : 0;
    m_iStartX = startX;
    m_iStartY = startY;
    m_iGoalX = goalX;
    m_iGoalY = goalY;
    m_byMask = blockMask;
    m_wDeepest = 0;
    m_iMaxSteps = std::min(maxSteps, MAX_STEPS);
    // A new stamp voids older visit entries without clearing them. At the last value the window is
    // cleared and counting restarts at 1.
    if (++m_dwStamp == 0xFFFFFFFFu) {
        ResetVisits();
        m_dwStamp = 1;
    }
    m_bExhausted = 0;
    m_bReached = 0;
    m_pOpen = nullptr;
    // Each search takes back all nodes by relinking them through parent.
    for (int32_t i = 0; i < NODE_COUNT - 1; ++i) m_pNodes[i].parent = &m_pNodes[i + 1];
    m_pNodes[NODE_COUNT - 1].parent = nullptr;
    m_pFree = &m_pNodes[0];

    m_pStart = m_pFree;
    m_pFree = m_pStart->parent;
    m_pStart->x = startX;
    m_pStart->y = startY;
    m_pStart->steps = 0;
    m_pStart->parent = nullptr;
    m_pStart->next = nullptr;
    m_pStart->estimate = uint16_t(Estimate(startX, startY));
    m_pOpen = m_pStart;

    static constexpr int32_t NEIGHBOURS[8][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0},
                                                 {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
    const int32_t neighbourCount = m_bDiagonal ? 8 : 4;
    Node* last = nullptr;
    for (;;) {
        // Everything reachable within the limits was tried; this counts as exhausted too.
        if (m_pOpen == nullptr) {
            m_bExhausted = 1;
            break;
        }
        Node* node = m_pOpen;
        m_pOpen = node->next;
        node->next = nullptr;
        last = node;
        const int32_t x = node->x;
        const int32_t y = node->y;
        const int64_t gdx = std::llabs(int64_t(x) - goalX);
        const int64_t gdy = std::llabs(int64_t(y) - goalY);
        bool done = gdx == 0 && gdy == 0;
        if (!done && m_bStopNext)
            done = m_bDiagonal ? (gdx <= 1 && gdy <= 1) : (gdx + gdy == 1);
        if (done) {
            m_bReached = 1;
            break;
        }
        bool stop = false;
        for (int32_t i = 0; i < neighbourCount && !stop; ++i) {
            if (TryNode(x + NEIGHBOURS[i][0], y + NEIGHBOURS[i][1], node) == TRY_EXHAUSTED) stop = true;
        }
        if (stop) break;
    }
    // No partial path is handed out.
    if (m_bExhausted) return result;

    // Parent links lead from the end back to the start; reversing them in place gives walking
    // order, and the next search relinks the nodes anyway.
    Node* previous = nullptr;
    for (Node* node = last; node != nullptr;) {
        Node* parent = node->parent;
        node->parent = previous;
        previous = node;
        node = parent;
    }
    auto* path = new KbxPath();
    result.Reset(path);
    for (Node* node = previous; node != nullptr; node = node->parent) path->AddPoint(node->x, node->y, this);
    // AddPoint smooths only at a turn, so the last stretch still needs a pass.
    path->Smooth(this);
    path->m_pCursor = path->m_pHead;
    path->m_byReached = m_bReached;
    return result;
}
