// The mail client on the client-system harness: the mailbox kept from
// commands 1401 and 1402 and the replies, the list's selection across
// removals, the unread light, the mail NPC's click and cursor, and the send
// form's checks and packet (without a desktop: the windows keep their state).
#include "gs_mail_clt.h"

#include "gs_harness.h"
#include "ui_mail.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_cursor.h"
#include "game_scene_test_util.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemMail_Clt::s_classType};

SMail Mail(uint64_t id, const char* title, uint8_t read = 0) {
    SMail mail;
    mail.mailId = id;
    mail.senderName = "gm";
    mail.title = title;
    mail.read = read;
    mail.limitTime = 1000000;
    return mail;
}

std::string Hex(const QvMemPacket& packet) {
    return gs_harness::ToHex(packet.GetBuffer(), size_t(packet.GetContentBytes()));
}

struct MailHarnessTest : gs_harness::GsHarnessTest {
    CGameSystemMail_Clt* mail = nullptr;
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nmail = CGameSystemMail_Clt"));
        mail = GetMailClt(&world);
        ASSERT_NE(mail, nullptr);
        ASSERT_NE(mail->GetWindow(), nullptr);
    }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "inline")) ADD_FAILURE() << failure;
    }
    void List(std::initializer_list<SMail> mails) {
        SUserMail box;
        for (const SMail& m : mails) ASSERT_TRUE(box.AddMail(m));
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        ASSERT_TRUE(box.Serialize(&packet));
        packet.BeginRead();
        EXPECT_TRUE(mail->GetChannel().Dispatch(CGameSystemMail_Clt::CMD_MAIL_UPDATE, &packet));
    }
    void Many(int32_t count) {
        SUserMail box;
        for (int32_t i = 1; i <= count; ++i)
            ASSERT_TRUE(box.AddMail(Mail(uint64_t(i), ("m" + std::to_string(i)).c_str(), 1)));
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        ASSERT_TRUE(box.Serialize(&packet));
        packet.BeginRead();
        EXPECT_TRUE(mail->GetChannel().Dispatch(CGameSystemMail_Clt::CMD_MAIL_UPDATE, &packet));
    }
    void One(int32_t kind, SMail one) {
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        packet.WriteValue(kind);
        ASSERT_TRUE(one.Serialize(&packet));
        packet.BeginRead();
        EXPECT_TRUE(mail->GetChannel().Dispatch(CGameSystemMail_Clt::CMD_MAIL_UPDATE_ONE, &packet));
    }
    std::string Titles() {
        std::string titles;
        for (const SMail& m : mail->GetLocalMailbox()->GetMails()) titles += m.title + (m.read ? "+" : "-") + " ";
        return titles;
    }
    // The mail requests sent since the last call: "read 7", "del 7", "take 7 1", "send HEX".
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        const std::pair<const qv_base::QvEventDef*, const char*> names[] = {
            {&g_evQV_C2S_UserReadMail, "read"}, {&g_evQV_C2S_UserDelMail, "del"},
            {&g_evQV_C2S_UserGetAccessory, "take"}, {&g_evQV_C2S_UserSendMail, "send"},
            {&g_evQV_C2S_Interactive, "interact"}};
        for (; sentRead < sent.size(); ++sentRead) {
            const gs_harness::SSentMessage& m = sent[sentRead];
            size_t at = m.id == 1017 ? 5 : m.id == 1016 ? 4 : m.bytes.size();
            if (at > m.bytes.size()) continue;
            const uint16_t event = uint16_t(m.bytes[at - 2] | m.bytes[at - 1] << 8);
            std::string line = "?" + std::to_string(event);
            for (const auto& [def, name] : names)
                if (def->GetRemoteID() == event) line = name;
            line += " | " + gs_harness::ToHex(m.bytes.data() + at, m.bytes.size() - at);
            out.push_back(line);
        }
        return out;
    }
    // One send request whose packet (after the flat block's header) is the payload.
    void ExpectSent(const std::string& payload) {
        const std::vector<std::string> got = Requests();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].rfind("send | ", 0), 0u) << got[0];
        EXPECT_NE(got[0].find(payload), std::string::npos) << got[0];
    }
    CMailRecvForm& List() { return *mail->GetWindow()->GetRecvForm(); }
    CMailSendForm& SendForm() { return *mail->GetWindow()->GetSendForm(); }
    CMailDetailForm& Detail() { return *mail->GetWindow()->GetDetailForm(); }
};

