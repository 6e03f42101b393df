// The task client in the client-system harness: the wire of its requests,
// the tracked list and its sending on the clock, the dialog, abandoning
// through a box, map-note links, the texts of the windows, and the record
// kept across a bad update or a second entry.
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "gs_task_clt.h"
#include "gs_task_windows_ui.h"
#include "gs_item_clt.h"

#include "game_user.h"
#include "game_world.h"
#include "llvmpipe_device.h"
#include "qv_event_broadcast.h"
#include "qvg_device_d3d8.h"
#include "qv_ini.h"
#include "qvui_desktop_test_util.h"
#include "qvui_editbox.h"
#include "qvui_richtext.h"
#include "qvui_richtext_dump.h"
#include "qvui_tree.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "res_task.h"
#include "user_task.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace task_harness_test {

std::map<int32_t, STaskInfo>* s_pRows = nullptr;
STaskInfo* Rows(int32_t id) {
    const auto it = s_pRows->find(id);
    return it == s_pRows->end() ? nullptr : &it->second;
}
const STaskInfo* SharedRows(int32_t id) { return Rows(id); }
// The texts are their keys, so the tests read which text was chosen.
const char* KeyText(const char* key) { return key; }

// Records the sounds, chat lines and cursor the system asks for.
class CRecordingTaskHost final : public ITaskClientHost {
public:
    CGameUser* GetUser() override { return user; }
    void PlaySound(const char* file) override { lines.push_back(std::string("sound ") + file); }
    void SystemChat(const std::string& text) override { lines.push_back("chat " + text); }
    int32_t GetCursor() override { return cursor; }
    void SetCursor(int32_t kind) override { cursor = kind; }
    bool ShowBox(const std::string& text, bool withCancel, std::function<void()> onOk) override {
        return fallback.ShowBox(text, withCancel, std::move(onOk));   // the harness's boxes
    }
    CGameUser* user = nullptr;
    int32_t cursor = 1;
    std::vector<std::string> lines;
    ITaskClientHost fallback;
};

// Records "AddMapNote" and "ClearAllMapNote".
class CMapNotes : public qv_base::QvObject {
public:
    void OnAdd(int32_t x, int32_t y, const char* hint) {
        lines.push_back(std::to_string(x) + "," + std::to_string(y) + "," + (hint ? hint : ""));
    }
    void OnClear() { lines.push_back("clear"); }
    std::vector<std::string> lines;
};

struct TaskHarnessTest : gs_harness::GsHarnessTest {
    std::map<int32_t, STaskInfo> rows;
    CRecordingTaskHost host;
    CGameSystemTaskClt* tasks = nullptr;

    virtual bool WithDesktop() const { return false; }
    // After the sample desktop started, before the systems find their windows.
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (WithDesktop()) {
            ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
            OnDesktopStarted();
            if (HasFatalFailure() || IsSkipped()) return;
        }
        s_pRows = &rows;
        for (int32_t id : {1001, 1002, 1003, 1004, 1005, 1006, 1007}) {
            rows[id].id = id;
            rows[id].name = "task" + std::to_string(id);
            rows[id].acceptParty = TASK_PARTY_ALL;
            rows[id].acceptMaxLev = 100;
        }
        CGameSystemTaskClt::SetTaskLookup(&Rows);
        CUserTask::SetTaskLookup(&SharedRows);
        SetTaskTextLookup(&KeyText);
        // The task system fifth, as a server that numbers it 5 has it.
        ASSERT_TRUE(Start("a = CHarnessIdleSystem\nb = CHarnessIdleSystem\nc = CHarnessIdleSystem\n"
                          "d = CHarnessIdleSystem\ntask = CGameSystemTaskClt"));
        tasks = GetTaskClt(&world);
        ASSERT_NE(tasks, nullptr);
        ASSERT_EQ(tasks->GetIndex(), 5);
        host.user = user;
        tasks->SetHost(&host);
        currentSystem = "task";
        // "accept": the dialog's action button.
        SetExtraLines([this](const std::string& word, std::istringstream&, std::string&) {
            if (word != "accept") return false;
            tasks->OnClickAction();
            return true;
        });
    }
    void TearDown() override {
        if (tasks != nullptr) tasks->SetHost(nullptr);
        GsHarnessTest::TearDown();
        CGameSystemTaskClt::SetTaskLookup(nullptr);
        CUserTask::SetTaskLookup(nullptr);
        SetTaskTextLookup(nullptr);
    }
    CTaskWindowsModel& Windows() { return static_cast<CTaskWindowsModel&>(tasks->GetWindows()); }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "inline")) ADD_FAILURE() << failure;
    }
};

