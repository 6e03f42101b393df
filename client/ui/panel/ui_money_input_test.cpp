/*
 * Tests the money dialog: how three text boxes become one amount, and how long attached handlers
 * last. The sum is checked as a plain static function, the rest on the dialog of a running world
 * layer. A caller attaches to the confirm event, reads the amount inside its handler, and is
 * forgotten as soon as the dialog hides, whatever hid it. Callers therefore attach again for each
 * use.
 */
#include "ui_money_input.h"

#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"

#include <string>
#include <vector>

namespace {

// A caller of the dialog: records each confirm with the amount it read.
struct MoneyCaller : ui::IUiEventReceiver {
    explicit MoneyCaller(CUiMoneyInput& input) : m_input(input) {}
    void OnConfirm(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
        // The amount is read during the call because the boxes are emptied when the dialog hides
        // right afterwards; a later read would give 0.
        amounts.push_back(m_input.GetMoney());
        senders.push_back(sender);
        // -99 marks a call without event arguments, keeping it distinct from a real first value of
        // 0.
        firstValues.push_back(args ? args->m_aValue[0] : -99);
    }
    void OnShown(ui::QvUiWidget*, ui::SUiEventArgs*) { ++shown; }
    CUiMoneyInput& m_input;
    std::vector<int32_t> amounts;
    std::vector<ui::QvUiWidget*> senders;
    std::vector<intptr_t> firstValues;
    int shown = 0;
};

class UiMoneyInputTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pInput = &GetWorldLayer()->GetMoneyInput();
    }
    // Writes the boxes directly, without simulated typing, so whatever limits typing may have play
    // no part in these tests.
    void Fill(const char* gold, const char* silver, const char* copper) {
        W("layWorld.frmSavemoney.EdbGold")->SetText(gold);
        W("layWorld.frmSavemoney.EdbAG")->SetText(silver);
        W("layWorld.frmSavemoney.EdbCu")->SetText(copper);
    }
    CUiMoneyInput* m_pInput = nullptr;
};

// Needs no fixture, since SumMoney is static and works on the strings alone.
TEST(CUiMoneyInputSum, ReadsLeadingDigitsAndRefusesSumsPastThirtyOneBits) {
    struct Case {
        const char* gold;
        const char* silver;
        const char* copper;
        int32_t money;
    };
    // The sum is gold * 10000 + silver * 100 + copper, so "0", "150", "5" gives 15000 + 5 = 15005.
    // In the row with "12x", the boxes read as 12, 3 and 0, giving 120000 + 300. 214748, 36 and 47
    // give exactly 2147483647, and one copper more must give MONEY_TOO_LARGE.
    const Case cases[] = {
        {"", "", "", 0},
        {"0", "150", "5", 15005},              // silver and copper are not limited to 99
        {"1", "2", "3", 10203},
        {"12x", "3 4", "-5", 120300},         // each box stops at its first non-digit
        {"214748", "36", "47", 2147483647},    // the largest amount
        {"214748", "36", "48", CUiMoneyInput::MONEY_TOO_LARGE},
        {"999999999999999999999999", "", "", CUiMoneyInput::MONEY_TOO_LARGE},   // never wraps
        {"", "", "99999999999", CUiMoneyInput::MONEY_TOO_LARGE},
    };
    for (const Case& c : cases) {
        // Names the failing row by its three inputs, for example "1/2/3".
        SCOPED_TRACE(std::string(c.gold) + "/" + c.silver + "/" + c.copper);
        EXPECT_EQ(CUiMoneyInput::SumMoney(c.gold, c.silver, c.copper), c.money);
    }
}

