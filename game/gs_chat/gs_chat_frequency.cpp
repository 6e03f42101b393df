#include "gs_chat_frequency.h"

namespace {
uint32_t g_dwChatClockMs = 0;
}

uint32_t ChatClockMs() { return g_dwChatClockMs; }

void AdvanceChatClock(uint32_t ms) { g_dwChatClockMs += ms; }

// Both means are computed in double and rounded to float only at the end:
// a float quotient would lose the milliseconds of a long window.
float CFrequencyBy::GetInterval() {
    if (m_listSamples.size() < 2) return -1.0f;
    const uint32_t span = m_listSamples.back() - m_listSamples.front();
    const double gaps = double(uint32_t(m_listSamples.size() - 1));
    return float(double(span) / gaps / 1000.0);
}

float CFrequencyBy::GetRate() {
    if (m_listSamples.size() < 2) return -1.0f;
    const uint32_t span = m_listSamples.back() - m_listSamples.front();
    if (span == 0) return -1.0f;
    return float(double(uint32_t(m_listSamples.size() - 1)) * 1000.0 / double(span));
}

void CFrequencyByCount::AddSample() {
    m_listSamples.push_back(ChatClockMs());
    while (m_listSamples.size() > m_dwCount) m_listSamples.pop_front();
}
