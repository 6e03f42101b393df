/*
 * Drives the login layer through its real widgets and checks what a login attempt leaves behind:
 * the message box text, config.ini, the stage's secret slot and the log. The fixture starts the
 * UI, shows the layer and listens for the enter event, so each test begins on a fresh login form.
 * Tests type into the form, then call Login() or click OK. Events given to SendEvent take effect
 * at once, while those the layer posts arrive after Advance has moved the time on. The address
 * test at the end needs no UI and stands outside the fixture.
 */
#include "ui_layer_login.h"

#include "game_stage.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_widgetcontainer.h"
#include "ui_test_util.h"
#include "ui_text.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Records each enter event as one entry in both vectors, so the same index in keys and accounts
// belongs to the same event. A null account is stored as an empty string, because a std::string
// must not be built from null.
struct EnterLog : qv_base::QvObject {
    void OnEnter(int32_t key, const char* account) {
        keys.push_back(key);
        accounts.emplace_back(account ? account : "");
    }
    std::vector<int32_t> keys;
    std::vector<std::string> accounts;
};

class UiLayerLoginTest : public ClientUiTest {
protected:
    // The layer is shown before it is looked up, and both casts are asserted, so a test body never
    // runs with a null layer or stage. The listener is attached last, once the setup has held.
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_LOGIN);
        m_pLogin = dynamic_cast<UiLayerLogin*>(m_root->GetLayer(UiMain::LAYER_LOGIN));
        ASSERT_NE(m_pLogin, nullptr);
        m_pStage = dynamic_cast<CGameStageStart*>(m_client->FindStage("gs_start"));
        ASSERT_NE(m_pStage, nullptr);
        qv_base::qvGetEngineBroadcast()->AddListener(&g_evEnterBtnConnectServer, &m_enter, &EnterLog::OnEnter);
    }
    // Writes to the widgets and not to the layer, so Login() has to read the values the way it
    // does for a user.
    void Fill(const std::string& account, const std::string& password, bool remember) {
        W("layLogin.frmLogin.edtUsername")->SetText(account.c_str());
        W("layLogin.frmLogin.edtPassword")->SetText(password.c_str());
        dynamic_cast<ui::QvUiCheckButton*>(W("layLogin.frmLogin.ckbRememberPassword"))->SetChecked(remember);
    }
    // Reads the file from the working directory on every call. A file that does not exist gives an
    // empty string, so a search in it simply finds nothing.
    static std::string Config() {
        std::ifstream in("config.ini");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    UiLayerLogin* m_pLogin = nullptr;
    CGameStageStart* m_pStage = nullptr;
    EnterLog m_enter;
};

TEST_F(UiLayerLoginTest, AccountsUpTo31BytesAreTakenAndLongerOnesLeaveTheSettingsAlone) {
    Fill(std::string(32, 'a'), "secret", true);
    EXPECT_FALSE(m_pLogin->Login());
    EXPECT_EQ(BoxText(), UiText("login_name_or_pass_error"));
    EXPECT_FALSE(std::filesystem::exists("config.ini"));
    EXPECT_TRUE(m_pStage->GetSecret().IsEmpty());

    // An empty password is refused with the same text as an overlong account.
    Fill("bob", "", true);
    EXPECT_FALSE(m_pLogin->Login());
    EXPECT_EQ(BoxText(), UiText("login_name_or_pass_error"));
    EXPECT_FALSE(std::filesystem::exists("config.ini"));

    const std::string account(31, 'a');
    Fill(account, "secret", true);
    EXPECT_TRUE(m_pLogin->Login());
    EXPECT_NE(Config().find(account), std::string::npos) << Config();
    EXPECT_EQ(BoxText(), UiText("login_connecting"));
}

