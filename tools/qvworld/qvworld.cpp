/*
 * Builds the sample world in memory, saves it as a world folder, and loads such a folder back into
 * a scene. Writing goes in a fixed order: the manifest, the grid with empty blocks, the cell
 * flags, the block files, then the waypoints, which are searched for on the finished cells. The
 * object library and the plant groups need no scene, but plant models refer to library entries by
 * number, so the two builders must stay in step. Writer and loader also share the block naming and
 * numbering, id 1 + row * width + column, and a change to one must be made in the other.
 */
#include "qvworld.h"

#include "kbx_object_library.h"
#include "kbx_plant.h"
#include "kbxb_path_node.h"
#include "kbxb_scene.h"
#include "qv_file.h"
#include "qv_file_path.h"
#include "qv_ini.h"
#include "qv_math.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <vector>

namespace {

// With 256 cells to a block, the grid of 3 and the origin of 1 give -256 here and (3 - 1) * 256 -
// 1 = 511 for CELL_MAX. Both ends are valid cells.
constexpr int32_t CELL_MIN = -QV_WORLD_ORIGIN * KBX_CELLS_PER_BLOCK;
constexpr int32_t CELL_MAX = (QV_WORLD_SIDE - QV_WORLD_ORIGIN) * KBX_CELLS_PER_BLOCK - 1;
constexpr uint8_t WALL = KBX_CELL_OBSTACLE | KBX_CELL_SIGHT;

// Sets every cell of a rectangle, both corners included, after clipping it to the world. The flags
// replace what the cell held rather than being added to it, so the order of calls matters: a gate
// is a later Fill with 0 over a wall.
void Fill(KbxScene& scene, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t flags) {
    for (int32_t y = std::max(y0, CELL_MIN); y <= std::min(y1, CELL_MAX); ++y)
        for (int32_t x = std::max(x0, CELL_MIN); x <= std::min(x1, CELL_MAX); ++x)
            if (uint8_t* cell = scene.GetCell(x, y)) *cell = flags;
}

// A maze of n x n rooms of 14 cells with walls 2 thick, from (x0, y0), by a
// depth-first walk; open to the west at the first room and to the east at the last.
void BuildMaze(KbxScene& scene, qv_base::QvRandom& random, int32_t x0, int32_t y0, int32_t n) {
    // One room of 14 cells plus one wall of 2. With x0 = 280, room 0 covers 282 to 295 and the
    // next wall 296 to 297.
    constexpr int32_t PITCH = 16;
    // Starts from a solid block and carves the rooms out of it. The extra + 1 takes in the closing
    // wall after the last room: for n = 13 from 280 the block ends at 280 + 208 + 1 = 489.
    Fill(scene, x0, y0, x0 + PITCH * n + 1, y0 + PITCH * n + 1, WALL);
    auto roomX = [&](int32_t i) { return x0 + PITCH * i + 2; };
    auto roomY = [&](int32_t j) { return y0 + PITCH * j + 2; };
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) Fill(scene, roomX(i), roomY(j), roomX(i) + 13, roomY(j) + 13, 0);
    // Rooms are numbered j * n + i. A room is marked as seen when it is entered, so it is entered
    // once and the openings form a tree: one route between any two rooms and no loops.
    std::vector<bool> seen(size_t(n * n), false);
    std::vector<int32_t> stack{0};
    seen[0] = true;
    while (!stack.empty()) {
        const int32_t room = stack.back();
        const int32_t i = room % n;
        const int32_t j = room / n;
        int32_t options[4];
        int32_t count = 0;
        const int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t ni = i + steps[k][0];
            const int32_t nj = j + steps[k][1];
            if (ni >= 0 && nj >= 0 && ni < n && nj < n && !seen[size_t(nj * n + ni)]) options[count++] = k;
        }
        // A dead end: step back to the room before it, which may still have unseen neighbours. The
        // walk ends when even the first room has none left.
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        const int32_t k = options[random.RandBelow(count)];
        const int32_t ni = i + steps[k][0];
        const int32_t nj = j + steps[k][1];
        if (steps[k][0] != 0) {
            // The larger of the two indices names the wall between the rooms whichever way the
            // step goes: between rooms 0 and 1 it is wall 1, at x0 + 16. The opening is as wide as
            // the room, 14 cells.
            const int32_t wallX = x0 + PITCH * std::max(i, ni);
            Fill(scene, wallX, roomY(j), wallX + 1, roomY(j) + 13, 0);
        } else {
            const int32_t wallY = y0 + PITCH * std::max(j, nj);
            Fill(scene, roomX(i), wallY, roomX(i) + 13, wallY + 1, 0);
        }
        seen[size_t(nj * n + ni)] = true;
        stack.push_back(nj * n + ni);
    }
    // The outer doors are cut last, through the 2-cell border: the west one beside room (0, 0),
    // the east one beside room (n - 1, n - 1).
    Fill(scene, x0, roomY(0), x0 + 1, roomY(0) + 13, 0);
    Fill(scene, x0 + PITCH * n, roomY(n - 1), x0 + PITCH * n + 1, roomY(n - 1) + 13, 0);
}

