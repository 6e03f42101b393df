/*
 * Checks the waypoint network against files built byte by byte: what is saved, what lookups answer
 * after loading, and which damaged files are refused. Tests that need files share a fixture with a
 * scratch directory and a log capture, so a refusal is judged by its message as well as its
 * result. Networks built in memory need BuildIndex before their lookups, while saving works
 * without it.
 */
#include "kbxb_path_node.h"

#include "kbxb_scene.h"
#include "kbxb_test_scene.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qv_test::Bytes;

// Lowest byte first, so 30 becomes 1E 00 00 00. The unsigned cast gives negative values their
// two's complement bytes.
void Put32(Bytes& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
}

// Two zero bytes, the name's length in one byte, then the name without a terminator. For
// QvPathNodeSet that is 3 + 13 = 16 bytes.
Bytes Header(const char* className = "QvPathNodeSet") {
    Bytes out = {0, 0, uint8_t(std::strlen(className))};
    out.insert(out.end(), className, className + std::strlen(className));
    return out;
}

// Two waypoints of block 1, each the other's next hop.
Bytes TwoNodeFile(int32_t version = 1) {
    Bytes out = Header();
    // Version, highest id 2 and count 2; node 1 at (10, 20) and node 2 at (30, 20), both in block
    // 1 without links; then the table rows 0 2 and 1 0. These 17 values take 68 bytes, 84 with the
    // header.
    for (int32_t v : {version, 2, 2, 1, 10, 20, 1, 0, 2, 30, 20, 1, 0, 0, 2, 1, 0}) Put32(out, v);
    return out;
}

class QvPathNodeMgrTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mgr.Init(nullptr)); }
    void TearDown() override { mgr.Shutdown(); }
    // Each call writes the same path, so a test that loops over cases replaces the previous file.
    std::string Write(const Bytes& bytes) {
        const std::string path = dir / "path.dat";
        EXPECT_TRUE(qv_test::WriteFile(path, bytes));
        return path;
    }

    // Declared first and so destroyed last: the capture outlives the manager and the directory.
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    qv_test::ScratchDir dir{"qv_scene"};
};

TEST_F(QvPathNodeMgrTest, SavesTheTwoNodeNetworkIn84Bytes) {
    QvPathNodeMgr nodes;
    QvPathNode a;
    a.m_iId = 1;
    a.m_iX = 10;
    a.m_iY = 20;
    a.m_iBlockId = 1;
    QvPathNode b = a;
    b.m_iId = 2;
    b.m_iX = 30;
    ASSERT_TRUE(nodes.AddNode(a));
    ASSERT_TRUE(nodes.AddNode(b));
    ASSERT_TRUE(nodes.SetHop(1, 2, 2));
    ASSERT_TRUE(nodes.SetHop(2, 1, 1));
    // With highest id 2 the valid ids are 1 and 2, so both 0 and 3 are refused and the saved table
    // stays as expected.
    EXPECT_FALSE(nodes.SetHop(0, 1, 1));
    EXPECT_FALSE(nodes.SetHop(1, 3, 1));
    const std::string path = dir / "path.dat";
    ASSERT_TRUE(nodes.Save(path.c_str()));
    const Bytes bytes = qv_test::ReadFileBytes(path);
    EXPECT_EQ(bytes.size(), 84u);
    EXPECT_EQ(bytes, TwoNodeFile());
}

