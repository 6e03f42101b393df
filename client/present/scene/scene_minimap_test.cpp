/*
 * Google Test cases that drive CSceneMinimap against a fake host and a device that records its
 * draws. A test loads a map from XML text, sets up the world in plain fields of the host, calls
 * Draw, DrawMarks or UpdateMarks, and reads back the recorded quads, the list of marks, or the
 * hint and label given to the host. Order matters across ticks: UpdateMarks first builds the hint
 * from the hit boxes the last DrawMarks left, and only then rebuilds the marks, so a hint is one
 * tick behind the world. The colour table is static, so a test that changes it changes it for all
 * minimaps.
 */
#include "scene_minimap.h"

#include "minimap_test_util.h"
#include "area_test_util.h"
#include "present_camera.h"
#include "scene_area_mgr.h"
#include "qv_ini.h"
#include "qv_test_allocations.h"
#include "qv_test_log.h"
#include "res_npc.h"
#include "res_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using minimap_test::CFakeMinimapHost;
using minimap_test::CVertexDevice;

// bltile 16 x blwidth 320: blocks of 5120 units, tiles of 2560.
const char* const TWO_BY_ONE =
    "<minimap w=\"2\" h=\"1\" centerx=\"2\" centery=\"3\" bltile=\"16\" blrate=\"7\" blwidth=\"320\" cnt=\"3\" "
    "set=\"town\">"
    "<block x=\"1\" y=\"0\" file=\"town_1_0\"/>"
    "<block x=\"5\" y=\"0\" file=\"outside\"/>"
    "<block x=\"0\" y=\"0\" file=\"a_name_far_too_long_for_a_tile\"/>"
    "<block x=\"0\" y=\"0\" file=\"beyond_cnt\"/>"
    "</minimap>";

// One block of 16 x 320 = 5120 units, so 2 x 2 tiles of 2560. With centerx and centery 0 the
// offsets are 0 and world coordinates equal map coordinates, which lets the tests below give
// positions without converting them.
const char* const ONE_BLOCK =
    "<minimap w=\"1\" h=\"1\" centerx=\"0\" centery=\"0\" bltile=\"16\" blwidth=\"320\" cnt=\"1\" set=\"s\">"
    "<block x=\"0\" y=\"0\" file=\"b\"/></minimap>";

// Starts without a loaded map: a test that draws tiles has to call LoadInfoFromText first. Tests
// that only need marks can skip it, as UpdateMarks works from the host alone.
class MinimapTest : public testing::Test {
protected:
    // s_adwColors belongs to the class, not to the object, so colours read from an ini in one test
    // would still be there in the next. Init without an ini runs before and after each test for
    // that reason.
    void SetUp() override { (void)minimap.Init(nullptr, nullptr); }
    void TearDown() override { (void)minimap.Init(nullptr, nullptr); }

    // The device outlives the minimap, which releases its textures through it.
    CVertexDevice device;
    // Has to stay above the minimap, whose initializer takes it: members are built in the order of
    // declaration and destroyed in reverse.
    CFakeMinimapHost host;
    CSceneMinimap minimap{host};
};

// Of the four blocks in the text one lands on the grid. The second has x 5 in a map two blocks
// wide, the third has too long a name, and the fourth lies beyond cnt 3. The last two both name
// block (0, 0), so its empty tiles prove both rules at once.
TEST_F(MinimapTest, PlacesTheBlocksOnTheTileGrid) {
    ASSERT_TRUE(minimap.LoadInfoFromText(TWO_BY_ONE));
    EXPECT_FLOAT_EQ(minimap.GetTileSize(), 2560.0f);
    // The centre is counted in blocks: 2 x 5120 = 10240 for x and 3 x 5120 = 15360 for y.
    EXPECT_FLOAT_EQ(minimap.GetOffsetX(), 10240.0f) << "world x 0 is map x 10240";
    EXPECT_FLOAT_EQ(minimap.GetOffsetY(), 15360.0f);
    EXPECT_FLOAT_EQ(minimap.GetMapWidth(), 10240.0f);
    EXPECT_EQ(minimap.GetTileColumns(), 4);
    EXPECT_EQ(minimap.GetTileRows(), 2);
    EXPECT_STREQ(minimap.GetFolder(), "minimap/town/");
    struct Case {
        int32_t tx, ty;
        const char* file;
    };
    // Block (1, 0) covers tile columns 2 and 3 and rows 0 and 1. The number after its name has bit
    // 0 for east and bit 1 for north, so tile (3, 1) is 1 + 2 = 3. A tile without a picture has an
    // empty name, not a cut-off one.
    const Case cases[] = {{2, 0, "town_1_0_0.bmp"}, {3, 0, "town_1_0_1.bmp"}, {2, 1, "town_1_0_2.bmp"},
                          {3, 1, "town_1_0_3.bmp"}, {0, 0, ""}, {1, 1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tx << "," << c.ty);
        EXPECT_STREQ(minimap.GetTile(c.tx, c.ty)->szFile, c.file);
    }
    // Columns run from 0 to 3, so a lookup one past the end must give null instead of the first
    // tile of the next row.
    EXPECT_EQ(minimap.GetTile(4, 0), nullptr);
}

// A refused text must leave the grid loaded before it untouched, so the loader may not write to
// the members until the whole text has passed. The sizes include 65536 x 65536, whose product
// wraps to 0 in 32 bits, and the set names include separators, a parent step and a colon, because
// the name becomes part of a folder path.
TEST_F(MinimapTest, RefusesUnsafeInformationAndKeepsTheLoadedMinimap) {
    ASSERT_TRUE(minimap.LoadInfoFromText(TWO_BY_ONE));
    const char* const refused[] = {
        "<minimap w=\"0\" h=\"1\" bltile=\"16\" blwidth=\"320\" set=\"a\"/>",
        "<minimap w=\"1\" h=\"-1\" bltile=\"16\" blwidth=\"320\" set=\"a\"/>",
        "<minimap w=\"65536\" h=\"65536\" bltile=\"16\" blwidth=\"320\" set=\"a\"/>",
        "<minimap w=\"257\" h=\"1\" bltile=\"16\" blwidth=\"320\" set=\"a\"/>",
        "<minimap w=\"1\" h=\"1\" bltile=\"0\" blwidth=\"320\" set=\"a\"/>",
        "<minimap w=\"1\" h=\"1\" bltile=\"16\" blwidth=\"-1\" set=\"a\"/>",
        "<minimap w=\"1\" h=\"1\" bltile=\"16\" blwidth=\"320\" set=\"../up\"/>",
        "<minimap w=\"1\" h=\"1\" bltile=\"16\" blwidth=\"320\" set=\"a/b\"/>",
        "<minimap w=\"1\" h=\"1\" bltile=\"16\" blwidth=\"320\" set=\"c:x\"/>",
        "<minimap w=\"1\" h=\"1\" bltile=\"16\" blwidth=\"320\"/>",
        "<minimap w=\"1\" h=\"1\"",
        "",
    };
    qv_test::ScopedLogCapture capture;
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(minimap.LoadInfoFromText(text));
        // Four columns are those of the 2 x 1 map. Checked after each text, so the message names
        // the one that did the damage.
        EXPECT_EQ(minimap.GetTileColumns(), 4);
        EXPECT_STREQ(minimap.GetTile(2, 0)->szFile, "town_1_0_0.bmp");
    }
    // Hex escapes keep the compared bytes the same whatever encoding this source is read in. One
    // matching entry is enough here: the capture spans the whole loop, not a single text.
    EXPECT_TRUE(capture.Contains("\xD4\xD8\xC8\xEB\xD0\xA1\xB5\xD8\xCD\xBC\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3: "));
    // A file that cannot be read counts as refused too, and the minimap still reports the earlier
    // map as loaded.
    EXPECT_FALSE(minimap.LoadInfo("no/such/minimap.xml"));
    EXPECT_TRUE(minimap.IsLoaded());
}

