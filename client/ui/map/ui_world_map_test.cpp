// The world map on the sample interface: its tables as fixtures, the cell
// and pixel transforms, the window on a scene with areas (the sample tables:
// zone 1 the town, zone 2 the farms and the pond, zone 3 the hills, all of
// continent 1), its marks, notes and arrow on a recording device.
#include "ui_world_map.h"

#include "game_stage_game.h"
#include "game_user.h"
#include "minimap_test_util.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_check_button.h"
#include "qvui_combobox.h"
#include "qvui_listbox.h"
#include "res_language.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"
#include "ui_world_map_test_util.h"
#include "ui_text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using area_test::Cell;
using world_map_test::SAreaWorld;

// "UserAutoWalk" as raised.
struct SWalkLog : qv_base::QvObject {
    // The broadcast calls this with world units, not cells, so the tests compare against the cell
    // times 20. Walks are kept in the order they were raised, which lets a test look at the last
    // one or count them.
    void OnWalk(float x, float y) { walks.push_back({x, y}); }
    std::vector<std::pair<float, float>> walks;
};

// ---- Tables and transforms (a map of its own, on the sample layout) --------

TEST(UiWorldMapCalibration, GivesThePictureRectangleOrRefusesTheRow) {
    // Worked example: picture points (100,100) and (700,440) stand for cells (1000,2000) and
    // (1600,1660). That is 600 cells over 600 pixels, so one cell per pixel. Pixel x 0 is cell
    // 1000 - 100 = 900 and pixel 800 is 1700; pixel y 0 is cell 2100 and pixel 540 is 1560.
    struct Case {
        const char* name;
        std::vector<int> picture, cells, scale;
        bool ok;
        // In the order minX, minY, maxX, maxY. It carries no direction, which is why rows with
        // swapped points, or with y running the other way, expect the same numbers as the first
        // one. Refused rows leave it empty because it is not compared for them.
        SMapCellRect rect;
    };
    const Case cases[] = {
        {"worked example", {100, 100, 700, 440}, {1000, 2000, 1600, 1660}, {800, 540}, true, {900, 1560, 1700, 2100}},
        {"points right to left", {700, 440, 100, 100}, {1600, 1660, 1000, 2000}, {800, 540}, true,
         {900, 1560, 1700, 2100}},
        {"picture y growing with cell y", {100, 100, 700, 440}, {1000, 1660, 1600, 2000}, {800, 540}, true,
         {900, 1560, 1700, 2100}},
        {"three scale values", {100, 100, 700, 440}, {1000, 2000, 1600, 1660}, {800, 540, 1}, false, {}},
        {"two cells against four points", {100, 100, 700, 440}, {1000, 2000}, {800, 540}, false, {}},
        {"points sharing an x", {100, 100, 100, 440}, {1000, 2000, 1600, 1660}, {800, 540}, false, {}},
        {"points sharing a y", {100, 440, 700, 440}, {1000, 2000, 1600, 1660}, {800, 540}, false, {}},
        {"beyond the cells' range", {0, 0, 1, 1}, {0, 0, 1000000000, 1000000000}, {800, 540}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sevens match no expected result, so a function that writes the output before it has
        // finished checking the row would be noticed.
        SMapCellRect rect{7, 7, 7, 7};
        EXPECT_EQ(MapCalcWorldRect(c.picture, c.cells, c.scale, rect), c.ok);
        if (c.ok) {
            EXPECT_EQ(rect, c.rect);
        } else {
            EXPECT_EQ(rect, (SMapCellRect{7, 7, 7, 7})) << "a refused row leaves the rectangle";
        }
    }
}

// Cell y grows upward and pixel y downward. For (1300,1830), fx = 400 / 800 = 0.5 gives x = 100 +
// 400 = 500, and fy = 270 / 540 = 0.5 gives y = 590 - 270 = 320. Both fractions must lie strictly
// between 0 and 1, so a cell exactly on an edge of the world rectangle gets no point, while 901
// lands one pixel in, at 101.
TEST(UiWorldMapCalibration, PlacesCellsInsideThePictureOnly) {
    const SMapCellRect world{900, 1560, 1700, 2100};
    const ui::SUiRect frame{100, 50, 900, 590};
    struct Case {
        int32_t cx, cy;
        bool on;
        int32_t x, y;
    };
    const Case cases[] = {
        {1300, 1830, true, 500, 320},   // the middle
        {900, 1830, false, 0, 0},       // fx = 0: the left edge has no mark
        {901, 1830, true, 101, 320},    // fx = 0.00125
        {1700, 1830, false, 0, 0},      // fx = 1
        {1300, 2100, false, 0, 0},      // the top edge
        {1300, 1561, true, 500, 589},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy);
        int32_t x = -1, y = -1;
        // An assert rather than an expect, because the coordinates below mean something only when
        // the call agreed to place the cell.
        ASSERT_EQ(MapCellToPoint(world, frame, c.cx, c.cy, x, y), c.on);
        if (c.on) {
            EXPECT_EQ((std::pair{x, y}), (std::pair{c.x, c.y}));
        }
    }
    // An empty rectangle places nothing (and divides by nothing).
    int32_t x = 0, y = 0;
    EXPECT_FALSE(MapCellToPoint({900, 1560, 900, 2100}, frame, 900, 1800, x, y));
    EXPECT_FALSE(MapCellToPoint({900, 1560, 1700, 1560}, frame, 1000, 1560, x, y));
}

// Accepted are a bare name, a name in a subfolder and a name without extension. Refused are parent
// steps at the start or in the middle, an absolute path, a drive letter and backslashes, since the
// table's text goes into a path under the game folder.
TEST(UiWorldMapCalibration, RefusesFileNamesLeavingTheGameFolder) {
    for (const char* good : {"wmap_zone001.jpg", "ui/maps/zone.tga", "ui_mapself"}) EXPECT_TRUE(IsSafeMapFileName(good)) << good;
    for (const char* bad : {"../secret.jpg", "/etc/passwd", "C:\\x.jpg", "ui/../../x", "..\\x", ""})
        EXPECT_FALSE(IsSafeMapFileName(bad)) << bad;
}

class UiWorldMapTablesTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        // A root without layers: this map is the only one on the widgets.
        m_root = std::make_unique<UiMain>(m_desktop.get());
        // The map finds its frames by path through the root, so the root has to be in place before
        // the map's Init runs.
        SetUiMain(m_root.get());
        m_tables = m_dir.Path() / "fixture";
        // Two regions belong to zone 1 and one to zone 2, which is where the town's region count
        // of 2 below comes from.
        Write("map_region.csv", "id,zoneid,name\n1,1,square\n2,1,gate\n3,2,pond\n");
        // Zone 1 repeats the calibration example, so its rectangle is again 900..1700 by
        // 1560..2100. Zone 2 writes its first point pair with a semicolon and the rest with
        // spaces; both forms have to parse to 0..800 by 0..540.
        Write("map_zone.csv",
              "id,continentid,name,background,psarea,snedtarea,scale\n"
              "1,1,town,wmap_zone001.jpg,100 100 700 440,1000 2000 1600 1660,800 540\n"
              "2,1,fields,wmap_zone002.jpg,0 0;800 540,0 540 800 0,800 540\n");
        // A line of notes stands before the titles on purpose: the reader has to search for the
        // title line by its "id" column instead of taking the first line.
        Write("map_continent.csv",
              "note,the title line is the first holding id\n"
              "id,name,background,psarea,snedtarea,scale\n"
              "1,plains,wmap_continent001.jpg,0 0 800 540,0 1080 1600 0,800 540\n");
        m_map = std::make_unique<CUiWorldMap>();
        m_map->SetTableDir(m_tables.string() + "/");
        m_map->SetSoundPlayer([this](const char* file) { m_sounds.emplace_back(file); });
    }
    // The map goes first, while the widgets it points to still exist; the base class takes those
    // down afterwards.
    void TearDown() override {
        m_map.reset();
        ClientUiTest::TearDown();
    }
    // The map is given the folder above "table", with a trailing slash, and adds the "table" part
    // itself. A file written directly into m_tables would not be found.
    void Write(const char* file, const std::string& text) { qv_test::WriteFile(m_tables / "table" / file, text); }

    fs::path m_tables;
    std::unique_ptr<CUiWorldMap> m_map;
    std::vector<std::string> m_sounds;
};

TEST_F(UiWorldMapTablesTest, BuildsTheThreeMapsWithTheirWidgets) {
    ASSERT_TRUE(m_map->Init());
    ASSERT_EQ(m_map->GetZones().size(), 2u);
    const CMapZone* town = m_map->GetMapZone(1);
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(town->m_rcWorld, (SMapCellRect{900, 1560, 1700, 2100}));
    EXPECT_EQ(m_map->GetMapZone(2)->m_rcWorld, (SMapCellRect{0, 0, 800, 540})) << "both separators";
    EXPECT_EQ(town->m_pFrame, W("layWorld.frmWorldMap.frmZone001"));
    EXPECT_FALSE(town->m_pFrame->IsVisible());
    ASSERT_EQ(town->m_nRegionCount, 2);
    EXPECT_EQ(town->m_aRegions[0].pRegion->m_strName, "square");
    EXPECT_EQ(town->m_aRegions[1].pLabel, W("layWorld.frmWorldMap.frmZone001.lbRegion0002"));
    // The label carries the address of its region entry as a plain integer, and its mouse handlers
    // can get back to the entry that way. The entries therefore must not move in memory once the
    // labels are bound, and Release has to zero the parameter before they go.
    EXPECT_EQ(reinterpret_cast<const SZoneRegion*>(town->m_aRegions[1].pLabel->GetParam1()), &town->m_aRegions[1]);
    const CMapContinent* plains = m_map->GetMapContinent(1);
    ASSERT_NE(plains, nullptr);
    ASSERT_EQ(plains->m_nZoneCount, 2);
    // The sample continent frame has one button for the town and two for
    // the fields (numbered from 1; the search stops at the first gap).
    EXPECT_EQ(plains->m_aZones[0].nButtons, 1);
    EXPECT_EQ(plains->m_aZones[1].nButtons, 2);
    EXPECT_NE(plains->m_aZones[0].pCheck, nullptr);
    // The tick box has neither mouse flag, so it cannot take the pointer away from the zone
    // buttons; its state is set by the map, not by a click on it.
    EXPECT_EQ(plains->m_aZones[0].pCheck->GetFlag() & (ui::Flag::MouseEvent | ui::Flag::MouseMove), 0u);
    auto* combo = dynamic_cast<ui::QvUiComboBox*>(W("layWorld.frmWorldMap.cbContinent"));
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->GetEnableInput());
    // One line for the one row of the continent table. The note line above the titles must not
    // turn into an entry.
    EXPECT_EQ(combo->GetDropList()->getLineCount(), 1);

    // Released, the widgets keep no pointer into the gone entries.
    ui::QvUiWidget* label = W("layWorld.frmWorldMap.frmZone001.lbRegion0001");
    ASSERT_TRUE(m_map->Release());
    EXPECT_EQ(label->GetParam1(), 0);
    EXPECT_TRUE(m_map->GetZones().empty());
}

