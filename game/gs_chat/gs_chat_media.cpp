/*
 * Lets an announcement through by its kind and time, then hands it to the system chat.
 */
#include "gs_chat_media.h"

#include "qv_clock.h"

bool CMediaMsgThrottle::Pass(uint32_t kind, uint32_t now, const std::vector<int32_t>& intervals) {
    if (kind == 0 || kind >= intervals.size()) return true;
    const int32_t interval = intervals[kind];
    // A negative interval switches the kind off.
    if (interval < 0) return false;
    auto it = m_mapLastSent.find(kind);
    // With 10 seconds and a pass at 100, 109 is refused and 110 passes.
    if (it != m_mapLastSent.end() && now < it->second + uint32_t(interval)) return false;
    m_mapLastSent[kind] = now;
    return true;
}

void SendMediaMsg(std::string text, SChatItemList* items, uint32_t kind) {
    static CMediaMsgThrottle throttle;
    if (!throttle.Pass(kind, qv_base::qvNowSeconds, CGameSystemChatShared::GetFrequencyList())) return;
    SystemChat(text, MEDIA_MSG_FLAGS, MEDIA_MSG_CHANNEL, items, 0);
}