// Covers the order within one confirm: the handlers run while the boxes are still filled, then the
// dialog hides, empties the boxes and drops the handlers.
TEST_F(UiMoneyInputTest, ConfirmCallsEveryCallerOnceThenHidesAndForgetsThem) {
    ASSERT_FALSE(m_pInput->IsVisible());
    MoneyCaller first(*m_pInput);
    MoneyCaller second(*m_pInput);
    m_pInput->Show();
    m_pInput->SetMode(2);
    m_pInput->GetConfirmEvent().Attach(ui::UiDelegate(&first, &MoneyCaller::OnConfirm));
    m_pInput->GetConfirmEvent().Attach(ui::UiDelegate(&second, &MoneyCaller::OnConfirm));
    // Attaching an equal delegate again must not add a call, so first.amounts below holds one
    // entry, not two.
    m_pInput->GetConfirmEvent().Attach(ui::UiDelegate(&first, &MoneyCaller::OnConfirm));   // counts once
    EXPECT_TRUE(m_pInput->IsVisible());
    EXPECT_EQ(m_pInput->GetMode(), 2);
    Fill("0", "150", "5");
    Click("layWorld.frmSavemoney.btRoll");
    EXPECT_EQ(first.amounts, std::vector<int32_t>{15005});
    EXPECT_EQ(second.amounts, std::vector<int32_t>{15005});
    // The sender is the dialog's window, not the button that was clicked.
    EXPECT_EQ(first.senders, std::vector<ui::QvUiWidget*>{W("layWorld.frmSavemoney")});
    EXPECT_EQ(first.firstValues, std::vector<intptr_t>{0});
    // Hidden: boxes empty, handlers gone.
    EXPECT_FALSE(m_pInput->IsVisible());
    EXPECT_EQ(m_pInput->GetMoney(), 0);
    EXPECT_EQ(m_pInput->GetConfirmEvent().GetCount(), 0);
    // Shown again with nobody attached: the click must not reach the earlier caller, whose list
    // stays at one entry.
    m_pInput->Show();
    Click("layWorld.frmSavemoney.btRoll");
    EXPECT_EQ(first.amounts.size(), 1u);

    // Confirming with empty boxes still calls the handler, with 0.
    m_pInput->Show();
    m_pInput->GetConfirmEvent().Attach(ui::UiDelegate(&first, &MoneyCaller::OnConfirm));
    Click("layWorld.frmSavemoney.btRoll");
    EXPECT_EQ(first.amounts, (std::vector<int32_t>{15005, 0}));
}

// Takes three ways of hiding without a confirm through the same checks. Both handlers are attached
// anew in each round, because the previous hiding dropped them.
TEST_F(UiMoneyInputTest, AnyHidingClearsTheBoxesAndDropsHandlersUncalled) {
    MoneyCaller caller(*m_pInput);
    CGameUser user;
    for (const char* how : {"cancel", "escape", "hide"}) {
        SCOPED_TRACE(how);
        // Attached before Show, which is what raises the shown event.
        m_pInput->GetShownEvent().Attach(ui::UiDelegate(&caller, &MoneyCaller::OnShown));
        // The caller lives across all rounds, so its count is compared with the value before this
        // Show and not with a fixed number.
        const int shownBefore = caller.shown;
        m_pInput->Show();
        EXPECT_EQ(caller.shown, shownBefore + 1);
        m_pInput->GetConfirmEvent().Attach(ui::UiDelegate(&caller, &MoneyCaller::OnConfirm));
        Fill("7", "8", "9");
        // 7 * 10000 + 8 * 100 + 9 = 70809 shows that the boxes really held an amount, so finding
        // them empty afterwards means something.
        EXPECT_EQ(m_pInput->GetMoney(), 70809);
        if (std::string(how) == "cancel") Click("layWorld.frmSavemoney.btCancel");
        else if (std::string(how) == "hide") W("layWorld.frmSavemoney")->Hide();
        else {
            // Escape closes the windows of the world layer's set.
            qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&user));
            EXPECT_EQ(GetWorldLayer()->OnKeyDown(UiLayerWorld::KEY_ESCAPE), 1);
        }
        EXPECT_FALSE(m_pInput->IsVisible());
        EXPECT_EQ(W("layWorld.frmSavemoney.EdbGold")->GetText(), "");
        EXPECT_EQ(W("layWorld.frmSavemoney.EdbCu")->GetText(), "");
        EXPECT_EQ(m_pInput->GetConfirmEvent().GetCount(), 0);
        EXPECT_EQ(m_pInput->GetShownEvent().GetCount(), 0);
        // The list is not reset between rounds, so it must stay empty over all three ways of
        // hiding.
        EXPECT_TRUE(caller.amounts.empty());
    }
}

}  // namespace
