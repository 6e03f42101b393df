/*
 * Keeps a scene's waypoint network on file and answers lookups from it. Load checks the stored
 * class, reads the set through Serialize and ends in BuildIndex, which turns ids into the pointers
 * that FindById, FindNearest and NextHop return. Those pointers aim into the set's node list: the
 * set owns the nodes, the index borrows them. AddNode and SetHop change the stored set alone, so
 * BuildIndex has to run after them before the lookups reflect the change.
 */
#include "kbxb_path_node.h"

#include "kbxb_archive_io.h"
#include "kbxb_scene.h"
#include "qv_archive.h"
#include "qv_file.h"
#include "qv_log.h"
#include "qv_mem_packet_archive.h"

#include <cmath>
#include <limits>

QV_OBJECT_IMPLEMENT(QvPathNode, qv_base::QvObject, 0);
QV_EVENT_MAP_NONE(QvPathNode);
QV_OBJECT_IMPLEMENT(QvPathNodeSet, qv_base::QvObject, 0);
QV_EVENT_MAP_NONE(QvPathNodeSet);

namespace {

// Bytes of the next-hop table of highest id h (h >= 0); a table of more than
// 2^16 rows is larger than any archive and is counted as such.
int64_t TableBytes(int32_t h) { return h > 0x10000 ? std::numeric_limits<int64_t>::max() : int64_t(h) * h * 4; }

// Both limits count as inside. FindNearest relies on this bound to keep its squares within 64
// bits.
bool CoordinatesInRange(const QvPathNode& node) {
    return node.m_iX >= -KBX_PATH_COORD_MAX && node.m_iX <= KBX_PATH_COORD_MAX && node.m_iY >= -KBX_PATH_COORD_MAX &&
           node.m_iY <= KBX_PATH_COORD_MAX;
}

// The format must take exactly two %lld values. The returned false becomes 0 in Serialize, its
// failure result, so a check can log and leave in one statement.
bool Refuse(const char* format, int64_t a, int64_t b) {
    KbxSceneError(format, static_cast<long long>(a), static_cast<long long>(b));
    return false;
}

}  // namespace

// The base is default-constructed rather than copied, and assignment leaves the target's base
// alone too; only the waypoint's own fields travel.
QvPathNode::QvPathNode(const QvPathNode& other)
    : QvObject(), m_iId(other.m_iId), m_iX(other.m_iX), m_iY(other.m_iY), m_iBlockId(other.m_iBlockId),
      m_listLinks(other.m_listLinks) {}

QvPathNode& QvPathNode::operator=(const QvPathNode& other) {
    m_iId = other.m_iId;
    m_iX = other.m_iX;
    m_iY = other.m_iY;
    m_iBlockId = other.m_iBlockId;
    m_listLinks = other.m_listLinks;
    return *this;
}

// The same io calls read or write by the archive's direction, so their order is the file layout
// for both. A waypoint without links takes 20 bytes, and each link adds 4.
int QvPathNode::Serialize(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    io(m_iId)(m_iX)(m_iY)(m_iBlockId);
    uint32_t count = uint32_t(m_listLinks.size());
    io(count);
    if (io.IsLoading()) {
        m_listLinks.clear();
        if (!io.Ok()) return 0;
        // Checked before anything is allocated. The product is taken in 64 bits: 0x40000000 links
        // times 4 would wrap to 0 in 32 bits and pass.
        if (int64_t(count) * 4 > io.Left())
            return Refuse("QvPathNode::Serialize: %lld links, %lld bytes left\n", count, io.Left());
        m_listLinks.resize(count);
    }
    for (int32_t& link : m_listLinks) io(link);
    return io.Ok() ? 1 : 0;
}

