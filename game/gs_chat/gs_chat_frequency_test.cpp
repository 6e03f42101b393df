#include "gs_chat_frequency.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Moves the chat clock to the absolute time (modulo 2^32), as the chat
// system's ticks would.
void SetChatClock(uint32_t ms) { AdvanceChatClock(ms - ChatClockMs()); }

TEST(CFrequencyByCount, MeansOverTheNewestSamplesOnTheChatClock) {
    struct Case {
        const char* name;
        uint32_t window;
        std::vector<uint32_t> samples;   // chat-clock times
        float interval;
        float rate;
    };
    const Case cases[] = {
        {"empty", 10, {}, -1.0f, -1.0f},
        {"one sample", 10, {500}, -1.0f, -1.0f},
        {"same time", 10, {700, 700}, 0.0f, -1.0f},
        {"half seconds", 10, {0, 500, 1000, 1500}, 0.5f, 2.0f},
        // Eleven samples, window ten: the oldest is dropped.
        {"window", 10, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000}, 1.0f, 1.0f},
        {"uneven", 10, {0, 500, 1001}, 0.5005f, 1000.0f * 2 / 1001},
        // The clock wraps between the samples: the unsigned gap is 1000 ms.
        {"wrap", 10, {0xFFFFFE0Cu, 500}, 1.0f, 1.0f},
        {"window of two", 2, {0, 100, 1100}, 1.0f, 1.0f},
        {"window of one", 1, {0, 100}, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFrequencyByCount counter(c.window);
        for (uint32_t t : c.samples) {
            SetChatClock(t);
            counter.AddSample();
        }
        EXPECT_FLOAT_EQ(counter.GetInterval(), c.interval);
        EXPECT_FLOAT_EQ(counter.GetRate(), c.rate);
    }
}

TEST(CFrequencyByCount, KeepsExactlyTheWindowsNewestSamples) {
    // Through the base interface, as a channel holds its counters.
    SetChatClock(0);
    CFrequencyByCount counter(3);
    CFrequencyBase& base = counter;
    for (uint32_t t : {0u, 10000u, 10100u, 10200u}) {
        SetChatClock(t);
        base.AddSample();
    }
    // 10000, 10100, 10200 remain: the 10-second gap to 0 has gone.
    EXPECT_FLOAT_EQ(base.GetInterval(), 0.1f);
    EXPECT_FLOAT_EQ(base.GetRate(), 10.0f);
}

TEST(ChatClock, AdvancesOnlyByTicksAndWraps) {
    SetChatClock(0xFFFFFFF0u);
    AdvanceChatClock(0x20);
    EXPECT_EQ(ChatClockMs(), 0x10u);
    AdvanceChatClock(0);
    EXPECT_EQ(ChatClockMs(), 0x10u);
}

}  // namespace