// 1401 replaces the mailbox; 1402 adds, removes, or changes only the read
// and taken flags; unknown ids and kinds change nothing; a repeated add is
// refused with its log line; 1401 with a count of 0 empties the list.
TEST_F(MailHarnessTest, CommandsKeepTheMailbox) {
    List({Mail(1, "a"), Mail(2, "b")});
    mail->GetWindow()->Show();
    EXPECT_EQ(Titles(), "a- b- ");
    EXPECT_TRUE(List().GetRow(1).bFilled);
    SMail changed = Mail(2, "changed", 1);
    One(CGameSystemMail_Clt::UPDATE_CHANGE, changed);
    EXPECT_EQ(Titles(), "a- b+ ");   // the title stays
    EXPECT_EQ(List().GetRow(1).dwColour, CMailRecvForm::READ_COLOUR);
    One(CGameSystemMail_Clt::UPDATE_CHANGE, Mail(9, "x", 1));
    One(CGameSystemMail_Clt::UPDATE_ADD, Mail(3, "c"));
    One(CGameSystemMail_Clt::UPDATE_ADD, Mail(3, "again"));
    EXPECT_NE(logText.find("SUserMail::AddMail Error: repeated"), std::string::npos) << logText;
    One(CGameSystemMail_Clt::UPDATE_REMOVE, Mail(1, ""));
    One(CGameSystemMail_Clt::UPDATE_REMOVE, Mail(8, ""));
    One(7, Mail(2, "other kind"));
    EXPECT_EQ(Titles(), "b+ c- ");
    EXPECT_TRUE(List().GetRow(1).bFilled);
    EXPECT_FALSE(List().GetRow(2).bFilled);

    Run("system mail\ncmd 1401 u32:0\n");
    EXPECT_EQ(Titles(), "");
    EXPECT_FALSE(List().GetRow(0).bFilled);

    // "cre enter world" raised again for the player keeps his mailbox.
    List({Mail(5, "kept")});
    SUserMail* box = mail->GetMailbox(user);
    broadcast.SendEvent(&g_evcre_enter_world, static_cast<CGameCreature*>(user));
    EXPECT_EQ(mail->GetMailbox(user), box);
    EXPECT_EQ(Titles(), "kept- ");
    // Leaving the world takes it away.
    broadcast.SendEvent(&g_evcre_leave_world, static_cast<CGameCreature*>(user));
    EXPECT_EQ(mail->GetMailbox(user), nullptr);
    EXPECT_EQ(user->GetSystemData(mail->GetIndex()), nullptr);
}

// One mail's network form, written and read back byte for byte; the
// client's lost-mail log stays off (no mail text reaches a log).
TEST_F(MailHarnessTest, TheMailFormBothWaysAndNoLostMailLog) {
    const std::string bytes =
        "01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 02 00 61 00 02 00 62 00 00 "
        "02 00 74 00 01 00 00 e8 03 00 00 84 03 00 00 00";
    SMail mail;
    mail.mailId = 1;
    mail.senderId = 2;
    mail.receiverId = 3;
    mail.senderName = "a";
    mail.receiverName = "b";
    mail.title = "t";
    mail.limitTime = 1000;
    mail.startTime = 900;
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    ASSERT_TRUE(mail.Serialize(&packet));
    EXPECT_EQ(Hex(packet), bytes);
    packet.BeginRead();
    SMail back;
    ASSERT_TRUE(back.Serialize(&packet));
    EXPECT_EQ(back.mailId, 1u);
    EXPECT_EQ(back.receiverName, "b");
    EXPECT_EQ(back.content, "");
    EXPECT_EQ(back.limitTime, 1000);
    EXPECT_EQ(back.startTime, 900);
    EXPECT_EQ(back.hasAccessory, 0);
    EXPECT_FALSE(IsLostMailLogEnabled());
}