// The list is bounded at two. After a, a, b it holds a and b; adding c then drops a from the
// front, so the oldest note goes first and the order of the rest stays.
TEST_F(MinimapTest, KeepsTheLastTwoNotes) {
    minimap.AddNote(1, 2, "a");
    minimap.AddNote(1, 2, "a");
    minimap.AddNote(3, 4, "b");
    ASSERT_EQ(minimap.GetNotes().size(), 2u);
    minimap.AddNote(5, 6, "c");
    ASSERT_EQ(minimap.GetNotes().size(), 2u);
    EXPECT_EQ(minimap.GetNotes()[0].strText, "b") << "a third note drops the first";
    EXPECT_EQ(minimap.GetNotes()[1].strText, "c");
    minimap.ClearNotes();
    EXPECT_TRUE(minimap.GetNotes().empty());
}

// The key's two digits are the index into the table: Color04 sets entry 4. Entries without a key
// fall back to the defaults, and Color13 must not change a single entry, which is why the loop
// walks the whole table.
TEST_F(MinimapTest, ReadsTheColoursItIsGiven) {
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[MiniMapColors]\nColor04=0x11223344\nColor13=5\n"));
    ASSERT_TRUE(minimap.Init(nullptr, &ini));
    for (int32_t i = 0; i < MINIMAP_COLOR_COUNT; ++i)
        EXPECT_EQ(CSceneMinimap::s_adwColors[i], i == 4 ? 0x11223344u : CSceneMinimap::DEFAULT_COLORS[i]) << i;
}

// The view is 1000 units wide around 1280, so it spans 780 to 1780 inside tile (0, 0). Divided by
// the tile size of 2560 that gives texture coordinates 0.3047 to 0.6953. v runs down while map y
// runs north, so the top edge is 1 - 1780 / 2560 = 0.3047.
TEST_F(MinimapTest, DrawsTheTilesOfTheViewThroughTheMask) {
    ASSERT_TRUE(minimap.LoadInfoFromText(ONE_BLOCK));
    minimap.SetMask("minimap/minimapmask.tga", 0.0f, 0.0f, 1.0f, 1.0f);
    (void)device.SetRenderState(qv_graph::QVGRS_ZENABLE, 1);
    // Like the Z state above, fog is on before the draw, so a draw that switched either off
    // without putting it back would show at the end.
    device.m_bFogEnable = true;
    minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 1280.0f, 1280.0f);
    // One tile is in view and there are no marks. An empty mark batch sends nothing to the device,
    // so the tile quad is the only draw.
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& draw = device.draws[0];
    EXPECT_EQ(draw.format, MINIMAP_TILE_FORMAT);
    EXPECT_EQ(draw.texture1, minimap.GetMaskTexture());
    EXPECT_NE(draw.texture0, 0);
    // The quad is a fan that starts at the top left and goes down first: 0 is top left, 1 bottom
    // left, 2 bottom right.
    const auto& topLeft = draw.Vertex<SMinimapTileVertex>(0);
    const auto& bottomRight = draw.Vertex<SMinimapTileVertex>(2);
    EXPECT_NEAR(topLeft.u, 0.3047f, 1e-4);
    EXPECT_NEAR(bottomRight.u, 0.6953f, 1e-4);
    EXPECT_NEAR(topLeft.v, 0.3047f, 1e-4);
    EXPECT_NEAR(bottomRight.v, 0.6953f, 1e-4);
    // The mask spans the whole view, not the tile, so its coordinates run nearly from 0 to 1 here;
    // they are drawn in by 0.002 at each border.
    EXPECT_FLOAT_EQ(topLeft.mu, 0.002f);
    EXPECT_FLOAT_EQ(topLeft.mv, 0.002f);
    EXPECT_FLOAT_EQ(bottomRight.mu, 0.998f);
    EXPECT_FLOAT_EQ(bottomRight.mv, 0.998f);
    EXPECT_EQ(topLeft.x, 0.0f);
    EXPECT_EQ(topLeft.y, 0.0f);
    EXPECT_EQ(bottomRight.x, 100.0f);
    EXPECT_EQ(bottomRight.y, 100.0f);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZENABLE), 1u) << "states restored";
    EXPECT_TRUE(device.m_bFogEnable);
}

TEST_F(MinimapTest, ClipsToTheMapAndSplitsAtTileEdges) {
    ASSERT_TRUE(minimap.LoadInfoFromText(ONE_BLOCK));
    // The player in the south-west corner: a quarter of the view is off the map on each side.
    minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 0.0f, 0.0f);
    ASSERT_EQ(device.draws.size(), 1u);
    // Map (0, 0) is the centre of the view and so pixel (50, 50). The tile covers what lies east
    // and north of it, which makes that point the bottom left corner of the clipped quad.
    const auto& corner = device.draws[0].Vertex<SMinimapTileVertex>(1);   // left, bottom
    EXPECT_EQ(corner.x, 50.0f);
    EXPECT_EQ(corner.y, 50.0f);

    device.draws.clear();
    // Across the tile edge at 2560: two quads with one common pixel column.
    minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 2560.0f, 1280.0f);
    // The view spans x 2060 to 3060 and y 780 to 1780: tile columns 0 and 1 of row 0.
    ASSERT_EQ(device.draws.size(), 2u);
    // Both quads must round the shared edge to the same pixel. If each rounded its own way, a gap
    // or a doubled column would show between tiles.
    EXPECT_EQ(device.draws[0].Vertex<SMinimapTileVertex>(2).x, device.draws[1].Vertex<SMinimapTileVertex>(0).x);
    EXPECT_EQ(device.draws[0].Vertex<SMinimapTileVertex>(2).x, 50.0f);

    // Views far off the map, or of absurd or broken zooms, draw nothing (and
    // their pixel offsets stay within range).
    device.draws.clear();
    // Each row is zoom, then the map position x and y.
    const float views[][3] = {{1000.0f, -1.0e9f, 1280.0f}, {1000.0f, 1280.0f, 4.0e9f}, {NAN, 0.0f, 0.0f},
                              {-1.0f, 0.0f, 0.0f}, {1.0e30f, 0.0f, 0.0f}};
    for (const auto& v : views) minimap.Draw(&device, 0, 0, 100, 100, v[0], v[1], v[2]);
    // A NaN corner fails this as well, since a comparison with NaN is false.
    for (const auto& draw : device.draws)
        for (size_t i = 0; i < 4; ++i) EXPECT_LE(std::fabs(draw.Vertex<SMinimapTileVertex>(i).x), 1.0e9f);
}