// Each case breaks one table, builds a new map from it and expects Init to fail with a message
// that names the cause. In the first case the town's row is good and only row 2 is bad, yet no
// zone may remain: a table is taken whole or not at all.
TEST_F(UiWorldMapTablesTest, ATableErrorEmptiesItsMapAndFailsInit) {
    struct Case {
        const char* name;
        const char* file;
        const char* text;
        // Text the log has to contain. Without it a case could pass because Init failed for some
        // other reason than the one the row is about.
        const char* log;
    };
    const Case cases[] = {
        {"three scale values", "map_zone.csv",
         "id,continentid,name,background,psarea,snedtarea,scale\n"
         "1,1,town,a.jpg,100 100 700 440,1000 2000 1600 1660,800 540\n"
         "2,1,fields,b.jpg,0 0 800 540,0 540 800 0,800 540 1\n",
         "The map zone 2 table error.\r\n"},
        {"two cells against four points", "map_zone.csv",
         "id,continentid,name,background,psarea,snedtarea,scale\n2,1,fields,b.jpg,0 0 800 540,0 540,800 540\n",
         "The map zone 2 table error.\r\n"},
        {"points sharing an x", "map_zone.csv",
         "id,continentid,name,background,psarea,snedtarea,scale\n1,1,town,a.jpg,5 0 5 540,0 540 800 0,800 540\n",
         "The map zone 1 table error.\r\n"},
        {"a picture outside the game folder", "map_zone.csv",
         "id,continentid,name,background,psarea,snedtarea,scale\n1,1,town,../../a.jpg,0 0 800 540,0 540 800 0,800 540\n",
         "map picture name refused: ../../a.jpg"},
        {"a continent with one scale value", "map_continent.csv",
         "id,name,background,psarea,snedtarea,scale\n1,plains,c.jpg,0 0 800 540,0 1080 1600 0,800\n",
         "The map continent 1 table error.\r\n"},
        {"a repeated region id", "map_region.csv", "id,zoneid,name\n1,1,square\n1,1,gate\n",
         "Duplicated map region id 1"},
        {"a repeated zone id", "map_zone.csv",
         "id,continentid,name,background,psarea,snedtarea,scale\n1,1,a,,0 0 800 540,0 540 800 0,800 540\n"
         "1,1,b,,0 0 800 540,0 540 800 0,800 540\n",
         "Duplicated map zone id 1"},
        {"no title line", "map_region.csv", "ID,zoneid,name\n1,1,square\n", "LOG_PROCESS_ERROR(nTitleLine >= 0)"},
        {"a zone whose frame the layout lacks", "map_zone.csv",
         "id,continentid,name,background,psarea,snedtarea,scale\n77,1,nowhere,,0 0 800 540,0 540 800 0,800 540\n",
         "frmZone077"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_tables / "table" / c.file;
        // The good text is kept and written back at the end of the loop body, so that the next
        // case has one broken file and not two.
        const std::string kept = qv_test::ReadFileText(file);
        Write(c.file, c.text);
        m_pLog->Clear();
        // A new map for each case: entries left from an earlier Init could otherwise hide or fake
        // an empty result.
        auto map = std::make_unique<CUiWorldMap>();
        map->SetTableDir(m_tables.string() + "/");
        EXPECT_FALSE(map->Init());
        EXPECT_TRUE(m_pLog->Contains(c.log)) << m_pLog->Text();
        if (std::string(c.file) == "map_zone.csv") {
            EXPECT_TRUE(map->GetZones().empty());
            EXPECT_TRUE(map->GetRegions().empty()) << "the regions go with a failed zone build";
        }
        // The continents are empty whichever of the three files was broken, so a failed region or
        // zone table also leaves no continent behind.
        EXPECT_TRUE(map->GetContinents().empty());
        Write(c.file, kept);
    }
    // Missing files are named.
    fs::remove(m_tables / "table/map_continent.csv");
    m_pLog->Clear();
    EXPECT_FALSE(m_map->Init());
    EXPECT_TRUE(m_pLog->Contains("Can not find the map_continent.csv file."));
    // The zone and region files are good here. Their entries are still gone, because a failure in
    // the continent table undoes what was built from the other two.
    EXPECT_TRUE(m_map->GetZones().empty() && m_map->GetRegions().empty());
}

TEST_F(UiWorldMapTablesTest, ConvertsBetweenCellsAndThePointerInTheShownPicture) {
    ASSERT_TRUE(m_map->Init());
    // The town's picture with its frame at left 100, top 50.
    W("layWorld.frmWorldMap.frmZone001")->SetRect({100, 50, 899, 589}, true, false, false);
    // The frame was moved before this call, so the view starts from the new rectangle. The two
    // transforms below depend on this zone being the shown one.
    m_map->ShowZone(m_map->GetMapZone(1));
    EXPECT_EQ(m_map->GetCurFrameRect().left, 100);
    int32_t px = 0, py = 0;
    ASSERT_TRUE(MapCellToPoint(m_map->GetCurWorldRect(), m_map->GetCurFrameRect(), 1300, 1830, px, py));
    EXPECT_EQ((std::pair{px, py}), (std::pair{500, 320}));
    (void)m_desktop->OnMouseMove(500, 320);
    int32_t cx = 0, cy = 0;
    // MouseToCell takes no position; it uses the desktop's pointer, so the move has to come first.
    // It is the inverse of the placing above: (500 - 100) / 800 = 0.5 gives 900 + 400 = 1300, and
    // (320 - 50) / 540 = 0.5 gives 2100 - 270 = 1830.
    ASSERT_TRUE(m_map->MouseToCell(cx, cy));
    EXPECT_EQ((std::pair{cx, cy}), (std::pair{1300, 1830}));

    // The world-map frame's own rectangle bounds the pointer, edges included.
    const ui::SUiRect frame = W(CUiWorldMap::FRAME)->GetRect();
    (void)m_desktop->OnMouseMove(frame.right, 320);
    EXPECT_TRUE(m_map->MouseToCell(cx, cy));
    (void)m_desktop->OnMouseMove(frame.right + 1, 320);
    EXPECT_FALSE(m_map->MouseToCell(cx, cy));
}

// ---- The window on a scene with areas (the world layer's map) --------------

class UiWorldMapTest : public ClientUiTest {
protected:
    // The order matters: the stage and the areas exist before the root starts, and the world layer
    // has to be shown before its map can be asked for. The player comes last, because the event
    // that announces him is handled by the map.
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        m_world = std::make_unique<SAreaWorld>(m_dir.Path() / "areas");
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        m_pMap = &GetWorldLayer()->GetWorldMap();
        m_pMap->SetSoundPlayer([this](const char* file) { m_sounds.emplace_back(file); });
        // Notes are aged by this clock. Tests set m_nNow by hand, so which note is the oldest does
        // not depend on how fast the test runs.
        m_pMap->SetClock([this] { return m_nNow; });
        qv_base::qvGetEngineBroadcast()->AddListener(&g_evUserAutoWalk, &m_walks, &SWalkLog::OnWalk);
        m_user.SetName("hero");
        m_user.SetDbId(1001);
        // Name and id are set before this event, because the map takes the hint of the player's
        // own mark from the user at this moment. The id 1001 is also what tells the player apart
        // from his teammates.
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&m_user));
        ASSERT_EQ(GetUser(), &m_user);
        StandAt(-160, -160);   // the town square, zone 1
    }
    // The player leaves the scene while m_world, which owns it, is still alive. The borrowed map
    // pointer and the global root are cleared before the root is destroyed, so neither is left
    // pointing at freed memory.
    void TearDown() override {
        m_user.LeaveScene();
        m_pMap = nullptr;
        SetUiMain(nullptr);
        m_root.reset();
        m_world.reset();
        ClientUiTest::TearDown();
    }
    // Puts the player on the cell and lets the area manager see it.
    void StandAt(int32_t cx, int32_t cy) {
        // A user already in a scene has to leave it before entering again, since the tests call
        // this several times to move the same player.
        if (m_user.GetScene()) m_user.LeaveScene();
        m_user.EnterScene(&m_world->gameScene, Cell(cx), Cell(cy), 0.0f);
        // Moving the user alone does not tell the area manager. This call makes it notice the new
        // area, which is what an open map reacts to.
        m_world->Areas().Update(Cell(cx), Cell(cy));
    }
    // State 1 is a key press and switches the window between open and closed; 2 is the release and
    // is ignored.
    void Toggle(int32_t state) { qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleWorldMap, state); }
    // Reads the first column of the zone list from top to bottom, so the order counts in the
    // comparisons. If the combo box is missing the result is an empty list and the comparison
    // fails, not the program.
    std::vector<std::string> ZoneItems() {
        auto* combo = dynamic_cast<ui::QvUiComboBox*>(W("layWorld.frmWorldMap.cbZone"));
        std::vector<std::string> items;
        for (int32_t i = 0; combo && i < combo->GetDropList()->getLineCount(); ++i)
            items.push_back(combo->GetDropList()->GetCellText(i, 0));
        return items;
    }
    // Takes the name from the loaded tables, so the tests do not depend on the sample wording. The
    // id must be one the tables hold.
    std::string ZoneName(int32_t id) { return m_pMap->GetMapZone(id)->m_strName; }
    void Note(int32_t x, int32_t y, const char* name) {
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evAddMapNote, x, y, name);
    }

    std::unique_ptr<SAreaWorld> m_world;
    // Borrowed from the world layer, which owns the map; valid only while m_root lives.
    CUiWorldMap* m_pMap = nullptr;
    CGameUser m_user;
    SWalkLog m_walks;
    std::vector<std::string> m_sounds;
    int64_t m_nNow = 1000;
};

