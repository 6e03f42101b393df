#pragma once
// The shared chat system as far as system announcements reach it: the
// process-wide frequency list of announcement kinds, the item list attached
// to a message, and SystemChat, which hands a system message to the current
// world's chat system for broadcast. Channels, rate counters and the chat
// script join this class with the rest of the chat system. Main thread only.
#include "qv_mem_packet.h"

#include <cstdint>
#include <string>
#include <vector>

// Items attached to a chat message: how many, and the items serialised one
// after another.
struct SChatItemList {
    int32_t m_iCount = 0;
    qv_base::QvMemPacket m_packet;
};

class CGameSystemChatShared {
public:
    CGameSystemChatShared() = default;
    virtual ~CGameSystemChatShared();
    CGameSystemChatShared(const CGameSystemChatShared&) = delete;
    CGameSystemChatShared& operator=(const CGameSystemChatShared&) = delete;

    // Shows and sends a system message on a channel; the shared class has
    // nothing to do (the client's chat system shows nothing either).
    virtual void BroadcastSystemMsg(uint32_t channel, const char* text, uint32_t sender, SChatItemList* items,
                                    uint32_t flags, const uint32_t* itemIds, int32_t idCount);

    // Intervals in seconds between announcements, element k for kind k; a
    // negative interval switches a kind off. Empty until the chat script's
    // "Frequency" table is appended; never cleared.
    static const std::vector<int32_t>& GetFrequencyList();
    // Appends the script's intervals in key order; true when the list then
    // holds at least one.
    static bool AppendFrequencies(const std::vector<int32_t>& intervals);
};

// The chat system of the current world, or null. The world sets it when it
// creates its "chat" system; a chat system that goes away takes itself out.
void SetWorldChatSystem(CGameSystemChatShared* chat);
CGameSystemChatShared* GetWorldChatSystem();

// Broadcasts a system message through the world's chat system. Without one
// it raises the engine assertion "System chat not exist!!!!!".
void SystemChat(std::string text, uint32_t flags, uint32_t channel, SChatItemList* items, uint32_t sender);
