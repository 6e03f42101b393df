// Streaming around the viewer: a scripted walk over a 5 x 5 grid, the
// back-off of a block that cannot be loaded, and the viewer-block callbacks.
#include "kbx_block_graph.h"
#include "kbx_scene_graph.h"
#include "qv_object.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using V = qv_base::QvVector3;

// Blocks "load" as empty blocks with a load time from a counter; the ids in
// `failing` cannot be loaded.
class WalkScene : public KbxSceneGraph {
public:
    bool LoadBlockForView(KbxBlockMap* record) override {
        ++attempts[record->m_byId];
        if (failing.count(record->m_byId) != 0) return false;
        record->m_pBlock = CreateBlock(record);
        if (record->m_pBlock == nullptr) return false;
        (void)record->m_pBlock->CreateEmpty(0, record->m_iX - GetOriginX(), record->m_iY - GetOriginY());
        record->m_dwLastLoadTime = ++clock;
        return true;
    }
    void OnViewerBlockChanged(KbxBlockGraph* block, KbxBlockGraph* previous) override {
        auto name = [](KbxBlockGraph* b) {
            return b == nullptr ? std::string("null")
                                : std::to_string(b->GetBlockMap()->m_iX) + "," + std::to_string(b->GetBlockMap()->m_iY);
        };
        viewerChanges.push_back(name(block) + " from " + name(previous));
    }

    uint32_t clock = 1000;
    std::set<uint8_t> failing;
    std::map<uint8_t, int> attempts;
    std::vector<std::string> viewerChanges;
};

class KbxSceneStreamTest : public testing::Test {
protected:
    void SetUp() override {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        ASSERT_TRUE(mgr.Init(nullptr));
        ASSERT_TRUE(scene.Attach(nullptr));
        ASSERT_TRUE(scene.AllocBlockMaps(5, 5, 0, 0));
        for (int32_t row = 0; row < 5; ++row)
            for (int32_t column = 0; column < 5; ++column) {
                KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
                record->m_byId = uint8_t(1 + row * 5 + column);
                record->SetFileName(("b" + std::to_string(column) + std::to_string(row)).c_str());
            }
    }
    void TearDown() override {
        scene.Release();
        mgr.Shutdown();
    }
    // The streaming lines logged since the last call.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const std::string& message : capture.Messages())
            if (message.rfind("LoadBlock", 0) == 0 || message.rfind("ClearBlock", 0) == 0 ||
                message.rfind("Prefetch", 0) == 0)
                lines.push_back(message);
        capture.Recorder().Clear();
        return lines;
    }
    bool Loaded(int32_t column, int32_t row) { return scene.GetBlockMapByIndex(column, row)->IsLoaded(); }

    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    WalkScene scene;
};

TEST_F(KbxSceneStreamTest, WalkLoadsPrefetchesAndClearsTheOldestFarBlocks) {
    using L = std::vector<std::string>;
    // 1200 units inside block (0, 0): only it is within 900; its three
    // neighbours are within 1500 and get their two files queued.
    scene.SetViewPosition(V(3920, 3920, 0));
    EXPECT_EQ(Lines(), (L{"LoadBlock 0 0\n", "Prefetch b10.blb\n", "Prefetch b10.blc\n", "Prefetch b01.blb\n",
                              "Prefetch b01.blc\n", "Prefetch b11.blb\n", "Prefetch b11.blc\n"}));
    // Moving toward the corner while the 900 square stays in the block.
    scene.SetViewPosition(V(4210, 4210, 0));
    EXPECT_EQ(Lines(), L{});
    // Past the corner: the other three load, rows outer.
    scene.SetViewPosition(V(5220, 5220, 0));
    EXPECT_EQ(Lines(), (L{"LoadBlock 1 0\n", "LoadBlock 0 1\n", "LoadBlock 1 1\n"}));
    // Standing still queues and loads nothing again.
    scene.SetViewPosition(V(5220, 5220, 0));
    EXPECT_EQ(Lines(), L{});
    scene.SetViewPosition(V(10340, 5220, 0));
    EXPECT_EQ(Lines(), (L{"LoadBlock 2 0\n", "LoadBlock 2 1\n"}));
    // Four loaded blocks outside the 1500 square: all kept.
    scene.SetViewPosition(V(15460, 5220, 0));
    EXPECT_EQ(Lines(), (L{"LoadBlock 3 0\n", "LoadBlock 3 1\n"}));
    // Six outside (columns 0 to 2, loaded at distinct times): the two oldest go.
    scene.SetViewPosition(V(20580, 5220, 0));
    EXPECT_EQ(Lines(), (L{"LoadBlock 4 0\n", "LoadBlock 4 1\n", "ClearBlock 1 0\n", "ClearBlock 0 0\n"}));
    EXPECT_FALSE(Loaded(0, 0));
    EXPECT_FALSE(Loaded(1, 0));
    for (auto [column, row] : {std::pair{0, 1}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}, {4, 1}})
        EXPECT_TRUE(Loaded(column, row)) << column << "," << row;

    EXPECT_EQ(scene.viewerChanges,
              (std::vector<std::string>{"0,0 from null", "1,1 from 0,0", "2,1 from 1,1", "3,1 from 2,1", "4,1 from 3,1"}));
}