TEST_F(UiWorldMapTest, OpensOnThePlayersZoneAndClosesOnTheSameCommand) {
    ASSERT_EQ(m_pMap->GetZones().size(), 3u) << "the sample tables";
    EXPECT_FALSE(m_pMap->IsVisible());
    Toggle(2);
    EXPECT_FALSE(m_pMap->IsVisible()) << "a key's release does nothing";
    Toggle(1);
    ASSERT_TRUE(m_pMap->IsVisible());
    EXPECT_EQ(m_pMap->GetCurZoneId(), 1);
    EXPECT_EQ(m_pMap->GetCurContinentId(), 1);
    EXPECT_TRUE(W("layWorld.frmWorldMap.frmZone001")->IsVisible());
    EXPECT_TRUE(W("layWorld.btClose")->IsVisible());
    EXPECT_TRUE(W("layWorld.frmWorldMap.btZoomIn")->IsEnabled());
    EXPECT_EQ(W("layWorld.frmWorldMap.cbZone")->GetText(), ZoneName(1));
    EXPECT_EQ(ZoneItems(), (std::vector<std::string>{ZoneName(1), ZoneName(2), ZoneName(3)}));
    auto* model = dynamic_cast<CPoseRecordingModel*>(m_pMap->GetSelfMark()->GetModel());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetName(), "ui_mapself");
    // The whole list is compared, so opening must play the pose once and not again for the first
    // placing of the mark.
    EXPECT_EQ(model->poses, std::vector<std::string>{"show"});
    EXPECT_EQ(m_sounds, std::vector<std::string>{"world_map_open.wav"});
    Toggle(1);
    EXPECT_FALSE(m_pMap->IsVisible());
    EXPECT_FALSE(W("layWorld.frmWorldMap.frmZone001")->IsVisible());
    // Closing has to let go of the zone's picture as well as hide its frame.
    EXPECT_EQ(W("layWorld.frmWorldMap.frmZone001")->GetBackgroundImage(), nullptr);
    EXPECT_FALSE(W("layWorld.btClose")->IsVisible());
    EXPECT_EQ(m_sounds.back(), "world_map_close.wav");

    // The minimap panel's button reaches the same window; its close button shuts it.
    Click("layWorld.frmMap.btWorldMap");
    EXPECT_TRUE(m_pMap->IsVisible());
    Click("layWorld.btClose");
    EXPECT_FALSE(m_pMap->IsVisible());
}

