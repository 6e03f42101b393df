/*
 * Checks which link texts SUiLinkTarget accepts, what it makes of them, and that the known kinds
 * survive being written and read back.
 */
#include "qvui_link_target.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

TEST(SUiLinkTarget, ParsesKindAndText) {
    struct Case {
        std::string link;
        bool ok;
        int32_t kind;
        std::string text;
    };
    // "File:" takes 5 bytes, so 1019 letters make 1024, the first refused length, and 1018 make
    // 1023, the longest accepted.
    const Case cases[] = {
        {"Widget:layWorld.frmItem", true, SUiLinkTarget::KIND_WIDGET, "layWorld.frmItem"},
        {"File:a:b", true, SUiLinkTarget::KIND_FILE, "a:b"},
        {"String:", true, SUiLinkTarget::KIND_STRING, ""},
        {"String", true, SUiLinkTarget::KIND_STRING, ""},
        {"::File:x", true, SUiLinkTarget::KIND_FILE, "x"},
        {"Sound:x", true, SUiLinkTarget::KIND_NONE, ""},
        {"file:x", true, SUiLinkTarget::KIND_NONE, ""},   // the word is case-sensitive
        {"", false, SUiLinkTarget::KIND_NONE, ""},
        {":::", false, SUiLinkTarget::KIND_NONE, ""},
        {"File:" + std::string(1019, 'a'), false, SUiLinkTarget::KIND_NONE, ""},   // 1024 bytes
        {"File:" + std::string(1018, 'a'), true, SUiLinkTarget::KIND_FILE, std::string(1018, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.substr(0, 40));
        // Starts filled, so a Parse that returned without resetting would leave "old" behind.
        SUiLinkTarget target{SUiLinkTarget::KIND_STRING, "old"};
        EXPECT_EQ(target.Parse(c.link), c.ok);
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.text, c.text);
    }
}

TEST(SUiLinkTarget, TextFormRoundTrips) {
    for (int32_t kind : {SUiLinkTarget::KIND_FILE, SUiLinkTarget::KIND_WIDGET, SUiLinkTarget::KIND_STRING}) {
        // The colon inside the text must survive, as the first one alone separates word and text.
        const SUiLinkTarget target{kind, "a.b:c"};
        SUiLinkTarget read;
        ASSERT_TRUE(read.Parse(target.ToString()));
        EXPECT_EQ(read, target);
    }
    // Kind 9 takes the default branch. Parse does not know the word "Unknown", so this form does
    // not read back.
    EXPECT_EQ((SUiLinkTarget{9, "x"}).ToString(), "Unknown:x");
}

}  // namespace
}  // namespace ui
