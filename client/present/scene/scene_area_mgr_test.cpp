/*
 * Runs CSceneAreaMgr against a CSV written to a scratch directory, with a fake host whose `lines`
 * collect titles and started tracks in order. Walk feeds grid cells to Update, and the tests then
 * compare the events received, the host's lines and the recorded log. Because the music state is
 * static, it is cleared before each test.
 */
#include "scene_area_mgr.h"

#include "area_test_util.h"
#include "qv_test_files.h"
#include "qv_base_events.h"
#include "qv_decl_client_events.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

namespace {

using area_test::Cell;

// The fixture is a QvObject itself and registers its own OnEnter and OnLeave on the broadcast, so
// `events` holds both kinds in the order they were sent.
class SceneAreaTest : public qv_test::EventSystemTest, public qv_base::QvObject {
protected:
    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        rootLog = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        broadcast.AddListener(&g_evUserEnterArea, this, &SceneAreaTest::OnEnter);
        broadcast.AddListener(&g_evUserLeaveArea, this, &SceneAreaTest::OnLeave);
        area_test::MakeScene(scene, "town");
        // These statics outlive a manager, so a replay time left by one test would otherwise start
        // music in the next.
        CSceneAreaMgr::s_dwNextMusicTime = 0;
        CSceneAreaMgr::s_szCurMusic[0] = 0;
        // Areas 1 and 2 share a name; 3 is a war zone (zone 0x10003 & 0xFFFF).
        qv_test::WriteFile(dir / "table/area_town.csv",
                           "ID,Name,Music,Logo,ZoneId,Area\n"
                           "1,market,market,,4,0 0 10 10\n"
                           "2,market,other.ogg,,4,20 0 30 10\n"
                           "65539,fort,,,5,40 0 50 10;60 0 70 10\n"
                           "4,field,field.ogg,,6,0 20 10 30\n");
        host.musicFiles = {"market.ogg", "field.ogg"};
        host.warZones = {3};
    }
    void TearDown() override {
        // The manager goes first: its destructor calls Reset, which still removes its listener
        // from the broadcast.
        mgr.reset();
        rootLog.reset();
        EventSystemTest::TearDown();
    }
    // Keeps an existing manager, so calling this again initialises the same object a second time.
    bool InitMgr() {
        if (!mgr) mgr = std::make_unique<CSceneAreaMgr>(host, &broadcast);
        return mgr->Init(&scene, dir.Path().string() + "/");
    }
    void OnEnter(void* area) { events.push_back("enter " + static_cast<SSceneArea*>(area)->Name); }
    void OnLeave(void* area) { events.push_back("leave " + static_cast<SSceneArea*>(area)->Name); }
    void Walk(int32_t x, int32_t y) { mgr->Update(Cell(x), Cell(y)); }

    qv_test::ScratchDir dir{"qv_scene_area"};
    KbxScene scene;
    area_test::CFakeAreaHost host;
    std::unique_ptr<CSceneAreaMgr> mgr;
    std::unique_ptr<qv_test::ScopedLogRecorder> rootLog;
    std::vector<std::string> events;
};

TEST_F(SceneAreaTest, RaisesEnterAndLeaveAndTreatsTheSameNameAsReEntering) {
    ASSERT_TRUE(InitMgr());
    EXPECT_EQ(mgr->GetTable().Find(1)->Music, "market.ogg");
    EXPECT_EQ(mgr->GetTable().Find(65539)->Music, ".ogg");
    EXPECT_EQ(mgr->GetTable().Find(65539)->rects.size(), 2u);

    Walk(5, 5);     // market 1
    Walk(25, 5);    // market 2: re-entering
    Walk(15, 5);    // nothing
    // There is no current area to leave here, but the last one was market 2, so the shared name
    // makes this a re-entry without an event.
    Walk(5, 5);     // market 1 again: re-entering
    Walk(5, 25);    // field
    // The three leaves come from market 1 to market 2, market 2 to nothing, and market 1 to field.
    // Only the first arrival in market raised an enter.
    EXPECT_EQ(events, (std::vector<std::string>{"enter market", "leave market", "leave market", "leave market",
                                                "enter field"}));
    EXPECT_EQ(rootLog->Recorder().Count("ReEnter into 'market'"), 2);
    // "Enter into 'market'" is also part of "ReEnter into 'market'", so the re-entries are
    // subtracted to leave the one real entry.
    EXPECT_EQ(rootLog->Recorder().Count("Enter into 'market'") - rootLog->Recorder().Count("ReEnter"), 1);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"title market", "play market.ogg", "title field",
                                                    "play field.ogg"}));
    EXPECT_EQ(mgr->GetLastArea()->Name, "field");
    Walk(10, 5);    // the rectangle's maximum edge is outside
    EXPECT_EQ(mgr->GetCurArea(), nullptr);
    EXPECT_EQ(mgr->GetLastArea()->Name, "field") << "the last area stays when leaving for none";
}

