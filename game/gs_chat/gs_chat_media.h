#pragma once
// Throttled system announcements: an announcement of a numbered kind passes
// at most once per interval of its kind (the chat system's frequency list, in
// seconds of the engine's per-tick time); kind 0 and kinds beyond the list
// always pass. A passing announcement is broadcast as a system message on
// channel 14 with flags 18. Main thread only.
#include "gs_chat_shared.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// When each kind last passed. One lives inside SendMediaMsg for the whole run.
class CMediaMsgThrottle {
public:
    // Whether an announcement of the kind passes at that time; a passing one
    // of a throttled kind records the time.
    bool Pass(uint32_t kind, uint32_t now, const std::vector<int32_t>& intervals);
    bool HasTime(uint32_t kind) const { return m_mapLastSent.count(kind) != 0; }

private:
    std::map<uint32_t, uint32_t> m_mapLastSent;
};

constexpr uint32_t MEDIA_MSG_CHANNEL = 14;
constexpr uint32_t MEDIA_MSG_FLAGS = 18;

// items may be null. The time is recorded before the message is handed on.
void SendMediaMsg(std::string text, SChatItemList* items, uint32_t kind);