// A list whose count lies or whose mail breaks off: the mails before stay,
// nothing past the bytes is made.
TEST_F(MailHarnessTest, ABrokenListKeepsWhatRead) {
    const struct {
        const char* what;
        const char* payload;
        const char* titles;
    } cases[] = {
        {"a count past the bytes", "ff ff ff ff", ""},
        {"one whole mail, then a cut one",
         "02 00 00 00 "
         "01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 02 00 61 00 02 00 62 00 00 "
         "02 00 74 00 01 00 00 e8 03 00 00 84 03 00 00 00 "
         "02 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 02 00 61 00 02 00 62 00 00 "
         "02 00 74 00 ff 00 78 78 78 78 78 78",
         "t- "},
    };
    for (const auto& c : cases) {
        List({Mail(9, "old")});
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(gs_harness::ParseHex(c.payload, bytes));
        EXPECT_EQ(Command(mail->GetIndex(), CGameSystemMail_Clt::CMD_MAIL_UPDATE, bytes), 0) << c.what;
        EXPECT_EQ(Titles(), c.titles) << c.what;
    }
}

// Removing a mail before the selected one keeps that mail selected, one row
// higher, while it stays on the shown page; when it moves to the previous
// page, or when the selected one goes, the selection is cleared.
TEST_F(MailHarnessTest, RemovalsKeepTheSelectedMail) {
    Many(9);
    mail->GetWindow()->Show();
    List().SelectRow(3);
    EXPECT_EQ(List().GetSelection(), 3);
    One(CGameSystemMail_Clt::UPDATE_REMOVE, Mail(2, ""));
    EXPECT_EQ(List().GetSelection(), 2);
    EXPECT_TRUE(Detail().IsVisible());
    EXPECT_EQ(Detail().GetMailId(), 4u);
    One(CGameSystemMail_Clt::UPDATE_REMOVE, Mail(9, ""));   // after it: nothing moves
    EXPECT_EQ(List().GetSelection(), 2);
    One(CGameSystemMail_Clt::UPDATE_REMOVE, Mail(4, ""));   // the selected one
    EXPECT_EQ(List().GetSelection(), -1);
    EXPECT_FALSE(Detail().IsVisible());

    // Mails 1 3 5 6 7 8: page 1 holds none... fill again for two pages.
    Many(8);
    List().OnClickNext();
    EXPECT_EQ(List().GetPage(), 1);
    EXPECT_TRUE(List().IsPrevEnabled());
    EXPECT_FALSE(List().IsNextEnabled());
    List().SelectRow(1);   // mail 8, index 7
    EXPECT_EQ(List().GetSelection(), 7);
    One(CGameSystemMail_Clt::UPDATE_REMOVE, Mail(1, ""));   // mail 8 becomes index 6, row 0
    EXPECT_EQ(List().GetSelection(), 6);
    One(CGameSystemMail_Clt::UPDATE_REMOVE, Mail(2, ""));   // index 5: the page before
    EXPECT_EQ(List().GetSelection(), -1);
    Requests();
}

// Six mails make one page; a seventh makes a second with one row.
TEST_F(MailHarnessTest, PagesOfSix) {
    Many(0);
    mail->GetWindow()->Show();
    EXPECT_STREQ(List().GetPageText(), "1/1") << "an empty box is one page";
    Many(6);
    EXPECT_FALSE(List().IsNextEnabled());
    EXPECT_FALSE(List().IsPrevEnabled());
    EXPECT_STREQ(List().GetPageText(), "1/1");
    Many(7);
    EXPECT_TRUE(List().IsNextEnabled());
    EXPECT_STREQ(List().GetPageText(), "1/2");
    List().OnClickNext();
    EXPECT_STREQ(List().GetPageText(), "2/2");
    EXPECT_EQ(List().RowsOnPage(), 1);
    EXPECT_TRUE(List().GetRow(0).bFilled);
    EXPECT_FALSE(List().GetRow(1).bFilled);
    EXPECT_TRUE(List().IsPrevEnabled());
    EXPECT_EQ(List().RowOfIndex(6), 0);
    EXPECT_EQ(List().RowOfIndex(5), -1);
}