std::string Join(const std::string& dir, const std::string& name) {
    return (std::filesystem::path(dir) / name).string();
}

}  // namespace

void qvBuildSampleCells(KbxScene& scene) {
    // One generator serves both the rocks and the maze, in that order. Changing how many numbers
    // the rocks draw therefore changes the maze as well.
    qv_base::QvRandom random{int32_t(QV_WORLD_SEED)};
    Fill(scene, CELL_MIN, CELL_MIN, CELL_MAX, CELL_MAX, 0);
    // The edge of the world.
    Fill(scene, CELL_MIN, CELL_MIN, CELL_MAX, CELL_MIN, WALL);
    Fill(scene, CELL_MIN, CELL_MAX, CELL_MAX, CELL_MAX, WALL);
    Fill(scene, CELL_MIN, CELL_MIN, CELL_MIN, CELL_MAX, WALL);
    Fill(scene, CELL_MAX, CELL_MIN, CELL_MAX, CELL_MAX, WALL);
    // A town wall across the north with two gates, and one running south from it.
    Fill(scene, CELL_MIN, -64, 200, -63, WALL);
    // Gates are cut after their wall, since Fill overwrites. This one clears x -100 to -96, five
    // cells, through both rows of the wall.
    Fill(scene, -100, -64, -96, -63, 0);
    Fill(scene, 120, -64, 124, -63, 0);
    Fill(scene, 128, CELL_MIN, 129, 100, WALL);
    Fill(scene, 128, -200, 129, -196, 0);
    Fill(scene, 128, 40, 129, 44, 0);
    // A pond with a bridge whose cells are walkable in the point test.
    for (int32_t y = 150; y <= 230; ++y)
        for (int32_t x = -220; x <= -120; ++x) {
            const int32_t dx = x + 170;
            const int32_t dy = y - 190;
            // An ellipse around (-170, 190) in whole numbers: the right side is 25600, reached at
            // dx = 40 (1600 * 16) and at dy = 32 (1024 * 25). The pond so spans x -210 to -130 and
            // y 158 to 222.
            if (dx * dx * 16 + dy * dy * 25 <= 40 * 40 * 16) Fill(scene, x, y, x, y, WALL);
        }
    // Must follow the pond, whose flags it replaces. The strip is five cells wide and runs 8 cells
    // past the water at both ends.
    Fill(scene, -172, 150, -168, 230, KBX_CELL_OBSTACLE | KBX_CELL_RELEASE);
    // Rocks on the open ground of the west and south.
    for (int32_t i = 0; i < 120; ++i) {
        const int32_t x = random.RandRange(CELL_MIN + 8, 240);
        const int32_t y = random.RandRange(-40, CELL_MAX - 8);
        // The margin is wider than the largest rock, 3 cells, so a rock that starts just outside
        // it still clears the water and both ends of the bridge.
        if (x > -230 && x < -110 && y > 140 && y < 240) continue;   // not in the pond
        if (x > 250 && y > 250) continue;                              // not in the maze corner
        const int32_t size = 1 + random.RandBelow(3);
        // Rocks get the obstacle flag without the sight flag, unlike the walls.
        Fill(scene, x, y, x + size - 1, y + size - 1, KBX_CELL_OBSTACLE);
    }
    // 13 rooms a side cover cells 280 to 489 on both axes, which fits inside the south-east block,
    // 256 to 511, and leaves open ground around the maze.
    BuildMaze(scene, random, 280, 280, 13);
}

