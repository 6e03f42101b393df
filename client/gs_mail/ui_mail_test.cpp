// The mail windows on the sample interface: the layout's widgets, the tabs
// through real clicks, the rows' texts and colours, the boxes' limits, the
// minimap light, and the receive list drawn on llvmpipe against a reviewed
// reference.
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "gs_mail_clt.h"
#include "ui_mail.h"

#include "game_client.h"
#include "game_user.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"
#include "qvui_check_button.h"
#include "qvui_editbox.h"
#include "qvui_widget.h"
#include "misc_formatter.h"
#include "res_language.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemMail_Clt::s_classType};

constexpr const char* ROW1 = "layWorld.frmMail.fmAcceptMail.lbMailTeam";

struct MailWindowTest : gs_harness::GsHarnessTest {
    CGameSystemMail_Clt* mail = nullptr;
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(AddLanguageTable(QV_DATA_DIR "/local/cn/language/message.csv", nullptr));
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nmail = CGameSystemMail_Clt"));
        ASSERT_TRUE(ShowWorldLayer());
        mail = GetMailClt(&world);
        ASSERT_NE(mail, nullptr);
    }
    void TearDown() override {
        GsHarnessTest::TearDown();
        ReleaseLanguageTables();
    }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "inline")) ADD_FAILURE() << failure;
    }
    // Mails 1..count from "gm"; odd ids unread; mail 2 has run out.
    void Fill(int32_t count) {
        const uint32_t now = client->GetServerTime();
        SUserMail box;
        for (int32_t i = 1; i <= count; ++i) {
            SMail m;
            m.mailId = uint64_t(i);
            m.senderName = "gm" + std::to_string(i);
            m.title = "title " + std::to_string(i);
            m.read = i % 2 == 0 ? 1 : 0;
            m.limitTime = i == 2 ? int32_t(now) - 100 : int32_t(now) + 86400 * i + 5;
            if (i == 3) {
                m.hasAccessory = 1;
                m.accessory.money = 12345;
            }
            ASSERT_TRUE(box.AddMail(m));
        }
        qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        ASSERT_TRUE(box.Serialize(&packet));
        packet.BeginRead();
        EXPECT_TRUE(mail->GetChannel().Dispatch(CGameSystemMail_Clt::CMD_MAIL_UPDATE, &packet));
    }
    std::string Path(const char* part, int32_t row) {
        const std::string n = row == 0 ? "" : std::to_string(row + 1);
        return std::string(ROW1) + n + "." + part + n;
    }
    bool Checked(const char* path) {
        auto* check = dynamic_cast<ui::QvUiCheckButton*>(Widget(path));
        return check != nullptr && check->IsChecked();
    }
};

