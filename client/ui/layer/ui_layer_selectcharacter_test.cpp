/*
 * Drives the server list, the role list, the waiting queue and the PIN frame through a started UI
 * root, and checks the result in the widgets, which it looks up by path. Start builds the root and
 * fetches the layer and its stage, so a fixture test calls it before touching either. Data comes
 * in by the same engine events the client sends, or through Worlds, which passes it through the
 * stage's packet reader. Clicks go through the desktop where hit testing matters and straight to
 * the handler elsewhere. Time comes from a fake tick, so the ring and the markers move by exact
 * amounts.
 */
#include "ui_layer_selectcharacter.h"

#include "game_stage_select_char.h"
#include "login_messages.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_listbox.h"
#include "ui_test_util.h"
#include "ui_text.h"

namespace {

// Shared by the tests in this process and not reset between them, so a test that checks absolute
// clock values must set it first.
uint32_t g_nowMs = 5000;
uint32_t FakeTick() { return g_nowMs; }

class UiLayerSelectTest : public ClientUiTest {
protected:
    // The special configuration is loaded before the root starts, because options such as the
    // location column show in widgets that exist by the time Start returns.
    void Start(const char* special = "") {
        ASSERT_TRUE(m_client->GetSpecialConfig().LoadFromString(special));
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_SELECT);
        m_pLayer = dynamic_cast<UiLayerSelectCharacter*>(m_root->GetLayer(UiMain::LAYER_SELECT));
        ASSERT_NE(m_pLayer, nullptr);
        // From here the ring's clock follows g_nowMs, and a test moves time by adding to it.
        m_pLayer->SetTickSource(&FakeTick);
        m_pStage = dynamic_cast<CGameStageSelectChar*>(m_client->FindStage("gs_select_char"));
        ASSERT_NE(m_pStage, nullptr);
    }
    // Writes the worlds into a packet and lets the stage read them back, so the list is filled
    // from the records the stage holds and not from the test's vector. The packet must be written
    // to its end before LoadData takes over its bytes together with the byte and bit positions.
    // The key with its found flag then decides the preselected line.
    void Worlds(const std::vector<SWorldEntry>& worlds, uint32_t keyA, uint32_t keyB, bool found = true) {
        qv_base::QvMemPacket written;
        ASSERT_TRUE(written.Reserve(4096, 64));
        written.BeginWrite();
        ASSERT_TRUE(WriteWorldList(&written, worlds));
        qv_base::QvMemPacket reading;
        ASSERT_TRUE(reading.LoadData(written.GetBuffer(), written.GetBytePos(), written.GetBitBuffer(),
                                     written.GetBitPos()));
        reading.BeginRead();
        ASSERT_TRUE(m_pStage->ReadWorldList(&reading));
        m_pLayer->FillServerList(SWorldKey{keyA, keyB, found});
    }
    // The locked time is a point on the server's clock, in seconds, at which the deletion falls
    // due; it counts when locked is not 0. The party is fixed at 1, which is why the level label
    // is compared with GetSchoolName(1).
    static SRoleInfo Role(int64_t id, const char* name, int level, int locked, int32_t lockedTime) {
        SRoleInfo role;
        role.dbid = id;
        role.strName = name;
        role.nParty = 1;
        role.nLevel = level;
        role.nLocked = locked;
        role.nLockedTime = lockedTime;
        return role;
    }
    // Null when the widget is missing or is no list box; the tests use the result unchecked, so a
    // renamed path ends in a crash and not in a failed expectation.
    ui::QvUiListBox* List() { return dynamic_cast<ui::QvUiListBox*>(W("laySelectChar.frServies.lstServers")); }

    // Both pointers are borrowed from the root and the client. They go stale when the root is
    // rebuilt, and Start fetches them again.
    UiLayerSelectCharacter* m_pLayer = nullptr;
    CGameStageSelectChar* m_pStage = nullptr;
};

