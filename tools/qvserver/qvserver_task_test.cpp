// The scripted server's task store: each role's task record by role id, read
// back as written, and a malformed file refused whole with its line.
#include "qvserver_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QvTaskStore, KeepsEachRolesRecordAndReadsItsTextBack) {
    CQvTaskStore store;
    std::string error;
    ASSERT_TRUE(store.Put(7, {0x00, 0x01, 0xAB, 0xFF}, error)) << error;
    ASSERT_TRUE(store.Put(12, {}, error)) << error;
    ASSERT_TRUE(store.Put(7, {0x10}, error)) << error;   // the newer record replaces the older
    const std::string text = store.ToText();
    EXPECT_NE(text.find("7 10\n"), std::string::npos) << text;
    CQvTaskStore copy;
    ASSERT_FALSE(copy.LoadText(text, "tasks", error));   // an empty record is no record
    EXPECT_EQ(error, "tasks:3: a task line is: role id, saved record in hexadecimal");
    ASSERT_TRUE(store.Put(12, {0xC0, 0xDE}, error));
    ASSERT_TRUE(copy.LoadText(store.ToText(), "tasks", error)) << error;
    ASSERT_NE(copy.Find(7), nullptr);
    EXPECT_EQ(*copy.Find(7), std::vector<uint8_t>{0x10});
    EXPECT_EQ(*copy.Find(12), (std::vector<uint8_t>{0xC0, 0xDE}));
    EXPECT_EQ(copy.Find(8), nullptr);
}

TEST(QvTaskStore, RefusesAMalformedFileWholeNamingTheLine) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"1 0a\n2 0b0\n", "t:2: a task line is: role id, saved record in hexadecimal"},   // odd digits
        {"1 0a\nx 0b\n", "t:2: a task line is: role id, saved record in hexadecimal"},
        {"1 zz\n", "t:1: a task line is: role id, saved record in hexadecimal"},
        {"1 0a 0b\n", "t:1: a task line is: role id, saved record in hexadecimal"},
        {"-1 0a\n", "t:1: a task line is: role id, saved record in hexadecimal"},
        {"0 0a\n", "t:1: role id 0 or given twice"},
        {"# c\n\n3 0a\n3 0b\n", "t:4: role id 0 or given twice"},
        {"1 " + std::string(2 * 16 * 1024 + 2, 'a') + "\n", "t:1: a task line is: role id, saved record in hexadecimal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        CQvTaskStore store;
        std::string error;
        ASSERT_TRUE(store.Put(5, {1}, error));
        EXPECT_FALSE(store.LoadText(c.text, "t", error));
        EXPECT_EQ(error, c.error);
        EXPECT_NE(store.Find(5), nullptr);   // what was there stays
    }
}

}  // namespace