TEST_F(TaskHarnessTest, TheDialogsActionsSendTheRequestsOfTheWire) {
    AddNpc(77, 5, 1050.0f, 1000.0f);
    // Accept task 1001 from NPC 77.
    Run("cmd 86 u32:1001 u8:1 u32:77 str:Help_us\n"
        "expect answer 0\n");
    EXPECT_TRUE(Windows().dialogShown);
    EXPECT_EQ(Windows().actionButton, "msg_task_dlg_bt_accept");
    tasks->OnClickAction();
    Run("expect send 01 00 05 54 00 e9 03 00 00 4d 00 00 00\n");
    EXPECT_FALSE(Windows().dialogShown);

    // Finishing without a reward to choose sends -1 for the reward.
    Run("cmd 86 u32:1001 u8:3 u32:0 str:Done\n");
    EXPECT_EQ(tasks->GetDialogNpcId(), 77);   // 0 keeps the NPC
    tasks->OnClickAction();
    Run("expect send 01 00 05 52 00 e9 03 00 00 4d 00 00 00 ff ff ff ff\n");

    // A task with rewards to choose asks for one first, then sends its index.
    rows[1002].rewardSelectExprs.push_back(nullptr);
    Run("cmd 86 u32:1002 u8:3 u32:77 str:Choose\n");
    tasks->OnClickAction();
    Run("expect box msg_task_warn_select\nexpect nosend\n");
    tasks->SelectReward(1);
    tasks->OnClickAction();
    Run("expect send 01 00 05 52 00 ea 03 00 00 4d 00 00 00 01 00 00 00\n");

    // A text-only dialog hides the action; its button does nothing.
    Run("cmd 86 u32:1003 u8:2 u32:77 str:Hello\n");
    EXPECT_FALSE(Windows().actionShown);
    tasks->OnClickAction();
    Run("expect nosend\n");
    // A short 86 changes nothing.
    Run("cmd 86 u32:1004 u8:1\nexpect answer 1\n");
    EXPECT_EQ(tasks->GetDialogTaskId(), 1003);
}

TEST_F(TaskHarnessTest, TheDialogClosesWhenItsNpcIsOutOfRange) {
    CGameCreature* npc = AddNpc(77, 5, 1000.0f + 199.9f, 1000.0f);
    Run("cmd 86 u32:1001 u8:1 u32:77 str:Hi\ntick 100\n");
    EXPECT_TRUE(Windows().dialogShown);
    ASSERT_TRUE(npc->SetPosition(1200.0f, 1000.0f));
    Run("tick 100\n");
    EXPECT_FALSE(Windows().dialogShown);
    EXPECT_EQ(tasks->GetDialogNpcId(), 0);
}

TEST_F(TaskHarnessTest, TrackedTasksAreSentOnceAfterAChangeAndAtMostSix) {
    // Two tracked within five seconds: one 85 with both.
    Run("cmd 82 u32:1001\ncmd 82 u32:1002\n"
        "tick 4900\nexpect nosend\ntick 100\n"
        "expect send 01 00 05 55 00 02 00 00 00 e9 03 00 00 ea 03 00 00\n"
        "tick 10000\nexpect nosend\n");
    EXPECT_EQ(host.lines[0], "sound task_accept.wav");
    EXPECT_EQ(host.lines[1], "chat msg_task_accept_task: task1001");
    // A seventh is refused, and accepting while six are leaves it untracked.
    for (int32_t id : {1003, 1004, 1005, 1006}) EXPECT_TRUE(tasks->AddTracked(id));
    EXPECT_FALSE(tasks->AddTracked(1007));
    EXPECT_FALSE(tasks->AddTracked(1001));   // held already
    Run("cmd 82 u32:1007\n");
    EXPECT_FALSE(tasks->IsTracked(1007));
    // A finished task leaves the tracker when the next 81 prunes it; the
    // pruning alone sends nothing.
    Run("tick 5000\n");
    sentRead = sent.size();
    CUserTask record;
    ASSERT_NE(record.AddTask(rows[1002]), nullptr);
    record.GetTracked() = {1001, 1002};
    qv_base::QvMemPacket out = world_test::Writing();
    record.Save(out);
    const uint8_t* data = static_cast<const uint8_t*>(out.GetBuffer());
    EXPECT_EQ(Command(5, TASK_CMD_UPDATE, std::vector<uint8_t>(data, data + out.GetContentBytes())), 0);
    EXPECT_FALSE(tasks->IsTracked(1001));
    EXPECT_TRUE(tasks->IsTracked(1002));
    Run("tick 5000\nexpect nosend\n");
    EXPECT_TRUE(Windows().trackerShown);
    EXPECT_NE(Windows().trackerText.find("task1002"), std::string::npos);
    EXPECT_EQ(Windows().trackerText.find("task1001"), std::string::npos);
}

TEST_F(TaskHarnessTest, ABadUpdateKeepsTheRecordAndASecondEntryKeepsIt) {
    Run("cmd 82 u32:1001\n");
    ASSERT_TRUE(tasks->HoldsTask(user, 1001));
    Run("cmd 81 hex:0100\nexpect answer 1\nexpect log the tasks held stay\n");
    EXPECT_TRUE(tasks->HoldsTask(user, 1001));
    broadcast.SendEvent(&g_evcre_enter_world, static_cast<CGameCreature*>(user));
    EXPECT_TRUE(tasks->HoldsTask(user, 1001));
}

TEST_F(TaskHarnessTest, AbandoningAsksThroughABoxAndLinksMakeMapNotes) {
    Run("cmd 82 u32:1001\n");
    tasks->RebuildTaskList();
    Windows().selected = 1001;
    tasks->OnClickCancelTask();
    Run("expect box msg_task_warn_abort\nbox cancel\nexpect nosend\n");
    tasks->OnClickCancelTask();
    Run("box ok\nexpect send 01 00 05 51 00 e9 03 00 00\n");
    Windows().selected = 0;
    tasks->OnClickCancelTask();
    EXPECT_TRUE(boxes.empty());

    CMapNotes notes;
    broadcast.AddListener(&g_evAddMapNote, &notes, &CMapNotes::OnAdd);
    broadcast.AddListener(&g_evClearAllMapNote, &notes, &CMapNotes::OnClear);
    tasks->OnTaskLink("task:locate?px=12&py=34&hint=Old_Wu");
    tasks->OnTaskLink("task:locate?hint=Li&py=5&px=6");   // by position, not key: x from "Li"
    tasks->OnTaskLink("task:TryAccept?id=1");               // only locate links act
    tasks->OnTaskLink("task:locate?px=1&py=2&hint=ANameOfTwentyOneBytes");   // the last value cut at 19 bytes
    tasks->OnClickCancelMapPoint();
    EXPECT_EQ(notes.lines, (std::vector<std::string>{"12,34,Old_Wu", "0,5,6", "1,2,ANameOfTwentyOneByt", "clear"}));
}

TEST_F(TaskHarnessTest, TheTalkCursorAndTheListToggle) {
    CGameCreature* npc = AddNpc(77, 5, 1050.0f, 1000.0f);
    Run("event MouseMoveOnCre 77\n");
    // The test creature answers flag 1: no talk.
    EXPECT_EQ(host.cursor, 1);
    (void)npc;
    Run("event ToggleTask 2\n");
    EXPECT_FALSE(Windows().listShown);
    Run("event ToggleTask 4\n");
    EXPECT_TRUE(Windows().listShown);
    Run("event ToggleTask 1\n");
    EXPECT_FALSE(Windows().listShown);
    host.cursor = 4;
    Run("event MouseMoveLeaveCre 77\n");
    EXPECT_EQ(host.cursor, 1);
}