// Division drops the remainder: 3599 / 60 gives 59 minutes, 86399 / 3600 gives 23 hours. Below one
// minute the count is raised to 1, so a pending role does not show 0 minutes.
TEST_F(UiLayerSelectTest, DeletionCountdownShowsTheLargestWholeUnit) {
    // The expected texts use the same text table as the layer, so the test holds in whatever
    // language is loaded.
    const auto T = [](int64_t n, const char* unit) { return std::to_string(n) + UiText(unit); };
    const struct {
        int64_t seconds;
        std::string text;
    } cases[] = {{1, T(1, "msg_minute")},      {59, T(1, "msg_minute")},     {90, T(1, "msg_minute")},
                 {3599, T(59, "msg_minute")},  {3600, T(1, "msg_hour")},     {86399, T(23, "msg_hour")},
                 {86400, T(1, "msg_day")},     {10 * 86400 + 5, T(10, "msg_day")}};
    for (const auto& c : cases) EXPECT_EQ(UiLayerSelectCharacter::DeletionTimeLeft(c.seconds), c.text) << c.seconds;
}

TEST_F(UiLayerSelectTest, RoleListMarksPendingDeletionsAndTheirEnterButton) {
    Start();
    // Against this clock Ann's deletion is 90 seconds ahead, Bo's fell due 5 seconds ago and Cy
    // has none, which covers the three cases the list tells apart.
    const uint32_t now = 1000000;
    m_client->SetRoles({Role(11, "Ann", 7, 1, int32_t(now + 90)), Role(12, "Bo", 123, 1, int32_t(now - 5)),
                        Role(13, "Cy", 1, 0, 0)});
    // The clock has to be set before the event, since filling the list compares the locked times
    // with the server's time.
    m_client->SyncServerTime(now, now);
    const int64_t preselect = 11;
    // The event carries the address of the wanted id as a plain void pointer, hence the cast.
    // Handlers run inside SendEvent, so a local is enough and the checks can follow at once.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evReceiveRoleInfoList, static_cast<void*>(const_cast<int64_t*>(&preselect)));

    EXPECT_TRUE(m_pLayer->GetSlot(0).bPending);
    // 90 seconds left is 90 / 60 = 1 whole minute.
    EXPECT_EQ(W("laySelectChar.frmSelectCharacter.ckbSelectChar00.lbPosition")->GetText(),
              std::string(UiText("msg_login13")) + "1" + UiText("msg_minute"));
    EXPECT_EQ(W("laySelectChar.frmSelectCharacter.ckbSelectChar00.lbName")->GetTextColor(), 0xFF6F6F6Fu);
    EXPECT_FALSE(m_pLayer->GetSlot(1).bPending) << "past its deletion time it is a normal role";
    EXPECT_EQ(W("laySelectChar.frmSelectCharacter.ckbSelectChar01.lbPosition")->GetText(), "");
    // A three-digit level shows in full.
    EXPECT_EQ(W("laySelectChar.frmSelectCharacter.ckbSelectChar01.lbLevel")->GetText(),
              std::string(UiText("msg_level")) + "123 " + m_root->GetSchoolName(1));
    EXPECT_TRUE(dynamic_cast<ui::QvUiCheckButton*>(W("laySelectChar.frmSelectCharacter.ckbSelectChar00"))->IsChecked());
    EXPECT_FALSE(W("laySelectChar.btEnterGame")->IsEnabled()) << "the preselected role is pending";
    // A pending role blocks entering but leaves the delete button usable.
    EXPECT_TRUE(W("laySelectChar.btDelRole")->IsEnabled());

    // The enter button must follow the selection both ways: on for a normal role, off again on
    // return to the pending one.
    Click("laySelectChar.frmSelectCharacter.ckbSelectChar02");
    EXPECT_TRUE(W("laySelectChar.btEnterGame")->IsEnabled());
    EXPECT_EQ(m_pStage->GetSelectedIndex(), 2);
    Click("laySelectChar.frmSelectCharacter.ckbSelectChar00");
    EXPECT_FALSE(W("laySelectChar.btEnterGame")->IsEnabled());
}

