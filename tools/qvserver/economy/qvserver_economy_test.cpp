// The economy store beside the roles file: what it reads back it writes out
// the same, a deleted role's records go from it, and a line that is not a
// bank or mail record is refused with its file and line, the store left empty.
#include "qvserver_economy.h"

#include "gs_mail.h"
#include "qv_dict.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

TEST(QvServerEconomy, TheStoreReadsBackWhatItWritesAndRefusesOtherLines) {
    qv_test::ScratchDir dir{"qvserver_economy"};
    const std::string roles = dir / "roles.txt";
    qv_base::QvDict record;
    record.GetOrAdd("bankmoney")->SetInt(5);
    std::string hex;
    ASSERT_TRUE(QvsDictToHex(record, &hex));
    qv_base::QvDict back;
    ASSERT_TRUE(QvsHexToDict(hex, &back));
    EXPECT_EQ(back.GetInt("bankmoney", 0), 5);

    // A mail with money keeps its stored form through the store's text.
    SMail mail;
    mail.title = "t";
    mail.hasAccessory = 1;
    mail.accessory.money = 100;
    qv_base::QvDict stored;
    ASSERT_TRUE(mail.Save(&stored));
    std::string mailHex;
    ASSERT_TRUE(QvsDictToHex(stored, &mailHex));
    qv_base::QvDict read;
    ASSERT_TRUE(QvsHexToDict(mailHex, &read));
    SMail loaded;
    ASSERT_TRUE(loaded.Load(&read));
    EXPECT_EQ(loaded.title, "t");
    EXPECT_EQ(loaded.accessory.money, 100u);

    CQvEconomy none(nullptr);
    std::string error;
    ASSERT_TRUE(none.Open(roles, error)) << error;   // no file yet: an empty store
    const std::string header = none.ToText();

    const std::string good = header + "bank 3 " + hex + "\nmail 3 9 " + hex + "\n";
    std::ofstream(roles + ".economy") << good;
    CQvEconomy economy(nullptr);
    ASSERT_TRUE(economy.Open(roles, error)) << error;
    EXPECT_EQ(economy.ToText(), good);
    // A deleted role's records go, and the file follows.
    economy.Forget(4);
    EXPECT_EQ(economy.ToText(), good);
    economy.Forget(3);
    EXPECT_EQ(economy.ToText(), header);
    CQvEconomy reread(nullptr);
    ASSERT_TRUE(reread.Open(roles, error)) << error;
    EXPECT_EQ(reread.ToText(), header);

    const struct {
        const char* line;
    } bad[] = {{"bank 3"}, {"bank 0 00"}, {"mail 3 0 00"}, {"chest 3 00"}, {"bank 3 0g"}, {"bank 3 abc"}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.line);
        std::ofstream(roles + ".economy") << header << c.line << "\n";
        CQvEconomy refused(nullptr);
        EXPECT_FALSE(refused.Open(roles, error));
        EXPECT_NE(error.find("roles.txt.economy:2:"), std::string::npos) << error;
        EXPECT_EQ(refused.ToText(), header);
    }
}

}  // namespace
