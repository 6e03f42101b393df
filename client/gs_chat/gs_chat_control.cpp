/*
 * Expands emote templates and writes each send control's value into the channel, skipping a null
 * channel. The talk target is looked up only for a template containing "$n".
 */
#include "gs_chat_control.h"

#include "gs_chat_channel.h"

namespace {

// Replaces every occurrence of token in text; inserted text is not searched again.
void ReplaceAll(std::string& text, const std::string& token, const std::string& with) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + with.size()))
        text.replace(at, token.size(), with);
}

}  // namespace

void CContentControl::ApplyToChannel(CChannel* channel) const {
    if (channel) channel->SetContent(m_strText);
}

void CNetFlagControl::ApplyToChannel(CChannel* channel) const {
    if (channel) channel->SetId(m_iId);
}

void CTalkControl::ApplyToChannel(CChannel* channel) const {
    if (!channel) return;
    std::string content = m_strTemplate;
    // This runs before the name goes in, so a "$N" inside the target's own name would survive.
    ReplaceAll(content, "$N", "");
    if (content.find("$n") != std::string::npos) {
        const std::string target = m_pChatSystem ? m_pChatSystem->GetTalkTarget() : std::string();
        if (target.empty()) return;
        ReplaceAll(content, "$n", target);
    }
    channel->SetContent(content);
}