// Clicking an unread mail asks to read it; the row turns to the read colour
// only when the reply arrives. The other replies.
TEST_F(MailHarnessTest, RepliesUpdateTheMailboxAndTheWindows) {
    List({Mail(1, "a"), Mail(2, "b", 1)});
    Run("system mail\nsysevent mail QV_S2C_UserViewMail 77\n");
    EXPECT_TRUE(mail->GetWindow()->IsVisible());
    EXPECT_EQ(mail->GetWindow()->GetNpcId(), 77);
    Run("sysevent mail QV_S2C_UserViewMail 78\n");   // already open: kept
    EXPECT_EQ(mail->GetWindow()->GetNpcId(), 77);

    List().SelectRow(0);
    EXPECT_EQ(Requests(), std::vector<std::string>{"read | 01 00 00 00 00 00 00 00"});
    EXPECT_EQ(List().GetRow(0).dwColour, CMailRecvForm::UNREAD_COLOUR);
    List().SelectRow(1);   // read already: no request
    EXPECT_TRUE(Requests().empty());
    Run("sysevent mail QV_S2C_UserReadMailRep 1 500000\n");
    EXPECT_EQ(List().GetRow(0).dwColour, CMailRecvForm::READ_COLOUR);
    EXPECT_EQ(mail->GetLocalMailbox()->FindMail(1)->limitTime, 500000);
    Run("sysevent mail QV_S2C_UserReadMailRep 1 9\n");
    EXPECT_NE(logText.find("CGameSystemMail_Clt::OnRecv_UserReadMailRep Error"), std::string::npos);
    EXPECT_EQ(mail->GetLocalMailbox()->FindMail(1)->limitTime, 500000);

    Run("sysevent mail QV_S2C_UserDelMailRep 1 0\n");   // refused: stays
    EXPECT_EQ(Titles(), "a+ b+ ");
    Run("sysevent mail QV_S2C_UserDelMailRep 1 1\n");
    EXPECT_EQ(Titles(), "b+ ");
    Run("sysevent mail QV_S2C_UserDelMailRep 1 1\n");
    EXPECT_NE(logText.find("CGameSystemMail_Clt::OnRecv_DelMailRep error"), std::string::npos);
    Run("sysevent mail QV_S2C_UserGetAccessoryRep 5 0 1\n");
    EXPECT_NE(logText.find("CGameSystemMail_Clt::OnRecv_UserGetAccessoryRep error"), std::string::npos);

    // A send reply: 1 clears the shown send form, another value only enables its button.
    mail->GetWindow()->OnClickSend();
    ASSERT_TRUE(SendForm().IsVisible());
    SendForm().SetTexts("bob", "hi", "text");
    SendForm().EnableSend(false);
    Run("sysevent mail QV_S2C_UserSendMailRep 0\n");
    EXPECT_TRUE(SendForm().IsSendEnabled());
    EXPECT_EQ(SendForm().GetText(CMailSendForm::W_RECEIVER), "bob");
    SendForm().EnableSend(false);
    Run("sysevent mail QV_S2C_UserSendMailRep 1\n");
    EXPECT_TRUE(SendForm().IsSendEnabled());
    EXPECT_EQ(SendForm().GetText(CMailSendForm::W_RECEIVER), "");
}

// The minimap's light follows unread mails at the 2000 ms timer.
TEST_F(MailHarnessTest, TheUnreadLightGoesWithinATimerPeriod) {
    List({Mail(1, "a")});
    Tick(2000);
    EXPECT_TRUE(mail->GetWindow()->IsMailLightOn());
    Run("system mail\nsysevent mail QV_S2C_UserReadMailRep 1 5\n");
    EXPECT_TRUE(mail->GetWindow()->IsMailLightOn());
    Tick(2000);
    EXPECT_FALSE(mail->GetWindow()->IsMailLightOn());
}

// A creature answering fixed interaction flags.
class CFlagCre final : public CTestCre {
public:
    int32_t GetInteractiveFlags(int32_t) const override { return flags; }
    int32_t flags = 0;
};

