/*
 * Checks the sample world through the files it writes rather than the builders alone. The fixture
 * writes a world into a scratch folder and loads it back before each of its tests, which then look
 * at bytes, cells, waypoints, the library and the plants. Separate tests feed the loader bad
 * manifests and read the textures back as images. The coordinates and counts used here follow from
 * the layout in qvworld.cpp and must change with it.
 */
#include "qvworld.h"

#include "kbx_object_library.h"
#include "kbx_plant.h"
#include "kbxb_path_node.h"
#include "kbxb_scene.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <set>
#include <vector>

namespace {

// Gives each test a freshly written world, loaded into a scene that the manager has adopted. An
// ASSERT that fails in SetUp ends it early, but TearDown still runs.
class QvWorld : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mgr.Init(nullptr));
        std::string error;
        ASSERT_TRUE(qvWriteSampleWorld(dir.Path().string(), &error)) << error;
        world = (dir.Path() / "scene" / "sample").string();
        scene = new KbxScene();
        // Adopted before loading, since qvLoadWorld expects a scene that is already attached.
        ASSERT_TRUE(mgr.AdoptScene(scene));
        ASSERT_TRUE(qvLoadWorld(world, *scene, &error)) << error;
    }
    void TearDown() override {
        // The scene belongs to the manager after AdoptScene, so it is deleted through it, and
        // before Shutdown.
        mgr.DeleteScene(scene);
        mgr.Shutdown();
    }

    // Declared first, so it is built before the other members and destroyed after them.
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    qv_test::ScratchDir dir{"qvworld"};
    std::string world;
    KbxScene* scene = nullptr;
};

TEST_F(QvWorld, WritesTheSameBytesEveryTime) {
    qv_test::ScratchDir again("qvworld");
    std::string error;
    ASSERT_TRUE(qvWriteSampleWorld(again.Path().string(), &error)) << error;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(world)) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(qv_test::ReadFileBytes(entry.path()),
                  qv_test::ReadFileBytes(again.Path() / "scene" / "sample" / entry.path().filename()));
        ++files;
    }
    // The loop visits only what the first folder holds, so the count, 22, is what notices a file
    // that is no longer written or a new one.
    EXPECT_EQ(files, 9 * 2 + 4);   // per block ".blb" and the empty ".ble"; world.ini, path.dat, two XML files
}

TEST_F(QvWorld, HasWallsGatesAndAWalkableBridge) {
    EXPECT_EQ(scene->GetWidth(), 3);
    EXPECT_STREQ(scene->GetBlockSetName(), "sample");
    EXPECT_EQ(scene->IsWalkable(-256, 0, 255), 0);     // the edge
    EXPECT_EQ(scene->IsWalkable(0, -64, 255), 0);      // the town wall
    EXPECT_EQ(scene->IsWalkable(-98, -64, 255), 1);    // its gate
    EXPECT_EQ(scene->IsWalkable(-170, 190, 255), 1);   // the bridge over the pond
    EXPECT_EQ(scene->IsWalkable(-190, 190, 255), 0);   // the pond
    // The slanted line meets the wall at y = -64 near x = -46, far from the gate at -100 to -96;
    // the next one goes straight through the gate.
    EXPECT_FALSE(scene->IsLinePassable(-98, -80, 0, -50, KBX_SIGHT_MASK, true));
    EXPECT_TRUE(scene->IsLinePassable(-98, -80, -98, -50, KBX_SIGHT_MASK, true));
    // Through the gate within the step limit.
    qv_base::SmartPtr<KbxPath> path = scene->GetPathFind().FindPath(-90, -80, -90, -45, 60, false, true, 255);
    ASSERT_TRUE(path);
    // Both ends lie at x = -90, six cells east of the gate, with the wall between them. The path
    // has to bend to get through, so two points are not enough.
    EXPECT_GE(path->CountPoints(), 3);
}

TEST_F(QvWorld, MazeRunsFromItsWestDoorToItsEastDoor) {
    // Breadth-first over the open cells of the maze corner.
    const int32_t x0 = 270, x1 = 500;
    auto open = [&](int32_t x, int32_t y) {
        return x >= x0 && x <= x1 && y >= x0 && y <= x1 && scene->IsWalkable(x, y, 255) != 0 &&
               *scene->GetCell(x, y) == 0;
    };
    // The walk starts on the open ground west of the maze, level with its west door, whose cells
    // are x 280 to 281 and y 282 to 295.
    std::set<std::pair<int32_t, int32_t>> seen{{275, 290}};
    std::deque<std::pair<int32_t, int32_t>> queue{{275, 290}};
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        const int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& s : steps) {
            std::pair<int32_t, int32_t> next{x + s[0], y + s[1]};
            // insert reports whether the cell is new, so a cell enters the queue once at most and
            // the walk ends.
            if (open(next.first, next.second) && seen.insert(next).second) queue.push_back(next);
        }
    }
    EXPECT_TRUE(seen.count({495, 480 - 8}) != 0 || seen.count({495, 476}) != 0);
    // Rooms are walled from each other: a straight line across the maze is blocked.
    EXPECT_FALSE(scene->IsLinePassable(283, 283, 480, 480, 255, false));
}