// The window starts hidden and opens on the receive tab at the NPC's
// answer; the tabs switch through clicks, and the active one stays active
// when clicked again; Escape's set and the text window.
TEST_F(MailWindowTest, TheWindowOpensOnTheReceiveTabAndTheTabsSwitch) {
    ASSERT_NE(Widget("layWorld.frmMail"), nullptr);
    EXPECT_FALSE(Widget("layWorld.frmMail")->IsVisible());
    EXPECT_FALSE(Widget("layWorld.frmMailTexts")->IsVisible());
    EXPECT_FALSE(Widget("layWorld.frmMiniMap.btmail")->IsVisible());
    Fill(3);
    Run("system mail\nsysevent mail QV_S2C_UserViewMail 5\n");
    EXPECT_TRUE(Widget("layWorld.frmMail.fmAcceptMail")->IsVisible());
    EXPECT_FALSE(Widget("layWorld.frmMail.frmSendMail")->IsVisible());
    EXPECT_TRUE(Checked("layWorld.frmMail.btnRecv"));
    EXPECT_FALSE(Checked("layWorld.frmMail.btnSend"));

    ASSERT_TRUE(Click("layWorld.frmMail.btnRecv"));   // the active tab
    EXPECT_TRUE(Checked("layWorld.frmMail.btnRecv"));
    EXPECT_TRUE(Widget("layWorld.frmMail.fmAcceptMail")->IsVisible());
    ASSERT_TRUE(Click("layWorld.frmMail.btnSend"));
    EXPECT_TRUE(Checked("layWorld.frmMail.btnSend"));
    EXPECT_FALSE(Checked("layWorld.frmMail.btnRecv"));
    EXPECT_TRUE(Widget("layWorld.frmMail.frmSendMail")->IsVisible());
    EXPECT_FALSE(Widget("layWorld.frmMail.fmAcceptMail")->IsVisible());
    ASSERT_TRUE(Click("layWorld.frmMail.btnSend"));
    EXPECT_TRUE(Checked("layWorld.frmMail.btnSend"));
    ASSERT_TRUE(Click("layWorld.frmMail.btnRecv"));
    EXPECT_TRUE(Widget("layWorld.frmMail.fmAcceptMail")->IsVisible());

    // A row's click opens the text window with the mail and asks to read it.
    ASSERT_TRUE(Click(Path("btMailName", 0).c_str()));
    EXPECT_TRUE(Checked(Path("btMailName", 0).c_str()));
    EXPECT_TRUE(Widget("layWorld.frmMailTexts")->IsVisible());
    EXPECT_EQ(Widget("layWorld.frmMailTexts.frmSendMailTexts.lbTextName")->GetText(), "gm1");
    EXPECT_EQ(Widget("layWorld.frmMailTexts.frmSendMailTexts.lbTextTitle")->GetText(), "title 1");
    EXPECT_FALSE(Widget("layWorld.frmMailTexts.frmSendMailTexts.lbGetA")->IsVisible());
    auto* text = dynamic_cast<ui::QvUiEditBox*>(Widget("layWorld.frmMailTexts.frmSendMailTexts.edbMail"));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->IsEnableInput());
    EXPECT_FALSE(text->TestFlag(ui::Flag::KeyboardEvent, false));
    // The money mail shows its money button and caption.
    ASSERT_TRUE(Click(Path("btMailName", 2).c_str()));
    EXPECT_FALSE(Checked(Path("btMailName", 0).c_str()));
    EXPECT_TRUE(Widget("layWorld.frmMailTexts.frmSendMailTexts.lbGetA")->IsVisible());
    EXPECT_TRUE(Widget("layWorld.frmMailTexts.frmSendMailTexts.btnA2")->IsVisible());
    EXPECT_FALSE(Widget("layWorld.frmMailTexts.frmSendMailTexts.btnA1")->IsVisible());
    ASSERT_TRUE(Click("layWorld.frmMailTexts.frmSendMailTexts.btMailClose"));
    EXPECT_FALSE(Widget("layWorld.frmMailTexts")->IsVisible());
    EXPECT_FALSE(Checked(Path("btMailName", 2).c_str()));

    // Cancel on the send tab hides the window and empties the form.
    ASSERT_TRUE(Click("layWorld.frmMail.btnSend"));
    Widget("layWorld.frmMail.frmSendMail.edbSendMailName")->SetText("bob");
    ASSERT_TRUE(Click("layWorld.frmMail.frmSendMail.btMailCancel"));
    EXPECT_FALSE(Widget("layWorld.frmMail")->IsVisible());
    EXPECT_EQ(Widget("layWorld.frmMail.frmSendMail.edbSendMailName")->GetText(), "");
}

// Rows: sender, title, days left (a passed limit: less than a day), the
// read and unread colours, and the light on the minimap.
TEST_F(MailWindowTest, RowsShowTheMailsAndTheLightFollowsUnreadMails) {
    Fill(7);
    mail->GetWindow()->Show();
    EXPECT_EQ(Widget(Path("lbMailPlayer", 0).c_str())->GetText(), "gm1");
    EXPECT_EQ(Widget(Path("lbMailInfo", 0).c_str())->GetText(), "title 1");
    char days[64] = {};
    (void)FormatText(days, sizeof days, GetMessageText("msg_mail_remain_days"), 1);
    EXPECT_EQ(Widget(Path("lbMailTime", 0).c_str())->GetText(), days);
    EXPECT_EQ(Widget(Path("lbMailTime", 1).c_str())->GetText(), GetMessageText("msg_mail_lessthan_oneday"));
    EXPECT_EQ(mail->GetWindow()->GetRecvForm()->GetRow(0).dwColour, CMailRecvForm::UNREAD_COLOUR);
    EXPECT_EQ(mail->GetWindow()->GetRecvForm()->GetRow(1).dwColour, CMailRecvForm::READ_COLOUR);
    EXPECT_TRUE(Widget("layWorld.frmMail.fmAcceptMail.btMailRight")->IsEnabled());
    EXPECT_FALSE(Widget("layWorld.frmMail.fmAcceptMail.btMailLeft")->IsEnabled());
    EXPECT_EQ(Widget("layWorld.frmMail.fmAcceptMail.lbMailPage")->GetText(), "1/2");
    ASSERT_TRUE(Click("layWorld.frmMail.fmAcceptMail.btMailRight"));
    EXPECT_EQ(Widget(Path("lbMailPlayer", 0).c_str())->GetText(), "gm7");
    EXPECT_EQ(Widget(Path("lbMailPlayer", 1).c_str())->GetText(), "");
    EXPECT_TRUE(Widget("layWorld.frmMail.fmAcceptMail.btMailLeft")->IsEnabled());
    EXPECT_EQ(Widget("layWorld.frmMail.fmAcceptMail.lbMailPage")->GetText(), "2/2");
    // The last mail of the second page goes: the list falls back to the first page.
    Fill(6);
    EXPECT_EQ(Widget("layWorld.frmMail.fmAcceptMail.lbMailPage")->GetText(), "1/1");

    Tick(2000);
    EXPECT_TRUE(Widget("layWorld.frmMiniMap.btmail")->IsVisible());
    Fill(0);
    Tick(2000);
    EXPECT_FALSE(Widget("layWorld.frmMiniMap.btmail")->IsVisible());
}

