#include "gs_mail_clt.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using qv_base::QvMemPacket;

namespace {

SMail Mail(uint64_t id, const char* title, uint8_t read) {
    SMail mail;
    mail.mailId = id;
    mail.senderName = "gm";
    mail.title = title;
    mail.read = read;
    return mail;
}

struct MailClientTest : game_test::GameTest {
    CGameWorld world;
    CGameSystemMail_Clt* mail = nullptr;
    void SetUp() override {
        GameTest::SetUp();
        mail = static_cast<CGameSystemMail_Clt*>(
            world.AddGameSystem("mail", std::make_unique<CGameSystemMail_Clt>()));
        ASSERT_TRUE(mail->Init(nullptr));
    }
    void TearDown() override {
        world.Shutdown();
        GameTest::TearDown();
    }
    // The command's payload as the server writes it, read back by the system.
    void List(std::initializer_list<SMail> mails) {
        SUserMail box;
        for (const SMail& m : mails) ASSERT_TRUE(box.AddMail(m));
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
        for (const SMail& m : mail->GetLocalMailbox()->GetMails())
            titles += m.title + (m.read ? "+" : "-") + " ";
        return titles;
    }
};

// Before the world names the local player the mails wait; 1402 adds, removes
// or changes only the read and taken flags; the player then takes the
// mailbox over, and it goes with him when he leaves the world.
TEST_F(MailClientTest, UpdatesFillTheWaitingMailboxThePlayerTakesOver) {
    List({Mail(1, "a", 0), Mail(2, "b", 0)});
    EXPECT_EQ(Titles(), "a- b- ");
    One(CGameSystemMail_Clt::UPDATE_CHANGE, Mail(2, "changed", 1));
    EXPECT_EQ(Titles(), "a- b+ ");                       // the title stays
    One(CGameSystemMail_Clt::UPDATE_CHANGE, Mail(9, "x", 1));   // unknown: nothing
    One(CGameSystemMail_Clt::UPDATE_ADD, Mail(3, "c", 0));
    One(CGameSystemMail_Clt::UPDATE_ADD, Mail(3, "again", 0));
    EXPECT_NE(logText.find("SUserMail::AddMail Error: repeated"), std::string::npos) << logText;
    One(CGameSystemMail_Clt::UPDATE_REMOVE, Mail(1, "", 0));
    One(7, Mail(2, "other kind", 0));
    EXPECT_EQ(Titles(), "b+ c- ");

    auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(mail->GetMailbox(user), nullptr);
    broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
    SUserMail* box = mail->GetMailbox(user);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetMails().size(), 2u);
    EXPECT_EQ(user->GetSystemData(mail->GetIndex()), box);

    // A list of none empties it; leaving the world takes the mailbox away.
    QvMemPacket none(16, 8);
    none.BeginWrite();
    const uint32_t zero = 0;
    none.WriteValue(zero);
    none.BeginRead();
    SUserMail* waiting = mail->GetLocalMailbox();   // no local player here: the waiting one
    ASSERT_NE(waiting, box);
    broadcast.SendEvent(&g_evcre_leave_world, static_cast<CGameCreature*>(user));
    EXPECT_EQ(mail->GetMailbox(user), nullptr);
    EXPECT_EQ(user->GetSystemData(mail->GetIndex()), nullptr);
    EXPECT_TRUE(mail->GetChannel().Dispatch(CGameSystemMail_Clt::CMD_MAIL_UPDATE, &none));
    EXPECT_TRUE(mail->GetLocalMailbox()->GetMails().empty());
}

}  // namespace