TEST_F(TaskHarnessTest, ScriptFailuresNameTheirLines) {
    std::istringstream in("# a comment\n"
                          "event NoSuchEvent 1\n"
                          "tick 100\n"
                          "expect send 01 00\n"
                          "cmd 99\n");
    const std::vector<std::string> failures = RunScript(in, "bad.script");
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0], "bad.script:2: unknown event 'NoSuchEvent'");
    EXPECT_EQ(failures[1], "bad.script:4: expected a send that never came: 01 00");
    EXPECT_EQ(failures[2], "bad.script:5: no command 99 on system 5");
}

TEST_F(TaskHarnessTest, AnUnknownSystemClassFailsTheStart) {
    world.Shutdown();
    EXPECT_FALSE(Start("mail = CNoSuchSystem"));
    EXPECT_NE(logText.find("harness: the system 'mail' was not made"), std::string::npos) << logText;
}

TEST_F(TaskHarnessTest, TheSampleScriptPlays) {
    for (const std::string& failure : RunScriptFile(std::string(QV_GS_TASK_TESTDATA) + "/accept_and_track.script"))
        ADD_FAILURE() << failure;
}

// The same on the sample interface's desktop: the windows of "layout/task.xml".
struct TaskWindowsTest : TaskHarnessTest {
    bool WithDesktop() const override { return true; }
};

TEST_F(TaskWindowsTest, TheWindowsOfTheLayoutShowTheDialogTheListAndTheTracker) {
    EXPECT_EQ(&tasks->GetWindows(), dynamic_cast<ITaskWindows*>(&tasks->GetWindows()));
    EXPECT_EQ(dynamic_cast<CTaskWindowsModel*>(&tasks->GetWindows()), nullptr);   // the desktop's windows
    AddNpc(77, 5, 1050.0f, 1000.0f);
    Run("expect hidden layWorld.frmTask\nexpect hidden layWorld.frmTaskList\nexpect hidden layWorld.lbTrackTask\n"
        "cmd 86 u32:1001 u8:1 u32:77 str:Help_us\n"
        "expect shown layWorld.frmTask\n"
        "click layWorld.frmTask.btAction\n"
        "expect send 01 00 05 54 00 e9 03 00 00 4d 00 00 00\n"
        "expect hidden layWorld.frmTask\n"
        "cmd 82 u32:1001\ntick 1000\n"
        "expect shown layWorld.lbTrackTask\n"
        "event ToggleTask 4\nexpect shown layWorld.frmTaskList\n"
        "event ToggleTask 4\nexpect hidden layWorld.frmTaskList\n"
        "cmd 86 u32:1001 u8:2 u32:77 str:Hello\n"
        "expect hidden layWorld.frmTask.btAction\n"
        "click layWorld.frmTask.btClose\nexpect hidden layWorld.frmTask\n");
    // The tree: the three acceptable lists first, with their values, then
    // the task held: its row names no force the table lists, so it stands
    // at the top level (not left out), and it is selected again by its id.
    tasks->RebuildTaskList();
    auto* tree = dynamic_cast<ui::QvUiTree*>(Widget("layWorld.frmTaskList.tlTask"));
    ASSERT_NE(tree, nullptr);
    std::vector<int32_t> values;
    for (ui::SUiTreeNode* node = tree->GetFirstNode(); node != nullptr; node = node->next) values.push_back(node->userValue);
    EXPECT_EQ(values, (std::vector<int32_t>{TASK_NODE_ALL, TASK_NODE_DAILY, TASK_NODE_DAILY_RATE, 1001}));
    ui::SUiTreeNode* held = tree->GetFirstNode();
    while (held != nullptr && held->userValue != 1001) held = held->next;
    ASSERT_NE(held, nullptr);
    tree->SetSelectedNode(held);
    tasks->RebuildTaskList();
    ASSERT_NE(tree->GetSelectedNode(), nullptr);
    EXPECT_EQ(tree->GetSelectedNode()->userValue, 1001);
}