// Saving reads rows 1 to m_iMaxId in full, so the table must already be that large. A load that
// fails midway can leave the set partly filled.
int QvPathNodeSet::Serialize(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    uint32_t version = VERSION;
    io(version)(m_iMaxId);
    if (!io.IsLoading()) {
        uint32_t count = uint32_t(m_listNodes.size());
        io(count);
        for (QvPathNode& node : m_listNodes)
            if (node.Serialize(archive) == 0) return 0;
        // Ids count from 1, so row 0 and entry 0 of a row exist only in memory. Highest id 2
        // writes four entries, 16 bytes.
        for (int32_t a = 1; a <= m_iMaxId; ++a) {
            for (int32_t b = 1; b <= m_iMaxId; ++b) io(m_table[size_t(a)][size_t(b)]);
        }
        return io.Ok() ? 1 : 0;
    }
    if (!io.Ok()) return 0;
    if (version != VERSION) {
        KbxSceneError("QvPathNodeSet::Serialize: version %u, only %u is known\n", version, VERSION);
        return 0;
    }
    // A negative or huge highest id is refused before any node is read. This is only a first
    // bound, since the bytes left still include the nodes.
    if (m_iMaxId < 0 || TableBytes(m_iMaxId) > io.Left())
        return Refuse("QvPathNodeSet::Serialize: highest id %lld needs more than the %lld bytes left\n",
                      m_iMaxId, io.Left());
    m_listNodes.clear();
    uint32_t count = 0;
    io(count);
    if (!io.Ok()) return 0;
    // 20 bytes is the smallest possible node, so a count that passes keeps the reserve below in
    // proportion to the file.
    if (int64_t(count) * 20 > io.Left())
        return Refuse("QvPathNodeSet::Serialize: %lld nodes, %lld bytes left\n", count, io.Left());
    m_listNodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        QvPathNode node;
        if (node.Serialize(archive) == 0) return 0;
        if (node.m_iId > m_iMaxId)
            return Refuse("QvPathNodeSet::Serialize: node id %lld above the highest id %lld\n", node.m_iId,
                          m_iMaxId);
        if (!CoordinatesInRange(node))
            return Refuse("QvPathNodeSet::Serialize: node at %lld, %lld lies outside every scene\n", node.m_iX,
                          node.m_iY);
        m_listNodes.push_back(node);
    }
    // The nodes have used up their bytes by now, so the table is measured again. With highest id 2
    // it needs 16 bytes; a file cut 4 bytes short passes the first check but has 12 left here.
    if (TableBytes(m_iMaxId) > io.Left())
        return Refuse("QvPathNodeSet::Serialize: next-hop table of highest id %lld, %lld bytes left\n",
                      m_iMaxId, io.Left());
    m_table.clear();
    m_table.resize(size_t(m_iMaxId) + 1);
    for (int32_t a = 1; a <= m_iMaxId; ++a) {
        std::vector<int32_t>& row = m_table[size_t(a)];
        row.assign(size_t(m_iMaxId) + 1, 0);
        for (int32_t b = 1; b <= m_iMaxId; ++b) io(row[size_t(b)]);
    }
    return io.Ok() ? 1 : 0;
}

QvPathNodeMgr::~QvPathNodeMgr() { Clear(); }

bool QvPathNodeMgr::Clear() {
    // The maps and hop rows point into the set, so they are emptied before it is freed.
    m_mapById.clear();
    m_mapByBlock.clear();
    m_nextHops.clear();
    m_pSet.reset();
    return true;
}

// Clearing first means that a failed load leaves no trace of the previous network.
bool QvPathNodeMgr::Load(const char* fileName, bool createIfMissing) {
    Clear();
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    qv_base::QvArchive* archive = fs != nullptr ? fs->OpenRead(fileName, qv_base::QvFile::READ_SILENT) : nullptr;
    if (archive == nullptr) {
        // Any failed open counts as missing, even one for want of a file system. The new set has
        // highest id 0, so there is nothing to index.
        if (!createIfMissing) return false;
        m_pSet.reset(new QvPathNodeSet());
        return BuildIndex();
    }
    // Only a node set may come out of this file: any other class is refused
    // before it is made.
    qv_base::QvObject* object = nullptr;
    const qv_base::QvClassType* type = qv_base::QvClassType::ReadFromArchive(archive);
    if (type != &QvPathNodeSet::s_classType) {
        KbxSceneError("QvPathNodeMgr::Load: [%s] does not hold a QvPathNodeSet\n", fileName);
    } else {
        object = archive->ReadObject(type);
    }
    // The archive is closed before the result is examined. A wrong class leaves object null and so
    // logs the second message as well.
    fs->Close(archive);
    if (object == nullptr) {
        KbxSceneError("QvPathNodeMgr::Load: cannot read [%s]\n", fileName);
        Clear();
        return false;
    }
    m_pSet.reset(static_cast<QvPathNodeSet*>(object));
    return BuildIndex();
}