// The money boxes take digits only: six in the gold box, two in the others.
TEST_F(MailWindowTest, TheMoneyBoxesTakeDigitsWithinTheirLengths) {
    const struct {
        const char* path;
        int32_t digits;
    } boxes[] = {{"layWorld.frmMail.frmSendMail.edtMailGold", 6},
                 {"layWorld.frmMail.frmSendMail.edtMailAg", 2},
                 {"layWorld.frmMail.frmSendMail.edtMailCu", 2}};
    for (const auto& b : boxes) {
        auto* edit = dynamic_cast<ui::QvUiEditBox*>(Widget(b.path));
        ASSERT_NE(edit, nullptr) << b.path;
        EXPECT_TRUE(edit->IsNumberOnly()) << b.path;
        EXPECT_EQ(edit->GetMaxChar(), b.digits) << b.path;
    }
    auto* slot = Widget("layWorld.frmMail.frmSendMail.btnItem");
    EXPECT_TRUE(slot->TestFlag(ui::Flag::DragIn, false));
}

// The receive list (a read row, unread rows, the money mail's row selected,
// the page buttons) drawn by the real UI render device on llvmpipe, read
// back and compared with the reviewed reference testdata/mail_list.ppm:
// the window's area, every second pixel each way; every channel may differ
// by 3. The test fonts draw no glyphs, so the reference holds the window,
// the rows, the icons and the selection mark. After a reviewed change it is
// made again with
//   QV_MAIL_LIST_REFERENCE=$PWD/client/gs_mail/testdata/mail_list.ppm
//   qv_client_gs_mail_tests --gtest_filter='MailWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder).
using MailWindowLlvmpipe = gs_harness::LlvmpipeDesktopTest<MailWindowTest>;

TEST_F(MailWindowLlvmpipe, TheReceiveListLooksAsTheReferenceShows) {
    Fill(8);
    mail->GetWindow()->Show();
    mail->GetWindow()->GetRecvForm()->SelectRow(2);
    mail->GetWindow()->GetDetailForm()->Hide();   // the list alone
    mail->GetWindow()->GetRecvForm()->SetSelection(2);
    ui::QvUiWidget* frame = Widget("layWorld.frmMail");
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // The envelope's body is pale in every row; the selected row's button
    // differs from an unselected one.
    const auto at = [&](const std::string& path, int32_t dx, int32_t dy) {
        const ui::SUiRect r = Widget(path.c_str())->GetRect();
        return pixels[size_t(r.top + dy) * WIDTH + size_t(r.left + dx)] & 0xffffff;
    };
    EXPECT_GT(at(Path("btMailName", 0), 8, 12) & 0xff, 0x80u) << std::hex << at(Path("btMailName", 0), 8, 12);
    EXPECT_NE(at(Path("btMailName", 2), 8, 12), at(Path("btMailName", 0), 8, 12));

    const ui::SUiRect r = frame->GetRect();
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_MAIL_TESTDATA "/mail_list.ppm",
                                                        "QV_MAIL_LIST_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace
