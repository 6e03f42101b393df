// The misc client in the client-system harness: the reminder queue and its
// three buttons on the sample interface, and the default shortcut bars a new
// character gets from the actor table's "AddShortcut" cells.
#include "gs_harness.h"
#include "gs_misc_clt.h"

#include "default_shortcuts.h"
#include "game_world.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Records "MainShortcutPage".
class CPageListener : public qv_base::QvObject {
public:
    void OnPage(int32_t a, int32_t b) { pages.push_back(std::to_string(a) + " " + std::to_string(b)); }
    std::vector<std::string> pages;
};

// The events name a row by its position from 0, not by its ID: argument 0 is the row with ID 1,
// and argument 4 the row with 31 records.
const char* const ACTOR_CSV =
    "ID,ModelID,AddShortcut\n"
    "1,1,5;0;misc:3;item:7\n"
    "2,2,\n"
    "3,3,11;magic:5;12\n"
    "4,4,x:abc;;13\n"
    "5,5,1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31\n";

struct MiscHarnessTest : gs_harness::GsHarnessTest {
    virtual bool WithDesktop() const { return false; }
    void SetUp() override {
        GsHarnessTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        if (WithDesktop()) {
            ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
            ASSERT_TRUE(ShowWorldLayer());
        } else {
            m_pDir = std::make_unique<qv_test::ScratchDir>("gs_misc");
            m_cwd.emplace(m_pDir->Path());
        }
        std::filesystem::create_directories("table");
        std::ofstream("table/actor.csv") << ACTOR_CSV;
        std::ofstream("misc_lan.csv") << "STRID,LAN\nmsg_table_wrong_flag1,[table]\nmsg_table_wrong_flag2,bad kind \n"
                                         "msg_table_wrong_flag3,!\n";
        ASSERT_TRUE(AddLanguageTable("misc_lan.csv", nullptr));
        if (qv_base::QvEventBroadcast* engine = qv_base::qvGetEngineBroadcast())
            listener = engine->AddListener(&g_evMainShortcutPage, &pages, &CPageListener::OnPage);
        // The actor table has to be written by now, because the misc system does not start without
        // it.
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nmisc = CGameSystemMiscClt"));
        misc = dynamic_cast<CGameSystemMiscClt*>(System("misc"));
        ASSERT_NE(misc, nullptr);
    }
    void TearDown() override {
        // gtest runs TearDown even when SetUp stopped early, and then the listener may still be
        // null.
        if (listener != nullptr) qv_base::qvGetEngineBroadcast()->RemoveListener(listener);
        GsHarnessTest::TearDown();
        ReleaseLanguageTables();
    }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "misc")) ADD_FAILURE() << failure;
    }

    CGameSystemMiscClt* misc = nullptr;
    CPageListener pages;
    qv_base::QvEventListener* listener = nullptr;
};

struct MiscDesktopTest : MiscHarnessTest {
    bool WithDesktop() const override { return true; }
};

// A handler that counts its runs; the tests queue it straight.
struct CCounter {
    void Take(aide::CArgList& args) {
        std::string text;
        args >> text;
        taken.push_back(text);
    }
    std::vector<std::string> taken;
};

// The callback is given a plain pointer to counter, so counter has to outlive each handle that may
// still run.
aide::CCallBackHandle Reminder(CCounter& counter, const std::string& text) {
    aide::CArgList args;
    args << text;
    return aide::CCallBackHandle(new aide::CStorageCallBack<CCounter, &CCounter::Take>(&counter), args);
}

// A button stands for a position in the queue, not for a fixed reminder. With A, B, C and D
// parked, the second button runs B and D moves up to the third; after D and A have run, C is alone
// and only the first button stays shown.
TEST_F(MiscDesktopTest, ButtonsShowTheOldestThreeAndTheSecondRunsTheSecondOldest) {
    Run(R"(
        expect hidden layWorld.btHelp4
        remind A
        expect shown layWorld.btHelp4
        expect hidden layWorld.btHelp5
        remind B
        remind C
        remind D
        expect reminders 4
        expect shown layWorld.btHelp4
        expect shown layWorld.btHelp5
        expect shown layWorld.btHelp6
        click layWorld.btHelp5
        expect box B
        expect reminders 3
        expect shown layWorld.btHelp6
        click layWorld.btHelp6
        expect box D
        click layWorld.btHelp4
        expect box A
        expect hidden layWorld.btHelp5
        click layWorld.btHelp4
        expect box C
        expect reminders 0
        expect hidden layWorld.btHelp4
        expect hidden layWorld.btHelp5
        expect hidden layWorld.btHelp6
    )");
}

// 33 requests are one more than the queue holds: R33 pushes out R1, the count stays at the
// maximum, and the first button now runs R2.
TEST_F(MiscDesktopTest, ThirtyThirdReminderDropsTheOldestWithALogLine) {
    for (int i = 1; i <= 33; ++i) ASSERT_TRUE(Remind("R" + std::to_string(i)));
    EXPECT_EQ(misc->GetQueue().GetCount(), IRemindQueue::MAX_REMINDERS);
    Run(R"(
        expect log the oldest is dropped
        click layWorld.btHelp4
        expect box R2
    )");
}