TEST_F(QvWorld, WaypointsRouteAcrossTheBlocks) {
    QvPathNodeMgr nodes;
    ASSERT_TRUE(nodes.Load((std::filesystem::path(world) / "path.dat").c_str(), false));
    ASSERT_EQ(nodes.GetSet()->m_iMaxId, 9);
    for (const QvPathNode& node : nodes.GetSet()->m_listNodes) {
        EXPECT_EQ(scene->IsWalkable(node.m_iX, node.m_iY, 255), 1) << node.m_iId;
        // The block id stored with a waypoint has to agree with the block its cell lies in, even
        // where the search moved it off the centre.
        EXPECT_EQ(kbxWaypointBlockId(*scene, node.m_iX, node.m_iY), node.m_iBlockId);
    }
    // From the north-west block to the south-east one: four hops by the links.
    QvPathNode* at = nodes.FindNearest(1, -200, -200);
    ASSERT_NE(at, nullptr);
    int hops = 0;
    // The limit of 10 stops the loop if the hop table ever runs in a circle; a missing hop ends it
    // with null, caught below.
    while (at != nullptr && at->m_iId != 9 && hops < 10) {
        at = nodes.NextHop(at->m_iId, 9);
        ++hops;
    }
    ASSERT_NE(at, nullptr);
    // Node 1 is in the north-west corner and node 9 in the south-east one. Links join only blocks
    // side by side, so the shortest route is two steps east and two south.
    EXPECT_EQ(hops, 4);
}

TEST_F(QvWorld, LibraryAndPlantsReadBack) {
    KbxObjectLibrary library;
    ASSERT_TRUE(library.LoadXml((std::filesystem::path(world) / "objects.xml").c_str()));
    EXPECT_EQ(library.GetEntries().size(), 8u);
    ASSERT_NE(library.Find(1), nullptr);
    // Fixes the numbering the plant models depend on: entry 1 is the pine.
    EXPECT_EQ(library.Find(1)->m_strFile, "tree_pine.qva");
    KbxPlantManager plants;
    ASSERT_TRUE(plants.Load((std::filesystem::path(world) / "plant.xml").c_str()));
    ASSERT_NE(plants.FindGroupByName("forest"), nullptr);
    for (KbxPlantGroup* g = plants.FirstGroup(); g != nullptr; g = plants.NextGroup())
        for (int32_t i = 0; i < g->m_byCount; ++i) EXPECT_NE(library.Find(g->m_pModels[i].m_dwModelId), nullptr);
}

#ifdef QV_DATA_DIR
// Every model the committed sample world's library names lies in a folder the
// client's actor engine searches for actors ("model/actor/", then
// "scene/actor/"): a world drawn by the client shows its trees, rocks, gate
// and well.
TEST(QvWorldSample, LibraryModelsLieInTheClientsActorFolders) {
    const std::filesystem::path data(QV_DATA_DIR);
    KbxObjectLibrary library;
    ASSERT_TRUE(library.LoadXml((data / "scene/sample/objects.xml").c_str()));
    ASSERT_EQ(library.GetEntries().size(), 8u);
    // Ids are looked up from 1 to 8, and the size check above makes sure that no entry lies beyond
    // them.
    for (uint32_t id = 1; id <= 8; ++id) {
        const KbxObjectEntry* entry = library.Find(id);
        ASSERT_NE(entry, nullptr) << id;
        const std::string& file = entry->m_strFile;
        EXPECT_TRUE(std::filesystem::is_regular_file(data / "model/actor" / file) ||
                    std::filesystem::is_regular_file(data / "scene/actor" / file))
            << entry->m_strName << ": " << file;
    }
}
#endif