TEST_F(UiLayerLoginTest, ThePasswordGoesToTheSecretSlotOnlyAndTheBoxIsWiped) {
    Fill("bob", "Tr0ub4dor", false);
    ASSERT_TRUE(m_pLogin->Login());
    EXPECT_FALSE(m_pStage->GetSecret().IsEmpty());
    EXPECT_EQ(W("layLogin.frmLogin.edtPassword")->GetText(), "");
    EXPECT_TRUE(m_enter.keys.empty()) << "posted, not sent";
    // The enter event is queued by Login(), so the listener sees it only after time has moved on.
    Advance(100);
    ASSERT_EQ(m_enter.keys.size(), 1u);
    EXPECT_GT(m_enter.keys[0], 0);
    EXPECT_EQ(m_enter.accounts[0], "bob");
    // The slot holds the password under the key it was raised with: the
    // stage's Put refuses any other key.
    EXPECT_FALSE(m_pStage->PutSecret(m_enter.keys[0] + 1, "x", 1));
    EXPECT_FALSE(m_pLog->Contains("Tr0ub4dor"));
    EXPECT_EQ(Config().find("Tr0ub4dor"), std::string::npos);
}

// Login() stores or drops the account by the state of the box, and the next ShowLayer fills the
// form from what was stored. The unticked case runs first, so the empty name cannot be a leftover
// of the ticked one.
TEST_F(UiLayerLoginTest, TheRememberBoxDecidesWhatTheNextShowFillsIn) {
    Fill("alice", "pw", false);
    ASSERT_TRUE(m_pLogin->Login());
    m_root->ShowLayer(UiMain::LAYER_LOGIN);
    EXPECT_EQ(W("layLogin.frmLogin.edtUsername")->GetText(), "");
    EXPECT_FALSE(dynamic_cast<ui::QvUiCheckButton*>(W("layLogin.frmLogin.ckbRememberPassword"))->IsChecked());

    Fill("alice", "pw", true);
    ASSERT_TRUE(m_pLogin->Login());
    m_root->ShowLayer(UiMain::LAYER_LOGIN);
    EXPECT_EQ(W("layLogin.frmLogin.edtUsername")->GetText(), "alice");
    EXPECT_TRUE(dynamic_cast<ui::QvUiCheckButton*>(W("layLogin.frmLogin.ckbRememberPassword"))->IsChecked());
}

// An invalid login also disables the button, and a delayed event carrying the button's own id
// brings it back. An event with another id changes nothing. The wait is exact: still disabled at
// 2999, enabled at 2999 + 1 = 3000.
TEST_F(UiLayerLoginTest, OkIsDisabledUntilItsOwnButtonEnableArrives) {
    ui::QvUiWidget* ok = W("layLogin.frmLogin.btOK");
    Fill("", "", false);
    Click("layLogin.frmLogin.btOK");
    EXPECT_FALSE(ok->IsEnabled()) << "disabled after an invalid login too";
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evButtonEnable, ok->GetId() + 1000);
    EXPECT_FALSE(ok->IsEnabled());
    Advance(2999);
    EXPECT_FALSE(ok->IsEnabled());
    Advance(1);
    EXPECT_TRUE(ok->IsEnabled());
}

// Builds a refusal as the layer reads it: the time first, then the reason, either of which may be
// left out to make a short packet. The data is written in one packet and loaded into a second,
// which is returned ready to read from its start.
qv_base::QvMemPacket RefusalPacket(bool withTime, const char* reason) {
    qv_base::QvMemPacket written;
    EXPECT_TRUE(written.Reserve(256, 64));
    written.BeginWrite();
    if (withTime) {
        EXPECT_TRUE(written.WriteValue(uint32_t(1225000000)));
    }
    if (reason) {
        EXPECT_TRUE(written.WriteString(reason));
    }
    qv_base::QvMemPacket reading;
    // A packet keeps bytes and bits in separate buffers, so both are passed on with the positions
    // their writing reached.
    EXPECT_TRUE(reading.LoadData(written.GetBuffer(), written.GetBytePos(), written.GetBitBuffer(), written.GetBitPos()));
    reading.BeginRead();
    return reading;
}