// The right click on a mail NPC asks the server to interact; the player
// himself, other NPCs and a ground-targeting cursor send nothing. The talk
// cursor over a mail NPC.
TEST_F(MailHarnessTest, TheMailNpcAnswersTheRightClickAndTheCursor) {
    CFlagCre npc;
    ASSERT_TRUE(npc.OnCreate(CTestCre::NPC, 999999));
    npc.SetId(7100);
    npc.SetWorld(&world);
    npc.EnterScene(scene, 1030.0f, 1000.0f, 0.0f);
    // The client's own sender sends only with a socket; the harness captures
    // the bytes before any socket is used, so any non-null one does.
    int socketStandIn = 0;
    client->GetClientSender().SetSocket(reinterpret_cast<QV_NetClient*>(&socketStandIn));
    client->GetClientSender().SetPacket(&outPacket);
    client->GetClientSender().SetMessageId(1016);
    int32_t kind = game_cursor_normal;
    mail->SetCursorHooks([&] { return kind; }, [&](int32_t k) { kind = k; });
    const struct {
        const char* what;
        int32_t flags;
        int32_t cursor;
        CGameCreature* target;
        size_t requests;
    } cases[] = {
        {"a mail NPC", 0x800, game_cursor_normal, &npc, 1},
        {"a mail NPC with more", 0x801, game_cursor_normal, &npc, 1},
        {"another NPC", 0x400, game_cursor_normal, &npc, 0},
        {"the ground-targeting cursor", 0x800, game_cursor_aoe, &npc, 0},
        {"the player himself", 0x800, game_cursor_normal, user, 0},
    };
    for (const auto& c : cases) {
        npc.flags = c.flags;
        kind = c.cursor;
        Requests();
        broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(c.target));
        const std::vector<std::string> sentNow = Requests();
        ASSERT_EQ(sentNow.size(), c.requests) << c.what;
        if (c.requests != 0) {
            EXPECT_EQ(sentNow[0], "interact | bc 1b 00 00") << c.what;
        }
    }
    npc.flags = 0x800;
    kind = game_cursor_normal;
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<void*>(&npc));
    EXPECT_EQ(kind, game_cursor_talk);
    broadcast.SendEvent(&g_evMouseMoveLeaveCre, static_cast<void*>(&npc));
    EXPECT_EQ(kind, game_cursor_normal);
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<void*>(user));
    EXPECT_EQ(kind, game_cursor_normal);
    mail->SetCursorHooks(nullptr, nullptr);
    client->GetClientSender().SetSocket(nullptr);
    client->GetClientSender().SetPacket(nullptr);
    npc.LeaveScene();
}