TEST_F(UiWorldMapTest, OpensOnTheContinentOutsideAreasAndNotAtAllInADungeon) {
    StandAt(150, 400);   // no area
    Toggle(1);
    ASSERT_TRUE(m_pMap->IsVisible());
    EXPECT_EQ(m_pMap->GetCurZoneId(), 0);
    EXPECT_EQ(m_pMap->GetCurContinentId(), 1);
    EXPECT_TRUE(W("layWorld.frmWorldMap.frmContinent01")->IsVisible());
    EXPECT_FALSE(W("layWorld.frmWorldMap.btZoomIn")->IsEnabled());
    EXPECT_EQ(ZoneItems(), (std::vector<std::string>{ZoneName(1), ZoneName(2), ZoneName(3)}));
    // Closes the window first, so that the dungeon check below starts from a hidden map and a
    // wrongly shown one would be seen.
    Toggle(1);

    m_user.SetDungeon(5, 1);
    m_pLog->Clear();
    EXPECT_TRUE(m_pMap->Show()) << "a dungeon has no map, and that is no failure";
    EXPECT_FALSE(m_pMap->IsVisible());
    // This cell is the town square, which has a zone outside. Inside a dungeon the same numbers
    // belong to another map, so the lookup must give nothing.
    EXPECT_EQ(m_pMap->GetContinentZone(-160, -160), nullptr);
    // Back out of the dungeon. Otherwise the next Show would return true for that reason and never
    // reach the missing zone.
    m_user.SetDungeon(0, 255);

    // An area of a zone the tables do not have: logged, nothing shown.
    StandAt(350, 350);
    EXPECT_FALSE(m_pMap->Show());
    EXPECT_TRUE(m_pLog->Contains("LOG_PROCESS_ERROR(pMapZone)"));
    EXPECT_FALSE(m_pMap->IsVisible());
}

TEST_F(UiWorldMapTest, FollowsThePlayerIntoAnotherZonesAreaWhileOpen) {
    Toggle(1);
    ASSERT_EQ(m_pMap->GetCurZoneId(), 1);
    StandAt(100, -100);   // the farms, zone 2
    EXPECT_EQ(m_pMap->GetCurZoneId(), 2);
    EXPECT_TRUE(W("layWorld.frmWorldMap.frmZone002")->IsVisible());
    EXPECT_FALSE(W("layWorld.frmWorldMap.frmZone001")->IsVisible());
    // Three names and not six: the list is cleared before it is filled for the new zone.
    EXPECT_EQ(ZoneItems(), (std::vector<std::string>{ZoneName(1), ZoneName(2), ZoneName(3)})) << "refilled";
    // The zoom button shows the continent; picking a zone in the list returns to it.
    Click("layWorld.frmWorldMap.btZoomIn");
    EXPECT_EQ(m_pMap->GetCurZoneId(), 0);
    // The player still stands in the farms of zone 2. The shown zone is thus free to differ from
    // the player's own until he enters another area.
    m_pMap->ShowZoneById(1, 3);
    EXPECT_EQ(m_pMap->GetCurZoneId(), 3);
    // The player goes from one area of zone 2 to another, while zone 3 is shown. The map still
    // changes, so the new area's zone counts against the shown zone and not against the zone the
    // player was in before.
    StandAt(-175, 175);   // the pond: zone 2 again, from zone 3's view
    EXPECT_EQ(m_pMap->GetCurZoneId(), 2);
    Toggle(1);
    StandAt(-160, -160);   // closed: entering areas changes nothing
    EXPECT_EQ(m_pMap->GetCurZoneId(), 2);
}

TEST_F(UiWorldMapTest, TheContinentsZoneButtonsNameTickAndOpenTheirZone) {
    // A cell outside the areas makes the window open on the continent, where the zone buttons are.
    StandAt(150, 400);
    Toggle(1);
    // The second of the two buttons for zone 2. Both belong to the one tick box ckbZone002, so
    // resting on either part names and ticks the same zone.
    ui::QvUiWidget* button = W("layWorld.frmWorldMap.frmContinent01.btZone002_02");
    auto* check = dynamic_cast<ui::QvUiCheckButton*>(W("layWorld.frmWorldMap.frmContinent01.ckbZone002"));
    ASSERT_NE(check, nullptr);
    const ui::SUiRect r = button->GetRect();
    (void)m_desktop->OnMouseMove(r.left + 3, r.top + 3);
    EXPECT_EQ(W("layWorld.frmWorldMap.edtInfo")->GetText(), ZoneName(2));
    EXPECT_TRUE(check->IsChecked());
    (void)m_desktop->OnMouseMove(2, 590);
    // Leaving must undo both effects, the name and the tick; otherwise several zones would end up
    // ticked as the pointer crosses the continent.
    EXPECT_EQ(W("layWorld.frmWorldMap.edtInfo")->GetText(), "");
    EXPECT_FALSE(check->IsChecked());
    ClickWidget(button);
    EXPECT_EQ(m_pMap->GetCurZoneId(), 2);
    // A region label names its region while the pointer rests on it.
    const ui::SUiRect l = W("layWorld.frmWorldMap.frmZone002.lbRegion0004")->GetRect();
    (void)m_desktop->OnMouseMove(l.left + 2, l.top + 2);
    EXPECT_EQ(W("layWorld.frmWorldMap.edtInfo")->GetText(), m_pMap->GetMapRegion(4)->m_strName);
}

