#include "gs_chat_ui.h"

#include "gs_chat_channel.h"
#include "qv_log.h"

#include <string>

namespace {

template <class... A>
void LogLine(const char* format, A... args) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info(format, args...);
}

}  // namespace

CRefPtr<CChannel> CChatCltUiLog::GetCurrentChannel() {
    // The input box starts on the script channel, as the window's first page does.
    if (!m_pChannel) m_pChannel = CreateChannel(CHAT_CHANNEL_SCRIPT);
    return m_pChannel;
}

void CChatCltUiLog::ShowCenterText(const std::string& text) { LogLine("chat centre: %s\n", text.c_str()); }

void CChatCltUiLog::AddSysInfo(const std::string& richText) { LogLine("chat system: %s\n", richText.c_str()); }

void CChatCltUiLog::WriteFace(int32_t face) { m_strLine += "#" + std::to_string(face); }

void CChatCltUiLog::EndLine() {
    LogLine("chat: %s\n", m_strLine.c_str());
    m_strLine.clear();
}

void CChatCltUiLog::WriteSender(const std::string& channelName, const std::string& receivePrefix,
                                const std::string& senderName, int32_t, uint8_t gm) {
    m_strLine += "<" + channelName + ">" + receivePrefix + (gm ? "[GM]" : "") + senderName + ": ";
}
