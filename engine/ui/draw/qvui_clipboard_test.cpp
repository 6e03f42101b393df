#include "qvui_clipboard.h"

#include "qv_sys_window.h"
#include "qv_unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace ui_test {
namespace {

using ui::QvUiClipboardImpl_Windows;

// GBK bytes of two Chinese characters.
const std::string ZHONG = "\xd6\xd0";
const std::string WEN = "\xce\xc4";

TEST(UiWholeCharPrefix, NeverEndsInsideADoubleByteCharacter) {
    ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));
    struct Case {
        std::string text;
        size_t max;
        size_t want;
    };
    const Case cases[] = {
        {"abc", 5, 3},                       // short texts stay whole
        {"abcdef", 4, 4},
        {ZHONG + WEN, 4, 4},
        {ZHONG + WEN, 3, 2},                 // the second character does not fit whole
        {"a" + ZHONG + WEN, 2, 1},
        {"a" + ZHONG + WEN, 3, 3},
        {ZHONG + "b", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.max));
        EXPECT_EQ(ui::UiWholeCharPrefix(c.text, c.max), c.want);
    }
}

// The system clipboard (SDL's): the round trip needs a video driver; under
// Xvfb it is the X selection.
struct UiClipboard : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));
        if (!clipboard.IsAvailable()) GTEST_SKIP() << "no video driver for the clipboard: " << clipboard.GetStartError();
    }
    QvUiClipboardImpl_Windows clipboard;
};

TEST_F(UiClipboard, GbkTextRoundTrips) {
    const std::string text = "A" + ZHONG + WEN + "b 1";
    ASSERT_TRUE(clipboard.SetText(text));
    std::string back = "old";
    ASSERT_TRUE(clipboard.GetText(back));
    EXPECT_EQ(back, text);

    // An empty text is refused and leaves the clipboard as it was.
    EXPECT_FALSE(clipboard.SetText(""));
    ASSERT_TRUE(clipboard.GetText(back));
    EXPECT_EQ(back, text);
    // A broken GBK text (a lead byte without its second byte) is refused too.
    EXPECT_FALSE(clipboard.SetText("x\x81"));
    ASSERT_TRUE(clipboard.GetText(back));
    EXPECT_EQ(back, text);
}

TEST_F(UiClipboard, LongPastesStopBeforeACharacterThatDoesNotFit) {
    std::string text = "a";
    for (int i = 0; i < 300; ++i) text += ZHONG;   // 601 bytes; byte 500 is a lead byte
    ASSERT_TRUE(clipboard.SetText(text));
    std::string back;
    ASSERT_TRUE(clipboard.GetText(back));
    EXPECT_EQ(back.size(), 499u);
    EXPECT_EQ(back, text.substr(0, 499));
}

TEST_F(UiClipboard, SystemTextIsConvertedAndEmptyTextIsNone) {
    // UTF-8 from another program: a character GBK cannot hold is dropped.
    qv_sys_test::SetClipboard("x\xe4\xb8\xad\xf0\x9f\x98\x80y");
    std::string back;
    ASSERT_TRUE(clipboard.GetText(back));
    EXPECT_EQ(back, "x" + ZHONG + "y");

    qv_sys_test::SetClipboard("");
    back = "stale";
    EXPECT_FALSE(clipboard.GetText(back));
    EXPECT_EQ(back, "");
}

}  // namespace
}  // namespace ui_test
