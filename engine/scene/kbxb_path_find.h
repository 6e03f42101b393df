#pragma once
// Grid path finding over a scene's walk cells. KbxPathFind runs a greedy
// best-first search (open list ordered by the squared straight-line distance
// to the goal alone), bounded to 60 steps and 600 nodes, after trying a free
// straight line first. A result is a KbxPath of turn points in scene cell
// coordinates, already straightened where straight lines are free, held
// through SmartPtr. Points come from one process-wide pool. Main thread only:
// the pool, the finder's visit window and its nodes take no lock.
#include "qv_smart_ptr.h"

#include <cstdint>
#include <memory>

class KbxScene;
class KbxPathFind;

struct KbxPathPoint {
    int32_t x = 0;
    int32_t y = 0;
    KbxPathPoint* next = nullptr;
};

// Blocks of 1000 points, never returned to the heap until FreeAll.
class KbxPathPointPool {
public:
    static KbxPathPoint* Take(int32_t x, int32_t y);
    static void Give(KbxPathPoint* point);
    // Frees every block; no point may be in use.
    static void FreeAll();
    static int32_t GetBlockCount();
    static constexpr int32_t POINTS_PER_BLOCK = 1000;
};

struct KbxPath {
    KbxPath() = default;
    ~KbxPath() { Clear(); }
    KbxPath(const KbxPath&) = delete;
    KbxPath& operator=(const KbxPath&) = delete;

    void AddPoint(int32_t x, int32_t y, KbxPathFind* finder);
    void Smooth(KbxPathFind* finder);
    void Finish(KbxPathFind* finder);
    // The next point; false once every point was handed out.
    bool NextPoint(int32_t* x, int32_t* y);
    void Clear();
    int32_t CountPoints() const;

    KbxPathPoint* m_pHead = nullptr;
    KbxPathPoint* m_pTail = nullptr;
    KbxPathPoint* m_pCursor = nullptr;
    int16_t m_wStarted = 0;
    uint8_t m_byLastDir = 0;
    uint8_t m_byReached = 0;
};

class KbxPathFind {
public:
    static constexpr int32_t MAX_STEPS = 60;
    static constexpr int32_t NODE_COUNT = 600;
    static constexpr int32_t WINDOW = 160;   // visit window side, centred on the start
    enum : int32_t { STATUS_OK = 0, STATUS_NO_CELL = 1, STATUS_BLOCKED = 2, STATUS_MARKED = 3 };
    enum : int32_t { TRY_ADDED = 0, TRY_REJECTED = 1, TRY_EXHAUSTED = 2 };

    KbxPathFind();
    // Frees the nodes if the scene did not.
    virtual ~KbxPathFind();
    KbxPathFind(const KbxPathFind&) = delete;
    KbxPathFind& operator=(const KbxPathFind&) = delete;

    bool AllocNodes();
    void FreeNodes();
    void SetScene(KbxScene* scene);
    void ResetVisits();

    // An empty pointer when there is no path within the limits.
    qv_base::SmartPtr<KbxPath> FindPath(int32_t startX, int32_t startY, int32_t goalX, int32_t goalY,
                                        int32_t maxSteps, bool stopNextToGoal, bool allowMarked,
                                        uint8_t blockMask);
    int32_t Estimate(int32_t x, int32_t y) const;
    // Straight 4-connected walk in which a missing cell or any non-zero byte
    // blocks; the start cell never does.
    bool IsLineWalkable(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    bool TestCell(int32_t x, int32_t y, bool allowMarked, uint8_t mask);
    uint8_t* MarkCell(int32_t x, int32_t y, bool on);
    bool FindFreeCellNear(int32_t x, int32_t y, int32_t* outX, int32_t* outY, int32_t rings, bool allowMarked,
                          uint8_t mask);

    int32_t GetStatus() const { return m_iStatus; }
    uint32_t GetStamp() const { return m_dwStamp; }
    uint16_t GetDeepest() const { return m_wDeepest; }
    bool IsExhausted() const { return m_bExhausted != 0; }
    bool HasNodes() const { return m_pNodes != nullptr; }
    KbxScene* GetScene() const { return m_pScene; }

private:
    struct Visit {
        int32_t steps;
        uint32_t stamp;
    };
    struct Node {
        uint16_t steps;
        uint16_t estimate;
        int32_t x;
        int32_t y;
        Node* parent;   // also the free-list link
        Node* next;     // open-list link
    };
    int32_t TryNode(int32_t x, int32_t y, Node* parent);
    bool WindowIndex(int32_t x, int32_t y, int32_t* index) const;

    KbxScene* m_pScene = nullptr;
    std::unique_ptr<Visit[]> m_pVisits;
    int32_t m_iStatus = 0;
    uint32_t m_dwStamp = 0;
    uint8_t m_bDiagonal = 1;
    int32_t m_iStartX = 0;
    int32_t m_iStartY = 0;
    int32_t m_iGoalX = 0;
    int32_t m_iGoalY = 0;
    int32_t m_iMaxSteps = 0;
    uint8_t m_bAllowMarked = 0;
    uint8_t m_bStopNext = 0;
    uint8_t m_byMask = 0;
    uint16_t m_wDeepest = 0;
    uint8_t m_bExhausted = 0;
    uint8_t m_bReached = 0;
    int32_t m_iNodeCount = 0;
    Node* m_pNodes = nullptr;
    Node* m_pStart = nullptr;
    Node* m_pOpen = nullptr;
    Node* m_pFree = nullptr;
};