// Presses the real buttons through the desktop, so the hit test and the press and release events
// are covered as well as the handlers.
TEST_F(UiLayerSelectTest, TurnButtonsTurnTheRoleWhileHeld) {
    Start();
    m_client->SetRoles({Role(11, "Ann", 7, 0, 0)});
    const int64_t preselect = 11;
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evReceiveRoleInfoList, static_cast<void*>(const_cast<int64_t*>(&preselect)));
    const struct {
        const char* button;
        int32_t held;
    } cases[] = {{"laySelectChar.btLeft", -1}, {"laySelectChar.btRight", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ui::QvUiWidget* button = W(c.button);
        ASSERT_NE(button, nullptr);
        // The pointer goes to the middle of the button: edges at 100 and 140 would give 120.
        const ui::SUiRect r = button->GetRect();
        (void)m_desktop->OnMouseMove(r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2);
        (void)m_desktop->OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT);
        EXPECT_EQ(m_pStage->GetRotationSpeed(), c.held) << "the stage turns the model while the button is held";
        (void)m_desktop->OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
        EXPECT_EQ(m_pStage->GetRotationSpeed(), 0) << "and stops when it is released";
    }
}

TEST_F(UiLayerSelectTest, WaitingQueueShowsThePositionUntilTheRolesArrive) {
    Start();
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // Position 0 means nobody is waiting, so the window stays closed.
    broadcast->SendEvent(&g_evGameWaitting, int32_t(0));
    EXPECT_FALSE(W("laySelectChar.frmGameWatting")->IsVisible());
    const int32_t positions[] = {120, 7, 1};
    for (int32_t position : positions) {
        broadcast->SendEvent(&g_evGameWaitting, position);
        EXPECT_TRUE(W("laySelectChar.frmGameWatting")->IsVisible());
        EXPECT_EQ(W("laySelectChar.frmGameWatting.lbWaitNumber")->GetText(), std::to_string(position));
    }
    // A null id asks for no particular role; the arrival of the role list alone closes the queue
    // window.
    broadcast->SendEvent(&g_evReceiveRoleInfoList, static_cast<void*>(nullptr));
    EXPECT_FALSE(W("laySelectChar.frmGameWatting")->IsVisible());
}