bool qvBuildSampleWaypoints(KbxScene& scene, QvPathNodeMgr& nodes) {
    const int32_t count = QV_WORLD_SIDE * QV_WORLD_SIDE;
    for (int32_t row = 0; row < QV_WORLD_SIDE; ++row) {
        for (int32_t column = 0; column < QV_WORLD_SIDE; ++column) {
            const KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
            if (record == nullptr) return false;
            // The centre of the block in scene cells: column 0 gives -128, column 1 gives 128,
            // column 2 gives 384.
            const int32_t cx = (column - QV_WORLD_ORIGIN) * KBX_CELLS_PER_BLOCK + 128;
            const int32_t cy = (row - QV_WORLD_ORIGIN) * KBX_CELLS_PER_BLOCK + 128;
            QvPathNode node;
            node.m_iId = 1 + row * QV_WORLD_SIDE + column;
            node.m_iBlockId = record->m_byId;
            // The exact centre may be blocked: that of column 1, row 0 is (128, -128), which lies
            // on the wall running south. A block with no free cell found makes the whole build
            // fail.
            if (!scene.GetPathFind().FindFreeCellNear(cx, cy, &node.m_iX, &node.m_iY, 40, false, 255)) return false;
            const int32_t links[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& link : links) {
                const int32_t c = column + link[0];
                const int32_t r = row + link[1];
                if (c >= 0 && r >= 0 && c < QV_WORLD_SIDE && r < QV_WORLD_SIDE)
                    node.m_listLinks.push_back(1 + r * QV_WORLD_SIDE + c);
            }
            if (!nodes.AddNode(node)) return false;
        }
    }
    // The hop table comes after the last AddNode and before the first SetHop, because it has to
    // cover all the nodes.
    if (!nodes.EnsureTable()) return false;
    // Next hops along the fewest links: a breadth-first walk back from every goal.
    const std::vector<QvPathNode>& list = nodes.GetSet()->m_listNodes;
    for (int32_t goal = 1; goal <= count; ++goal) {
        // toward[x] is the node to go to next from x on the way to goal. Ids start at 1, so 0 can
        // mean not reached yet, and the goal points at itself to count as reached.
        std::vector<int32_t> toward(size_t(count) + 1, 0);
        std::deque<int32_t> open{goal};
        toward[size_t(goal)] = goal;
        while (!open.empty()) {
            const int32_t at = open.front();
            open.pop_front();
            // Nodes were added in id order, so id at sits at index at - 1. Walking backwards from
            // the goal works because links run both ways. For goal 9 the walk reaches 8 and 6
            // first, then 7 and 5 from 8, 4 from 7 and 1 from 4, which gives the route 1, 4, 7, 8,
            // 9.
            for (int32_t next : list[size_t(at - 1)].m_listLinks) {
                if (toward[size_t(next)] != 0) continue;
                toward[size_t(next)] = at;
                open.push_back(next);
            }
        }
        for (int32_t from = 1; from <= count; ++from)
            if (from != goal && !nodes.SetHop(from, goal, toward[size_t(from)])) return false;
    }
    return nodes.BuildIndex();
}