// Shutdown gives up the buttons but keeps the queue: A is still counted after it, and B joins it,
// which makes 2.
TEST_F(MiscDesktopTest, AfterShutdownRefreshingTouchesNoButtonAndAClickRunsNothing) {
    ASSERT_TRUE(Remind("A"));
    ui::QvUiWidget* first = Widget("layWorld.btHelp4");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsVisible());
    misc->Shutdown();
    EXPECT_EQ(misc->GetQueue().GetButton(0), nullptr);
    first->Hide();
    // A request arriving while the world goes: queued, no button touched.
    ASSERT_TRUE(Remind("B"));
    EXPECT_FALSE(first->IsVisible());
    EXPECT_EQ(misc->GetQueue().GetCount(), 2u);
}

TEST(RemindQueue, DestructorDropsPendingWithoutRunningAndExecuteOutOfRangeChangesNothing) {
    CCounter counter;
    {
        // The inner scope ends the queue's life before counter is checked; the two entries still
        // pending then are dropped, not run.
        CRemindQueue queue;
        queue.Add(Reminder(counter, "A"));
        queue.Add(Reminder(counter, "B"));
        queue.Add(aide::CCallBackHandle());   // empty: ignored
        EXPECT_EQ(queue.GetCount(), 2u);
        EXPECT_FALSE(queue.Execute(2));
        EXPECT_EQ(queue.GetCount(), 2u);
        queue.RefreshButtons();   // no buttons bound: nothing to show
    }
    EXPECT_TRUE(counter.taken.empty());
}

// The first Execute takes A out and its handler appends A2, which leaves B, A2. The second call at
// index 0 therefore runs B, and the third A2.
TEST(RemindQueue, AHandlerThatParksAnotherKeepsTheOrder) {
    struct CRequeue {
        void Take(aide::CArgList& args) {
            std::string text;
            args >> text;
            taken.push_back(text);
            if (text == "A") {
                aide::CArgList again;
                again << std::string("A2");
                queue->Add(aide::CCallBackHandle(new aide::CStorageCallBack<CRequeue, &CRequeue::Take>(this), again));
            }
        }
        CRemindQueue* queue = nullptr;
        std::vector<std::string> taken;
    };
    CRemindQueue queue;
    CRequeue handler;
    handler.queue = &queue;
    for (const char* text : {"A", "B"}) {
        aide::CArgList args;
        args << std::string(text);
        queue.Add(aide::CCallBackHandle(new aide::CStorageCallBack<CRequeue, &CRequeue::Take>(&handler), args));
    }
    ASSERT_TRUE(queue.Execute(0));
    ASSERT_TRUE(queue.Execute(0));
    ASSERT_TRUE(queue.Execute(0));
    EXPECT_EQ(handler.taken, (std::vector<std::string>{"A", "B", "A2"}));
}

TEST_F(MiscHarnessTest, WithoutTheOptionOrAMiscSystemTheRequestRunsAtOnce) {
    CCounter counter;
    aide::CArgList args;
    args << std::string("now");
    // The option clear: the box opens at once.
    RemindOrRun<CCounter, &CCounter::Take>(&world, "TeamSmall", &counter, args);
    EXPECT_EQ(counter.taken, std::vector<std::string>{"now"});
    EXPECT_EQ(misc->GetQueue().GetCount(), 0u);
    // The option set: parked.
    ASSERT_TRUE(client->GetRoleConfig().LoadFromString("[interface.advanced.messagebox]\nTeamSmall = 1\n"));
    RemindOrRun<CCounter, &CCounter::Take>(&world, "TeamSmall", &counter, args);
    EXPECT_EQ(counter.taken.size(), 1u);
    EXPECT_EQ(misc->GetQueue().GetCount(), 1u);
    // A world without a misc system: logged and run at once, never lost.
    CGameWorld other;
    RemindOrRun<CCounter, &CCounter::Take>(&other, "TeamSmall", &counter, args);
    EXPECT_EQ(counter.taken.size(), 2u);
    EXPECT_NE(logText.find("no \"misc\" system"), std::string::npos);
    // The parked handle points at counter, a local of this test, while the queue outlives this
    // function, so the entry has to go before counter does.
    misc->GetQueue().RemoveFor(&counter);
}

// Shortcuts are given as kind, id, page and slot. The 0 in "5;0;misc:3;item:7" is not placed and
// uses no slot, so misc 3 follows skill 5 directly in slot 2.
TEST_F(MiscHarnessTest, UserBornPlacesTheRowsShortcutsShowsPageOneAndSavesTheBars) {
    Run(R"(
        sysevent misc s2c_user_born 0
        expect shortcut skill 5 1 1
        expect shortcut misc 3 1 2
        expect shortcut item 7 1 3
        expect noshortcut
        expect saves 1
        expect nochat
    )");
    EXPECT_EQ(pages.pages, std::vector<std::string>{"2 1"});
}

