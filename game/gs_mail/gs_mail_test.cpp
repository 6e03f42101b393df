/*
 * Checks mails and the mail list by sending them through packets and dictionaries and comparing
 * what comes back. The fixture registers one item class and builds small mails from an id, so a
 * title or an amount of money tells which mail was read. Written packets are loaded into a second
 * packet before reading, and broken input is made by cutting such bytes or by hand. Ownership is
 * checked by comparing item addresses, and several refusals are also checked by their log lines.
 */
#include "gs_mail.h"

#include "gs_item_test_util.h"
#include "gs_npc_entry_registry.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using qv_base::QvMemPacket;

namespace {

constexpr int32_t SWORD = 2001;

// A reading copy of everything written into a packet, bits included.
std::unique_ptr<QvMemPacket> Reread(const QvMemPacket& written) {
    // The packet keeps bytes and bits in separate buffers with separate sizes; both are loaded, so
    // the reader also gets whatever was written as bits.
    auto in = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in->LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(),
                             written.GetContentBits()));
    return in;
}

struct MailTest : ItemSystemTest {
    void SetUp() override {
        ItemSystemTest::SetUp();
        // The class has to be registered before a test calls CreateItem(SWORD).
        AddClass(SWORD, 1);
    }
    // Builds an unread mail whose title comes from its id, so id 5 gives "t5".
    SMail Mail(uint64_t id, bool withItem = false, uint32_t money = 0) {
        SMail mail;
        mail.mailId = id;
        mail.senderId = 7;
        mail.senderName = "gm";
        mail.receiverId = 9;
        mail.receiverName = "hero";
        mail.title = "t" + std::to_string(id);
        mail.content = "c";
        mail.limitTime = 1000;
        mail.startTime = 900;
        // Money alone also counts as an attachment; with neither item nor money the flag stays 0.
        if (withItem || money) {
            mail.hasAccessory = 1;
            if (withItem) mail.accessory.item = system.CreateItem(SWORD);
            mail.accessory.money = money;
        }
        return mail;
    }
    // Holds the lines logged during a test, so a Count of 1 shows that a refusal was logged
    // exactly once.
    qv_test::ScopedLogCapture log;
};

// Each limit is tried at its last accepted length and one byte above it: 32 and 33 for titles, 512
// and 513 for contents. Empty text separates the two rules, being refused as a title and accepted
// as content.
TEST_F(MailTest, TitleAndContentLimitsCountBytes) {
    const std::string t32(32, 'a'), t33(33, 'a'), c512(512, 'b'), c513(513, 'b');
    EXPECT_TRUE(CGameSystemMail::IsValidTitle(t32.c_str()));
    EXPECT_FALSE(CGameSystemMail::IsValidTitle(t33.c_str()));
    EXPECT_FALSE(CGameSystemMail::IsValidTitle(""));
    EXPECT_FALSE(CGameSystemMail::IsValidTitle(nullptr));
    EXPECT_TRUE(CGameSystemMail::IsValidContent(c512.c_str()));
    EXPECT_TRUE(CGameSystemMail::IsValidContent(""));
    EXPECT_FALSE(CGameSystemMail::IsValidContent(c513.c_str()));
    EXPECT_FALSE(CGameSystemMail::IsValidContent(nullptr));
    EXPECT_FALSE(CGameSystemMail::CanAttach(nullptr));
}

TEST_F(MailTest, AListOfSixtyGoesOutAsFiftyAndReadsBack) {
    SUserMail mails;
    // The money equals the id and even ids also carry an item, so mail 7 has 7 money and no item
    // while mail 8 has both. A mail read back in the wrong place would show.
    for (uint64_t id = 1; id <= 60; ++id) ASSERT_TRUE(mails.AddMail(Mail(id, id % 2 == 0, uint32_t(id))));
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(mails.Serialize(&out));
    // The count is the first thing in the message, so it can be copied straight from the start of
    // the buffer.
    uint32_t count = 0;
    std::memcpy(&count, out.GetBuffer(), 4);
    EXPECT_EQ(count, 50u);
    SUserMail read;
    ASSERT_TRUE(read.Unserialize(Reread(out).get()));
    ASSERT_EQ(read.GetMails().size(), 50u);
    for (uint64_t id = 1; id <= 50; ++id) {
        SMail* m = read.FindMail(id);
        ASSERT_NE(m, nullptr) << id;
        EXPECT_EQ(m->title, "t" + std::to_string(id));
        EXPECT_EQ(m->accessory.item != nullptr, id % 2 == 0);
        EXPECT_EQ(m->accessory.money, uint32_t(id));
    }
    // Mail 51 is the first one past the limit: the oldest entries are sent, not the newest.
    EXPECT_EQ(read.FindMail(51), nullptr);
    EXPECT_TRUE(read.HasUnread());
}