void qvBuildSampleLibrary(KbxObjectLibrary& library) {
    KbxObjectCategory* plants = library.AddCategory(0, "plants");
    KbxObjectCategory* trees = library.AddCategory(plants->m_dwId, "trees");
    KbxObjectCategory* ground = library.AddCategory(plants->m_dwId, "ground");
    KbxObjectCategory* stone = library.AddCategory(0, "stone");
    KbxObjectCategory* town = library.AddCategory(0, "town");
    trees->m_strDesc = "trees of the forest";
    // The files are named below the folders the actor engine searches: the
    // client's and the viewer's "scene/actor/", where qvactorgen writes them.
    const struct {
        KbxObjectCategory* category;
        const char* name;
        const char* file;
        bool shade;
    } entries[] = {
        {trees, "pine", "tree_pine.qva", true},   {trees, "birch", "tree_birch.qva", true},
        {ground, "grass", "grass.qva", true},      {ground, "flowers", "flowers.qva", true},
        {stone, "rock", "rock.qva", false},        {stone, "boulder", "boulder.qva", false},
        {town, "gate", "town_gate.qva", false},    {town, "well", "well.qva", false},
    };
    // The order of the table matters: entries are found by number from 1, pine first, and
    // qvBuildSamplePlants refers to the first four that way. Add new entries at the end.
    for (const auto& e : entries) {
        KbxObjectEntry* entry = library.AddEntry(e.category->m_dwId, e.name, e.file);
        entry->m_bTakeShade = e.shade ? 1 : 0;
    }
}

// The second argument of AddModel is the library entry's number, 1 to 4 for pine, birch, grass and
// flowers. Fields not set here keep the values AddModel gave them.
void qvBuildSamplePlants(KbxPlantManager& plants) {
    plants.Clear();
    const int32_t forest = plants.AddGroup("forest")->m_byId;
    KbxPlantModel* pine = plants.AddModel(forest, 1);
    pine->m_iDensity = 3;
    KbxPlantModel* birch = plants.AddModel(forest, 2);
    birch->m_iDensity = 2;
    birch->m_fMaxScale = 1.2f;
    const int32_t meadow = plants.AddGroup("meadow")->m_byId;
    KbxPlantModel* grass = plants.AddModel(meadow, 3);
    grass->m_iDensity = 5;
    grass->m_fMinScale = 0.8f;
    grass->m_fRadius = 5.0f;
    KbxPlantModel* flowers = plants.AddModel(meadow, 4);
    flowers->m_fRadius = 5.0f;
}