bool QvPathNodeMgr::BuildIndex() {
    if (!m_pSet) return false;
    m_mapById.clear();
    m_mapByBlock.clear();
    for (QvPathNode& node : m_pSet->m_listNodes) {
        // Among waypoints sharing an id the last one is found by id, while the block list keeps
        // them all in list order, which decides ties in FindNearest.
        m_mapById[node.m_iId] = &node;
        m_mapByBlock[node.m_iBlockId].push_back(&node);
    }
    const int32_t maxId = m_pSet->m_iMaxId;
    m_nextHops.assign(size_t(maxId) + 1, {});
    for (int32_t a = 1; a <= maxId; ++a) {
        std::vector<QvPathNode*>& row = m_nextHops[size_t(a)];
        row.assign(size_t(maxId) + 1, nullptr);
        // Rows and entries that the table lacks stay null, so a network without a table can still
        // be indexed. A hop id that no waypoint has becomes null too.
        if (size_t(a) >= m_pSet->m_table.size()) continue;
        const std::vector<int32_t>& ids = m_pSet->m_table[size_t(a)];
        for (int32_t b = 1; b <= maxId && size_t(b) < ids.size(); ++b) row[size_t(b)] = FindById(ids[size_t(b)]);
    }
    return true;
}

const QvPathNode* QvPathNodeMgr::FindCentral() const {
    if (!m_pSet || m_pSet->m_listNodes.empty()) return nullptr;
    const std::vector<QvPathNode>& nodes = m_pSet->m_listNodes;
    double sx = 0, sy = 0;
    for (const QvPathNode& node : nodes) {
        sx += node.m_iX;
        sy += node.m_iY;
    }
    // Half a cell is added to the mean but not to the waypoints. For x of 10 and 30 the middle is
    // 20.5, so 30 is nearer at 9.5 against 10.5.
    const float mx = float(sx / double(nodes.size()) + 0.5), my = float(sy / double(nodes.size()) + 0.5);
    const QvPathNode* best = nullptr;
    float bestDistance = 0;
    for (const QvPathNode& node : nodes) {
        const float d = std::hypot(float(node.m_iX) - mx, float(node.m_iY) - my);
        if (best == nullptr || d < bestDistance) {
            best = &node;
            bestDistance = d;
        }
    }
    return best;
}

QvPathNode* QvPathNodeMgr::FindById(int32_t id) const {
    auto it = m_mapById.find(id);
    return it == m_mapById.end() ? nullptr : it->second;
}

// Null, not an empty list, for a block without waypoints. The list belongs to the index and lasts
// until the next BuildIndex or Clear.
const std::vector<QvPathNode*>* QvPathNodeMgr::GetBlockNodes(int32_t blockId) const {
    auto it = m_mapByBlock.find(blockId);
    return it == m_mapByBlock.end() ? nullptr : &it->second;
}

QvPathNode* QvPathNodeMgr::FindNearest(int32_t blockId, int32_t x, int32_t y) const {
    const std::vector<QvPathNode*>* nodes = GetBlockNodes(blockId);
    if (nodes == nullptr) return nullptr;
    QvPathNode* best = nullptr;
    uint64_t bestDistance = 0;
    for (QvPathNode* node : *nodes) {
        if (node == nullptr) qv_base::qvAssertFailed("pPathNode", __FILE__, __LINE__);
        // Waypoints are bounded at load, but the cell asked about is not:
        // each square is below 2^63, their sum below 2^64.
        const int64_t dx = int64_t(node->m_iX) - x;
        const int64_t dy = int64_t(node->m_iY) - y;
        const uint64_t distance = uint64_t(dy * dy) + uint64_t(dx * dx);
        // The strict comparison keeps the earlier of two equally distant waypoints.
        if (best == nullptr || distance < bestDistance) {
            best = node;
            bestDistance = distance;
        }
    }
    return best;
}