TEST_F(SceneAreaTest, ShowsWarZoneTextsOnlyWhenCrossingItsBorder) {
    ASSERT_TRUE(InitMgr());
    Walk(5, 5);
    host.lines.clear();
    Walk(45, 5);   // into the war zone; its music ".ogg" is missing
    EXPECT_EQ(host.lines, (std::vector<std::string>{"title fort", "title <msg_war_zone_enter>"}));
    EXPECT_TRUE(rootLog->Contains("\xD2\xF4\xC0\xD6\xCE\xC4\xBC\xFE .ogg"));
    host.lines.clear();
    Walk(5, 5);    // out of it into market
    // The last area was fort, so market is a full entry; its title and music come before the
    // war-zone text.
    EXPECT_EQ(host.lines, (std::vector<std::string>{"title market", "play market.ogg",
                                                    "title <msg_war_zone_leave>"}));
    Walk(45, 5);
    host.lines.clear();
    // Update returns as soon as the new area is null, before it compares war zones, so nothing is
    // shown.
    Walk(15, 5);   // from the war zone into no area
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(SceneAreaTest, ReplaysTheAreaMusicAfterItEndsWithOneSubscription) {
    ASSERT_TRUE(InitMgr());
    ASSERT_TRUE(InitMgr());
    ASSERT_TRUE(InitMgr());
    // Each Init removes the old listener through Reset and adds a new one, so the count does not
    // grow.
    EXPECT_EQ(broadcast.GetListenerCount(&qv_base::g_evmusic_finished), 1);
    Walk(5, 5);
    EXPECT_STREQ(CSceneAreaMgr::s_szCurMusic, "market.ogg");
    host.lines.clear();

    host.rand = 45;
    broadcast.SendEvent(&qv_base::g_evmusic_finished);
    // The clock's 1000 plus the drawn 45.
    EXPECT_EQ(CSceneAreaMgr::s_dwNextMusicTime, 1045u);
    host.seconds = 1045;
    // The position stays in the same area, so any line recorded from here on can only come from
    // the replay.
    Walk(5, 5);
    EXPECT_TRUE(host.lines.empty()) << "due only once the clock is past the time";
    host.seconds = 1046;
    Walk(5, 5);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"play market.ogg"}));
    EXPECT_EQ(CSceneAreaMgr::s_dwNextMusicTime, 0u);

    mgr->Reset();
    EXPECT_EQ(broadcast.GetListenerCount(&qv_base::g_evmusic_finished), 0);
    EXPECT_FALSE(mgr->IsActive());
}

TEST_F(SceneAreaTest, AMissingTableLeavesTheSceneWithoutAreas) {
    KbxScene other;
    area_test::MakeScene(other, "nowhere");
    // Built directly because InitMgr would pass the fixture's own scene, whose table exists.
    mgr = std::make_unique<CSceneAreaMgr>(host, &broadcast);
    EXPECT_FALSE(mgr->Init(&other, dir.Path().string() + "/"));
    EXPECT_FALSE(mgr->IsActive());
    EXPECT_FALSE(mgr->HasGrid());
    // With no grid, Update has to stop at the m_bActive test before it looks up an area.
    mgr->Update(Cell(5), Cell(5));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(broadcast.GetListenerCount(&qv_base::g_evmusic_finished), 0);
}

}  // namespace