// Two conditions meet here: the tile must be out of view long enough, and the draw must be one
// that looks for old tiles. The first draw and the 19 that follow make 20, and the clock stands
// one millisecond past ten seconds.
TEST_F(MinimapTest, ReleasesTilesLeftOutOfViewForTenSeconds) {
    ASSERT_TRUE(minimap.LoadInfoFromText(ONE_BLOCK));
    minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 1280.0f, 1280.0f);
    const int32_t texture = minimap.GetTile(0, 0)->nTexture;
    ASSERT_NE(texture, 0);
    host.ms += 10001;
    // Around 3840 the view spans 3340 to 4340, wholly inside tile (1, 1), so tile (0, 0) is not
    // touched again and its age keeps counting.
    for (int i = 0; i < 19; ++i) minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 3840.0f, 3840.0f);
    EXPECT_EQ(minimap.GetTile(0, 0)->nTexture, 0) << "released at the 20th draw";
    EXPECT_NE(minimap.GetTile(1, 1)->nTexture, 0);
    const auto& calls = device.Textures().calls;
    // The texture has to go back to the device. Clearing nTexture alone would pass the check above
    // and leak it.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Release " + std::to_string(texture)), calls.end());
    minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 1280.0f, 1280.0f);
    EXPECT_NE(minimap.GetTile(0, 0)->nTexture, 0) << "loaded again when it comes back";
}

// The circle's radius is 45 % of the view's width, cut to a whole number. The far mark is 800
// units from the centre and the radius 783, so it is just outside, while the inside mark is about
// 269 away.
TEST_F(MinimapTest, PlacesMarksAndClampsThemToTheCircle) {
    ASSERT_TRUE(minimap.LoadInfoFromText(ONE_BLOCK));
    SMinimapMark inside;
    inside.Init(1250.0f, 1100.0f, "inside", 0xFF0000FF, 12.0f);
    SMinimapMark far;
    far.Init(1000.0f, 1800.0f, "far", 0xFF00FF00, 12.0f);   // 800 units north
    SMinimapMark dropped = far;
    dropped.bKeepAtEdge = false;
    minimap.Marks() = {inside, far, dropped};
    minimap.DrawMarks(&device, 100, 50, 300, 250, 1741.2f, 1741.2f, 1000.0f, 1000.0f);
    // The far mark changes to the direction icon when it is clamped, so it cannot share the inside
    // mark's batch: two icons, two draws.
    ASSERT_EQ(device.draws.size(), 2u) << "a mark outside the circle without keep-at-edge is not drawn";
    EXPECT_EQ(device.draws[0].format, MINIMAP_MARK_FORMAT);

    const auto& marks = minimap.GetMarks();
    // r = trunc(1741.2 * 0.45) = 783; the far mark sits on the circle, north.
    EXPECT_EQ(marks[1].anHit[2], 8) << "16 x 16 at the edge";
    EXPECT_EQ(device.draws[1].texture0, minimap.GetIcon(SMinimapMark::ICON_DIR));
    EXPECT_EQ(device.draws[0].texture0, minimap.GetIcon(SMinimapMark::ICON_POINT));
    // 783 / 1741.2 is 0.4497, so the row is 50 + 200 x 0.0503 = 60.06, cut to 60. North is up,
    // hence the subtraction.
    const float expectedY = std::trunc(50.0f + 200.0f * (0.5f - 783.0f / 1741.2f));
    EXPECT_EQ(marks[1].anHit[1], int32_t(expectedY));

    device.draws.clear();
    minimap.Marks() = {inside};
    minimap.Marks()[0].x = 1250.0f, minimap.Marks()[0].y = 1100.0f;
    minimap.DrawMarks(&device, 100, 50, 300, 250, 1000.0f, 1000.0f, 1000.0f, 1000.0f);
    // The mark is 250 east and 100 north in a view of 1000. x is 100 + 200 x (0.25 + 0.5) = 250,
    // and y is 50 + 200 x (0.5 - 0.1) = 130.
    EXPECT_EQ(minimap.GetMarks()[0].anHit[0], 250);
    EXPECT_EQ(minimap.GetMarks()[0].anHit[1], 130);
}

TEST_F(MinimapTest, TurnsIconsByHeading) {
    ASSERT_TRUE(minimap.LoadInfoFromText(ONE_BLOCK));
    SMinimapMark mark;
    mark.Init(1000.0f, 1000.0f, "m", 0xFFFFFFFF, 10.0f);
    // The heading is stored as (north, east), so (0, 1) is the sine and cosine of a quarter turn
    // to the right.
    mark.afHeading[0] = 0.0f, mark.afHeading[1] = 1.0f;   // east
    minimap.Marks() = {mark};
    minimap.DrawMarks(&device, 0, 0, 100, 100, 1000.0f, 1000.0f, 1000.0f, 1000.0f);
    ASSERT_EQ(device.draws.size(), 1u);
    // The corner (-w/2, -h/2) with texture (0, 0) turns a quarter clockwise to (+w/2, -h/2).
    const auto& v = device.draws[0].Vertex<SMinimapMarkVertex>(0);
    // With n = 0 and e = 1 the corner (-5, -5) moves by -b x e = 5 in x and a x e = -5 in y, from
    // the centre (50, 50) to (55, 45).
    EXPECT_FLOAT_EQ(v.x, 55.0f);
    EXPECT_FLOAT_EQ(v.y, 45.0f);
}

// A 2 x 2 block scene: 4 x 4 tiles of 2560 units.
const char* const TWO_BY_TWO =
    "<minimap w=\"2\" h=\"2\" centerx=\"0\" centery=\"0\" bltile=\"16\" blwidth=\"320\" cnt=\"4\" set=\"s\">"
    "<block x=\"0\" y=\"0\" file=\"a\"/><block x=\"1\" y=\"0\" file=\"b\"/>"
    "<block x=\"0\" y=\"1\" file=\"c\"/><block x=\"1\" y=\"1\" file=\"d\"/></minimap>";