QvPathNode* QvPathNodeMgr::NextHop(int32_t fromId, int32_t toId) const {
    if (!InRange(fromId) || !InRange(toId) || fromId == toId) return nullptr;
    // AddNode can raise the highest id above what the index was built for, so InRange alone does
    // not bound these rows.
    if (size_t(fromId) >= m_nextHops.size() || size_t(toId) >= m_nextHops[size_t(fromId)].size()) return nullptr;
    return m_nextHops[size_t(fromId)][size_t(toId)];
}

bool QvPathNodeMgr::AddNode(const QvPathNode& node) {
    if (!CoordinatesInRange(node)) return false;
    if (!m_pSet) m_pSet.reset(new QvPathNodeSet());
    m_pSet->m_iMaxId = std::max(m_pSet->m_iMaxId, node.m_iId);
    // Growing the list may move the nodes, which leaves the index's pointers stale until
    // BuildIndex runs.
    m_pSet->m_listNodes.push_back(node);
    return true;
}

bool QvPathNodeMgr::EnsureTable() {
    if (!m_pSet) return false;
    const int32_t maxId = m_pSet->m_iMaxId;
    auto& table = m_pSet->m_table;
    // Afterwards rows 1 to the highest id reach at least that id. Going from highest id 2 to 3
    // widens each of these rows from 3 to 4 entries, with the new ones 0.
    if (table.empty()) {
        table.resize(size_t(maxId) + 1);
        for (int32_t a = 1; a <= maxId; ++a) table[size_t(a)].assign(size_t(maxId) + 1, 0);
    } else if (table.size() < size_t(maxId) + 1) {
        // Nodes were added after the table was made: grow it, keeping the hops.
        table.resize(size_t(maxId) + 1);
        for (int32_t a = 1; a <= maxId; ++a) table[size_t(a)].resize(size_t(maxId) + 1, 0);
    }
    return true;
}

// The value is stored without checking that such a waypoint exists. GetHop sees it at once.
bool QvPathNodeMgr::SetHop(int32_t fromId, int32_t toId, int32_t value) {
    if (!InRange(fromId) || !InRange(toId)) return false;
    if (!EnsureTable()) return false;
    m_pSet->m_table[size_t(fromId)][size_t(toId)] = value;
    return true;
}

// -1 means an id or entry outside the table, while 0 is what an unfilled entry holds. InRange also
// ensures that the set exists.
int32_t QvPathNodeMgr::GetHop(int32_t fromId, int32_t toId) const {
    if (!InRange(fromId) || !InRange(toId)) return -1;
    const auto& table = m_pSet->m_table;
    if (size_t(fromId) >= table.size() || size_t(toId) >= table[size_t(fromId)].size()) return -1;
    return table[size_t(fromId)][size_t(toId)];
}

bool QvPathNodeMgr::Save(const char* fileName) {
    // Serialize walks the full square of ids, so the table is completed first.
    if (!m_pSet || !EnsureTable()) return false;
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (fs == nullptr) return false;
    return qv_base::qvWriteFileSafely(*fs, fileName, true, [&](qv_base::QvArchive& archive) {
        return archive.WriteObject(m_pSet.get(), true) && !qv_base::qvArchiveFailed(archive);
    });
}

int32_t kbxWaypointBlockId(const KbxScene& scene, int32_t cellX, int32_t cellY) {
    // Tiles are two cells wide; floor so that cell -1 lies in tile -1.
    const int32_t tileX = cellX >= 0 ? cellX / 2 : -((-int64_t(cellX) + 1) / 2);
    // Cell -1 gives (1 + 1) / 2 = 1, hence tile -1, and cell -3 gives tile -2. Widening first lets
    // the lowest int32_t be negated without overflow.
    const int32_t tileY = cellY >= 0 ? cellY / 2 : -((-int64_t(cellY) + 1) / 2);
    int32_t column = 0;
    int32_t row = 0;
    if (scene.GetBlock(tileX, tileY, &column, &row) == nullptr) return 0;
    const KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
    return record != nullptr ? record->m_byId : 0;
}