TEST_F(MailTest, ATakenAttachmentIsWrittenWithoutItsItem) {
    SMail mail = Mail(5, true, 300);
    std::unique_ptr<CItemInstance> taken = mail.accessory.TakeItem();
    ASSERT_NE(taken, nullptr);
    // Only the flag is set and the amount stays 300, so the zero money byte below comes from the
    // writer looking at the flag.
    mail.accessory.moneyTaken = 1;
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(mail.accessory.Serialize(&out));
    ASSERT_EQ(out.GetContentBytes(), 4);
    EXPECT_EQ(out.GetBuffer()[0], 0);   // no item
    EXPECT_EQ(out.GetBuffer()[1], 0);   // no money
    EXPECT_EQ(out.GetBuffer()[2], 1);   // item taken
    EXPECT_EQ(out.GetBuffer()[3], 1);   // money taken
    SMailAccessory back;
    back.item = system.CreateItem(SWORD);   // a read replaces what was there
    ASSERT_TRUE(back.Serialize(Reread(out).get()));
    EXPECT_EQ(back.item, nullptr);
    EXPECT_EQ(back.itemTaken, 1);
    // Releasing a mail whose item was taken frees nothing.
    mail.ReleaseAccessory();
    EXPECT_NE(taken, nullptr);
}

TEST_F(MailTest, TheStoredFormKeepsTheAttachment) {
    SMail mail = Mail(8, true, 250);
    mail.read = 1;
    mail.para1 = -3;
    mail.para2 = 4;
    qv_base::QvDict dict;
    ASSERT_TRUE(mail.Save(&dict));
    EXPECT_EQ(dict.Find("mailid"), nullptr);
    // The default of 99 would come back if the key were absent, so 0 proves that Save wrote it.
    EXPECT_EQ(dict.GetInt("deletetime", 99), 0);
    // The key is supplied by hand as a float to show that Load accepts another numeric type and
    // drops the fraction: 8.7 becomes 8.
    dict.GetOrAdd("mailid")->SetFloat(8.7f);
    SMail back;
    ASSERT_TRUE(back.Load(&dict));
    EXPECT_EQ(back.mailId, 8u);
    EXPECT_EQ(back.senderName, "gm");
    EXPECT_EQ(back.receiverId, 9u);
    EXPECT_EQ(back.read, 1);
    EXPECT_EQ(back.para1, -3);
    EXPECT_EQ(back.limitTime, 1000);
    ASSERT_NE(back.accessory.item, nullptr);
    EXPECT_EQ(back.accessory.item->GetClassId(), SWORD);
    EXPECT_EQ(back.accessory.money, 250u);
    // A mail that says it has an attachment but holds none fails.
    dict.Remove("accessory");
    SMail broken;
    EXPECT_FALSE(broken.Load(&dict));
    // The length is passed separately because the value contains a zero byte, which would end it
    // as a C string.
    dict.SetBinary("accessory", "\x02\x00\x01", 3);
    EXPECT_FALSE(broken.Load(&dict));
    EXPECT_FALSE(broken.Load(nullptr));
}

TEST_F(MailTest, EachMailOwnsItsItemAlone) {
    SUserMail mails;
    SMail mail = Mail(1, true);
    ASSERT_TRUE(mails.AddMail(mail));
    ASSERT_NE(mails.FindMail(1)->accessory.item, nullptr);
    // Different addresses prove that the list holds a clone; a shared item would be freed twice,
    // once by the list and once by the local mail.
    EXPECT_NE(mails.FindMail(1)->accessory.item.get(), mail.accessory.item.get());
    EXPECT_FALSE(mails.AddMail(Mail(1)));
    EXPECT_EQ(log.Count("SUserMail::AddMail Error: repeated\n"), 1);
    EXPECT_EQ(mails.GetMails().size(), 1u);
    SMail other = Mail(2, true);
    EXPECT_FALSE(mails.UpdateMail(2, other));
    // The id must match the entry being overwritten. The title "t2" then shows that the rest came
    // from the other mail.
    other.mailId = 1;
    ASSERT_TRUE(mails.UpdateMail(1, other));
    EXPECT_EQ(mails.FindMail(1)->title, "t2");
    EXPECT_NE(mails.FindMail(1)->accessory.item.get(), other.accessory.item.get());
    mails.FindMail(1)->read = 1;
    EXPECT_FALSE(mails.HasUnread());
    // A second mail is needed so that removing mail 1 can be seen to leave its neighbour in place.
    ASSERT_TRUE(mails.AddMail(Mail(3, true)));
    EXPECT_TRUE(mails.RemoveMail(1));
    EXPECT_FALSE(mails.RemoveMail(1));
    EXPECT_EQ(mails.GetMails().size(), 1u);
    EXPECT_EQ(mails.GetMails()[0].mailId, 3u);
    // What is left is freed with the list (the sanitiser's leak check watches).
}