TEST_F(KbxSceneStreamTest, AmongEqualLoadTimesTheBlocksWalkedLaterAreKept) {
    using L = std::vector<std::string>;
    for (float x : {5220.0f, 10340.0f, 15460.0f}) scene.SetViewPosition(V(x, 5220, 0));
    // Columns 0 to 2 of rows 0 and 1 are loaded; give them one load time.
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t column = 0; column < 3; ++column) {
            ASSERT_TRUE(Loaded(column, row));
            scene.GetBlockMapByIndex(column, row)->m_dwLastLoadTime = 7;
        }
    (void)Lines();
    // Walked rows outer: (0,0) (1,0) (2,0) (0,1) (1,1) (2,1); the last four stay.
    scene.SetViewPosition(V(20580, 5220, 0));
    EXPECT_EQ(Lines(), (L{"LoadBlock 4 0\n", "LoadBlock 4 1\n", "ClearBlock 1 0\n", "ClearBlock 0 0\n"}));
    for (auto [column, row] : {std::pair{2, 0}, {0, 1}, {1, 1}, {2, 1}}) EXPECT_TRUE(Loaded(column, row));
}

TEST_F(KbxSceneStreamTest, BlocksInsideThePrefetchSquareStayWhateverTheirAge) {
    scene.m_iBlocksKept = 0;
    scene.SetViewPosition(V(5220, 5220, 0));   // loads the four blocks around the corner
    scene.SetViewPosition(V(5220, 6220, 0));   // they all stay within 1500
    for (auto [column, row] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) EXPECT_TRUE(Loaded(column, row));
    scene.SetViewPosition(V(12800, 12800, 0));   // centre of block (2, 2): all four are outside
    for (auto [column, row] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) EXPECT_FALSE(Loaded(column, row));
    EXPECT_TRUE(Loaded(2, 2));
}

TEST_F(KbxSceneStreamTest, AFailingBlockIsRetriedWithAGrowingWaitAndLoggedOnce) {
    const uint8_t id = scene.GetBlockMapByIndex(0, 0)->m_byId;
    scene.failing.insert(id);
    for (int i = 0; i < 100; ++i) scene.SetViewPosition(V(2560, 2560, 0));
    // Tried at calls 1, 31 (after 30) and 91 (after 60 more).
    EXPECT_EQ(scene.attempts[id], 3);
    EXPECT_EQ(capture.Recorder().Count("could not be loaded"), 1);
    EXPECT_FALSE(Loaded(0, 0));

    // Once readable it loads at the next try and the wait is forgotten.
    scene.failing.clear();
    for (int i = 0; i < 120 && !Loaded(0, 0); ++i) scene.SetViewPosition(V(2560, 2560, 0));
    EXPECT_TRUE(Loaded(0, 0));
    EXPECT_EQ(scene.attempts[id], 4);
}

TEST_F(KbxSceneStreamTest, AMissingBlockFileLeavesNoHalfLoadedBlock) {
    // The real loader: the scene's folder has no block files.
    KbxSceneGraph plain;
    ASSERT_TRUE(plain.Attach(nullptr));
    ASSERT_TRUE(plain.AllocBlockMaps(1, 1, 0, 0));
    KbxBlockMap* record = plain.GetBlockMapByIndex(0, 0);
    record->m_byId = 1;
    record->SetFileName("missing");
    for (int i = 0; i < 40; ++i) plain.SetViewPosition(V(2560, 2560, 0));
    EXPECT_EQ(capture.Recorder().Count("LoadBlock 0 0"), 2);
    EXPECT_EQ(record->m_pBlock, nullptr);
    plain.Release();
}

TEST_F(KbxSceneStreamTest, OutsideTheGridTheViewerBlockIsTheNearestEdgeBlock) {
    scene.SetViewPosition(V(-9000, -9000, 0));
    scene.SetViewPosition(V(40000, -9000, 0));
    EXPECT_EQ(scene.viewerChanges, (std::vector<std::string>{"0,0 from null", "4,0 from 0,0"}));
    EXPECT_EQ(scene.GetViewerBlockColumn(), 4);
    EXPECT_EQ(scene.GetViewerBlockRow(), 0);
}

}  // namespace
