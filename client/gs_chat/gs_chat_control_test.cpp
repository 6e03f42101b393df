/*
 * Runs lists and single controls against a real channel, a recording writer and a fake talk
 * target, then compares what was drawn, appended and changed. The cases check that display
 * controls leave the channel alone, that send controls draw nothing, and that emotes expand in one
 * pass.
 */
#include "gs_chat_channel.h"
#include "gs_chat_control.h"
#include "gs_chat_describe.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class FakeTalkTarget final : public IChatTalkTarget {
public:
    std::string GetTalkTarget() override {
        // Counting the queries lets a case prove that a template without "$n" never asks.
        ++asked;
        return target;
    }
    std::string target;
    int asked = 0;
};

TEST(ChatControls, DisplayControlsRenderAndOnlyTextAddsPlainText) {
    const std::vector<CRefPtr<CControl>> list = {
        std::make_shared<CSetDefaultControl>(int32_t(0xFF808080u), 1, 0),
        std::make_shared<CSenderControl>("world", "[W]", "Bo", 42, 1),
        std::make_shared<CStringControl>("a"),
        std::make_shared<CColorControl>(int32_t(0xFFFF0000u)),
        std::make_shared<CFaceControl>(12),
        std::make_shared<CUnderLineControl>(),
        std::make_shared<CTwinkleControl>(),
        std::make_shared<CRestoreDefaultControl>(),
        std::make_shared<CStringControl>("b"),
        std::make_shared<CEndLineControl>(),
        std::make_shared<CEndParagraphControl>(),
    };
    // Eleven controls give twelve entries, because the paragraph end makes two writer calls,
    // EndLine before SetParagraphEnd.
    EXPECT_EQ(DescribeChatControls(list),
              (std::vector<std::string>{"Default FF808080 1 0", "Sender world|[W]|Bo|42|1", "\"a\"", "Colour FFFF0000",
                                        "Face 12", "Underline", "Twinkle", "RestoreDefault", "\"b\"", "EndLine",
                                        "EndLine", "ParagraphEnd"}));
    // The starting "x" shows that AppendText adds to the string instead of replacing it; "kept"
    // and id 3 would expose a display control that touched the channel.
    std::string plain = "x";
    CNormalChannel channel(3);
    channel.SetContent("kept");
    for (const CRefPtr<CControl>& control : list) {
        control->AppendText(plain);
        control->ApplyToChannel(&channel);
    }
    EXPECT_EQ(plain, "xab");
    EXPECT_EQ(channel.GetId(), 3);
    EXPECT_EQ(channel.GetContent(), "kept");
}

TEST(ChatControls, SendControlsChangeTheChannelAndDrawNothing) {
    CNormalChannel channel(1);
    CChatDescribeWriter writer;
    std::string plain;
    // Both switches act on one channel in turn, so the id goes from 1 to 4 to 9.
    const CNetFlagControl first(4), second(9);
    first.ApplyToChannel(&channel);
    second.ApplyToChannel(&channel);
    EXPECT_EQ(channel.GetId(), 9);   // the later switch wins
    const CContentControl content("hello");
    content.ApplyToChannel(&channel);
    content.AppendText(plain);
    content.Render(writer);
    first.Render(writer);
    EXPECT_EQ(channel.GetContent(), "hello");
    EXPECT_TRUE(plain.empty());
    EXPECT_TRUE(writer.calls.empty());
    content.ApplyToChannel(nullptr);   // no channel: nothing happens
}

TEST(ChatControls, TalkControlExpandsItsTemplate) {
    struct Case {
        const char* name;
        const char* emote;
        const char* target;
        const char* want;      // the content afterwards ("old" when left alone)
        int asked;
    };
    // In the second case the name is itself "$n": the first replacement is at 0 and the search
    // resumes at 2, finds the original second token, then resumes at 4 and ends. Searching from
    // the start again would never finish.
    const Case cases[] = {
        {"target", "$N hugs $n.", "Bo", " hugs Bo.", 1},
        {"every $n, inserted text not searched again", "$n$n", "$n", "$n$n", 1},
        {"no target selected", "$N hugs $n.", "", "old", 1},
        {"no $n: the target is not asked", "$N dances.", "", " dances.", 0},
        {"$N anywhere", "a$Nb$N", "", "ab", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case starts the count at 0, so asked covers one ApplyToChannel call.
        FakeTalkTarget chat;
        chat.target = c.target;
        CNormalChannel channel;
        channel.SetContent("old");
        CTalkControl(c.emote, &chat).ApplyToChannel(&channel);
        EXPECT_EQ(channel.GetContent(), c.want);
        EXPECT_EQ(chat.asked, c.asked);
    }
}

}  // namespace