TEST(QvWorldLoad, RefusesBadManifests) {
    qv_test::ScopedLogCapture capture;
    qv_test::ScratchDir dir("qvworld");
    struct Case {
        const char* ini;
        const char* error;
    };
    // The cases follow the order of the checks in qvLoadWorld, each getting one step further:
    // missing keys, 400 blocks, a name with "..", an origin outside the grid, a name that is too
    // long, and last a valid manifest with no block file beside it.
    const Case cases[] = {
        {"[scene]\nfile = w.scn\nwidth = 3\n", "needs width"},
        {"[scene]\nfile = w.scn\nwidth = 20\nheight = 20\norigin_x = 0\norigin_y = 0\n", "cannot be numbered"},
        {"[scene]\nfile = \"../w.scn\"\nwidth = 1\nheight = 1\norigin_x = 0\norigin_y = 0\n", "leaves the folder"},
        {"[scene]\nfile = w.scn\nwidth = 1\nheight = 1\norigin_x = 4\norigin_y = 0\n", "bad grid"},
        {"[scene]\nfile = toolongname.scn\nwidth = 1\nheight = 1\norigin_x = 0\norigin_y = 0\n", "bad scene file"},
        {"[scene]\nfile = w.scn\nwidth = 1\nheight = 1\norigin_x = 0\norigin_y = 0\n", "cannot load block w_0_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // Each case overwrites the same world.ini, and no block file is ever put into the folder,
        // which the last case relies on.
        ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "world.ini", std::string(c.ini)));
        KbxScene scene;
        ASSERT_TRUE(scene.Attach(nullptr));
        std::string error;
        EXPECT_FALSE(qvLoadWorld(dir.Path().string(), scene, &error));
        // Only a part of the message is compared, as the full text can contain the scratch
        // folder's path.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        scene.Release();
    }
}

}  // namespace

// The textures read back through the engine's image readers at their sizes,
// terrain layers tile (opposite edges alike), the fog band's alpha rises
// from top to foot, and a rerun writes the same bytes.
TEST(QvWorldTextures, ReadBackTileAndRepeat) {
    qv_test::ScratchDir one("qvworld_tex"), two("qvworld_tex");
    std::string error;
    ASSERT_TRUE(qvWriteSampleTextures(one.Path().string(), &error)) << error;
    ASSERT_TRUE(qvWriteSampleTextures(two.Path().string(), &error)) << error;
    // The sizes are part of the check: a texture written at another size fails even if both runs
    // agree.
    const struct {
        const char* file;
        int32_t width, height;
    } files[] = {{"scene/texture/terrain/grass01.bmp", 64, 64}, {"scene/texture/terrain/sand01.bmp", 64, 64},
                 {"scene/texture/terrain/rock01.bmp", 64, 64},  {"scene/texture/terrain/detail01.bmp", 64, 64},
                 {"sky/sky_background.bmp", 64, 64},            {"sky/sky_cloud1.bmp", 128, 128},
                 {"sky/sky_fog.tga", 16, 64},                   {"water/watertex01.bmp", 64, 64},
                 {"water/sky001.bmp", 64, 64},                  {"sneditor_light.tga", 16, 16},
                 {"scene/ortex/waterbmp01.tga", 64, 64}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        EXPECT_EQ(qv_test::ReadFileBytes(one.Path() / f.file), qv_test::ReadFileBytes(two.Path() / f.file));
        qv_base::QvmImage image;
        ASSERT_TRUE(image.LoadFromFile((one.Path() / f.file).string().c_str()));
        EXPECT_EQ(image.width, f.width);
        EXPECT_EQ(image.height, f.height);
    }
    qv_base::QvmImage grass;
    ASSERT_TRUE(grass.LoadFromFile((one.Path() / "scene/texture/terrain/grass01.bmp").string().c_str()));
    int worst = 0;
    for (int32_t i = 0; i < 64; ++i)
        for (int32_t c = 0; c < 3; ++c) {
            // Pixels are four bytes each, and c stops before the alpha byte. This line compares
            // the first and last column of row i, the next one the first and last row of column i;
            // in row 1 the last pixel starts at byte (64 + 63) * 4 = 508.
            worst = std::max(worst, std::abs(grass.data[(i * 64 + 0) * 4 + c] - grass.data[(i * 64 + 63) * 4 + c]));
            worst = std::max(worst, std::abs(grass.data[(0 * 64 + i) * 4 + c] - grass.data[(63 * 64 + i) * 4 + c]));
        }
    EXPECT_LT(worst, 24);   // neighbours across the seam, not unrelated noise
    qv_base::QvmImage fog;
    ASSERT_TRUE(fog.LoadFromFile((one.Path() / "sky/sky_fog.tga").string().c_str()));
    ASSERT_TRUE(fog.hasAlpha);
    // Byte 3 is the alpha of the first pixel. The image is 16 wide, so row 63 starts at pixel 63 *
    // 16 = 1008 and its alpha is byte 4035. The band must be almost clear at the top and almost
    // solid at the foot.
    const uint8_t top = fog.data[3], foot = fog.data[(63 * 16) * 4 + 3];
    EXPECT_LT(top, 8);
    EXPECT_GT(foot, 240);
}