bool qvWriteSampleWorld(const std::string& dataDir, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const std::string dir = Join(Join(dataDir, "scene"), "sample");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("cannot make " + dir + ": " + ec.message());
    // These numbers repeat QV_WORLD_SIDE and QV_WORLD_ORIGIN as text and must change with them.
    // The stem of the file name must match the "sample" in the block names below, as the loader
    // derives those names from it.
    const std::string ini =
        "[scene]\nfile = sample.scn\nwidth = 3\nheight = 3\norigin_x = 1\norigin_y = 1\n";
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (fs == nullptr) return fail("no file system");
    // Serialize takes a non-const pointer, hence the cast. A count other than the full size makes
    // the write fail.
    if (!qv_base::qvWriteFileSafely(*fs, Join(dir, "world.ini").c_str(), true, [&](qv_base::QvArchive& archive) {
            return archive.Serialize(const_cast<char*>(ini.data()), int32_t(ini.size())) == int32_t(ini.size());
        }))
        return fail("cannot write world.ini");

    KbxScene scene;
    bool ok = scene.Attach(nullptr) && scene.AllocBlockMaps(QV_WORLD_SIDE, QV_WORLD_SIDE, QV_WORLD_ORIGIN, QV_WORLD_ORIGIN) &&
              scene.SetFileName(Join(dir, "sample.scn").c_str());
    for (int32_t row = 0; ok && row < QV_WORLD_SIDE; ++row) {
        for (int32_t column = 0; column < QV_WORLD_SIDE; ++column) {
            KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
            char name[32];
            std::snprintf(name, sizeof(name), "sample_%d_%d", column, row);
            // Ids run row by row from 1: column 2 of row 1 is 1 + 3 + 2 = 6. The waypoints and the
            // loader use the same rule.
            record->m_byId = uint8_t(1 + row * QV_WORLD_SIDE + column);
            record->SetName(name);
            record->SetFileName(name);
            record->m_pBlock = scene.CreateBlock(record);
            (void)record->m_pBlock->CreateEmpty(0, column - QV_WORLD_ORIGIN, row - QV_WORLD_ORIGIN);
        }
    }
    std::string why;
    if (ok) {
        // Cells can be set only once every block of the grid exists, so this waits for the loop
        // above to finish.
        qvBuildSampleCells(scene);
        for (int32_t i = 0; ok && i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i)
            ok = scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE)->SaveBlockMap();
        if (!ok) why = "cannot write the block files";
    }
    QvPathNodeMgr nodes;
    // The waypoints search the cells still in memory, so they come before scene.Release(). From
    // here on each step runs only while ok holds, which keeps why at the first failure.
    if (ok && !(qvBuildSampleWaypoints(scene, nodes) && nodes.Save(Join(dir, "path.dat").c_str())))
        ok = false, why = "cannot write path.dat";
    KbxObjectLibrary library;
    qvBuildSampleLibrary(library);
    if (ok && !library.SaveXml(Join(dir, "objects.xml").c_str())) ok = false, why = "cannot write objects.xml";
    KbxPlantManager plants;
    qvBuildSamplePlants(plants);
    if (ok && !plants.Save(Join(dir, "plant.xml").c_str())) ok = false, why = "cannot write plant.xml";
    scene.Release();
    // An empty why means the setup of the grid itself failed, as the later steps name their own
    // reason.
    return ok ? true : fail(why.empty() ? "cannot build the scene" : why);
}

bool qvLoadWorld(const std::string& dir, KbxScene& scene, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    qv_base::QvIni ini;
    const std::string iniPath = Join(dir, "world.ini");
    if (!ini.LoadFromFile(iniPath.c_str())) return fail("cannot read " + iniPath);
    int32_t width = 0, height = 0, originX = 0, originY = 0;
    if (!ini.GetInt("scene", "width", &width) || !ini.GetInt("scene", "height", &height) ||
        !ini.GetInt("scene", "origin_x", &originX) || !ini.GetInt("scene", "origin_y", &originY))
        return fail(iniPath + ": [scene] needs width, height, origin_x and origin_y");
    // The product is taken in 64 bits, so large values from the file cannot overflow before the
    // comparison. A grid of 20 x 20 needs 400 ids and is refused.
    if (width < 1 || height < 1 || int64_t(width) * height > KBX_MAX_BLOCK_ID)
        return fail(iniPath + ": a grid of " + std::to_string(width) + " x " + std::to_string(height) +
                    " blocks cannot be numbered");
    const std::string file = ini.GetStringValue("scene", "file");
    // The name is joined to dir below, so one such as "../w.scn" is refused before it is used.
    if (!qv_base::qvIsSafeRelativePath(file.c_str()) || file.empty())
        return fail(iniPath + ": scene file name [" + file + "] leaves the folder");
    if (!scene.AllocBlockMaps(width, height, originX, originY)) return fail(iniPath + ": bad grid");
    // Has to come before the loop: GetBlockSetName, used for the block names, follows from this
    // file name, as "sample" does from "sample.scn".
    if (!scene.SetFileName(Join(dir, file).c_str())) return fail(iniPath + ": bad scene file name [" + file + "]");
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < width; ++column) {
            KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
            char name[64];
            std::snprintf(name, sizeof(name), "%s_%d_%d", scene.GetBlockSetName(), column, row);
            record->m_byId = uint8_t(1 + row * width + column);
            record->SetName(name);
            record->SetFileName(name);
            // A failure here leaves the grid and the blocks loaded so far in the scene; releasing
            // them is up to the caller.
            if (!record->LoadBlockMap(true, false, false, false))
                return fail(std::string("cannot load block ") + name);
        }
    }
    return true;
}