TEST_F(QvPathNodeMgrTest, AnswersNextHopsAndNearestWaypoints) {
    QvPathNodeMgr nodes;
    ASSERT_TRUE(nodes.Load(Write(TwoNodeFile()).c_str(), false));
    ASSERT_NE(nodes.GetSet(), nullptr);
    EXPECT_EQ(nodes.NextHop(1, 2), nodes.FindById(2));
    EXPECT_EQ(nodes.NextHop(2, 1), nodes.FindById(1));
    struct Hop {
        int32_t from, to;
        int32_t hop;
    };
    // 1 to 1 is a valid pair whose entry is 0, while the -1 cases have an id outside 1 to 2.
    // NextHop gives null for both kinds; only 2 to 1 leads to a waypoint.
    for (const Hop& h : {Hop{1, 1, 0}, Hop{0, 1, -1}, Hop{1, 0, -1}, Hop{3, 1, -1}, Hop{1, 3, -1}, Hop{2, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << h.from << "->" << h.to);
        EXPECT_EQ(nodes.GetHop(h.from, h.to), h.hop);
        if (h.hop != 1) {
            EXPECT_EQ(nodes.NextHop(h.from, h.to), nullptr);
        }
    }
    // (20, 20) is as far from (10, 20) as from (30, 20): the earlier one wins.
    EXPECT_EQ(nodes.FindNearest(1, 20, 20), nodes.FindById(1));
    // The squared distances are 121 + 400 = 521 to waypoint 1 and 81 + 400 = 481 to waypoint 2.
    EXPECT_EQ(nodes.FindNearest(1, 21, 0), nodes.FindById(2));
    EXPECT_EQ(nodes.FindNearest(2, 20, 20), nullptr);
    ASSERT_NE(nodes.GetBlockNodes(1), nullptr);
    EXPECT_EQ(nodes.GetBlockNodes(1)->size(), 2u);
    EXPECT_EQ(nodes.FindById(1)->m_iX, 10);
    // The network's middle is taken at the cells' centres, (20.5, 20.5):
    // nearer (30, 20) than (10, 20), where the cells' corners would tie.
    EXPECT_EQ(nodes.FindCentral(), nodes.FindById(2));
    EXPECT_EQ(QvPathNodeMgr().FindCentral(), nullptr);
}

TEST_F(QvPathNodeMgrTest, HopToAMissingNodeIsNull) {
    Bytes bytes = Header();
    // Highest id 3, nodes 1 and 2 only; 1 -> 3 goes by way of 3, which does not exist.
    for (int32_t v : {1, 3, 2, 1, 0, 0, 1, 0, 2, 5, 0, 1, 0}) Put32(bytes, v);
    // Row 1 is 0 2 3, row 2 is 1 0 1 and row 3 is 3 3 0. The file loads because hop ids are not
    // matched against the nodes.
    for (int32_t v : {0, 2, 3, 1, 0, 1, 3, 3, 0}) Put32(bytes, v);
    QvPathNodeMgr nodes;
    ASSERT_TRUE(nodes.Load(Write(bytes).c_str(), false));
    // GetHop returns the stored id as it is, while NextHop goes through the index, where id 3 has
    // no node.
    EXPECT_EQ(nodes.GetHop(1, 3), 3);
    EXPECT_EQ(nodes.NextHop(1, 3), nullptr);
    EXPECT_EQ(nodes.NextHop(1, 2), nodes.FindById(2));
}

TEST_F(QvPathNodeMgrTest, RefusesDamagedFiles) {
    // Takes the bytes by value, so each case damages its own copy and the good file stays whole
    // for the next.
    auto with32 = [](Bytes bytes, size_t at, int32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
        return bytes;
    };
    const Bytes good = TwoNodeFile();
    // The header's 16 bytes come first. From v the highest id is at 4, the node count at 8 and the
    // first node at 12; within a node x is at 4, y at 8 and the link count at 16. The second node
    // starts 20 bytes after the first.
    const size_t v = 16;   // version, then highest id, count, first node
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // Each case names a piece of the message expected from the check it should trip. The short
    // table still has room for 16 bytes when the highest id is read, but only 12 remain after the
    // nodes.
    const Case cases[] = {
        {"version 2", TwoNodeFile(2), "version 2"},
        {"huge highest id", with32(good, v + 4, 0x40000000), "highest id"},
        {"negative highest id", with32(good, v + 4, -1), "highest id"},
        {"highest id at the int limit", with32(good, v + 4, 0x7FFFFFFF), "highest id"},
        {"node count", with32(good, v + 8, 0x10000000), "nodes"},
        {"link count", with32(good, v + 12 + 16, 0x7FFFFFFF), "links"},
        {"id above highest", with32(good, v + 12, 3), "above the highest id"},
        {"x at the int limit", with32(good, v + 12 + 4, INT32_MIN), "outside every scene"},
        {"y beyond every scene", with32(good, v + 12 + 8, KBX_PATH_COORD_MAX + 1), "outside every scene"},
        {"second node's x", with32(good, v + 12 + 20 + 4, -KBX_PATH_COORD_MAX - 1), "outside every scene"},
        {"short table", Bytes(good.begin(), good.end() - 4), "next-hop table"},
        {"other class", [] { Bytes b = Header("QvPathNode"); for (int32_t x : {1, 2, 3, 4, 0}) Put32(b, x); return b; }(),
         "does not hold"},
        {"unknown class", Header("NoSuchClass"), "does not hold"},
        {"empty", Bytes{}, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a message from an earlier case could satisfy the check below.
        capture.Clear();
        QvPathNodeMgr nodes;
        EXPECT_FALSE(nodes.Load(Write(c.bytes).c_str(), false));
        EXPECT_EQ(nodes.GetSet(), nullptr);
        EXPECT_EQ(nodes.NextHop(1, 2), nullptr);
        EXPECT_EQ(nodes.GetHop(1, 2), -1);
        EXPECT_TRUE(capture.Contains(c.message)) << capture.Text();
    }
}

TEST_F(QvPathNodeMgrTest, NearestOfFarCellsAtTheCoordinateLimits) {
    QvPathNodeMgr nodes;
    QvPathNode node;
    node.m_iBlockId = 1;
    node.m_iId = 1;
    node.m_iX = -KBX_PATH_COORD_MAX;
    node.m_iY = -KBX_PATH_COORD_MAX;
    ASSERT_TRUE(nodes.AddNode(node));
    node.m_iId = 2;
    node.m_iX = KBX_PATH_COORD_MAX;
    node.m_iY = KBX_PATH_COORD_MAX;
    ASSERT_TRUE(nodes.AddNode(node));
    node.m_iId = 3;
    node.m_iX = KBX_PATH_COORD_MAX + 1;
    EXPECT_FALSE(nodes.AddNode(node));
    EXPECT_EQ(nodes.FindById(3), nullptr);
    // AddNode does not index, so FindNearest would find no block list without this call.
    ASSERT_TRUE(nodes.BuildIndex());
    EXPECT_EQ(nodes.FindNearest(1, INT32_MIN, INT32_MIN), nodes.FindById(1));
    EXPECT_EQ(nodes.FindNearest(1, INT32_MAX, INT32_MAX), nodes.FindById(2));
    // Waypoint 1 is farther in x but nearer in y. As INT32_MIN lies one farther from zero than
    // INT32_MAX, the squared distances differ by four times the limit in its favour.
    EXPECT_EQ(nodes.FindNearest(1, INT32_MAX, INT32_MIN), nodes.FindById(1));   // nearer by 4 x the limit
}

TEST_F(QvPathNodeMgrTest, MissingFileFailsOrStartsEmpty) {
    QvPathNodeMgr nodes;
    const std::string missing = dir / "none.dat";
    EXPECT_FALSE(nodes.Load(missing.c_str(), false));
    EXPECT_EQ(nodes.GetSet(), nullptr);
    // The file still does not exist; the flag alone turns the failure into an empty network that
    // can be extended.
    ASSERT_TRUE(nodes.Load(missing.c_str(), true));
    ASSERT_NE(nodes.GetSet(), nullptr);
    EXPECT_EQ(nodes.GetSet()->m_iMaxId, 0);
    EXPECT_EQ(nodes.FindNearest(1, 0, 0), nullptr);
    // A network of highest id H writes exactly H x H entries.
    QvPathNode n;
    n.m_iId = 3;
    n.m_iBlockId = 4;
    n.m_listLinks = {1, 2};
    ASSERT_TRUE(nodes.AddNode(n));
    const std::string saved = dir / "three.dat";
    ASSERT_TRUE(nodes.Save(saved.c_str()));
    // Header 16, three leading values 12, one node 20, its two links 8, and nine table entries of
    // 4: 92 bytes. A single node with id 3 is enough to make the table 3 x 3.
    EXPECT_EQ(qv_test::ReadFileBytes(saved).size(), 16u + 12 + 20 + 8 + 9 * 4);
    QvPathNodeMgr again;
    ASSERT_TRUE(again.Load(saved.c_str(), false));
    ASSERT_NE(again.FindById(3), nullptr);
    EXPECT_EQ(again.FindById(3)->m_listLinks, (std::vector<int32_t>{1, 2}));
    // No hop was ever set; Save filled the table with zeros before writing.
    EXPECT_EQ(again.GetHop(3, 3), 0);
}

TEST(QvPathNode, WaypointBlockOfANegativeCellIsFloored) {
    KbxTestScene t(2, 1, 1, 0);
    // Cell -1 lies in tile -1, which is in grid column 0 (id 1), not column 1 (id 2).
    EXPECT_EQ(kbxWaypointBlockId(t.scene, -1, 5), 1);
    // Cell -256 is in tile -128, the first of its block, and -257 falls in tile -129, outside the
    // grid. On the other side cell 255 is in tile 127, the last one covered, and 256 is already
    // outside.
    EXPECT_EQ(kbxWaypointBlockId(t.scene, -256, 5), 1);
    EXPECT_EQ(kbxWaypointBlockId(t.scene, -257, 5), 0);
    EXPECT_EQ(kbxWaypointBlockId(t.scene, 0, 5), 2);
    EXPECT_EQ(kbxWaypointBlockId(t.scene, 255, 255), 2);
    EXPECT_EQ(kbxWaypointBlockId(t.scene, 256, 5), 0);
}

}  // namespace