// The send packet's bytes, and the checks in their order.
TEST_F(MailHarnessTest, TheSendFormChecksInOrderAndWritesThePacket) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(WriteSendMailPacket(packet, "bob", "hi", "", false, 0, 0));
    EXPECT_EQ(Hex(packet), "04 00 62 6f 62 00 03 00 68 69 00 01 00 00 00");
    ASSERT_TRUE(WriteSendMailPacket(packet, "b", "t", "", true, 0x01020304, 5));
    EXPECT_EQ(Hex(packet), "02 00 62 00 02 00 74 00 01 00 00 01 01 04 03 02 01 05 00 00 00");
    ASSERT_TRUE(WriteSendMailPacket(packet, "b", "t", "x", true, 0, 7));
    EXPECT_EQ(Hex(packet), "02 00 62 00 02 00 74 00 02 00 78 00 01 00 07 00 00 00");

    mail->GetWindow()->Show();
    mail->GetWindow()->OnClickSend();
    user->GetAttr().Money = 2100000000;
    const std::string longTitle(33, 't'), longText(513, 'x');
    const struct {
        const char* what;
        const char* receiver;
        std::string title;
        std::string text;
        const char* gold;
        const char* silver;
        const char* copper;
        int64_t money;
        const char* refusal;
    } cases[] = {
        {"no receiver", "", "hi", "x", "", "", "", 2100000000, "msg_mail_recv_null"},
        {"no title", "bob", "", "x", "", "", "", 2100000000, "msg_mail_title_null"},
        {"a long title", "bob", longTitle, "x", "", "", "", 2100000000, "msg_mail_title_invalid"},
        {"no text", "bob", "hi", "", "", "", "", 2100000000, "msg_mail_content_null"},
        {"a long text", "bob", "hi", longText, "", "", "", 2100000000, "msg_mail_content_invalid"},
        {"more than he has", "bob", "hi", "x", "1", "", "", 9999, "msg_mail_notenough_money"},
        {"2000000000 copper", "bob", "hi", "x", "200000", "", "", 2100000000, "msg_mail_money_overflow"},
        {"429497 gold, past 32 bits", "bob", "hi", "x", "429497", "", "", 2100000000, "msg_mail_money_overflow"},
        {"999999 gold", "bob", "hi", "x", "999999", "99", "99", 2100000000, "msg_mail_money_overflow"},
        {"9 copper for the postage", "bob", "hi", "x", "", "", "", 9, "msg_mail_notenough_postage"},
        {"10 copper", "bob", "hi", "x", "", "", "", 10, ""},
        {"1999999999 copper", "bob", "hi", "x", "199999", "99", "99", 2100000000, ""},
    };
    for (const auto& c : cases) {
        user->GetAttr().Money = c.money;
        SendForm().Clear();
        SendForm().SetTexts(c.receiver, c.title, c.text, c.gold, c.silver, c.copper);
        chatsRead = chats.size();
        boxes.clear();
        Requests();
        EXPECT_EQ(SendForm().OnClickSendMail(), c.refusal) << c.what;
        if (*c.refusal != 0) {
            ASSERT_EQ(chats.size(), chatsRead + 1) << c.what;
            EXPECT_TRUE(SendForm().IsSendEnabled()) << c.what;
            EXPECT_TRUE(Requests().empty()) << c.what;
        } else {
            EXPECT_FALSE(SendForm().IsSendEnabled()) << c.what;
        }
    }
    // Money asks first: OK sends the attachment, Cancel enables the button.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Requests().empty());
    ASSERT_TRUE(boxes.back().onCancel);
    boxes.back().onCancel();
    EXPECT_TRUE(SendForm().IsSendEnabled());
    SendForm().SetTexts("bob", "hi", "", "", "", "5");
    EXPECT_EQ(SendForm().OnClickSendMail(), "msg_mail_content_null");
    SendForm().SetTexts("bob", "hi", "x", "", "1", "5");
    EXPECT_EQ(SendForm().OnClickSendMail(), "");
    ASSERT_FALSE(boxes.empty());
    boxes.back().onOk();
    ExpectSent("04 00 62 6f 62 00 03 00 68 69 00 02 00 78 00 01 00 69 00 00 00");
    // Without any attachment the mail goes at once.
    SendForm().Clear();
    SendForm().SetTexts("bob", "hi", "x");
    EXPECT_EQ(SendForm().OnClickSendMail(), "");
    EXPECT_EQ(Requests().size(), 1u);
}