TEST_F(TaskWindowsTest, ARewardIsChosenByItsLineAfterTheTitle) {
    Run("cmd 86 u32:1002 u8:3 u32:0 str:x\n");
    auto* text = dynamic_cast<ui::QvUiEditBox*>(Widget("layWorld.frmTask.edtTest"));
    ASSERT_NE(text, nullptr);
    ui::SRichTextLine title;
    title.items.resize(1);
    title.items[0].text = "msg_task_title_reward_sel";
    ui::SRichTextLine reward;
    reward.items.resize(3);
    reward.items[1].type = ui::SRichTextItem::IMAGE;
    reward.items[1].strParam = "$=100;";   // a money reward: valid without item tables
    reward.items[2].type = ui::SRichTextItem::IMAGE;
    reward.items[2].text = "$=100;";   // the shown name is not what names the item
    reward.items[2].strParam = "not an item";
    ASSERT_TRUE(text->Clear());
    ASSERT_TRUE(text->InsertLine(reward, -1));   // before the title: no reward
    ASSERT_TRUE(text->InsertLine(title, -1));
    ASSERT_TRUE(text->InsertLine(reward, -1));
    ASSERT_TRUE(text->InsertLine(reward, -1));
    auto* windows = dynamic_cast<CTaskWindowsUi*>(&tasks->GetWindows());
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(windows->RewardIndexOf(&text->GetLine(0)->items[1]), -1);
    EXPECT_EQ(windows->RewardIndexOf(&text->GetLine(2)->items[1]), 0);
    EXPECT_EQ(windows->RewardIndexOf(&text->GetLine(3)->items[1]), 1);
    EXPECT_EQ(windows->RewardIndexOf(&text->GetLine(3)->items[2]), -1);   // its parameter names no item
    EXPECT_EQ(windows->RewardIndexOf(&text->GetLine(3)->items[0]), -1);   // a text item
}

// The lent item tables outlive the world's item system, which the fixture's
// teardown ends.
struct TaskTooltipTest : TaskWindowsTest {
    CGsItem lender;
};

TEST_F(TaskTooltipTest, ItemLinksInBothTextBoxesShowTheItemsTooltip) {
    // The client's item system over a lent table of one ring.
    auto ring = std::make_unique<CItemClass>();
    ring->ID = 3601;
    ring->m_Type = 30;
    ring->Name = "Jade ring";
    ASSERT_NE(lender.AddItemClass(std::move(ring)), nullptr);
    SetItemSystem(&lender);
    auto made = std::make_unique<CGsItemClt>();
    CGsItemClt* items = made.get();
    ASSERT_NE(world.AddGameSystem("item", std::move(made)), nullptr);
    ASSERT_TRUE(items->Init(nullptr));

    Run("cmd 86 u32:1002 u8:3 u32:0 str:x\n");
    tasks->GetWindows().ShowList(true);
    ui::QvUiWidget* hint = desktop->GetDefaultHintWidget();
    ASSERT_NE(hint, nullptr);
    for (const char* path : {"layWorld.frmTask.edtTest", "layWorld.frmTaskList.ebTaskText"}) {
        SCOPED_TRACE(path);
        auto* box = dynamic_cast<ui::QvUiEditBox*>(Widget(path));
        ASSERT_NE(box, nullptr);
        // One line: a text, the ring, a money reward, an unknown class.
        ui::SRichTextLine line;
        line.items.resize(4);
        line.items[0].text = "Reward";
        const char* links[] = {"i=3601;", "$=100;", "i=3999;"};
        for (int32_t k = 1; k <= 3; ++k) {
            line.items[size_t(k)].type = ui::SRichTextItem::IMAGE;
            line.items[size_t(k)].strParam = links[k - 1];
        }
        ASSERT_TRUE(box->Clear());
        ASSERT_TRUE(box->InsertLine(line, -1));
        // Placed by hand, 20 pixels each, so the mouse finds them whatever the fonts.
        const ui::SUiRect area = box->GetRect();
        ui::SRichTextLine* shown = box->GetLine(0);
        ASSERT_NE(shown, nullptr);
        shown->rect = {area.left, area.top + 4, area.left + 80, area.top + 24};
        for (int32_t k = 0; k < 4; ++k)
            shown->items[size_t(k)].rect = {area.left + 20 * k, area.top + 4, area.left + 20 * k + 19, area.top + 24};
        const auto over = [&](int32_t k) { desktop->OnMouseMove(area.left + 20 * k + 10, area.top + 14); };
        // The box's window in front, as the player's click on it brings it
        // (the task dialog and the list overlap).
        desktop->SetFocusWidget(box);

        over(1);
        ASSERT_TRUE(hint->IsVisible());
        ASSERT_NE(box->GetHintRichText(), nullptr);
        EXPECT_NE(ui::DumpRichText(*box->GetHintRichText()).find("Jade ring"), std::string::npos)
            << ui::DumpRichText(*box->GetHintRichText());
        // Beside the box's right edge, level with the item's top; the box
        // raises no hint of its own afterwards.
        EXPECT_EQ(hint->GetRect().left, area.right);
        EXPECT_EQ(hint->GetRect().top, area.top + 4);
        EXPECT_EQ(box->GetFlag() & ui::Flag::Hint, 0u);
        // Text, money, a class the tables lack, and the box's blank part hide it.
        for (int32_t k : {0, 2, 3, 1, 5}) {
            over(k);
            EXPECT_EQ(hint->IsVisible(), k == 1) << k;
        }
    }
    SetItemSystem(nullptr);
}