// The setting is a percentage held to 0..100 and divided by 100: 150 gives 1.0, -20 gives 0.0 and
// 40 gives 0.4. A missing key counts as 0.
TEST_F(UiWorldMapTest, TakesItsOpacityFromTheSettings) {
    Toggle(1);
    struct Case {
        const char* ini;
        float opacity;
    };
    const Case cases[] = {{"[interface.basic.misc]\nMapVisible = 150\n", 1.0f},
                          {"[interface.basic.misc]\nMapVisible = -20\n", 0.0f},
                          {"[interface.basic.misc]\nMapVisible = 40\n", 0.4f},
                          {"[other]\nMapVisible = 40\n", 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // Loading replaces the whole configuration. The last case shows it: the 40 of the case
        // before is gone and the opacity drops to 0.
        ASSERT_TRUE(m_client->GetRoleConfig().LoadFromString(c.ini));
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evConfigChange, "");
        EXPECT_FLOAT_EQ(m_pMap->GetOpacity(), c.opacity);
        EXPECT_FLOAT_EQ(W(CUiWorldMap::FRAME)->GetTransparency(), c.opacity);
        EXPECT_FLOAT_EQ(W("layWorld.frmWorldMap.frmZone001")->GetTransparency(), c.opacity);
        EXPECT_FLOAT_EQ(m_pMap->GetDestMark()->GetButton()->GetTransparency(), c.opacity);
    }
    ASSERT_TRUE(m_client->GetRoleConfig().LoadFromString("[interface.basic.misc]\nMapVisible = 70\n"));
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evConfigChange, "Graph");
    // The last case left the opacity at 0 and the configuration now says 70, so a reload on this
    // event would show as 0.7. The opacity changes only when an event for its own settings
    // arrives, not when the configuration is loaded.
    EXPECT_FLOAT_EQ(m_pMap->GetOpacity(), 0.0f) << "the display section does not reload it";
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evConfigChange, "interface.basic.misc");
    EXPECT_FLOAT_EQ(m_pMap->GetOpacity(), 0.7f);
}

// ---- Marks ------------------------------------------------------------------

TEST_F(UiWorldMapTest, TheTickPlacesThePlayerAndWritesTheCells) {
    EXPECT_TRUE(m_pMap->Tick(16));
    EXPECT_FALSE(m_pMap->GetSelfMark()->IsVisible()) << "closed: nothing placed";
    Toggle(1);
    // Opened, the map shows the player before its first tick.
    ASSERT_TRUE(m_pMap->GetSelfMark()->IsVisible());
    EXPECT_EQ(W("layWorld.frmWorldMap.lbUserPos")->GetText(), "-160,-160");
    ASSERT_TRUE(m_pMap->Tick(16));
    ASSERT_TRUE(m_pMap->GetSelfMark()->IsVisible());
    int32_t x = 0, y = 0;
    ASSERT_TRUE(MapCellToPoint(m_pMap->GetCurWorldRect(), m_pMap->GetCurFrameRect(), -160, -160, x, y));
    EXPECT_EQ((std::pair{m_pMap->GetSelfX(), m_pMap->GetSelfY()}), (std::pair{x, y}));
    const ui::SUiRect mark = m_pMap->GetSelfMark()->GetButton()->GetRect();
    // The mark's corner lies 16 pixels left of and above the point, so that the middle of its
    // picture, not its corner, sits on the cell.
    EXPECT_EQ((std::pair{mark.left, mark.top}), (std::pair{x - 16, y - 16}));
    EXPECT_EQ(W("layWorld.frmWorldMap.lbUserPos")->GetText(), "-160,-160");
    EXPECT_EQ(m_pMap->GetSelfMark()->GetButton()->GetHintText(), "hero") << "named on SetUser";
    (void)m_desktop->OnMouseMove(x, y);
    ASSERT_TRUE(m_pMap->Tick(16));
    EXPECT_EQ(W("layWorld.frmWorldMap.lbMousePos")->GetText(), "-160,-160");

    // On the picture's left edge (fx = 0): no mark, and the label keeps its text.
    const int32_t left = m_pMap->GetCurWorldRect().minX;
    // A cell is 20 units wide and the left edge is a negative cell. For a left edge of -300 this
    // gives -6010, which is -300.5 cells and truncates to -300. Half a cell inside the step keeps
    // float rounding from giving a neighbour.
    m_user.SetPos({float(left) * 20.0f - 10.0f, Cell(-160), 0.0f});   // cells truncate toward zero
    int32_t cell = 0;
    m_world->scene.WorldToCell(m_user.GetPos().x, 0.0f, &cell, nullptr);
    // Makes sure the player really is on the edge column; otherwise the hidden mark below would
    // prove nothing about fx = 0.
    ASSERT_EQ(cell, left);
    ASSERT_TRUE(m_pMap->Tick(16));
    EXPECT_FALSE(m_pMap->GetSelfMark()->IsVisible());
    EXPECT_EQ(W("layWorld.frmWorldMap.lbUserPos")->GetText(), "-160,-160");
}

// The team has five members, the player third. He is skipped and does not use up a mark, so ann,
// bo, cy and di get marks 0 to 3. Members stand at x = -200, -180, -160 and -140, and the last one
// is then moved away.
TEST_F(UiWorldMapTest, TeammatesTakeTheFourMarksInTeamOrder) {
    minimap_test::CFakeTeamSystem teams;
    CTeam team;
    const char* const names[5] = {"ann", "bo", "hero", "cy", "di"};
    for (int i = 0; i < 5; ++i) {
        // Index 2 gets the player's own id 1001, the others 2000, 2001, 2003 and 2004. The map
        // recognises him by this id, not by his name.
        ASSERT_TRUE(team.AddMember(i == 2 ? 1001 : 2000 + i));
        CKyvoTeamData* record = team.GetRecord(i);
        record->m_strName = names[i];
        record->m_nGridX = -200 + 20 * i;
        record->m_nGridY = -150;
    }
    team.GetRecord(4)->m_nGridX = 900;   // off the picture: its mark stays hidden
    teams.team = &team;
    Toggle(1);
    ASSERT_TRUE(m_pMap->Tick(16));
    const std::vector<std::string> expected = {"ann", "bo", "cy", ""};
    for (int i = 0; i < CUiWorldMap::TEAMMATE_MARKS; ++i) {
        SCOPED_TRACE(i);
        CMapWidget* mark = m_pMap->GetTeammateMark(i);
        // Mark 3 belongs to di, who is off the picture. The mark is hidden but not handed on, and
        // its hint is not checked.
        EXPECT_EQ(mark->IsVisible(), i < 3);
        if (i < 3) {
            EXPECT_EQ(mark->GetButton()->GetHintText(), expected[size_t(i)]);
        }
    }
}