TEST_F(UiLayerSelectTest, ServerListShowsStatusAndLoadAndPreselects) {
    Start();
    EXPECT_EQ(List()->GetColumnCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(List()->GetColumnWidth(i), 150);
    std::vector<SWorldEntry> worlds(3);
    const uint8_t loads[] = {5, 9, 1};
    for (size_t i = 0; i < worlds.size(); ++i) {
        worlds[i].strName = "world" + std::to_string(i);
        worlds[i].dwIdA = uint32_t(i + 1);
        worlds[i].dwIdB = 7;
        // The flag picks the text of column 1 and the load picks text and colour of column 2, so
        // the first world differs from the others in the first and all three differ in the second.
        worlds[i].bFlag = i == 0;
        worlds[i].cStatus = loads[i];
    }
    Worlds(worlds, 2, 7);
    ASSERT_EQ(List()->getLineCount(), 3);
    EXPECT_EQ(List()->GetCellText(0, 1), UiText("server_list_msg4"));
    EXPECT_EQ(List()->GetCellText(1, 1), UiText("server_list_msg5"));
    EXPECT_EQ(List()->GetCellText(0, 2), UiText("server_list_msg8"));
    EXPECT_EQ(List()->GetCell(0, 2)->pWidget->GetTextColor(), 0xFF00FF00u);
    EXPECT_EQ(List()->GetCellText(1, 2), UiText("server_list_msg9"));
    EXPECT_EQ(List()->GetCell(1, 2)->pWidget->GetTextColor(), 0xFF8F8F8Fu);
    EXPECT_EQ(List()->GetCellText(2, 2), UiText("server_list_msg6"));
    EXPECT_EQ(List()->GetSelection(), std::vector<int32_t>{1});
    EXPECT_TRUE(W("laySelectChar.frServies.btServiesOk")->IsEnabled());
    EXPECT_TRUE(W("laySelectChar.frServies")->IsVisible());

    Worlds(worlds, 99, 99);   // no match: the first
    EXPECT_EQ(List()->GetSelection(), std::vector<int32_t>{0});
    // No world remembered: the first, even when a later world's ids are 0 and
    // 0 (which the stage sends nothing for).
    worlds[2].dwIdA = worlds[2].dwIdB = 0;
    Worlds(worlds, 0, 0, false);
    EXPECT_EQ(List()->GetSelection(), std::vector<int32_t>{0});
    // An empty list leaves nothing to confirm, so OK goes off while the frame itself stays open.
    Worlds({}, 0, 0);
    EXPECT_EQ(List()->getLineCount(), 0);
    EXPECT_FALSE(W("laySelectChar.frServies.btServiesOk")->IsEnabled());
    EXPECT_TRUE(W("laySelectChar.frServies")->IsVisible());
}

TEST_F(UiLayerSelectTest, LocationsAddAFourthColumn) {
    Start("[ui]\nSelectServersShowLocation = 1\n");
    ASSERT_EQ(List()->GetColumnCount(), 4);
    // The four widths add up to 450, the same as three columns of 150.
    const int widths[] = {150, 70, 80, 150};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(List()->GetColumnWidth(i), widths[i]);
}

TEST_F(UiLayerSelectTest, CtrlShiftDDeletesOnlyWhenDeletingIsOn) {
    for (const char* special : {"[game]\nDeleteCharacter = 1\n", "[game]\nDeleteCharacter = 0\n"}) {
        SCOPED_TRACE(special);
        // The test builds a root twice, so the old one goes first. The global pointer is cleared
        // before the root is destroyed, or it would point to a dead object.
        SetUiMain(nullptr);
        m_root.reset();
        Start(special);
        const bool on = std::string(special).find("= 1") != std::string::npos;
        EXPECT_EQ(W("laySelectChar.btDelRole")->GetFlag() & ui::Flag::Show, on ? ui::Flag::Show : 0u);
        m_client->SetRoles({Role(11, "Ann", 7, 0, 0)});
        (void)m_pStage->SelectRole(0);   // no scene to show it in: selected all the same
        ASSERT_NE(m_pStage->GetSelectedRole(), nullptr);
        (void)m_desktop->OnKeyDown(UiLayerSelectCharacter::VK_CONTROL);
        (void)m_desktop->OnKeyDown(UiLayerSelectCharacter::VK_SHIFT);
        // The modifiers are pressed on the desktop, while D is handed to the form's handler, so
        // the test does not depend on which widget has the focus.
        ui::SUiEventArgs args(ui::UI_EVENT_KEY_DOWN, UiLayerSelectCharacter::KEY_D);
        m_pLayer->OnKeyDown_RoleForm(W("laySelectChar.frmSelectCharacter"), &args);
        EXPECT_EQ(VisibleBoxes(), on ? 1 : 0);
        if (on) {
            EXPECT_NE(BoxText().find("Ann"), std::string::npos);
        }
        (void)m_desktop->OnKeyUp(UiLayerSelectCharacter::VK_SHIFT);
        (void)m_desktop->OnKeyUp(UiLayerSelectCharacter::VK_CONTROL);
        (void)m_desktop->CloseMessageBoxes();
    }
}

// The PIN frame.

TEST_F(UiLayerSelectTest, PinCardRequestTakesSixDigitsAndMovesTheMarkers) {
    Start();
    // The tens give the letter and the units the digit: 3 is A3, 25 is C5 and 47 is E7.
    const uint8_t coordinates[3] = {3, 25, 47};
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evReceivePP, int32_t(2), static_cast<void*>(const_cast<uint8_t*>(coordinates)));
    EXPECT_TRUE(W("laySelectChar.frmPin")->IsVisible());
    EXPECT_TRUE(m_pLayer->IsPinTimerRunning());
    EXPECT_EQ(W("laySelectChar.frmPin.lbPinIndex")->GetText(), std::string(UiText("pin_msg2")) + " (A3 C5 E7 )");
    const ui::SUiRect card = W("laySelectChar.frmPin.lbPinNumberBg")->GetRect();
    struct Row {
        const char* input;
        bool ok, clear;
        int coordinate;
    };
    // A row is the state before click n. Two digits answer one coordinate, so the marker moves on
    // after the second and fourth digit and stays on the third coordinate once all six are in.
    // Clear needs one digit, OK needs six; the last row repeats because a seventh click is
    // ignored.
    const Row rows[] = {{"__ __ __", false, false, 3}, {"*_ __ __", false, true, 3}, {"** __ __", false, true, 25},
                        {"** *_ __", false, true, 25}, {"** ** __", false, true, 47}, {"** ** *_", false, true, 47},
                        {"** ** **", true, true, 47},  {"** ** **", true, true, 47}};
    for (size_t n = 0; n < std::size(rows); ++n) {
        SCOPED_TRACE(n);
        const Row& row = rows[n];
        EXPECT_EQ(W("laySelectChar.frmPin.frmChekPoint.lbPinIndex")->GetText(), row.input);
        EXPECT_EQ(W("laySelectChar.frmPin.btPinOk")->IsEnabled(), row.ok);
        EXPECT_EQ(W("laySelectChar.frmPin.btPinClear")->IsEnabled(), row.clear);
        // For coordinate 25 the target is left + 2 * 24 + 25 = left + 73 and top + 5 * 20 + 21 =
        // top + 121.
        EXPECT_EQ(m_pLayer->GetPinMarkerTargetX(), card.left + (row.coordinate / 10) * 24 + 25);
        EXPECT_EQ(m_pLayer->GetPinMarkerTargetY(), card.top + (row.coordinate % 10) * 20 + 21);
        EXPECT_EQ(W("laySelectChar.frmPin.frmChekPoint.btPoint5")->IsEnabled(), n < 6);
        // Calling the handler directly gets past the disabled button, so the limit of six is
        // tested in the handler too.
        m_pLayer->OnClick_PinDigit(W("laySelectChar.frmPin.frmChekPoint.btPoint5"), nullptr);
    }
    EXPECT_EQ(m_pLayer->GetPinDigits().size(), 6u) << "the seventh digit changes nothing";

    // The markers slide halfway each tick and snap when close.
    int ticks = 0;
    while ((m_pLayer->GetPinMarkerX() != m_pLayer->GetPinMarkerTargetX() ||
            m_pLayer->GetPinMarkerY() != m_pLayer->GetPinMarkerTargetY()) && ticks < 20) {
        // One step is the length of the frame's timer period; the bound of 20 in the loop makes a
        // marker that does not arrive fail the test instead of hanging it.
        g_nowMs += 30;
        m_pLayer->UpdatePinPad();
        ++ticks;
    }
    EXPECT_LT(ticks, 10);
    EXPECT_EQ(W("laySelectChar.frmPin.lbPinX")->GetRect().left, m_pLayer->GetPinMarkerTargetX());

    // Confirming must also clear the digits and stop the timer, not just hide the frame.
    m_pLayer->OnClick_PinOk(nullptr, nullptr);
    EXPECT_TRUE(m_pLayer->GetPinDigits().empty());
    EXPECT_FALSE(W("laySelectChar.frmPin")->IsVisible());
    EXPECT_FALSE(m_pLayer->IsPinTimerRunning());
}