TEST_F(TaskWindowsTest, ALayoutWithoutAWidgetStopsTheSystem) {
    // The world's systems again, with the close button gone from the layout.
    world.Shutdown();
    ui::QvUiWidget* close = Widget("layWorld.frmTask.btClose");
    ASSERT_NE(close, nullptr);
    close->Destroy();
    ASSERT_EQ(Widget("layWorld.frmTask.btClose"), nullptr);
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[game system]\ntask = CGameSystemTaskClt\n"));
    CGameWorld other;
    EXPECT_FALSE(other.Init(&ini));
    EXPECT_NE(logText.find("no widget [layWorld.frmTask.btClose]"), std::string::npos) << logText;
    other.Shutdown();
}

TEST(TaskTexts, LevelColoursDifficultyAndDailyCounts) {
    struct {
        int32_t lev;
        int16_t user;
        uint32_t colour;
    } const colours[] = {{12, 10, TASK_COLOUR_RED},  {11, 10, TASK_COLOUR_YELLOW}, {10, 10, TASK_COLOUR_YELLOW},
                         {9, 10, TASK_COLOUR_GREEN}, {5, 10, TASK_COLOUR_GREEN},   {4, 10, TASK_COLOUR_GREY},
                         {1, 3, TASK_COLOUR_GREEN}};
    for (const auto& c : colours) EXPECT_EQ(TaskLevelColour(c.lev, c.user), c.colour) << c.lev << " at " << c.user;

    SetTaskTextLookup(&KeyText);
    STaskInfo task;
    task.name = "N";
    struct {
        int32_t dif;
        const char* text;
    } const difs[] = {{0, "N"}, {1, "Nmsg_task_dif_1"}, {2, "Nmsg_task_dif_2"}, {11, "Nmsg_task_dif_3"}, {3, ""}};
    for (const auto& d : difs) {
        task.dif = d.dif;
        EXPECT_EQ(TaskNameWithDifficulty(task), d.text) << d.dif;
    }
    task.dayNum = 5;
    EXPECT_EQ(TaskDailyCountText(task, 2, 128), " (2/5)");
    task.dayNum = 0;
    task.dayRate = 1;
    EXPECT_EQ(TaskDailyCountText(task, 1, 128), " (1)(100%)");
    EXPECT_EQ(TaskDailyCountText(task, 3, 128), " (3)");
    EXPECT_EQ(TaskDailyCountText(task, 1, 4), "");   // does not fit: left out
    task.once = 1;
    EXPECT_EQ(TaskDailyCountText(task, 1, 128), "");

    for (const char* bad : {"/etc/x.wav", "..\\x.wav", "a/../b.wav", "c:x.wav", ""}) EXPECT_FALSE(IsSafeSoundName(bad)) << bad;
    EXPECT_TRUE(IsSafeSoundName("task_accept.wav"));
    EXPECT_TRUE(IsSafeSoundName("sound/ui/a..b.wav"));
    SetTaskTextLookup(nullptr);
}

