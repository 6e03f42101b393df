// CClientUi over the sample interface, driven through its own operations as
// the client core drives it: the game windows' message boxes (standing over
// each other or closing the open ones, each answered by its own buttons
// clicked through the interface's mouse input), the server's bulletins and
// the world layer's keys.
#include "ui_client.h"

#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_desktop.h"
#include "qvui_messagebox.h"
#include "ui_bulletin.h"
#include "ui_main.h"
#include "ui_test_util.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class ClientUiBoxesTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        if (HasFatalFailure()) return;
        m_ui = std::make_unique<CClientUi>(*m_desktop, nullptr);
        ASSERT_TRUE(m_ui->Init()) << m_pLog->Text("\n");
    }
    void TearDown() override {
        m_ui.reset();
        ClientUiTest::TearDown();
    }
    // A left click at the middle of the widget through the interface's mouse
    // input, as the client core hands it a player's click.
    void Press(ui::QvUiWidget* widget) {
        ASSERT_NE(widget, nullptr);
        const ui::SUiRect r = widget->GetRect();
        const int x = r.left + (r.right - r.left) / 2;
        const int y = r.top + (r.bottom - r.top) / 2;
        m_ui->OnMouseMove(x, y);
        (void)m_ui->OnMouseDown(UI_BUTTON_LEFT, x, y);
        (void)m_ui->OnMouseUp(UI_BUTTON_LEFT, x, y);
    }
    ui::QvUiMessageBox* Front() const { return m_desktop->GetShownMessageBox(); }
    std::string FrontText() const {
        ui::QvUiMessageBox* box = Front();
        return box && box->GetMessageWidget() ? box->GetMessageWidget()->GetText() : std::string();
    }
    std::function<void()> Note(const std::string& what) {
        return [this, what] { answers.push_back(what); };
    }
    bool Question(EBoxOthers others, const std::string& name) {
        return m_ui->ShowQuestionBox(others, name + "?", Note(name + " ok"), Note(name + " cancel"));
    }

    std::unique_ptr<CClientUi> m_ui;
    std::vector<std::string> answers;
};

using Answers = std::vector<std::string>;

TEST_F(ClientUiBoxesTest, TwoQuestionsThatLeaveTheOthersOpenStandTogetherEachAnsweredByItsOwnButton) {
    ASSERT_TRUE(Question(EBoxOthers::KeepOpen, "duel"));
    ui::QvUiMessageBox* duel = Front();
    ASSERT_TRUE(Question(EBoxOthers::KeepOpen, "trade"));
    ui::QvUiMessageBox* trade = Front();
    ASSERT_NE(duel, nullptr);
    ASSERT_NE(trade, duel);
    EXPECT_EQ(VisibleBoxes(), 2);
    EXPECT_EQ(FrontText(), "trade?");
    EXPECT_EQ(m_ui->GetPendingBoxCount(), 2u);
    // The newer stands lower right of the older, whose edges show.
    const ui::SUiRect back = duel->GetFrame()->GetRect();
    const ui::SUiRect front = trade->GetFrame()->GetRect();
    EXPECT_EQ(front.left, back.left + 24);
    EXPECT_EQ(front.top, back.top + 24);
    EXPECT_EQ(front.right - front.left, back.right - back.left);

    Press(trade->GetCancelButton());
    EXPECT_EQ(answers, Answers{"trade cancel"});
    EXPECT_TRUE(duel->GetFrame()->IsVisible()) << "the box behind stays, unanswered";
    EXPECT_EQ(FrontText(), "duel?");

    Press(duel->GetOkButton());
    EXPECT_EQ(answers, (Answers{"trade cancel", "duel ok"}));
    EXPECT_EQ(VisibleBoxes(), 0);
    // Nothing answers twice: closing what is left changes nothing.
    m_ui->CloseMessageBoxes();
    EXPECT_EQ(answers.size(), 2u);
    m_ui->Tick(16);
    EXPECT_EQ(m_ui->GetPendingBoxCount(), 0u);
}

TEST_F(ClientUiBoxesTest, ABoxThatClosesTheOthersAnswersTheirQuestionsCancel) {
    ASSERT_TRUE(Question(EBoxOthers::KeepOpen, "school"));
    const ui::SUiRect first = Front()->GetFrame()->GetRect();
    ASSERT_TRUE(m_ui->ShowTextBox(EBoxOthers::KeepOpen, "stall", true, Note("stall ok")));
    ASSERT_EQ(VisibleBoxes(), 2);

    ASSERT_TRUE(m_ui->ShowTextBox(EBoxOthers::Close, "rank", false, Note("rank ok")));
    // The question answers Cancel; the text box, closed without its OK, runs nothing.
    EXPECT_EQ(answers, Answers{"school cancel"});
    EXPECT_EQ(VisibleBoxes(), 1);
    EXPECT_EQ(FrontText(), "rank");
    // Standing alone it takes the first place: no cascade over closed boxes.
    EXPECT_EQ(Front()->GetFrame()->GetRect().left, first.left);
    EXPECT_EQ(Front()->GetFrame()->GetRect().top, first.top);
    Press(Front()->GetOkButton());
    EXPECT_EQ(answers, (Answers{"school cancel", "rank ok"}));
    EXPECT_EQ(VisibleBoxes(), 0);
}