TEST_F(UiWorldMapTest, NotesKeepTheTwoNewestAndWalkThere) {
    Toggle(1);
    Note(-160, -160, "smith");
    ASSERT_EQ(m_pMap->GetNotes().size(), 1u);
    ASSERT_EQ(m_walks.walks.size(), 1u);
    // The cell is turned into world units: -160 * 20 = -3200 on both axes.
    EXPECT_EQ(m_walks.walks[0], (std::pair{-3200.0f, -3200.0f}));
    EXPECT_EQ(m_pMap->GetDestMark()->m_nZoneId, 0) << "a note's walk leaves the destination";
    // The same name and cell adds nothing, but the walk starts again.
    Note(-160, -160, "smith");
    EXPECT_EQ(m_pMap->GetNotes().size(), 1u);
    EXPECT_EQ(m_walks.walks.size(), 2u);
    // A third note displaces the oldest, whatever the names' order.
    m_nNow = 1001;
    Note(100, -100, "apothecary");
    // Each note gets its own time: smith 1000, apothecary 1001, baker 1002. With equal times the
    // oldest would not be defined.
    m_nNow = 1002;
    Note(-200, -200, "baker");
    ASSERT_EQ(m_pMap->GetNotes().size(), 2u);
    // Sorted by name, apothecary would come first. It stays and smith goes, so the time decides
    // and not the place in the map.
    EXPECT_EQ(m_pMap->GetNotes().count("smith"), 0u);
    EXPECT_EQ(m_pMap->GetNotes().count("apothecary"), 1u);
    // A note in no zone is not made and no walk starts.
    const size_t walks = m_walks.walks.size();
    Note(150, 400, "nowhere");
    EXPECT_EQ(m_pMap->GetNotes().count("nowhere"), 0u);
    EXPECT_EQ(m_walks.walks.size(), walks);

    // The tick shows the notes of the shown zone only.
    ASSERT_TRUE(m_pMap->Tick(16));
    EXPECT_TRUE(m_pMap->GetNotes().find("baker")->second->IsVisible());
    // This note lies in zone 2 while zone 1 is shown. It is hidden but kept, and adding it did not
    // switch the view.
    EXPECT_FALSE(m_pMap->GetNotes().find("apothecary")->second->IsVisible());
    // Clicking a note walks to it again; clearing removes them.
    ClickWidget(m_pMap->GetNotes().find("baker")->second->GetButton());
    // The baker's cell again in world units: -200 * 20 = -4000.
    EXPECT_EQ(m_walks.walks.back(), (std::pair{-4000.0f, -4000.0f}));
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evClearAllMapNote);
    EXPECT_TRUE(m_pMap->GetNotes().empty());
}

TEST_F(UiWorldMapTest, ARightClickWalksToTheCellAndMovesTheDestination) {
    Toggle(1);
    ui::QvUiWidget* picture = W("layWorld.frmWorldMap.frmZone001");
    int32_t x = 0, y = 0;
    ASSERT_TRUE(MapCellToPoint(m_pMap->GetCurWorldRect(), m_pMap->GetCurFrameRect(), -100, -200, x, y));
    (void)m_desktop->OnMouseMove(x, y);
    int32_t cx = 0, cy = 0;
    // The expected cell is read back from the pointer instead of using (-100,-200) directly, since
    // going to whole pixels and back may end on a neighbouring cell. The click must use the same
    // conversion.
    ASSERT_TRUE(m_pMap->MouseToCell(cx, cy));
    (void)m_desktop->OnMouseDown(ui::QvUiDesktop::BUTTON_RIGHT);
    (void)m_desktop->OnMouseUp(ui::QvUiDesktop::BUTTON_RIGHT);
    ASSERT_EQ(m_walks.walks.size(), 1u) << picture->GetPath();
    EXPECT_EQ(m_walks.walks[0], (std::pair{float(cx) * 20.0f, float(cy) * 20.0f}));
    // Unlike a note's walk, which left this at 0, a right click also records the zone of the
    // destination, so that the tick can show the mark there.
    EXPECT_EQ(m_pMap->GetDestMark()->m_nZoneId, 1);
    EXPECT_EQ(m_pMap->GetDestMark()->GetButton()->GetHintText(), UiFormatInts(UiText("msg_auto_walk1"), cx, cy));
    ASSERT_TRUE(m_pMap->Tick(16));
    EXPECT_TRUE(m_pMap->GetDestMark()->IsVisible());

    // The cell (10, 20) walks to the world corner (200, 400).
    m_walks.walks.clear();
    EXPECT_TRUE(m_pMap->AutoWalk(10, 20, true));
    ASSERT_EQ(m_walks.walks.size(), 1u);
    EXPECT_EQ(m_walks.walks[0], (std::pair{200.0f, 400.0f}));

    // A left click on the picture goes on to the world.
    m_desktop->SetInputHandled(true);
    m_pMap->GetMapZone(1)->OnMapLeftClick(picture, nullptr);
    EXPECT_FALSE(m_desktop->IsInputHandled());
}

