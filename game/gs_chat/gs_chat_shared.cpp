/*
 * Holds a borrowed pointer to the current chat system and a process-wide list of intervals, and
 * turns a system message into a virtual call on that system.
 */
#include "gs_chat_shared.h"

#include "qv_log.h"

namespace {

CGameSystemChatShared* g_pWorldChat = nullptr;

std::vector<int32_t>& FrequencyList() {
    // Built on the first call, so code running during static initialisation can already use it.
    static std::vector<int32_t> list;
    return list;
}

}  // namespace

// A system that was already replaced leaves its successor installed.
CGameSystemChatShared::~CGameSystemChatShared() {
    // Nothing may keep calling a chat system that is gone.
    if (g_pWorldChat == this) g_pWorldChat = nullptr;
}

void CGameSystemChatShared::BroadcastSystemMsg(uint32_t, const char*, uint32_t, SChatItemList*, uint32_t,
                                               const uint32_t*, int32_t) {}

const std::vector<int32_t>& CGameSystemChatShared::GetFrequencyList() { return FrequencyList(); }

bool CGameSystemChatShared::AppendFrequencies(const std::vector<int32_t>& intervals) {
    std::vector<int32_t>& list = FrequencyList();
    list.insert(list.end(), intervals.begin(), intervals.end());
    // Tests the whole list, so appending nothing after an earlier load still returns true.
    return !list.empty();
}

void SetWorldChatSystem(CGameSystemChatShared* chat) { g_pWorldChat = chat; }
CGameSystemChatShared* GetWorldChatSystem() { return g_pWorldChat; }

void SystemChat(std::string text, uint32_t flags, uint32_t channel, SChatItemList* items, uint32_t sender) {
    if (!g_pWorldChat) qv_base::qvAssertFailed("System chat not exist!!!!!", __FILE__, __LINE__);
    g_pWorldChat->BroadcastSystemMsg(channel, text.c_str(), sender, items, flags, nullptr, 0);
}