TEST_F(UiLayerSelectTest, PinOfAnyLengthEnablesOkFromTheFirstDigit) {
    Start();
    // Kind 1 asks for no card coordinates, so it comes without data; its stars are shown without
    // the grouping in pairs.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evReceivePP, int32_t(1), static_cast<void*>(nullptr));
    EXPECT_EQ(W("laySelectChar.frmPin.lbPinIndex")->GetText(), UiText("pin_msg1"));
    EXPECT_FALSE(W("laySelectChar.frmPin.btPinOk")->IsEnabled());
    for (int n = 1; n <= 9; ++n) {
        m_pLayer->OnClick_PinDigit(W("laySelectChar.frmPin.frmChekPoint.btPoint1"), nullptr);
        EXPECT_TRUE(W("laySelectChar.frmPin.btPinOk")->IsEnabled());
        EXPECT_EQ(W("laySelectChar.frmPin.frmChekPoint.lbPinIndex")->GetText(), std::string(size_t(n), '*'));
    }
    m_pLayer->OnClick_PinClear(nullptr, nullptr);
    EXPECT_FALSE(W("laySelectChar.frmPin.btPinOk")->IsEnabled());
    // Any other kind is shown as an error and takes no digits.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evReceivePP, int32_t(7), static_cast<void*>(nullptr));
    EXPECT_EQ(W("laySelectChar.frmPin.lbPinIndex")->GetText(), "error");
    m_pLayer->OnClick_PinDigit(W("laySelectChar.frmPin.frmChekPoint.btPoint1"), nullptr);
    EXPECT_TRUE(m_pLayer->GetPinDigits().empty());
}