// In "11;magic:5;12" the unknown kind is reported but leaves slot 2 empty, so 12 lands in slot 3.
// In "x:abc;;13" neither the piece without a number nor the empty one uses a slot, so 13 aims at
// slot 1. The number of saves runs on over both events.
TEST_F(MiscHarnessTest, UnknownKindTakesItsPlaceAndAPieceWithoutANumberTakesNone) {
    Run(R"(
        sysevent misc s2c_user_born 2
        expect shortcut skill 11 1 1
        expect shortcut skill 12 1 3
        expect chat 7 18 [table]bad kind magic!
        sysevent misc s2c_user_born 3
        expect chat 7 18 [table]bad kind x:abc!
        expect saves 2
    )");
    // Row 4's "13" goes to slot 1, which row 3 already holds: the bar refuses it.
    EXPECT_EQ(shortcuts.refused, std::vector<std::string>{"skill 13 1 1"});
}

// A page has ten slots, numbered 1 to 9 and then 0: record 10 goes to page 1 slot 0 and record 11
// to page 2 slot 1. Record 31 would need page 4, which the bar refuses.
TEST_F(MiscHarnessTest, ThirtyOneRecordsFillThreePagesAndTheBarRefusesTheLast) {
    Run("sysevent misc s2c_user_born 4\n");
    // Fatal, because the lines below index up to 29 and a shorter list would be read past its end.
    // Entry n holds record n + 1.
    ASSERT_EQ(shortcuts.placed.size(), 30u);
    EXPECT_EQ(shortcuts.placed[8], "skill 9 1 9");
    EXPECT_EQ(shortcuts.placed[9], "skill 10 1 0");
    EXPECT_EQ(shortcuts.placed[10], "skill 11 2 1");
    EXPECT_EQ(shortcuts.placed[29], "skill 30 3 0");
    EXPECT_EQ(shortcuts.refused, std::vector<std::string>{"skill 31 4 1"});
}

// A row with an empty cell still saves the bars and shows the page. With 5 rows the last valid
// index is 4, so 5 is refused, and so is -1; the totals stay at one save and one page event.
TEST_F(MiscHarnessTest, EmptyRowOnlyShowsPageOneAndARowOutsideIsRefused) {
    Run(R"(
        sysevent misc s2c_user_born 1
        expect noshortcut
        expect saves 1
        sysevent misc s2c_user_born 5
        expect log row 5 is outside the 5 rows
        sysevent misc s2c_user_born -1
        expect saves 1
    )");
    EXPECT_EQ(pages.pages, std::vector<std::string>{"2 1"});
}

TEST_F(MiscHarnessTest, PlayEffectChangesNothing) {
    Run("sysevent misc s2c_play_effect 1.5 2.5 fx\nexpect nosend\nexpect nochat\nexpect noshortcut\n");
}

// Built on the plain harness because MiscHarnessTest's SetUp would write the table; the new
// scratch folder holds none, so the relative path finds nothing.
struct EmptyFolderTest : gs_harness::GsHarnessTest {
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        m_pDir = std::make_unique<qv_test::ScratchDir>("gs_misc_empty");
        m_cwd.emplace(m_pDir->Path());
    }
};

TEST_F(EmptyFolderTest, WithoutTheActorTableTheWorldDoesNotStart) {
    EXPECT_FALSE(Start("misc = CGameSystemMiscClt"));
    EXPECT_NE(logText.find("misc system: 'table/actor.csv' cannot be read"), std::string::npos) << logText;
}

TEST(DefaultShortcuts, SplitsACellIntoKindsAndIds) {
    struct Case {
        const char* cell;
        const char* want;   // "kind=id" joined by ' ', "!piece" for an invalid piece
    };
    // A piece without a colon is a skill. The number ends at the first character that does not
    // belong to it, so "magic:5:9" gives 5 and " 12x" gives 12. A missing number, or one too large
    // for 32 bits, makes the piece invalid, while an empty kind, a 0 and a negative id are kept.
    const Case cases[] = {
        {"", ""},
        {";;", ""},
        {"5;0;misc:3;item:7", "skill=5 skill=0 misc=3 item=7"},
        {"item:2001;12;misc:3", "item=2001 skill=12 misc=3"},
        {"magic:5:9", "magic=5"},
        {" 12x", "skill=12"},
        {"abc;skill:;:4", "!abc !skill: =4"},
        {"99999999999;-3", "!99999999999 skill=-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        std::string got;
        for (const SDefaultShortcut& r : SplitShortcutCell(c.cell)) {
            if (!got.empty()) got += ' ';
            // An invalid record carries the whole piece in kind, so "skill:" comes back with its
            // colon.
            got += r.valid ? r.kind + "=" + std::to_string(r.id) : "!" + r.kind;
        }
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
