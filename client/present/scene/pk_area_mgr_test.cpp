/*
 * Checks the PK value written to users against a small table in a scratch directory. The fixture
 * builds the scene "town", writes its table and loads it, and each test then moves a creature
 * through AttribAt or calls the manager directly. The PK switch and the war system are global, so
 * the cases set them and TearDown puts them back.
 */
#include "pk_area_mgr.h"

#include "area_test_util.h"
#include "qv_test_files.h"
#include "game_user.h"
#include "gs_war.h"

#include <gtest/gtest.h>

namespace {

using area_test::Cell;

// Says yes for every creature, so a case turns war time on just by installing it.
class CWarEverywhere final : public CGameSystemWar {
public:
    bool IsInWarTimeArea(const CGameCreature*) override { return true; }
};

class PkAreaTest : public testing::Test {
protected:
    void SetUp() override {
        area_test::MakeScene(scene, "town");
        // Area 1 has two pieces, the second with three numbers instead of four; area 2 spans
        // columns 20 to 30 and rows 0 to 10.
        qv_test::WriteFile(dir / "table/area_pk_town.csv",
                           "ID,PkAttrib,Area\n1,3,0 0 10 10;30 30 40\n2,2,20 0 30 10\n");
        ASSERT_TRUE(mgr.Init(&scene, dir.Path().string() + "/"));
    }
    void TearDown() override {
        CPkAreaMgr::s_bPkEnable = true;
        SetWarSystem(nullptr);
    }
    // The user starts from -7, which no case expects, so a missing write shows up as a failure.
    int32_t AttribAt(CGameCreature& creature, float x, float y, int32_t before = -7) {
        if (creature.IsUser()) static_cast<CGameUser&>(creature).SetPkAttrib(before);
        mgr.UpdatePkAttrib(&creature, x, y);
        return static_cast<CGameUser&>(creature).GetPkAttrib();
    }

    qv_test::ScratchDir dir{"qv_pk_area"};
    KbxScene scene;
    CPkAreaMgr mgr;
};

TEST_F(PkAreaTest, GivesTheAreaValueOrOneWherePositionIsProtected) {
    CGameUser user;
    struct Case {
        const char* what;
        bool pkEnable, dungeon, territory, war;
        float x, y;
        int32_t attrib;
    };
    // The maximum edge lies outside: area 1 ends at 10, so Cell(10) gives 0. The war case expects
    // area 2's own value 2, not the 1 of switched-off PK.
    const Case cases[] = {
        {"inside area 1", true, false, false, false, Cell(5), Cell(5), 3},
        {"on its maximum edge", true, false, false, false, Cell(10), Cell(5), 0},
        {"the 3-number piece is no rectangle", true, false, false, false, Cell(35), Cell(35), 0},
        {"inside area 2", true, false, false, false, Cell(25), Cell(5), 2},
        {"outside every area", true, false, false, false, Cell(50), Cell(50), 0},
        {"in a dungeon", true, true, false, false, Cell(25), Cell(5), 1},
        {"in a guild territory", true, false, true, false, Cell(25), Cell(5), 1},
        {"PK off", false, false, false, false, Cell(25), Cell(5), 1},
        {"PK off, war area at war time", false, false, false, true, Cell(25), Cell(5), 2},
        {"PK off, in a dungeon", false, true, false, false, Cell(25), Cell(5), 1},
    };
    CWarEverywhere war;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPkAreaMgr::s_bPkEnable = c.pkEnable;
        user.SetDungeon(c.dungeon ? 9 : 0, 0);
        user.SetGuildTerr(c.territory ? 5 : 0);
        SetWarSystem(c.war ? &war : nullptr);
        EXPECT_EQ(AttribAt(user, c.x, c.y), c.attrib);
    }
}

TEST_F(PkAreaTest, LeavesNpcsAndScenesWithoutATableAlone) {
    CGameCreature npc;
    mgr.UpdatePkAttrib(&npc, Cell(5), Cell(5));   // not a user: nothing to write, nothing breaks
    mgr.UpdatePkAttrib(nullptr, Cell(5), Cell(5));

    KbxScene other;
    area_test::MakeScene(other, "field");
    CPkAreaMgr none;
    EXPECT_FALSE(none.Init(&other, dir.Path().string() + "/"));
    EXPECT_FALSE(none.IsLoaded());
    CGameUser user;
    // The loaded manager replaces the 4 with area 1's value 3; the one without a table must leave
    // a 4 standing.
    EXPECT_EQ(AttribAt(user, Cell(5), Cell(5), 4), 3);
    user.SetPkAttrib(4);
    none.UpdatePkAttrib(&user, Cell(5), Cell(5));
    EXPECT_EQ(user.GetPkAttrib(), 4);
    mgr.Shutdown();
    EXPECT_FALSE(mgr.IsLoaded());
    EXPECT_FALSE(mgr.HasGrid());
}

}  // namespace
