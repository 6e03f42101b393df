/*
 * Shows chat as plain text in the log and the in-game console. Pieces of a chat line gather in
 * m_strLine until EndLine shows and empties it, while centre and system texts go out at once with
 * a tag in front and leave a half-built line alone. System texts arrive as rich text and are first
 * reduced to their item texts by a simple scan.
 */
#include "gs_chat_ui.h"

#include "client_globals.h"
#include "game_client.h"
#include "gs_chat_channel.h"
#include "qv_log.h"

#include <string>
#include <string_view>
#include <utility>

namespace {

// The texts of a rich-text document's items, lines joined by a blank.
std::string PlainOfRichText(std::string_view rich) {
    // The scan matches these exact characters and does not parse XML, so an item counts only when
    // text is its first attribute.
    static constexpr std::string_view ITEM = "<Item text=\"";
    static constexpr std::string_view LINE_END = "</Line>";
    std::string plain;
    for (size_t at = 0; at < rich.size();) {
        const size_t item = rich.find(ITEM, at);
        const size_t line = rich.find(LINE_END, at);
        // npos is the largest value, so this also holds for a line end after the last item.
        if (line != std::string_view::npos && line < item) {
            if (!plain.empty() && plain.back() != ' ') plain += ' ';
            at = line + LINE_END.size();
            continue;
        }
        if (item == std::string_view::npos) break;
        size_t i = item + ITEM.size();
        for (; i < rich.size() && rich[i] != '"'; ++i) {
            if (rich[i] != '&') {
                plain += rich[i];
                continue;
            }
            const std::string_view rest = rich.substr(i);
            // One pass only: "&amp;lt;" becomes "&lt;" and is not decoded again.
            for (const auto& [entity, byte] : {std::pair<std::string_view, char>{"&lt;", '<'}, {"&gt;", '>'},
                                               {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}}) {
                if (rest.substr(0, entity.size()) == entity) {
                    plain += byte;
                    // Stops on the entity's semicolon; the loop's ++i then steps past it.
                    i += entity.size() - 1;
                    break;
                }
            }
        }
        // Skips the closing quote. If the quote is missing, at ends up past the size and the outer
        // loop stops.
        at = i + 1;
    }
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    return plain;
}

}  // namespace

std::string ChatPlainOfRichText(std::string_view richText) { return PlainOfRichText(richText); }

void ShowChatRecord(const std::string& line) {
    // The line is passed as an argument, so a percent sign in chat is not read as a format. Log
    // and console are independent: either may be absent.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("chat: %s\n", line.c_str());
    // The in-game console shows chat too: the developer's view and the
    // driving scripts read lines there.
    if (CGameClient* client = GetGameClient()) client->AddConsoleText(line.c_str());
}

// Made on first use and then kept. If CreateChannel gives null, null is returned and the next call
// tries again.
CRefPtr<CChannel> CChatCltUiLog::GetCurrentChannel() {
    // The input box starts on the script channel, as the window's first page does.
    if (!m_pChannel) m_pChannel = CreateChannel(CHAT_CHANNEL_SCRIPT);
    return m_pChannel;
}

void CChatCltUiLog::Show(const std::string& line) { ShowChatRecord(line); }

void CChatCltUiLog::ShowCenterText(const std::string& text) { Show("[centre] " + text); }

void CChatCltUiLog::AddSysInfo(const std::string& richText) { Show("[system] " + PlainOfRichText(richText)); }

void CChatCltUiLog::WriteFace(int32_t face) { m_strLine += "#" + std::to_string(face); }

void CChatCltUiLog::EndLine() {
    Show(m_strLine);
    m_strLine.clear();
}

// The receive prefix and sender id are not shown. Channel "near", sender "Bo" and a nonzero gm
// give "[near] [GM]Bo: ".
void CChatCltUiLog::WriteSender(const std::string& channelName, const std::string&, const std::string& senderName,
                                int32_t, uint8_t gm) {
    m_strLine += "[" + channelName + "] " + (gm ? "[GM]" : "") + senderName + ": ";
}