// The dialog drawn by the real UI render device on llvmpipe with two
// selectable rewards, the second chosen by a click, read back and compared
// with the reviewed reference testdata/reward_dialog.ppm: the two reward
// lines of the dialog's text, every second pixel each way; every channel may
// differ by 3. The
// reference holds what the layout and the pictures give (the reward plates
// of both lines, the gold frames round the chosen line's icon and name, the
// test fonts drawing no glyphs); the test checks those rules at points too
// and never writes it. After a reviewed change of the layout or of ky_004 it
// is made again with
//   QV_REWARD_DIALOG_REFERENCE=$PWD/client/gs_task/testdata/reward_dialog.ppm
//   qv_client_gs_task_tests --gtest_filter='TaskRewardLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder; it then
// writes the picture and is skipped).
// The colours the pictures' generator gives the frames and the plate in ky_004.
constexpr uint32_t UI_REWARD_FRAME_GOLD_RGB = 0xf0c040;
constexpr uint32_t UI_REWARD_FRAME_GROUND_RGB = 0x3a2c0c;
constexpr uint32_t UI_REWARD_PLATE_RGB = 0x1c2430;

struct TaskRewardLlvmpipe : gs_harness::LlvmpipeDesktopTest<TaskWindowsTest> {
    std::vector<std::string> TexturePaths() const override { return {"ui/"}; }
    bool DrawFrame(std::vector<uint32_t>& pixels) {
        return m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
            desktop->Render();
            return true;
        }, pixels);
    }
};