TEST_F(MinimapTest, AppliesTheStatesOncePerFrameAndBatchesMarksByIcon) {
    ASSERT_TRUE(minimap.LoadInfoFromText(TWO_BY_TWO));
    minimap.SetMask("minimap/minimapmask.tga", 0.0f, 0.0f, 1.0f, 1.0f);
    // Marks sorted by icon as UpdateMarks leaves them: three points, then two
    // far ones that go to the edge with the direction icon.
    std::vector<SMinimapMark> marks;
    // Each point gets its own colour, so that the order inside the batch can be read back from the
    // vertices.
    for (int i = 0; i < 3; ++i) {
        SMinimapMark mark;
        mark.Init(5120.0f + float(i) * 100.0f, 5120.0f, "p", 0xFF000000u + uint32_t(i), 12.0f);
        marks.push_back(mark);
    }
    for (int i = 0; i < 2; ++i) {
        SMinimapMark mark;
        // Beyond the circle's radius of trunc(6000 x 0.45) = 2700.
        mark.Init(5120.0f, 5120.0f + 4000.0f + float(i) * 10.0f, "far", 0xFF00FF00, 12.0f);
        marks.push_back(mark);
    }
    minimap.Marks() = marks;
    // A view of 6000 units around the corner shared by the four middle tiles
    // crosses three tile edges each way: 16 tile quads.
    for (int frame = 0; frame < 2; ++frame) {
        // The first frame creates the textures and the second finds them in place. Both must give
        // the same draws and state changes, so nothing may rely on states left over from the frame
        // before.
        device.draws.clear();
        device.shaders = 0;
        minimap.Draw(&device, 0, 0, 256, 256, 6000.0f, 5120.0f, 5120.0f);
        ASSERT_EQ(device.draws.size(), 18u) << "16 tiles, one batch of points, one of edge marks";
        // Sixteen tiles switch textures without setting the state block again. Each change of mark
        // icon does set its block again, and the batch is flushed before that, or its marks would
        // be drawn with the next icon.
        EXPECT_EQ(device.shaders, 3) << "the tile block once, then the marks block once per icon";
        std::vector<int32_t> textures;
        for (size_t i = 0; i < 16; ++i) {
            const auto& draw = device.draws[i];
            EXPECT_EQ(draw.format, MINIMAP_TILE_FORMAT);
            EXPECT_EQ(draw.type, qv_graph::QVGPT_TRIANGLEFAN);
            EXPECT_EQ(draw.texture1, minimap.GetMaskTexture());
            textures.push_back(draw.texture0);
        }
        // Row by row from the bottom, each quad with the texture of its own tile.
        for (int32_t ty = 0; ty < 4; ++ty)
            for (int32_t tx = 0; tx < 4; ++tx)
                EXPECT_EQ(textures[size_t(ty * 4 + tx)], minimap.GetTile(tx, ty)->nTexture) << tx << "," << ty;

        const auto& points = device.draws[16];
        EXPECT_EQ(points.type, qv_graph::QVGPT_TRIANGLELIST);
        // Three marks of two triangles each.
        EXPECT_EQ(points.primitives, 6);
        EXPECT_EQ(points.texture0, minimap.GetIcon(SMinimapMark::ICON_POINT));
        // Each mark is the fan's two triangles (0, 1, 2) and (0, 2, 3) in its
        // own colour, in list order.
        for (size_t m = 0; m < 3; ++m) {
            // Marks lie in the list as six vertices in a row, so mark m starts at m x 6.
            const auto* v = &points.Vertex<SMinimapMarkVertex>(m * 6);
            for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v[i].color, 0xFF000000u + uint32_t(m));
            EXPECT_EQ(v[0].x, v[3].x);
            EXPECT_EQ(v[0].y, v[3].y);
            EXPECT_EQ(v[2].x, v[4].x);
            EXPECT_EQ(v[2].y, v[4].y);
            // Vertex 1 is the quad's corner 1 with texture (0, 1), and vertex 5 is corner 3 with
            // texture (1, 0). Swapped triangles would still cover the square but would fail here.
            EXPECT_EQ(v[1].u, 0.0f);
            EXPECT_EQ(v[1].v, 1.0f);
            EXPECT_EQ(v[5].u, 1.0f);
            EXPECT_EQ(v[5].v, 0.0f);
        }
        const auto& edge = device.draws[17];
        EXPECT_EQ(edge.primitives, 4);
        EXPECT_EQ(edge.texture0, minimap.GetIcon(SMinimapMark::ICON_DIR));
    }
}

// A creature whose answers are plain fields, so a test can set what FillFromCreature branches on
// without building the game state behind it. The player id passed in is ignored: the answers are
// the same for whoever asks.
class CTestNpc final : public CGameCreature {
public:
    // 1, 2 and 3 give colours 7, 8 and 9; another value hides the mark.
    int32_t relation = 1;
    // Bit 0x40 makes an NPC's task lists count, and bit 8 shows a creature that can be picked up.
    int32_t flags = 0;
    // Looked at only when npc is false, since the NPC branch comes first; 5 is the type that can
    // be picked up.
    int32_t type = 0;
    bool npc = true;
    bool IsNpc() const override { return npc; }
    int32_t GetRelation(int32_t) const override { return relation; }
    int32_t GetInteractiveFlags(int32_t) const override { return flags; }
    int32_t GetCreatureType() const override { return type; }
};

