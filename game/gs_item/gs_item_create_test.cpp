/*
 * Checks the item text form in both directions: single specs, the clause splitter, the versioned
 * list, and item instances loaded from text and written back. Most cases are tables of input and
 * expected result, run in a loop under SCOPED_TRACE so that a failure names its text. Expected log
 * messages are compared as literal text, so a change of wording in the readers shows up here too.
 */
#include "gs_item_test_util.h"

#include "qv_clock.h"
#include "qv_test_log.h"

namespace {

// A spec without a reward is valid only when its class exists, so the ids used below are
// registered here. 4242 is left out on purpose of the tables: it stands for an unknown class.
struct CreateText : ItemSystemTest {
    void SetUp() override {
        ItemSystemTest::SetUp();
        AddClass(1203, 3, true, 1, 20);
        AddClass(1);
        AddClass(2);
    }
};

}  // namespace

TEST_F(CreateText, SpecAndTextBothWays) {
    struct Case {
        const char* text;
        uint16_t classId;
        int32_t count, colour, level;
    };
    // The second row has count 1, which is not written; reading it back relies on the default
    // count of 1.
    const Case cases[] = {
        {"i=1203;%=5;c=2;L=30;", 1203, 5, 2, 30},
        {"i=1203;c=2;L=30;", 1203, 1, 2, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCreateItem spec;
        spec.classId = c.classId;
        spec.count = c.count;
        spec.colour = c.colour;
        spec.level = c.level;
        std::string text;
        ASSERT_TRUE(spec.SaveToString(text));
        EXPECT_EQ(text, c.text);
        SCreateItem read;
        ASSERT_TRUE(read.LoadFromString(text));
        EXPECT_EQ(read.classId, c.classId);
        EXPECT_EQ(read.count, c.count);
        EXPECT_EQ(read.colour, c.colour);
        EXPECT_EQ(read.level, c.level);
    }
}

TEST_F(CreateText, ReadingRules) {
    qv_test::ScopedLogCapture log;
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"i=1203;;L=30", true},        // the empty piece is skipped
        {"i=1203;foo=3;L=30", true},   // an unknown key is logged and skipped
        {"i=1203;L", false},           // no value
        {"$=50", true},                // a reward needs no class
        {"i=1203;L=100", false},       // read, but not valid
        {"=5", false},
        {"", false},
        {"i=4242", false},             // no such class
        {"i=1203;b=4", false},
        {"i=1203;c=-1", false},        // colour compared unsigned
        {"i=1203;%=0", false},
        {"i=1203;smL=10", false},      // above ItemMaxSmithingLevel (9)
        {"i=1203;a==5", true},         // a run of "=" is one separator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new spec for each row: LoadFromString keeps fields the text does not name, so a reused
        // one would carry class 1203 into rows such as "" and let them pass.
        SCreateItem spec;
        EXPECT_EQ(spec.LoadFromString(c.text), c.ok);
    }
    EXPECT_TRUE(log.Contains("[SCreateItem::LoadFromString] Invalid token(ignored)!(token=foo)\n"));

    SCreateItem spec;
    ASSERT_TRUE(spec.LoadFromString("i=1203;;L=30"));
    EXPECT_EQ(spec.count, 1);
    EXPECT_EQ(spec.level, 30);

    // 2048 is the first length refused, as the limit is exclusive. The spec still holds a valid
    // class from the read above, so the false result comes from the length and not from IsValid.
    const std::string longText(2048, 'x');
    EXPECT_FALSE(spec.LoadFromString(longText));
    EXPECT_TRUE(log.Contains("[SCreateItem::LoadFromString] Clause is too long!(MaxSize=2048)\n"));
}

