#pragma once
// The waypoint network of a scene ("path.dat"): QvPathNode, one waypoint in
// scene walk-cell coordinates with the id of its block; QvPathNodeSet, the
// stored network with its next-hop table (row a, entry b: the waypoint to head
// for when at a on the way to b); QvPathNodeMgr, the run-time index that
// answers the nearest waypoint of a block and the next hop. The file is one
// object with its class header, all values 4 bytes little-endian:
// version 1, highest id H, node count N, N nodes (id, x, y, block id, link
// count, links), then H x H table entries. Main thread only.
#include "kbxb_scene_types.h"
#include "qv_object.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class QvPathNode : public qv_base::QvObject {
    QV_OBJECT_DECLARE(QvPathNode)

public:
    QvPathNode() = default;
    QvPathNode(const QvPathNode& other);
    QvPathNode& operator=(const QvPathNode& other);

    int Serialize(qv_base::QvArchive* archive) override;

    int32_t m_iId = 0;
    int32_t m_iX = 0;
    int32_t m_iY = 0;
    int32_t m_iBlockId = 0;
    std::vector<int32_t> m_listLinks;
};

// The largest waypoint coordinate either way: the walk cells of the largest
// block grid a scene accepts. Loading and AddNode refuse anything beyond.
constexpr int32_t KBX_PATH_COORD_MAX = KBX_MAX_GRID_SIDE * KBX_CELLS_PER_BLOCK;

class QvPathNodeSet : public qv_base::QvObject {
    QV_OBJECT_DECLARE(QvPathNodeSet)

public:
    static constexpr uint32_t VERSION = 1;

    // Loading checks every count against the bytes left and refuses a
    // version other than 1, a node id above the highest id or a coordinate
    // beyond KBX_PATH_COORD_MAX.
    int Serialize(qv_base::QvArchive* archive) override;

    int32_t m_iMaxId = 0;
    std::vector<QvPathNode> m_listNodes;
    std::vector<std::vector<int32_t>> m_table;
};

class QvPathNodeMgr {
public:
    QvPathNodeMgr() = default;
    ~QvPathNodeMgr();
    QvPathNodeMgr(const QvPathNodeMgr&) = delete;
    QvPathNodeMgr& operator=(const QvPathNodeMgr&) = delete;

    // Through the engine file system; false (and empty) on any failure.
    [[nodiscard]] bool Load(const char* fileName, bool createIfMissing);
    [[nodiscard]] bool BuildIndex();
    bool Clear();
    QvPathNode* FindById(int32_t id) const;
    const std::vector<QvPathNode*>* GetBlockNodes(int32_t blockId) const;
    // The block's waypoint closest to the cell; the first of equals.
    QvPathNode* FindNearest(int32_t blockId, int32_t x, int32_t y) const;
    // The waypoint nearest the middle of the whole network (the mean of the
    // waypoints' cells, each taken at its centre); the first of equals, null
    // without waypoints. Where users enter a scene.
    const QvPathNode* FindCentral() const;
    QvPathNode* NextHop(int32_t fromId, int32_t toId) const;
    // False (nothing added) for a coordinate beyond KBX_PATH_COORD_MAX.
    [[nodiscard]] bool AddNode(const QvPathNode& node);
    [[nodiscard]] bool EnsureTable();
    [[nodiscard]] bool SetHop(int32_t fromId, int32_t toId, int32_t value);
    int32_t GetHop(int32_t fromId, int32_t toId) const;
    // Through a temporary file that replaces the old one when complete.
    [[nodiscard]] bool Save(const char* fileName);

    QvPathNodeSet* GetSet() const { return m_pSet.get(); }

private:
    bool InRange(int32_t id) const { return m_pSet && id >= 1 && id <= m_pSet->m_iMaxId; }

    std::unique_ptr<QvPathNodeSet> m_pSet;
    std::unordered_map<int32_t, QvPathNode*> m_mapById;
    std::unordered_map<int32_t, std::vector<QvPathNode*>> m_mapByBlock;
    std::vector<std::vector<QvPathNode*>> m_nextHops;
};

// Block id of a scene cell for waypoint lookups: the block holding the cell,
// floored for negative cells. 0 when the cell lies in no block with an id.
class KbxScene;
int32_t kbxWaypointBlockId(const KbxScene& scene, int32_t cellX, int32_t cellY);
