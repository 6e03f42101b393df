/*
 * Checks the announcement throttle first on its own, with times and intervals passed in, and then
 * through SendMediaMsg with a recording chat installed as the world's. The last test sets the
 * engine's seconds by hand, so nothing waits for real time.
 */
#include "gs_chat_media.h"

#include "qv_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Notes each broadcast as one line of text instead of sending it, with the flags placed before the
// sender.
class RecordingChat final : public CGameSystemChatShared {
public:
    void BroadcastSystemMsg(uint32_t channel, const char* text, uint32_t sender, SChatItemList* items, uint32_t flags,
                            const uint32_t* itemIds, int32_t idCount) override {
        m_listSent.push_back(std::string(text) + "|" + std::to_string(channel) + "|" + std::to_string(flags) + "|" +
                             std::to_string(sender) + "|" + (items ? "items" : "none") + "|" +
                             (itemIds ? "ids" : "noids") + "|" + std::to_string(idCount));
    }
    std::vector<std::string> m_listSent;
};

}  // namespace

TEST(CMediaMsgThrottle, PassesOncePerIntervalOfItsKind) {
    // The index is the kind, so 5 is the first kind beyond the list.
    const std::vector<int32_t> intervals = {0, 10, -1, 1, 0};
    const struct {
        uint32_t kind;
        uint32_t now;
        bool passes;
    } steps[] = {
        {1, 100, true},  {1, 105, false}, {1, 109, false}, {1, 110, true},  {1, 119, false},
        {2, 100, false}, {2, 5000, false},                                    // switched off
        {5, 100, true},  {5, 100, true},  {0, 100, true},  {0, 100, true},   // beyond the list, kind 0
        {uint32_t(-1), 100, true},                                            // -1 held signed: beyond the list
        {3, 200, true},  {3, 200, false}, {3, 201, true},                     // same tick, interval 1
        {4, 200, true},  {4, 200, true},                                      // interval 0
    };
    // One throttle serves all steps, so their order matters: the pass at 110 moves the next one
    // for kind 1 to 120, and 119 is refused.
    CMediaMsgThrottle throttle;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "kind " << s.kind << " at " << s.now);
        EXPECT_EQ(throttle.Pass(s.kind, s.now, intervals), s.passes);
    }
    EXPECT_FALSE(throttle.HasTime(0));
    EXPECT_FALSE(throttle.HasTime(2));
    EXPECT_FALSE(throttle.HasTime(5));
    // An interval of 0 never blocks, yet the time is still recorded.
    EXPECT_TRUE(throttle.HasTime(4));
}

// With an empty list even kind 1 lies beyond it and passes before anything is stored.
TEST(CMediaMsgThrottle, WithoutFrequenciesEverythingPassesUnrecorded) {
    CMediaMsgThrottle throttle;
    for (uint32_t kind : {0u, 1u, 4u}) {
        EXPECT_TRUE(throttle.Pass(kind, 7, {}));
        EXPECT_TRUE(throttle.Pass(kind, 7, {}));
        EXPECT_FALSE(throttle.HasTime(kind));
    }
}

// The throttle inside SendMediaMsg lives as long as the process, so another test that sends kind 1
// would meet the time recorded here.
TEST(SendMediaMsg, BroadcastsPassingAnnouncementsThroughTheWorldChat) {
    ASSERT_TRUE(CGameSystemChatShared::AppendFrequencies({0, 10, -1}));
    SChatItemList items;
    {
        RecordingChat chat;
        SetWorldChatSystem(&chat);
        qv_base::qvNowSeconds = 1000;
        SendMediaMsg("first", &items, 1);
        SendMediaMsg("dropped", nullptr, 1);
        SendMediaMsg("off", nullptr, 2);
        // Exactly 10 seconds after the first pass, so kind 1 may go out again.
        qv_base::qvNowSeconds = 1010;
        SendMediaMsg("again", nullptr, 1);
        SendMediaMsg("plain", nullptr, 0);
        EXPECT_EQ(chat.m_listSent, (std::vector<std::string>{"first|14|18|0|items|noids|0",
                                                             "again|14|18|0|none|noids|0",
                                                             "plain|14|18|0|none|noids|0"}));
    }
    // The chat system went away with its world.
    EXPECT_EQ(GetWorldChatSystem(), nullptr);
    // Kind 0 is never throttled, so the message is sure to reach the missing chat. The assertion
    // arrives as a thrown C string.
    try {
        SendMediaMsg("nowhere", nullptr, 0);
        ADD_FAILURE() << "no assertion raised";
    } catch (const char* text) {
        EXPECT_NE(std::string(text).find("System chat not exist!!!!!"), std::string::npos) << text;
    }
}