TEST_F(MailTest, ABrokenListKeepsTheMailsBeforeTheFault) {
    SUserMail mails;
    for (uint64_t id = 1; id <= 3; ++id) ASSERT_TRUE(mails.AddMail(Mail(id, true)));
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(mails.Serialize(&out));
    // Cut inside the third mail's item.
    const std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes() - 3);
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), out.GetBitBuffer(), out.GetContentBits()));
    SUserMail read;
    EXPECT_FALSE(read.Unserialize(&in));
    // The first two mails are whole and stay; the third is dropped although only its last bytes
    // are missing.
    EXPECT_EQ(read.GetMails().size(), 2u);
    EXPECT_EQ(log.Count("a mail failed to read"), 1);
    // A count the bytes cannot hold is refused before anything is read.
    const uint8_t lying[] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
    // After the four count bytes only four remain, while a single mail needs at least
    // MIN_NET_BYTES, which is 24 + 12 + 1 + 4 + 4 + 1 = 46.
    QvMemPacket liar(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(liar.LoadData(lying, int32_t(sizeof(lying)), nullptr, 0));
    EXPECT_FALSE(read.Unserialize(&liar));
    // The list still held two mails from the read above, so being empty shows that a refused count
    // also discards the old contents.
    EXPECT_TRUE(read.GetMails().empty());
    EXPECT_EQ(log.Count("the mail count is more than the message holds"), 1);
}

TEST_F(MailTest, TheLostMailLogStaysOffUnlessEnabled) {
    qv_test::ScopedLogCapture all(qv_test::ScopedLogCapture::Where::Root);
    SMail mail = Mail(4, true, 10);
    mail.lost = 1;
    mail.content = "secret words";
    mail.ReleaseAccessory();
    EXPECT_EQ(all.Count("secret words"), 0);
    // The item is freed whether or not the log is enabled.
    EXPECT_EQ(mail.accessory.item, nullptr);
    EXPECT_FALSE(IsLostMailLogEnabled());
    EnableLostMailLog(true);
    SMail again = Mail(5, true, 10);
    again.lost = 1;
    again.ReleaseAccessory();
    // The switch is shared by the whole program, so it is turned off again before the checks and
    // later tests start with it off.
    EnableLostMailLog(false);
    EXPECT_EQ(all.Count("Sender  : gm\nRecever : hero\nTitle   : t5\n"), 1) << all.Text();
    EXPECT_EQ(all.Count("Money(0): 10\n"), 1);
    EXPECT_EQ(all.Count("Item(0) : "), 1);
}

TEST_F(MailTest, TheEntryLinksToTheMailWindowAndIsRegistered) {
    RegisterMailEntry();
    std::unique_ptr<CInteractive::CEntry> entry = CreateNpcEntry("mail");
    ASSERT_NE(entry, nullptr);
    const std::string text = CMailEntry::BuildText();
    EXPECT_NE(text.find("\" hlink=\"String:mail:NA?NA=0\" /> </Items></Line>"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(text.rfind("<Line/><Line><Items> <Item type=\"TEXT\" font=\"", 0), 0u);
    // One byte more than the text leaves room for the terminating zero; the buffer below lacks
    // that byte and is refused.
    std::string buffer(text.size() + 1, '#');
    EXPECT_TRUE(entry->GetEntryText(nullptr, 0, buffer.data(), int32_t(buffer.size())));
    EXPECT_STREQ(buffer.c_str(), text.c_str());
    std::string small(text.size(), '#');
    EXPECT_FALSE(entry->GetEntryText(nullptr, 0, small.data(), int32_t(small.size())));
    // The filler is intact, so no partial text was written.
    EXPECT_EQ(small, std::string(text.size(), '#'));
    // Takes the keyword out again so that the registration does not outlast the test.
    EXPECT_TRUE(UnregisterNpcEntry("mail"));
}

}  // namespace