TEST_F(UiLayerSelectTest, TheRingStandsStillWhileThePointerIsOnADigit) {
    Start();
    // Earlier tests may have moved the tick, and the values below are absolute.
    g_nowMs = 5000;
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evReceivePP, int32_t(1), static_cast<void*>(nullptr));
    EXPECT_EQ(m_pLayer->GetPinClock(), 5000u);
    g_nowMs += 2500;   // a quarter turn
    m_pLayer->UpdatePinPad();
    EXPECT_EQ(m_pLayer->GetPinClock(), 7500u);
    const ui::SUiRect before = W("laySelectChar.frmPin.frmChekPoint.btPoint0")->GetRect();

    // Entering one digit blanks all ten labels, so the pad does not show which digit is being
    // pressed.
    m_pLayer->OnEnterPinDigit(nullptr, nullptr);
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(W(("laySelectChar.frmPin.frmChekPoint.btPoint" + std::to_string(d)).c_str())->GetText(), "");
    g_nowMs += 4000;
    m_pLayer->UpdatePinPad();
    EXPECT_EQ(m_pLayer->GetPinClock(), 7500u);
    EXPECT_EQ(W("laySelectChar.frmPin.frmChekPoint.btPoint0")->GetRect().left, before.left);

    m_pLayer->OnLeavePinDigit(nullptr, nullptr);
    EXPECT_EQ(W("laySelectChar.frmPin.frmChekPoint.btPoint7")->GetText(), "7");
    // The 4000 ms spent on the digit are dropped: 7500 + 30 gives 7530, not 11530. For this the
    // last tick must be kept up to date even while the ring stands still.
    g_nowMs += 30;
    m_pLayer->UpdatePinPad();
    EXPECT_EQ(m_pLayer->GetPinClock(), 7530u) << "no jump after leaving";
}

TEST(UiPinFrame, AnswerIsTheMd5OfTheDigitTextAndCoordinatesAreNamed) {
    // The digits are joined to the text 123456 before hashing; hashing the raw byte values 1 to 6
    // would give another answer.
    EXPECT_EQ(UiLayerSelectCharacter::PinAnswer({1, 2, 3, 4, 5, 6}), "e10adc3949ba59abbe56e057f20f883e");
    EXPECT_EQ(UiLayerSelectCharacter::PinAnswer({}), "d41d8cd98f00b204e9800998ecf8427e");
    const uint8_t a[3] = {0, 99, 10};
    EXPECT_EQ(UiLayerSelectCharacter::PinCoordinates(a), "A0 J9 B0 ");
    // The value is taken modulo 100: 255 becomes 55 and reads F5, 100 becomes 0 and reads A0, 199
    // becomes 99 and reads J9.
    const uint8_t b[3] = {255, 100, 199};   // past the card: wrapped, never past 'J'
    EXPECT_EQ(UiLayerSelectCharacter::PinCoordinates(b), "F5 A0 J9 ");
}

}  // namespace