// Runs one creature through the branches of FillFromCreature. The task cases rest on the walk
// through the row: a task that can be accepted sets colour 11 and the walk goes on, one that can
// be finished sets colour 10 and size 12 and ends it. Finishing therefore wins in either order.
TEST_F(MinimapTest, ColoursCreatureMarksByWhatTheyAreToThePlayer) {
    CGameUser player;
    player.SetId(1);
    player.SetDir({1.0f, 0.0f, 0.0f});
    host.player = &player;
    struct Case {
        const char* what;
        int32_t relation, flags, type;
        bool npc, dead;
        // Only whether these are empty matters. The host is always given task 11 as acceptable and
        // task 12 as finishable.
        std::vector<int32_t> accept, finish;
        bool shown;
        // Index into s_adwColors, not the colour itself.
        int32_t color;
        float size;
    };
    const Case cases[] = {
        {"relation 1", 1, 0, 0, true, false, {}, {}, true, 7, 9.0f},
        {"relation 2", 2, 0, 0, true, false, {}, {}, true, 8, 9.0f},
        {"relation 3", 3, 0, 0, true, false, {}, {}, true, 9, 9.0f},
        {"relation 0", 0, 0, 0, true, false, {}, {}, false, 0, 0.0f},
        {"dead", 1, 0, 0, true, true, {}, {}, false, 0, 0.0f},
        {"task to accept", 1, 0x40, 0, true, false, {11}, {}, true, 11, 9.0f},
        {"accept then finish", 1, 0x40, 0, true, false, {11}, {12}, true, 10, 12.0f},
        {"finish then accept", 1, 0x40, 0, true, false, {12}, {11}, true, 10, 12.0f},
        {"pickable without 8", 0, 0, 5, false, false, {}, {}, false, 0, 0.0f},
        {"pickable with 8", 0, 8, 5, false, false, {}, {}, true, 0, 9.0f},
        {"anything else", 0, 0, 2, false, false, {}, {}, false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTestNpc npc;
        npc.SetId(9);
        npc.relation = c.relation, npc.flags = c.flags, npc.type = c.type, npc.npc = c.npc;
        npc.RestoreDeathState(c.dead, 0, 0, false, false, false);
        SNpc row;
        // Task 11 comes first, so in "accept then finish" the mark takes colour 11 and is then
        // overwritten with 10 by task 12.
        row.acceptTask = {11, 12};
        host.npcRows[&npc] = row;
        host.acceptable = c.accept.empty() ? std::vector<int32_t>{} : std::vector<int32_t>{11};
        host.finishable = c.finish.empty() ? std::vector<int32_t>{} : std::vector<int32_t>{12};
        // With task 12 in front the walk stops at once and task 11 is not asked about, so it
        // cannot turn the colour back to 11.
        if (std::string(c.what) == "finish then accept") host.npcRows[&npc].acceptTask = {12, 11};
        const SMinimapMark mark = minimap.InitFromCreature(npc, nullptr, false, false);
        EXPECT_EQ(mark.bShown, c.shown);
        // A hidden mark may still carry a colour: the dead NPC has that of its relation, 7. The
        // zeros in the table are not meant to match it.
        if (!c.shown) continue;
        EXPECT_EQ(mark.dwColor, CSceneMinimap::s_adwColors[c.color]);
        EXPECT_EQ(mark.fWidth, c.size);
        EXPECT_EQ(mark.dwTextColor, mark.dwColor);
    }

    // The player is the one creature with two marks, told apart by the upper flag. They differ in
    // icon and colour but share size and heading.
    const SMinimapMark upper = minimap.InitFromCreature(player, nullptr, true, false);
    const SMinimapMark arrow = minimap.InitFromCreature(player, nullptr, false, false);
    EXPECT_EQ(upper.nIcon, SMinimapMark::ICON_ARROW_TOP);
    EXPECT_EQ(upper.dwColor, CSceneMinimap::s_adwColors[3]);
    EXPECT_EQ(arrow.nIcon, SMinimapMark::ICON_ARROW);
    EXPECT_EQ(arrow.dwColor, CSceneMinimap::s_adwColors[2]);
    EXPECT_EQ(arrow.fWidth, 16.0f);
    // The direction (1, 0) is x = 1, which is east, so the heading as (north, east) is (0, 1).
    EXPECT_FLOAT_EQ(arrow.afHeading[0], 0.0f) << "facing east";
    EXPECT_FLOAT_EQ(arrow.afHeading[1], 1.0f);
}

TEST_F(MinimapTest, BuildsTeamAndNoteMarksAndTheHoverHint) {
    CGameUser player;
    player.SetId(1);
    player.SetDbId(1001);
    player.SetPos({100.0f, 100.0f, 0.0f});
    player.SetName("hero");
    // Users in view: one of the team (its member mark shows it instead) and a stranger.
    CGameUser mate, stranger;
    mate.SetId(2), mate.SetName("near"), mate.SetPos({300.0f, 300.0f, 0.0f});
    stranger.SetId(3), stranger.SetName("stranger"), stranger.SetPos({150.0f, 150.0f, 0.0f});
    host.player = &player;
    host.creatures = {&player, &mate, &stranger};
    SEctypeInfo ectype;
    // The two positions differ so that the test can tell them apart: a member inside the ectype is
    // shown at its exit while the player is outside, and a note is shown at its birth position
    // while the player is inside.
    ectype.exitPos[0] = 500, ectype.exitPos[1] = 600;
    ectype.bornPos[0] = 700, ectype.bornPos[1] = 800;
    // The id ties three things together: the scene id in the record of "in ectype", the dungeon
    // the player enters later, and this row.
    host.ectypes[4] = ectype;
    // The team as the team system keeps it: name, creature, grid cell, area
    // value, ectype id and whether the record is in use.
    struct Member {
        int64_t dbId;
        const char* name;
        int32_t objectId, gridX, gridY, area;
        uint16_t ectype;
        bool inUse;
    };
    // All are compared with the player's record, area 1 and scene 0. "near" matches and uses its
    // own cell. "other scene" differs in area but has scene 0, for which the host has no ectype,
    // so it gets no mark. "in ectype" has scene 4 and gets the exit position.
    const Member members[] = {{1001, "me", 1, 5, 5, 1, 0, true},       {1002, "near", 2, 15, 15, 1, 0, true},
                              {1003, "other scene", 0, 15, 15, 2, 0, true}, {1004, "in ectype", 0, 0, 0, 7, 4, true},
                              {1005, "left", 0, 15, 15, 1, 0, false}};
    CTeam team;
    for (const Member& m : members) {
        ASSERT_TRUE(team.AddMember(m.dbId));
        // The new member is the last record. AddMember takes no more than the database id, so the
        // rest is written into the record directly.
        CKyvoTeamData& r = *team.GetRecord(team.GetMemberCount() - 1);
        r.m_strName = m.name, r.m_nObjectId = m.objectId, r.m_nGridX = m.gridX, r.m_nGridY = m.gridY;
        r.m_nAreaValue = m.area, r.m_wSceneId = m.ectype, r.m_byInUse = m.inUse ? 1 : 0;
    }
    // Not handed to the minimap: UpdateMarks gets at the team through GetCreatureTeam.
    minimap_test::CFakeTeamSystem teams;
    teams.team = &team;
    minimap.AddNote(2, 3, "note");
    minimap.UpdateMarks();
    std::vector<std::string> names;
    for (const SMinimapMark& m : minimap.GetMarks()) names.push_back(m.strName);
    // The order of the list depends on the grouping by icon, which is not the matter here, so the
    // names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hero", "hero", "in ectype", "near", "note", "stranger"}))
        << "two player marks; the member in another open scene, the one not in use and the player's own "
           "entry have none, the member in view only its member mark";
    for (const SMinimapMark& m : minimap.GetMarks()) {
        if (m.strName == "in ectype") {
            EXPECT_EQ(m.x, 500.0f) << "at the ectype's exit";
            EXPECT_EQ(m.y, 600.0f);
        }
        if (m.strName == "note") {
            EXPECT_EQ(m.x, 50.0f);
        }
        if (m.strName == "near") {
            // Colour 1 is that of team marks. It proves the mark came from the team's record and
            // not from the user in view, who would have colour 6.
            EXPECT_EQ(m.dwColor, CSceneMinimap::s_adwColors[1]);
            // Cell 15 at 20 units a cell.
            EXPECT_EQ(m.x, 300.0f) << "the member's cell in world units";
            EXPECT_EQ(m.y, 300.0f);
        }
        if (m.strName == "stranger") {
            EXPECT_EQ(m.dwColor, CSceneMinimap::s_adwColors[6]);
        }
    }

    // The player's own record not in use: no team, so the mate is a stranger too.
    team.GetRecord(0)->m_byInUse = 0;
    minimap.UpdateMarks();
    names.clear();
    for (const SMinimapMark& m : minimap.GetMarks()) names.push_back(m.strName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hero", "hero", "near", "note", "stranger"}));
    for (const SMinimapMark& m : minimap.GetMarks())
        if (m.strName == "near") {
            // Same name, other origin: the mark now comes from the walk over the creatures, which
            // no longer hides the mate.
            EXPECT_EQ(m.dwColor, CSceneMinimap::s_adwColors[6]);
        }
    team.GetRecord(0)->m_byInUse = 1;

    // Ectype 4 again. Inside it the cell of a note means nothing, so every note goes to the birth
    // position.
    player.SetDungeon(4, 0);
    minimap.UpdateMarks();
    for (const SMinimapMark& m : minimap.GetMarks())
        if (m.strName == "note") {
            EXPECT_EQ(m.x, 700.0f) << "inside an ectype: its birth position";
        }

    // Two marks under the mouse give two lines, in list order.
    for (SMinimapMark& m : minimap.Marks()) {
        // Stands in for a draw: a box centred on (10, 10) that reaches 4 pixels each way, its
        // borders included.
        m.anHit[0] = 10, m.anHit[1] = 10, m.anHit[2] = 4, m.anHit[3] = 4;
    }
    host.mouseX = 12, host.mouseY = 7;
    minimap.UpdateMarks();
    // The hint is built before the marks are rebuilt, so it reads the boxes set above. The world
    // did not change, so the new list is as long as the one the hint came from.
    ASSERT_EQ(host.hint.size(), minimap.GetMarks().size());
    EXPECT_EQ(host.hint[0].nFontSize, 17);
    host.mouseX = 15;
    minimap.UpdateMarks();
    // Lines are not kept from the tick before; the list shrinks to nothing as soon as no box holds
    // the pointer.
    EXPECT_TRUE(host.hint.empty());
}

// Every field of two marks, texts and the last draw's hit box included.
void ExpectSameMark(const SMinimapMark& a, const SMinimapMark& b) {
    EXPECT_EQ(a.strName, b.strName);
    EXPECT_EQ(a.strHint, b.strHint);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    // Compared apart from the mark's colour, as the two differ for the player's upper arrow.
    EXPECT_EQ(a.dwTextColor, b.dwTextColor);
    EXPECT_EQ(a.dwColor, b.dwColor);
    EXPECT_EQ(a.nIcon, b.nIcon);
    EXPECT_EQ(a.fWidth, b.fWidth);
    EXPECT_EQ(a.fHeight, b.fHeight);
    EXPECT_EQ(a.afHeading[0], b.afHeading[0]);
    EXPECT_EQ(a.afHeading[1], b.afHeading[1]);
    EXPECT_EQ(a.bShown, b.bShown);
    EXPECT_EQ(a.bKeepAtEdge, b.bKeepAtEdge);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(a.anHit[i], b.anHit[i]) << i;
}

// A world of the player, NPCs, a stranger, something to pick up, a team
// mate out of view and a note, whose creatures change between ticks.
class MinimapMarksTest : public MinimapTest {
protected:
    void SetUp() override {
        MinimapTest::SetUp();
        player.SetId(1), player.SetDbId(1001), player.SetName("hero"), player.SetPos({1000.0f, 1000.0f, 0.0f});
        player.SetDir({0.0f, 1.0f, 0.0f});
        wolf.SetId(10), wolf.SetName("wolf"), wolf.SetPos({1100.0f, 1000.0f, 0.0f});
        // Longer than a string holds in place.
        merchant.SetId(11), merchant.SetName("Merchant Lee of the Eastern Market"), merchant.relation = 2;
        merchant.SetPos({1000.0f, 1150.0f, 0.0f});
        stranger.SetId(12), stranger.SetName("A wanderer of the western roads"), stranger.SetPos({900.0f, 900.0f, 0.0f});
        herb.SetId(13), herb.SetName("herb"), herb.npc = false, herb.type = 5, herb.flags = 8;
        // The mark is still made and counted; it is DrawMark that leaves it out, so its hit box is
        // not set by a draw.
        herb.SetPos({5000.0f, 5000.0f, 0.0f});   // beyond the circle, and not kept at its edge
        host.player = &player;
        // The wolf comes first so that a test can make it leave by erasing the front. Together
        // they make six marks, two of them the player's; the team mate and the note bring the
        // total to eight.
        host.creatures = {&wolf, &player, &merchant, &stranger, &herb};
        ASSERT_TRUE(team.AddMember(1001));
        ASSERT_TRUE(team.AddMember(1002));
        // Both records are fetched after the last AddMember, so no reference is held while the
        // team grows.
        CKyvoTeamData& self = *team.GetRecord(0);
        self.m_strName = "hero", self.m_nObjectId = 1, self.m_nAreaValue = 1, self.m_byInUse = 1;
        CKyvoTeamData& mate = *team.GetRecord(1);
        // The object id stays as it was added, which keeps the mate from matching any creature in
        // view.
        mate.m_strName = "A sworn sister far to the north", mate.m_nGridX = 60, mate.m_nGridY = 90;
        mate.m_nAreaValue = 1, mate.m_byInUse = 1;
        teams.team = &team;
        minimap.AddNote(40, 45, NOTE);
    }
    // Shared by the fixture and the fresh minimaps it is compared with, as their notes have to be
    // the same text.
    static constexpr const char* NOTE = "the well behind the old inn";
    void Draw(CSceneMinimap& m) { m.DrawMarks(&device, 0, 0, 200, 200, 1000.0f, 1000.0f, 1000.0f, 1000.0f); }

    CGameUser player, stranger;
    CTestNpc wolf, merchant, herb;
    CTeam team;
    // Declared after the team it points at, so it is destroyed first.
    minimap_test::CFakeTeamSystem teams;
};

// Marks are reused in place, so a field that is not reset would show the value of whatever
// creature had that place before. The steps change names, relations, positions and order to shift
// marks between places, and the fresh minimap gives the right answer for each.
TEST_F(MinimapMarksTest, MarksRebuiltInPlaceFollowEveryChange) {
    // Each tick the minimap that keeps its marks from tick to tick has the
    // very marks a new one makes from the same world (the hit boxes of its
    // last draw are not carried over either).
    struct Step {
        const char* what;
        std::function<void()> change;
        // Two for the player, one for each other shown creature, one for the mate and one for the
        // note. With the player out of the creature list it is still the host's player, so "two
        // left" counts stranger, herb, mate and note: 4.
        size_t marks;
    };
    const Step steps[] = {
        {"first tick", [] {}, 8},
        {"the same again", [] {}, 8},
        {"a creature renamed", [&] { wolf.SetName("Grey wolf of the pine hills"); }, 8},
        {"a name grown short", [&] { merchant.SetName("Lee"); }, 8},
        {"a relation that hides it", [&] { wolf.relation = 0; }, 7},
        {"a relation that shows it in another colour", [&] { wolf.relation = 3; }, 8},
        {"a creature moved", [&] { stranger.SetPos({950.0f, 1020.0f, 0.0f}); }, 8},
        {"the player turned and renamed", [&] { player.SetDir({1.0f, 0.0f, 0.0f}), player.SetName("H"); }, 8},
        {"a task to finish", [&] {
             merchant.flags = 0x40;
             SNpc row;
             // The list of tasks to accept stays empty, so the walk has to go on to the second
             // list to find task 5.
             row.finishTask = {5};
             host.npcRows[&merchant] = row;
             host.finishable = {5};
         }, 8},
        {"a creature left", [&] { host.creatures.erase(host.creatures.begin()); }, 7},
        {"two left, the player among them", [&] { host.creatures = {&stranger, &herb}; }, 4},
        {"the team gone", [&] { teams.team = nullptr; }, 3},
        {"all back in another order", [&] { host.creatures = {&herb, &player, &stranger, &merchant, &wolf}; }, 7},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Steps build on each other; a change stays in force until a later step undoes it.
        step.change();
        minimap.UpdateMarks();
        // Needs no Init: the colours are static and so the same for both. The notes are the
        // minimap's own, which is why the next line adds one.
        CSceneMinimap fresh(host);
        fresh.AddNote(40, 45, NOTE);
        Draw(fresh);   // its icons, for the grouping
        fresh.UpdateMarks();
        const std::vector<SMinimapMark>& marks = minimap.GetMarks();
        // Stops here on a difference, since the loop below indexes both lists by the same number.
        ASSERT_EQ(marks.size(), step.marks);
        ASSERT_EQ(marks.size(), fresh.GetMarks().size());
        for (size_t i = 0; i < marks.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "mark " << i << " " << marks[i].strName);
            ExpectSameMark(marks[i], fresh.GetMarks()[i]);
        }
        for (size_t i = 1; i < marks.size(); ++i)
            EXPECT_LE(minimap.GetIcon(marks[i - 1].nIcon), minimap.GetIcon(marks[i].nIcon)) << "grouped by icon";
        // Drawn after the comparison, to leave hit boxes on the marks that the next step's rebuild
        // has to clear.
        Draw(minimap);
    }
    // The last tick: the player's arrow, then the points in the order they
    // were made (creatures, then the note), then the player's upper arrow.
    std::vector<std::string> names;
    // They were made in another order: herb, upper arrow, arrow, stranger, merchant, wolf, note.
    // Grouping by icon moves the upper arrow from second place to the end and keeps the points as
    // they were.
    for (const SMinimapMark& m : minimap.GetMarks()) names.push_back(m.strName);
    EXPECT_EQ(names, (std::vector<std::string>{"H", "herb", "A wanderer of the western roads", "Lee",
                                               "Grey wolf of the pine hills", "the well behind the old inn", "H"}));
}

// Every mark under the pointer, as a draw would leave them.
void PutAllUnderThePointer(CSceneMinimap& minimap) {
    // Has to be called after each UpdateMarks, because the rebuild resets the boxes.
    for (SMinimapMark& m : minimap.Marks()) m.anHit[0] = 10, m.anHit[1] = 10, m.anHit[2] = 4, m.anHit[3] = 4;
}

// The hint's lines as the marks now under the pointer give them.
void ExpectHintOf(const std::vector<SMinimapHintLine>& hint, const std::vector<SMinimapMark>& marks) {
    // Holds when all marks are under the pointer and the world did not change in the last tick. A
    // failed ASSERT here leaves this helper but not the test that called it.
    ASSERT_EQ(hint.size(), marks.size());
    for (size_t i = 0; i < hint.size(); ++i) {
        EXPECT_EQ(hint[i].strText, marks[i].strHint) << i;
        EXPECT_EQ(hint[i].dwColor, marks[i].dwTextColor) << i;
        // The fake host answers a message key with the key in angle brackets.
        EXPECT_EQ(hint[i].strFont, "<font_title>") << i;
        EXPECT_EQ(hint[i].nFontSize, 17) << i;
    }
}

TEST_F(MinimapMarksTest, TheHintFollowsTheMarksUnderThePointer) {
    // The hint of a tick names the marks the tick before drew under the pointer.
    auto tick = [&] {
        // The order is that of the game: the update reads the boxes of the last draw, and the draw
        // then sets new ones.
        minimap.UpdateMarks();
        PutAllUnderThePointer(minimap);
    };
    host.mouseX = 12, host.mouseY = 9;
    tick();
    EXPECT_TRUE(host.hint.empty()) << "nothing drawn yet";
    tick();
    ExpectHintOf(host.hint, minimap.GetMarks());
    // Two messages, one for the font's name and one for its size, however many lines the hint has.
    EXPECT_EQ(host.messages, 2) << "the font asked for once";
    tick();
    EXPECT_EQ(host.messages, 2) << "and kept while the hint shows";

    // A new name and relation reach the hint with the marks of the tick.
    wolf.SetName("Grey wolf of the pine hills");
    wolf.relation = 3;
    // The first tick puts the new name into the marks, while its hint still shows the old one; the
    // second tick's hint shows the new one.
    tick();
    tick();
    ExpectHintOf(host.hint, minimap.GetMarks());
    const auto wolfLine = std::find_if(host.hint.begin(), host.hint.end(),
                                       [](const SMinimapHintLine& l) { return l.strText == "Grey wolf of the pine hills"; });
    ASSERT_NE(wolfLine, host.hint.end());
    // A line takes the text colour of its mark, which follows the mark's colour: 9 for relation 3.
    EXPECT_EQ(wolfLine->dwColor, CSceneMinimap::s_adwColors[9]);

    // One leaves: its line goes, the others keep theirs.
    host.creatures.erase(host.creatures.begin());
    tick();
    tick();
    ExpectHintOf(host.hint, minimap.GetMarks());
    EXPECT_EQ(host.hint.size(), 7u);

    // Away from the marks no hint; back on them the font is asked for again.
    host.mouseX = 100;
    // One tick is enough here, as the boxes are already in place and only the pointer has moved.
    tick();
    EXPECT_TRUE(host.hint.empty());
    host.mouseX = 12;
    tick();
    ExpectHintOf(host.hint, minimap.GetMarks());
    // An empty hint drops the kept font, so coming back costs the two messages again: 2 + 2.
    EXPECT_EQ(host.messages, 4);
}

#if QV_TEST_COUNTS_ALLOCATIONS
TEST_F(MinimapMarksTest, ATickLikeTheOneBeforeAllocatesNothing) {
    // Every kind of mark, texts longer than a string holds in place, and
    // the hint showing them all.
    host.mouseX = 12, host.mouseY = 9;
    // Setting the boxes writes numbers into marks that exist, so it adds nothing to the count.
    auto tick = [&] {
        minimap.UpdateMarks();
        PutAllUnderThePointer(minimap);
    };
    // The sort moves the marks (and their strings' storage) around the list
    // the same way every tick: a few ticks give each place the room it needs.
    for (int i = 0; i < 10; ++i) tick();
    // This holds because marks and hint lines are reused with the storage of their texts, the sort
    // works in place, and the visitor passed to the host captures a single pointer. A temporary
    // string or buffer in any of these would show here.
    EXPECT_EQ(qv_test::CountAllocations([&] {
                  for (int i = 0; i < 10; ++i) tick();
              }),
              0);
    // Guards against a zero that means nothing: the ticks counted did build all eight marks and a
    // line for each.
    ExpectHintOf(host.hint, minimap.GetMarks());
    EXPECT_EQ(minimap.GetMarks().size(), 8u);
}
#endif

TEST_F(MinimapTest, TheReviewButtonTurnsTheCameraBackAndNear) {
    CCamera camera;
    // The camera is optional and given at construction. The fixture's minimap has none, so it
    // serves for the null case below.
    CSceneMinimap withCamera(host, &camera);
    withCamera.OnReviewClick();
    EXPECT_TRUE(camera.IsTurning());
    // The click both starts a turn and pulls the camera in to 300.
    EXPECT_FLOAT_EQ(camera.GetWantedDistance(), 300.0f);
    minimap.OnReviewClick();   // without a camera: nothing
}

TEST_F(MinimapTest, LabelsThePlayersAreaAndCellInThePkColour) {
    ASSERT_TRUE(minimap.LoadInfoFromText(ONE_BLOCK));
    area_test::CFakeAreaHost areaHost;
    // Without any area the label falls back to the message for an unknown one.
    CSceneAreaMgr areas(areaHost, nullptr);   // no area anywhere
    minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 0.0f, 0.0f);
    EXPECT_TRUE(host.label.empty()) << "no label without a scene-area manager";

    host.areas = &areas;
    host.charWidth = 4;
    minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 0.0f, 0.0f);
    EXPECT_EQ(host.label, "<msg_minimap_unknow_area>");
    // 25 characters of 4 pixels and a margin of 12 make 112, less than the minimum of 170.
    EXPECT_EQ(host.labelWidth, 170) << "a short text keeps the label 170 wide";
    // Without a player there is neither a cell nor a PK colour to show.
    EXPECT_FALSE(host.labelColored);

    host.charWidth = 7;
    CGameUser player;
    // At 20 units a cell this is cell (5, 3). The draws below are centred on (0, 0), so the label
    // must take the cell from the player and not from the view.
    player.SetPos({100.0f, 60.0f, 0.0f});
    host.control = &player;
    host.player = &player;
    struct Case {
        int32_t pkAttrib;
        bool war;
        uint32_t color;
    };
    // The last row differs from the second in the war flag alone: war turns the colour of
    // attribute 1 into that of attribute 2.
    const Case cases[] = {{0, false, 0xFFE01111}, {1, false, 0xFF33EE33}, {2, false, 0xFFC09901},
                          {1, true, 0xFFC09901}};
    for (const Case& c : cases) {
        player.SetPkAttrib(c.pkAttrib);
        host.war = c.war;
        minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 0.0f, 0.0f);
        EXPECT_EQ(host.label, "<msg_minimap_unknow_area> [5,3]");
        // 31 characters now: 31 x 7 + 12 = 229, above the minimum.
        EXPECT_EQ(host.labelWidth, int32_t(host.label.size()) * 7 + 12);
        EXPECT_TRUE(host.labelColored);
        EXPECT_EQ(host.labelColor, c.color) << c.pkAttrib << " " << c.war;
    }
}

