/*
 * Checks the name rules and the account and role stores against real text files, with each
 * file-based test working in a folder of its own. Changes go in through the stores' own calls or
 * as hand-written lines. They are then judged by the return value, by what a second store loads
 * from the same file, or by what the first store still holds after a refusal. Within a test the
 * steps build on each other: ids, role counts and stored names carry over, so adding or moving a
 * creation changes the numbers expected further down.
 */
#include "qvserver_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A folder that lives as long as one test. It must be created inside a test body, because its name
// is built from the running test's info, which is null at other times.
struct TempDir {
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("qvserver_store_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before its destructor left under the same name, so a test
        // for a missing file really finds none.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    // Also runs when an ASSERT fails, since that returns from the test body.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string File(const char* name) const { return (path / name).string(); }
    std::filesystem::path path;
};

// The stream closes on return, so the text is complete on disk before a store loads it. Binary
// mode keeps each "\n" a single byte on every platform.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One repeated byte makes the hexadecimal text easy to predict: 0xAB gives "ab" sixteen times, 32
// digits.
QvDigest Digest(uint8_t fill) {
    QvDigest d{};
    d.fill(fill);
    return d;
}

TEST(QvServerNames, AcceptsLettersDigitsAndWholeDoubleByteCharactersOnly) {
    struct Case {
        std::string name;
        int32_t result;
    };
    // The limit passed below is 16 bytes, so 17 letters are just one too many. The name with the
    // zero byte needs the explicit length 3, or the string would end after "a".
    const Case cases[] = {
        {"hero", QVS_NAME_OK},
        {"Hero_2-x", QVS_NAME_OK},
        {"\xC4\xE3\xBA\xC3", QVS_NAME_OK},          // two GBK characters
        {"a\xC4\x41", QVS_NAME_OK},                  // a trail byte may be a letter
        {"", QVS_NAME_LENGTH},
        {std::string(17, 'a'), QVS_NAME_LENGTH},
        {"../x", QVS_NAME_CHARACTER},
        {"a b", QVS_NAME_CHARACTER},
        {"a/b", QVS_NAME_CHARACTER},
        {"a\\b", QVS_NAME_CHARACTER},
        {"con.txt", QVS_NAME_CHARACTER},
        {"a\xC4", QVS_NAME_CHARACTER},               // a lead byte without its trail
        {"\xC4\x7F", QVS_NAME_CHARACTER},
        {"\x80\x41", QVS_NAME_CHARACTER},
        {std::string("a\0b", 3), QVS_NAME_CHARACTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(qvServerCheckName(c.name, QVS_ROLE_NAME_MAX), c.result);
    }
    EXPECT_TRUE(qvServerSameName("Hero", "hERO"));
    // 0x41 and 0x61 are 'A' and 'a' on their own, but after the lead byte 0xC4 they belong to two
    // different characters, so folding them would merge distinct names.
    EXPECT_FALSE(qvServerSameName("\xC4\x41", "\xC4\x61"));   // trail bytes compare exactly
    EXPECT_FALSE(qvServerSameName("hero", "heros"));
}

TEST(QvServerAccounts, SaveAndLoadKeepDigestsAndPins) {
    TempDir dir;
    CQvAccounts accounts;
    std::string error;
    ASSERT_TRUE(accounts.Add({"hero", Digest(0xAB), std::nullopt}, error));
    ASSERT_TRUE(accounts.Add({"pinned", Digest(0x01), Digest(0xFE)}, error));
    EXPECT_FALSE(accounts.Add({"HERO", Digest(0), std::nullopt}, error));   // taken, by case
    EXPECT_FALSE(accounts.Add({"a b", Digest(0), std::nullopt}, error));
    ASSERT_TRUE(accounts.Save(dir.File("accounts.txt"), error)) << error;
    const std::string text = ReadFile(dir.File("accounts.txt"));
    EXPECT_NE(text.find("hero abababababababababababababababab -\n"), std::string::npos) << text;

    CQvAccounts loaded;
    ASSERT_TRUE(loaded.Load(dir.File("accounts.txt"), error)) << error;
    ASSERT_EQ(loaded.GetCount(), 2u);
    // Lookup ignores ASCII case just as the check for a taken name does.
    const SQvAccount* pinned = loaded.Find("Pinned");
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->m_passwordMd5, Digest(0x01));
    ASSERT_TRUE(pinned->m_pinMd5.has_value());
    EXPECT_EQ(*pinned->m_pinMd5, Digest(0xFE));
    EXPECT_FALSE(loaded.Find("hero")->m_pinMd5.has_value());
}

TEST(QvServerAccounts, MissingFileIsEmptyAndBadLinesFailWithoutChangingTheStore) {
    TempDir dir;
    CQvAccounts accounts;
    std::string error;
    ASSERT_TRUE(accounts.Load(dir.File("none.txt"), error));
    EXPECT_EQ(accounts.GetCount(), 0u);
    // The comment line is skipped, so this text holds exactly one account.
    const std::string good = "# comment\nhero " + std::string(32, '0') + " -\n";
    WriteFile(dir.File("a.txt"), good);
    ASSERT_TRUE(accounts.Load(dir.File("a.txt"), error));
    const std::string bad[] = {
        "hero 0123\n",                                                    // too few fields, short digest
        "hero " + std::string(32, 'g') + " -\n",                           // not hexadecimal
        "../hero " + std::string(32, '0') + " -\n",                        // a name that leaves a folder
        "hero " + std::string(32, '0') + " -\nHERO " + std::string(32, '1') + " -\n",   // twice
        "hero " + std::string(32, '0') + " " + std::string(31, '1') + "\n",             // short PIN digest
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        WriteFile(dir.File("b.txt"), text);
        EXPECT_FALSE(accounts.Load(dir.File("b.txt"), error));
        EXPECT_NE(error.find("b.txt:"), std::string::npos) << error;
        // The account from a.txt must survive every refused text; a load that emptied the store
        // before parsing would already show 0 at the first one.
        EXPECT_EQ(accounts.GetCount(), 1u);
    }
    // The path exists but is no readable file, so it must not pass for the missing file that
    // counts as an empty store.
    EXPECT_FALSE(accounts.Load(dir.path.string(), error));   // a folder
}

TEST(QvServerRoles, CreateChecksNamesLooksAndLimitsAndSavesEachChange) {
    TempDir dir;
    CQvRoles roles;
    roles.SetPath(dir.File("roles.txt"));
    int64_t id = 0;
    // The look is passed as party, sex, head, hair, so this role has head 2 and hair 3.
    EXPECT_EQ(roles.Create("hero", "Blade", 1, 0, 2, 3, &id), QVS_CREATE_OK);
    EXPECT_EQ(id, 1);
    struct Case {
        std::string name;
        uint8_t party, sex, head, hair;
        uint8_t result;
    };
    // Only one role exists here, so the limit of four cannot hide the expected reason.
    const Case cases[] = {
        {"blade", 0, 0, 0, 0, QVS_CREATE_NAME_TAKEN},   // another case of a taken name
        {"a/b", 0, 0, 0, 0, QVS_CREATE_BAD_NAME},
        {"", 0, 0, 0, 0, QVS_CREATE_BAD_NAME},
        {"Fine", 5, 0, 0, 0, QVS_CREATE_BAD_LOOK},
        {"Fine", 0, 2, 0, 0, QVS_CREATE_BAD_LOOK},
        {"Fine", 0, 0, 5, 0, QVS_CREATE_BAD_LOOK},
        {"Fine", 0, 0, 0, 5, QVS_CREATE_BAD_LOOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roles.Create("hero", c.name, c.party, c.sex, c.head, c.hair, nullptr), c.result);
    }
    EXPECT_EQ(roles.Create("hero", "Two", 0, 1, 0, 0, nullptr), QVS_CREATE_OK);
    EXPECT_EQ(roles.Create("hero", "Three", 0, 1, 0, 0, nullptr), QVS_CREATE_OK);
    // Blade, Two, Three and this one fill the four places of the account.
    EXPECT_EQ(roles.Create("hero", "Four", 0, 1, 0, 0, nullptr), QVS_CREATE_OK);
    EXPECT_EQ(roles.Create("hero", "Five", 0, 1, 0, 0, nullptr), QVS_CREATE_TOO_MANY);
    // The limit counts per account, and the refused "Five" left its name free. Party, head and
    // hair are at their highest accepted value, 4.
    EXPECT_EQ(roles.Create("other", "Five", 4, 1, 4, 4, nullptr), QVS_CREATE_OK);

    CQvRoles loaded;
    std::string error;
    ASSERT_TRUE(loaded.Load(dir.File("roles.txt"), error)) << error;
    ASSERT_EQ(loaded.ListOf("HERO").size(), 4u);
    const SQvRole* blade = loaded.Find("hero", 1);
    ASSERT_NE(blade, nullptr);
    EXPECT_EQ(blade->m_strName, "Blade");
    // Hair 3 shifted by three bits is 24, plus head 2 gives 26; swapped head and hair would give
    // 19.
    EXPECT_EQ(blade->GetAppearance(), (0 << 6) | (3 << 3) | 2);
    EXPECT_EQ(loaded.Find("other", 1), nullptr);   // not the other account's
    // Ids go on after the highest one read.
    int64_t next = 0;
    loaded.SetPath(dir.File("roles.txt"));
    // Also frees a place, without which the creation below would be refused as one too many.
    ASSERT_TRUE(loaded.Delete("hero", 1));
    EXPECT_FALSE(loaded.Delete("hero", 1));
    EXPECT_EQ(loaded.Create("hero", "Again", 0, 0, 0, 0, &next), QVS_CREATE_OK);
    // The five accepted roles took ids 1 to 5 and the refused ones took none. The deleted id 1 is
    // not handed out again.
    EXPECT_EQ(next, 6);
}

TEST(QvServerRoles, AFailedSaveTakesTheChangeBack) {
    TempDir dir;
    CQvRoles roles;
    roles.SetPath(dir.File("roles.txt"));
    ASSERT_EQ(roles.Create("hero", "Blade", 0, 0, 0, 0, nullptr), QVS_CREATE_OK);
    // A path below a plain file cannot be written.
    WriteFile(dir.File("plain"), "x");
    roles.SetPath(dir.File("plain") + "/roles.txt");
    // Name, look and count are all acceptable, so only the save can fail.
    EXPECT_EQ(roles.Create("hero", "Other", 0, 0, 0, 0, nullptr), QVS_CREATE_NOT_SAVED);
    EXPECT_FALSE(roles.Delete("hero", 1));
    EXPECT_EQ(roles.GetCount(), 1u);
    ASSERT_EQ(roles.ListOf("hero").size(), 1u);
    EXPECT_EQ(roles.ListOf("hero")[0]->m_strName, "Blade");
    // The next good save has the same ids as if the failed one never happened.
    roles.SetPath(dir.File("roles.txt"));
    int64_t id = 0;
    EXPECT_EQ(roles.Create("hero", "Other", 0, 0, 0, 0, &id), QVS_CREATE_OK);
    // The failed creation gave back both its name and its id: Blade holds 1, so the next is 2.
    EXPECT_EQ(id, 2);
}

TEST(QvServerRoles, BadLinesFailTheLoad) {
    TempDir dir;
    CQvRoles roles;
    std::string error;
    // A full line has eight fields, with the party in fourth place. The last id has twenty digits,
    // more than a signed 64-bit number can hold, and must be refused rather than wrapped or cut.
    const std::string bad[] = {
        "hero 1 Blade 0 0 0 0\n",           // a field missing
        "hero 1 Blade 5 0 0 0 1\n",         // party out of range
        "hero x Blade 0 0 0 0 1\n",
        "hero 1 Bl/de 0 0 0 0 1\n",
        "hero 1 Blade 0 0 0 0 1\nhero 1 Other 0 0 0 0 1\n",   // id twice
        "hero 99999999999999999999 Blade 0 0 0 0 1\n",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        WriteFile(dir.File("r.txt"), text);
        EXPECT_FALSE(roles.Load(dir.File("r.txt"), error));
    }
}

}  // namespace
