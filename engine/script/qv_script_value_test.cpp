/*
 * Checks how QvScriptValue hands out its content, orders itself as a table key and copies itself.
 * The getter test seeds its out-parameters with values the expected results can be told from,
 * since a getter of the wrong type writes nothing and reports that no other way here. The ordering
 * test matters because a Table finds and iterates its entries by operator<.
 */
#include "qv_script_value.h"

#include <gtest/gtest.h>

using qv_base::QvScriptValue;

TEST(QvScriptValue, GettersStoreOnlyTheMatchingType) {
    struct Case {
        double number;
        int32_t asInt;
        uint32_t asDWord;
    };
    // Numbers truncate toward zero: -2.9 gives -2, whose unsigned 32-bit form is 0xFFFFFFFE.
    // 4294967297.0 is 2^32 + 1 and wraps to its low 32 bits, 1.
    const Case cases[] = {{2.9, 2, 2}, {-2.9, -2, 0xFFFFFFFEu}, {4294967297.0, 1, 1}, {0.0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const QvScriptValue v(c.number);
        // 77 is no expected result, so a getter that stored nothing would fail here.
        int32_t i = 77;
        uint32_t u = 77;
        v.GetInt(i);
        v.GetDWord(u);
        EXPECT_EQ(i, c.asInt);
        EXPECT_EQ(u, c.asDWord);
    }
    const QvScriptValue text("12");
    // Digits in a string are not converted: i has to stay 5, not become 12.
    int32_t i = 5;
    bool b = true;
    float f = 1.5f;
    text.GetInt(i);
    text.GetBool(b);
    text.GetFloat(f);
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(b);
    EXPECT_EQ(f, 1.5f);
    const char* s = nullptr;
    text.GetString(s);
    EXPECT_STREQ(s, "12");
    EXPECT_EQ(QvScriptValue(static_cast<const char*>(nullptr)).GetType(), QvScriptValue::TYPE_NONE);
}

TEST(QvScriptValue, KeysOrderWithinAndAcrossTypes) {
    EXPECT_TRUE(QvScriptValue(false) < QvScriptValue(true));
    EXPECT_FALSE(QvScriptValue(true) < QvScriptValue(false));
    EXPECT_TRUE(QvScriptValue(1.0) < QvScriptValue(2.0));
    EXPECT_TRUE(QvScriptValue("ab") < QvScriptValue("abc"));
    EXPECT_TRUE(QvScriptValue("a") < QvScriptValue("\xB0\xA1"));   // bytes compare unsigned
    EXPECT_TRUE(QvScriptValue(5.0) < QvScriptValue("1"));          // numbers before strings
    QvScriptValue::Table t;
    // The true key goes in first, yet begin() is the false one: iteration follows key order.
    t[QvScriptValue(true)] = QvScriptValue(1);
    t[QvScriptValue(false)] = QvScriptValue(2);
    EXPECT_EQ(t.size(), 2u);
    EXPECT_FALSE(t.begin()->first.GetBoolValue());
}

TEST(QvScriptValue, CopiesAreDeepAndSettersReset) {
    QvScriptValue inner(QvScriptValue::TYPE_TABLE);
    QvScriptValue::Table t;
    t[QvScriptValue(1)] = QvScriptValue("one");
    QvScriptValue outer;
    outer.SetTable(t);
    QvScriptValue copy = outer;
    // Growing t and setting it again on outer must not reach copy, which keeps its single entry.
    t[QvScriptValue(2)] = QvScriptValue("two");
    outer.SetTable(t);
    EXPECT_EQ(copy.GetTableRef().size(), 1u);
    EXPECT_EQ(outer.GetTableRef().size(), 2u);
    ASSERT_NE(outer.Find(QvScriptValue(2)), nullptr);
    EXPECT_EQ(outer.Find(QvScriptValue(2))->GetStringRef(), "two");
    // A new type drops the old table; GetTableRef then answers an empty one.
    outer.SetNumber(3);
    EXPECT_TRUE(outer.GetTableRef().empty());
    EXPECT_EQ(outer.GetType(), QvScriptValue::TYPE_NUMBER);
    EXPECT_EQ(QvScriptValue("x").GetTableRef().size(), 0u);
}