TEST_F(UiWorldMapTest, NotesFollowTheirPictureWhenTheDisplayChanges) {
    Toggle(1);
    Note(-160, -160, "smith");
    CMapWidget* note = m_pMap->GetNotes().begin()->second.get();
    const ui::SUiRect before = note->GetButton()->GetRect();
    // The display grew: the picture frame moved 40 pixels right and down.
    ui::QvUiWidget* picture = W("layWorld.frmWorldMap.frmZone001");
    const ui::SUiRect r = picture->GetRect();
    picture->SetRect({r.left + 40, r.top + 40, r.right + 40, r.bottom + 40}, true, false, false);
    // Moving the frame alone is not enough; this event makes the map take over the frame's new
    // rectangle and place its notes again. It has to be sent after SetRect.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evConfigChange, "Graph");
    EXPECT_EQ(note->GetButton()->GetRect().left, before.left + 40);
    EXPECT_EQ(m_pMap->GetCurFrameRect().left, r.left + 40) << "the marks follow the frame";
    ASSERT_TRUE(m_pMap->Tick(16));
    int32_t x = 0, y = 0;
    ASSERT_TRUE(MapCellToPoint(m_pMap->GetCurWorldRect(), picture->GetRect(), -160, -160, x, y));
    // The expected point is calculated from the widget's own rectangle, not the map's copy, so a
    // stale copy in the map would show up here.
    EXPECT_EQ(m_pMap->GetSelfX(), x);
}

TEST_F(UiWorldMapTest, DrawsTheArrowAlongTheFacingAndRestoresTheDevice) {
    minimap_test::CVertexDevice device;
    // The device is global and the recording one lives on this test's stack, so the previous one
    // is kept and put back at the end.
    qv_graph::QvgDevice* previous = qv_graph::QvgDevice::GetDevice();
    qv_graph::QvgDevice::SetDevice(&device);
    EXPECT_TRUE(m_pMap->DrawPlayerArrow());
    EXPECT_TRUE(device.draws.empty()) << "closed: no arrow";

    // The town's picture placed so the player's cell lands on (100, 100):
    // 74 of its 296 cells across (200 pixels), 99 of its 198 up (270).
    const SMapCellRect& town = m_pMap->GetMapZone(1)->m_rcWorld;
    StandAt(town.minX + 74, town.minY + 99);
    // Across, 74 / 296 of 800 pixels is 200, and -100 + 200 = 100. Down, the cell is halfway up,
    // so 270 of 540 pixels: -170 + 270 = 100. Round numbers here make the expected corners easy to
    // read.
    W("layWorld.frmWorldMap.frmZone001")->SetRect({-100, -170, 699, 369}, true, false, false);
    Toggle(1);
    ASSERT_TRUE(m_pMap->Tick(16));
    ASSERT_EQ((std::pair{m_pMap->GetSelfX(), m_pMap->GetSelfY()}), (std::pair{100, 100}));

    (void)device.SetRenderState(qv_graph::QVGRS_ZENABLE, 1);
    (void)device.SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 1);
    (void)device.SetRenderState(qv_graph::QVGRS_LIGHTING, 1);
    // Fog and the three states above are switched on beforehand. If drawing turns one off and
    // forgets it, the checks after the draw see the difference.
    device.m_bFogEnable = true;
    struct Case {
        float dirX, dirY, opacity;
        // Alpha times opacity, with white kept: 0xC4 is 196, and half of it is 98, or 0x62.
        uint32_t color;
        // Four x,y pairs in the order of the texture corners: top left, bottom left, bottom right,
        // top right. Upright they lie 8 pixels around (100,100). Facing east, the picture's top
        // left corner moves from (92,92) to (108,92), a quarter turn clockwise.
        std::array<float, 8> xy;
    };
    const Case cases[] = {
        {1, 0, 1.0f, 0xC4FFFFFF, {108, 92, 92, 92, 92, 108, 108, 108}},     // east: the top turns right
        {0, 5, 0.5f, 0x62FFFFFF, {92, 92, 92, 108, 108, 108, 108, 92}},     // north: upright, normalised
        {0, 0, 1.0f, 0xC4FFFFFF, {92, 92, 92, 108, 108, 108, 108, 92}},     // no facing: north
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dirX << "," << c.dirY);
        device.draws.clear();
        // The second case passes a facing of length 5. Used without normalising, it would put the
        // corners 40 pixels from the middle instead of 8.
        m_user.SetDir({c.dirX, c.dirY, 0.0f});
        ASSERT_TRUE(m_pMap->SetVisible(c.opacity));
        ASSERT_TRUE(m_pMap->DrawPlayerArrow());
        ASSERT_EQ(device.draws.size(), 1u);
        const auto& draw = device.draws[0];
        EXPECT_EQ(draw.type, qv_graph::QVGPT_TRIANGLEFAN);
        EXPECT_EQ(draw.primitives, 2);
        EXPECT_EQ(draw.format, CUiWorldMap::ARROW_FORMAT);
        EXPECT_EQ(draw.texture0, m_pMap->GetArrowState().aStages[0].iTexture);
        EXPECT_NE(draw.texture0, 0);
        const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (size_t i = 0; i < 4; ++i) {
            const auto& v = draw.Vertex<SMapArrowVertex>(i);
            // A tolerance, because the corners come out of float arithmetic on the normalised
            // facing; the texture coordinates and colours are compared exactly.
            EXPECT_NEAR(v.x, c.xy[2 * i], 1e-4) << i;
            EXPECT_NEAR(v.y, c.xy[2 * i + 1], 1e-4) << i;
            EXPECT_EQ((std::pair{v.u, v.v}), (std::pair{uv[i][0], uv[i][1]})) << i;
            EXPECT_EQ(v.color, c.color);
            // With rhw at 1 the vertices are already in screen pixels and skip the transform, so x
            // and y can be compared directly with the mark's position.
            EXPECT_EQ((std::pair{v.z, v.rhw}), (std::pair{0.0f, 1.0f}));
        }
        EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZENABLE), 1u) << "states restored";
        EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZWRITEENABLE), 1u);
        EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_LIGHTING), 1u);
        EXPECT_TRUE(device.m_bFogEnable);
    }
    // The arrow's picture goes with the window, through the device it came from.
    ASSERT_TRUE(m_pMap->Release());
    const auto& calls = device.Textures().calls;
    // rfind with position 0 tests for a prefix: the call's text must begin with "Release",
    // whatever arguments follow.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("Release", 0) == 0; }));
    qv_graph::QvgDevice::SetDevice(previous);
}

}  // namespace
