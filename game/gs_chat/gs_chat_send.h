#pragma once
// ChatSend, the chat system's send operation as the shared game logic calls
// it: delivers a chat line on a channel from a sender to a recipient (channel
// 7 with flags 18 and the creature itself as recipient shows a system message
// to that creature's player). The side that shows or sends chat installs the
// delivery; without one a line goes nowhere. Main thread only.
#include <cstdint>

using ChatSendHook = void (*)(uint32_t channel, const char* text, int32_t recipientId, int32_t senderId,
                              uint32_t flags);
void SetChatSendHook(ChatSendHook hook);
void ChatSend(uint32_t channel, const char* text, int32_t recipientId, int32_t senderId, uint32_t flags);
// A chat line of the player's own on channel 1 (the console's "ServerExec").
void SendChatText(const char* text);