TEST_F(UiLayerLoginTest, RefusalTextsByCode) {
    // The ban text shows a local time, so the zone is fixed first: 1225000000 is 2008-10-26
    // 05:46:40 in UTC, shown without its seconds.
    setenv("TZ", "UTC", 1);
    tzset();
    const auto T = [](const char* key) { return std::string(UiText(key)); };
    struct Case {
        int code;
        bool withTime;
        const char* reason;
        std::string text;
    };
    // Codes may share a text, as 2 and 3 or 11 and 12 do, so the number is added in brackets to
    // tell them apart. Code 14 alone takes its text from the packet, and gives nothing when a part
    // is absent.
    const Case cases[] = {
        {5, false, nullptr, T("msg_login1") + " (5)"},
        {2, false, nullptr, T("msg_login2") + " (2)"},
        {3, false, nullptr, T("msg_login2") + " (3)"},
        {11, false, nullptr, T("msg_login3") + " (11)"},
        {12, false, nullptr, T("msg_login3") + " (12)"},
        {16, false, nullptr, T("msg_login14") + " (16)"},
        {17, false, nullptr, T("msg_login15") + " (17)"},
        {20, false, nullptr, T("msg_login20") + " (20)"},
        {21, false, nullptr, T("msg_login21") + " (21)"},
        {-1, false, nullptr, T("msg_login1") + " (-1)"},
        {14, true, "X", T("msg_login9") + "\r\n2008-10-26 05:46" + "\r\n" + T("msg_login10") + "X (14)"},
        {14, false, nullptr, ""},   // no time: logged, nothing shown
        {14, true, nullptr, ""},    // no reason: logged, nothing shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        qv_base::QvMemPacket packet = RefusalPacket(c.withTime, c.reason);
        EXPECT_EQ(UiLayerLogin::LoginFailText(c.code, &packet), c.text);
    }
    // Without a packet there is no text, even for code 5, which gets its text above from an empty
    // packet.
    EXPECT_EQ(UiLayerLogin::LoginFailText(5, nullptr), "");
    EXPECT_TRUE(m_pLog->Contains("LOG_PROCESS_ERROR(pPacket)"));
    EXPECT_TRUE(m_pLog->Contains("LOG_PROCESS_ERROR(nRetCode)"));

    // Reading moves a packet's position, so the event gets a newly built one. The expected text is
    // cases[10], the code 14 entry that has both time and reason.
    qv_base::QvMemPacket packet = RefusalPacket(true, "X");
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evLoginFail, int8_t(14), static_cast<void*>(&packet));
    EXPECT_EQ(BoxText(), cases[10].text);
    EXPECT_EQ(VisibleBoxes(), 1);
    unsetenv("TZ");
    tzset();
}

// The connecting box is reused: each connection event replaces its text while it is open. Once it
// has been answered, a failure event must not open a new one.
TEST_F(UiLayerLoginTest, ConnectionEventsRewriteTheConnectingBoxWhileItIsOpen) {
    Fill("bob", "pw", false);
    ASSERT_TRUE(m_pLogin->Login());
    ASSERT_NE(m_pLogin->GetConnectingBox(), nullptr);
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evConnectServer);
    EXPECT_EQ(BoxText(), UiText("login_connect_successful"));
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evDisconnectServer);
    EXPECT_EQ(BoxText(), UiText("server_disconnect"));
    // Answered with OK the box is gone: later events leave it alone.
    ASSERT_NE(BoxButton(true), nullptr);
    ClickWidget(BoxButton(true));
    EXPECT_EQ(m_pLogin->GetConnectingBox(), nullptr);
    m_desktop->Update(10);
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evConnectFailed, int32_t(1));
    EXPECT_EQ(VisibleBoxes(), 0);
}

// A leading "$" marks the reason as a text key to look up; without it the reason is shown as it
// came. The second reason replaces the first, so one box remains.
TEST_F(UiLayerLoginTest, CloseReasonsAreShownAndKeysTranslated) {
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSystemCloseReason, "$msg_login4");
    EXPECT_EQ(BoxText(), UiText("msg_login4"));
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSystemCloseReason, "maintenance");
    EXPECT_EQ(BoxText(), "maintenance");
    EXPECT_EQ(VisibleBoxes(), 1);
}

// The refused addresses cover an empty string, other schemes, a local path and a leading dash. The
// two that begin with http or https but hold a space or a line break show that a good scheme is
// not enough.
TEST(UiOpenWebAddress, RefusesAnythingButPlainWebAddresses) {
    for (const char* address : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://host/x", "http://a b",
                                "https://host/\n--x", "-http://host", "/usr/bin/xterm"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(UiOpenWebAddress(address));
    }
}

}  // namespace