// The width is kept with the text it belongs to, so frames that repeat the text do not measure it.
// A width of 0 may not be kept, or a label that was not ready on the first frame would stay
// wrongly sized until its text changed.
TEST_F(MinimapTest, MeasuresTheLabelAgainOnlyWhenItsTextChanges) {
    ASSERT_TRUE(minimap.LoadInfoFromText(ONE_BLOCK));
    area_test::CFakeAreaHost areaHost;
    CSceneAreaMgr areas(areaHost, nullptr);
    host.areas = &areas;
    CGameUser player;
    player.SetPos({100.0f, 60.0f, 0.0f});
    host.control = &player;
    host.player = &player;
    // A host that cannot measure yet (its label not bound) is asked again.
    host.charWidth = 0;
    minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 0.0f, 0.0f);
    host.charWidth = 7;
    for (int frame = 0; frame < 3; ++frame) minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 0.0f, 0.0f);
    // One attempt that gave 0, then one that gave a width; the last two frames ask nothing.
    EXPECT_EQ(host.labelMeasures, 2) << "the same text is measured once it could be";
    EXPECT_EQ(host.labelWidth, int32_t(host.label.size()) * 7 + 12);

    // Another cell: another text, measured and laid out anew.
    player.SetPos({1000.0f, 60.0f, 0.0f});
    minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 0.0f, 0.0f);
    // x 1000 / 20 = 50, one digit more, so the width grows by one character to 236.
    EXPECT_EQ(host.label, "<msg_minimap_unknow_area> [50,3]");
    EXPECT_EQ(host.labelMeasures, 3);
    EXPECT_EQ(host.labelWidth, int32_t(host.label.size()) * 7 + 12);
    minimap.Draw(&device, 0, 0, 100, 100, 1000.0f, 0.0f, 0.0f);
    EXPECT_EQ(host.labelMeasures, 3);
}

}  // namespace
