#pragma once
// Rate counters: how often something happens, from the chat clock's times at
// which it happened. A chat channel keeps one counter per speaker and asks
// for the mean spacing of the speaker's recent lines. The chat clock is a
// process-wide unsigned 32-bit count of milliseconds, advanced only by the
// chat system's tick (not the wall clock; it stands still while the world
// does not tick) and wrapping at 2^32; differences are taken unsigned, so a
// wrap between two samples still gives the small gap. Main thread only.
#include <cstdint>
#include <deque>

// The chat clock's current value (0 at program start).
uint32_t ChatClockMs();
// Advances the chat clock by the elapsed milliseconds of a tick (wrapping).
void AdvanceChatClock(uint32_t ms);

class CFrequencyBase {
public:
    virtual ~CFrequencyBase() = default;
    // Mean time between consecutive samples in seconds; -1 with fewer than two.
    virtual float GetInterval() = 0;
    // Samples per second; -1 with fewer than two or no time between them.
    virtual float GetRate() = 0;
    // Records that the event happens now (at the chat clock's value).
    virtual void AddSample() = 0;
};

// Holds the samples, oldest first; deriving classes decide how many are kept.
class CFrequencyBy : public CFrequencyBase {
public:
    float GetInterval() override;
    float GetRate() override;

protected:
    std::deque<uint32_t> m_listSamples;
};

// Keeps the N newest samples; N is fixed for the counter's life.
class CFrequencyByCount final : public CFrequencyBy {
public:
    explicit CFrequencyByCount(uint32_t n) : m_dwCount(n) {}
    void AddSample() override;

private:
    uint32_t m_dwCount;
};