TEST_F(CreateText, ClauseSplitter) {
    struct Case {
        const char* clause;
        bool ok;
        const char* key;
        const char* value;
    };
    const Case cases[] = {{"a==5", true, "a", "5"}, {"=5", false, "", ""},  {"==a=5", true, "a", "5"},
                          {"a=5=6", true, "a", "5"}, {"a=", false, "", ""}, {"a", false, "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clause);
        std::string key, value;
        EXPECT_EQ(AnalyseEqualClause(c.clause, key, value), c.ok);
        // Key and value are compared on success only; what they hold after a failure is not fixed
        // by this test.
        if (c.ok) {
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST_F(CreateText, VersionedList) {
    qv_test::ScopedLogCapture log;
    std::vector<SCreateItem> specs;
    // The header announces two specs and two follow; the final "|" closes the last spec and does
    // not count as a third.
    ASSERT_TRUE(AnalyseCreateString("v=1;s=2;|i=1;|i=2;%=3;|", specs));
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[1].classId, 2);
    EXPECT_EQ(specs[1].count, 3);
    std::string text;
    ASSERT_TRUE(BuildCreateString(specs, text));
    // Writing gives back the same text: the first spec's count of 1 is left out, the second's 3
    // appears as "%=3".
    EXPECT_EQ(text, "v=1;s=2;|i=1;|i=2;%=3;|");

    struct Case {
        const char* text;
        const char* message;
    };
    // In order: two specs announced but one present, a wrong version, no version (reported as 0),
    // no "|" at all and so a single piece, and a count of zero.
    const Case cases[] = {
        {"v=1;s=2;|i=1;|", "[CGsItem::AnalyseCreateString] Count error!(count=2)\n"},
        {"v=2;s=1;|i=1;|", "[CGsItem::AnalyseCreateString] Invalid version!(version=2)\n"},
        {"s=1;|i=1;|", "[CGsItem::AnalyseCreateString] Invalid version!(version=0)\n"},
        {"i=1;", "[CGsItem::AnalyseCreateString] string split size is invalid (size = 1)\n"},
        {"v=1;s=0;||", "[CGsItem::AnalyseCreateString] Count error!(count=0)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The reader appends and keeps what it read before a failure, so each row gets its own
        // vector.
        std::vector<SCreateItem> none;
        EXPECT_FALSE(AnalyseCreateString(c.text, none));
        EXPECT_TRUE(log.Contains(c.message));
    }
    std::vector<SCreateItem> none;
    EXPECT_FALSE(BuildCreateString(none, text));
    EXPECT_FALSE(AnalyseCreateString("v=1;;s=1;|i=1;|", none));   // an empty header clause fails
}

TEST_F(CreateText, InstanceFromTextAndBack) {
    // The clock is set by hand so that expiry can be computed: 1000000 + 60 seconds gives 1000060.
    // Ten seconds later the text form has 1000060 - 1000010 = 50 left.
    qv_base::qvNowSeconds = 1000000;
    CItemInstance item;
    item.m_Guid = 77;
    EXPECT_FALSE(item.LoadFromCreateString("i=4242;"));
    EXPECT_EQ(item.m_ClassId, 0);
    ASSERT_TRUE(item.LoadFromCreateString("i=1203;%=5;c=2;L=30;upL=3;b=1;att=9;t=60;"));
    EXPECT_EQ(item.m_ClassId, 1203);
    EXPECT_EQ(item.m_Count, 5);
    EXPECT_EQ(item.m_UpgradeLevel, 3);
    EXPECT_EQ(item.m_ColorAttrib, 9);
    EXPECT_EQ(item.m_ExpireTime, 1000060u);
    EXPECT_EQ(item.m_Guid, 77u);   // not touched
    // Back to text: the lifetime left from now.
    qv_base::qvNowSeconds = 1000010;
    EXPECT_STREQ(item.ToCreateString(), "i=1203;%=5;c=2;L=30;upL=3;b=1;att=9;t=50;");

    std::unique_ptr<CItemInstance> made = CreateItemFromString("i=1203;L=2");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_Level, 2);
    EXPECT_EQ(CreateItemFromString("i=4242"), nullptr);
}