TEST_F(TaskRewardLlvmpipe, TheChosenRewardIsFramedAsTheReferenceShows) {
    // A finish dialog: a line of text, the title, two experience rewards (an
    // icon and a name plate each, as the reward texts write them).
    std::string reward;
    for (const char* name : {" First", " Second"})
        reward += std::string("<Line><Items><Item type=\"TEXT\" text=\"     \"/><Item type=\"IMAGE\" strParam=\"exp=100;\">"
                              "<Image File=\"ui_parts.tga\" Source=\"16,0,16,16\"/></Item><Item type=\"IMAGE\" text=\"") +
                  name + "\" strParam=\"exp=100;\"><Image File=\"ky_004\" Source=\"38,71,111,32\"/></Item></Items></Line>";
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><UiRichText>"
                             "<Line><Items><Item type=\"TEXT\" text=\"Well done\"/></Items></Line>"
                             "<Line><Items><Item type=\"TEXT\" text=\"msg_task_title_reward_sel\"/></Items></Line>" +
                             reward + "</UiRichText>";
    std::vector<uint8_t> payload = {0xea, 0x03, 0x00, 0x00, 3, 0, 0, 0, 0};
    payload.push_back(uint8_t((text.size() + 1) & 0xff));
    payload.push_back(uint8_t((text.size() + 1) >> 8));
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back(0);
    ASSERT_EQ(Command(5, TASK_CMD_SHOW_DIALOG, payload), 0);
    auto* box = dynamic_cast<ui::QvUiEditBox*>(Widget("layWorld.frmTask.edtTest"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(DrawFrame(pixels));   // lays the text out
    ASSERT_EQ(box->GetLineCount(), 4);
    const ui::SUiRect first = box->GetLine(2)->items[2].rect;
    const ui::SUiRect icon = box->GetLine(3)->items[1].rect;
    const ui::SUiRect name = box->GetLine(3)->items[2].rect;
    ASSERT_GT(name.right - name.left, 8);
    ASSERT_GT(icon.bottom - icon.top, 8);
    // The second reward chosen by a click on its name.
    ASSERT_TRUE(desktop->OnMouseMove((name.left + name.right) / 2, (name.top + name.bottom) / 2));
    (void)desktop->OnMouseDown(1);
    (void)desktop->OnMouseUp(1);
    ASSERT_EQ(tasks->GetSelectedReward(), 1);
    (void)desktop->OnMouseMove(0, 0);   // no tooltip over the picture
    ASSERT_TRUE(DrawFrame(pixels));
    const auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y) * WIDTH + size_t(x)] & 0xffffff; };

    // The rules at points (the pictures are scaled to the items, so the
    // frames' edges are blended): gold borders round the chosen name with the
    // amber ground inside, the small frame's ground over the chosen icon with
    // a lit edge; the first reward keeps its plain plate.
    const int32_t nameY = (name.top + name.bottom) / 2, iconY = (icon.top + icon.bottom) / 2;
    const struct {
        int32_t x, y;
        uint32_t rgb;
        const char* what;
    } points[] = {
        {name.left + 1, nameY, UI_REWARD_FRAME_GOLD_RGB, "the chosen name's frame, left"},
        {(name.left + name.right) / 2, name.top + 1, UI_REWARD_FRAME_GOLD_RGB, "the chosen name's frame, top"},
        {(name.left + name.right) / 2, nameY, UI_REWARD_FRAME_GROUND_RGB, "inside it"},
        {(icon.left + icon.right) / 2, iconY, UI_REWARD_FRAME_GROUND_RGB, "inside the chosen icon's frame"},
        {(first.left + first.right) / 2, (first.top + first.bottom) / 2, UI_REWARD_PLATE_RGB, "the first reward's plate"},
    };
    EXPECT_GT(at(icon.left + 1, iconY) >> 16, 0xa0u)
        << "the chosen icon's frame: " << std::hex << at(icon.left + 1, iconY);
    for (const auto& p : points)
        EXPECT_TRUE(present_harness::PixelsClose(at(p.x, p.y), p.rgb, 3))
            << p.what << " at " << p.x << "," << p.y << ": " << std::hex << at(p.x, p.y) << ", expected " << p.rgb;

    // The compared part: the two reward lines, every second pixel.
    const ui::SUiRect area{box->GetRect().left, box->GetLine(2)->rect.top, name.right + 8, box->GetLine(3)->rect.bottom};
    constexpr int32_t STEP = 2;
    const int32_t cols = (area.right - area.left) / STEP, rows = (area.bottom - area.top) / STEP;
    std::vector<uint32_t> sampled;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) sampled.push_back(at(area.left + x * STEP, area.top + y * STEP));
    if (const char* out = std::getenv("QV_REWARD_DIALOG_REFERENCE")) {
        std::ofstream ppm(out, std::ios::binary);
        ppm << "P6\n" << cols << " " << rows << "\n255\n";
        for (uint32_t p : sampled) ppm << char(p >> 16) << char(p >> 8) << char(p);
        GTEST_SKIP() << "reference written to " << out;
    }
    std::ifstream in(QV_GS_TASK_TESTDATA "/reward_dialog.ppm", std::ios::binary);
    ASSERT_TRUE(in) << "no reference picture";
    std::string magic;
    int32_t refCols = 0, refRows = 0, depth = 0;
    in >> magic >> refCols >> refRows >> depth;
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(refCols, cols);
    ASSERT_EQ(refRows, rows);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), size_t(cols) * size_t(rows) * 3);
    int32_t differing = 0;
    for (size_t i = 0; i < sampled.size(); ++i) {
        const uint32_t expected = uint32_t(uint8_t(bytes[i * 3])) << 16 | uint32_t(uint8_t(bytes[i * 3 + 1])) << 8 |
                                  uint8_t(bytes[i * 3 + 2]);
        if (!present_harness::PixelsClose(sampled[i], expected, 3) && differing++ < 5)
            ADD_FAILURE() << "at " << area.left + int32_t(i % size_t(cols)) * STEP << ","
                          << area.top + int32_t(i / size_t(cols)) * STEP << ": " << std::hex << sampled[i]
                          << ", reference " << expected;
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace task_harness_test