TEST_F(ClientUiBoxesTest, ClosingEveryBoxAnswersEachOpenQuestionCancelOnce) {
    // The duel invitation's time-out and the world layer's Escape close every box.
    ASSERT_TRUE(Question(EBoxOthers::KeepOpen, "duel"));
    ASSERT_TRUE(Question(EBoxOthers::KeepOpen, "team"));
    ASSERT_TRUE(m_ui->ConfirmQuit(Note("quit")));
    EXPECT_EQ(VisibleBoxes(), 3) << "the quit confirmation stands over the open boxes";
    m_ui->CloseMessageBoxes();
    EXPECT_EQ(answers, (Answers{"duel cancel", "team cancel"}));
    EXPECT_EQ(VisibleBoxes(), 0);
    m_ui->CloseMessageBoxes();
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(ClientUiBoxesTest, AnAnswerMayOpenTheNextBoxWhichAnswersForItself) {
    ASSERT_TRUE(m_ui->ShowQuestionBox(
        EBoxOthers::Close, "first?",
        [this] {
            answers.push_back("first ok");
            (void)Question(EBoxOthers::Close, "second");
        },
        Note("first cancel")));
    Press(Front()->GetOkButton());
    EXPECT_EQ(answers, Answers{"first ok"});
    ASSERT_EQ(FrontText(), "second?");
    m_ui->Tick(16);   // the spent answer goes; the new one stays
    EXPECT_EQ(m_ui->GetPendingBoxCount(), 1u);
    Press(Front()->GetCancelButton());
    EXPECT_EQ(answers, (Answers{"first ok", "second cancel"}));
}

TEST_F(ClientUiBoxesTest, TheStagesBoxesCloseTheOpenOnes) {
    ASSERT_TRUE(Question(EBoxOthers::KeepOpen, "guild"));
    ASSERT_TRUE(m_ui->ShowMessageBox("msg_login4", true, false));
    EXPECT_EQ(answers, Answers{"guild cancel"});
    EXPECT_EQ(VisibleBoxes(), 1);
}

TEST_F(ClientUiBoxesTest, ABoxLeftOpenAfterTheInterfaceWentAnswersNothing) {
    ASSERT_TRUE(Question(EBoxOthers::KeepOpen, "mail"));
    ui::QvUiMessageBox* box = Front();
    ASSERT_NE(box, nullptr);
    m_ui.reset();
    // The desktop keeps the box; its buttons reach nothing that went.
    ClickWidget(box->GetOkButton());
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(box->GetFrame()->IsVisible());
}

TEST_F(ClientUiBoxesTest, TheWorldLayerTakesKeysOnlyWhileItShows) {
    CGameUser user;
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&user));
    ASSERT_TRUE(Question(EBoxOthers::KeepOpen, "pet"));
    ASSERT_TRUE(Question(EBoxOthers::KeepOpen, "war"));
    EXPECT_EQ(m_ui->OnWorldKeyDown(27), 0) << "no world layer shown";
    EXPECT_EQ(VisibleBoxes(), 2);
    m_ui->ShowLayer(UiMain::LAYER_WORLD);
    // Escape closes the boxes first: each open question answers Cancel.
    EXPECT_EQ(m_ui->OnWorldKeyDown(27), 1);
    EXPECT_EQ(answers, (Answers{"pet cancel", "war cancel"}));
    EXPECT_EQ(VisibleBoxes(), 0);
    m_ui->HideLayer(UiMain::LAYER_WORLD);
    ASSERT_TRUE(Question(EBoxOthers::KeepOpen, "bank"));
    EXPECT_EQ(m_ui->OnWorldKeyDown(27), 0) << "the world layer hidden again";
    EXPECT_EQ(VisibleBoxes(), 1);
}

TEST_F(ClientUiBoxesTest, ServerBulletinsFeedTheBulletinLine) {
    CBulletinManager* bulletins = m_ui->GetRoot()->GetBulletinManager();
    ASSERT_NE(bulletins, nullptr);
    m_ui->AddBulletin("news", 9, 0);
    m_ui->AddBulletin("later", 1, 0xff00ff00);
    m_ui->AddBulletin(nullptr, 1, 0);
    ASSERT_EQ(bulletins->GetQueue().size(), 2u);
    const SBulletin& first = bulletins->GetQueue().front();
    EXPECT_EQ(first.strText, "news");
    EXPECT_EQ(first.nPlaysWanted, CBulletinManager::MAX_PLAYS);
    EXPECT_EQ(first.dwColor, CBulletinManager::DEFAULT_COLOR);
    EXPECT_GE(first.nRemaining, 0) << "the first runs at once";
    EXPECT_EQ(bulletins->GetQueue().back().dwColor, 0xff00ff00u);
    // The interface's tick runs the line.
    const float x = first.fX;
    m_ui->Tick(1000);
    EXPECT_FLOAT_EQ(bulletins->GetQueue().front().fX, x - 60.0f);
}

}  // namespace