// An attached bag item lets the text be empty and goes by its runtime id;
// an item that may not be traded is refused; an item gone from the bag is
// no attachment.
TEST_F(MailHarnessTest, AnAttachedItemLetsTheTextBeEmpty) {
    CGsItem items;
    for (const auto& [id, trade] : {std::pair{7001, true}, std::pair{7002, false}}) {
        auto row = std::make_unique<CItemClass>();
        row->ID = uint16_t(id);
        row->Name = "herb";
        row->m_bCanTrade = trade;
        items.AddItemClass(std::move(row));
    }
    SetItemSystem(&items);
    CItemContainer* bags = user->GetItems();
    ASSERT_NE(bags, nullptr);
    if (bags->GetBagCount() == 0) bags->AddBag(0, 36);
    for (const auto& [cls, runtime, column] : {std::tuple{7001, 501u, 0}, std::tuple{7002, 502u, 1}}) {
        std::unique_ptr<CItemInstance> item = items.CreateItem(cls);
        ASSERT_NE(item, nullptr);
        item->m_RuntimeId = runtime;
        ASSERT_TRUE(bags->GetBag(0)->AddItemAt(item, 0, column));
    }
    mail->GetWindow()->Show();
    mail->GetWindow()->OnClickSend();
    SendForm().SetTexts("bob", "hi", "");
    EXPECT_EQ(SendForm().OnClickSendMail(), "msg_mail_content_null");
    SendForm().SetAttachment(501);
    EXPECT_EQ(SendForm().GetAttachment(), 501u);
    SendForm().SetTexts("bob", "hi", "");
    boxes.clear();
    Requests();
    EXPECT_EQ(SendForm().OnClickSendMail(), "");
    ASSERT_EQ(boxes.size(), 1u);
    boxes.back().onOk();
    ExpectSent("04 00 62 6f 62 00 03 00 68 69 00 01 00 00 01 01 f5 01 00 00 00 00 00 00");
    SendForm().Clear();
    EXPECT_EQ(SendForm().GetAttachment(), 0u);
    SendForm().SetAttachment(502);
    SendForm().SetTexts("bob", "hi", "");
    EXPECT_EQ(SendForm().OnClickSendMail(), "msg_mail_cannot_send");
    SendForm().SetAttachment(999);   // no such item
    EXPECT_EQ(SendForm().GetAttachment(), 0u);
    SendForm().Clear();
    EXPECT_TRUE(bags->GetBag(0)->RemoveItemAt(0, 0));
    EXPECT_TRUE(bags->GetBag(0)->RemoveItemAt(0, 1));
    SetItemSystem(nullptr);
}

// Text window: taking the item and the money, deleting with and without the
// question, and the emptied mail deleted when its window closes.
TEST_F(MailHarnessTest, TheTextWindowTakesDeletesAndDropsAnEmptiedMail) {
    SMail money = Mail(1, "money");
    money.hasAccessory = 1;
    money.accessory.money = 300;
    SMail plain = Mail(2, "plain", 1);
    List({money, plain});
    mail->GetWindow()->Show();
    List().SelectRow(0);
    Requests();
    EXPECT_TRUE(Detail().IsPartShown(CMailDetailForm::W_MONEY));
    EXPECT_FALSE(Detail().IsPartShown(CMailDetailForm::W_ITEM));
    Detail().OnClickGetMoney();
    EXPECT_FALSE(Detail().IsEnabled(CMailDetailForm::W_MONEY));
    EXPECT_EQ(Requests(), std::vector<std::string>{"take | 01 00 00 00 00 00 00 00 01 00 00 00"});
    // A failed take refreshes: the button is back.
    Run("system mail\nsysevent mail QV_S2C_UserGetAccessoryRep 1 1 0\n");
    EXPECT_TRUE(Detail().IsEnabled(CMailDetailForm::W_MONEY));
    // Deleting with money left asks; Cancel keeps it.
    Detail().OnClickDelete();
    ASSERT_EQ(boxes.size(), 1u);
    boxes.back().onCancel();
    EXPECT_TRUE(Detail().IsEnabled(CMailDetailForm::W_DELETE));
    EXPECT_TRUE(Requests().empty());
    // Closing with the money left deletes nothing.
    Detail().OnClickClose();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(List().GetSelection(), -1);
    // The money taken (1402 kind 3): closing now deletes it.
    List().SelectRow(0);
    SMail taken = money;
    taken.read = 1;
    taken.accessory.moneyTaken = 1;
    One(CGameSystemMail_Clt::UPDATE_CHANGE, taken);
    EXPECT_FALSE(Detail().IsPartShown(CMailDetailForm::W_MONEY));
    Requests();
    Detail().OnClickClose();
    EXPECT_EQ(Requests(), std::vector<std::string>{"del | 01 00 00 00 00 00 00 00"});
    // A mail without attachment is deleted at once, and not twice on closing.
    List().SelectRow(1);
    Requests();
    Detail().OnClickDelete();
    EXPECT_EQ(Requests(), std::vector<std::string>{"del | 02 00 00 00 00 00 00 00"});
    EXPECT_FALSE(Detail().IsVisible());
}

}  // namespace
