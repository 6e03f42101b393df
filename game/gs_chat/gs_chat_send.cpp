/*
 * Forwards chat lines to one installed hook; a null text or a missing hook drops the line
 * silently.
 */
#include "gs_chat_send.h"

namespace {
ChatSendHook g_pChatSend = nullptr;
}

void SetChatSendHook(ChatSendHook hook) { g_pChatSend = hook; }

void ChatSend(uint32_t channel, const char* text, int32_t recipientId, int32_t senderId, uint32_t flags) {
    if (g_pChatSend && text) g_pChatSend(channel, text, recipientId, senderId, flags);
}

void SendChatText(const char* text) { ChatSend(1, text, 0, 0, 0); }
