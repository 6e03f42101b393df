/*
 * Turns a control list into strings, in list order. Display controls are rendered into a recording
 * writer, so their strings come from the calls they really make, and one control can give several.
 * Send controls have an empty Render, so they are recognised by type and described from their
 * getters.
 */
#include "gs_chat_describe.h"

#include <cstdio>

namespace {

// Pads to eight digits, so 0xFF becomes "000000FF". Callers cast the signed colour first, which
// keeps its bits: int32_t(0xFF808080u) prints as "FF808080".
std::string ChatHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace

void CChatDescribeWriter::WriteText(const std::string& text) { calls.push_back("\"" + text + "\""); }
void CChatDescribeWriter::WriteFace(int32_t face) { calls.push_back("Face " + std::to_string(face)); }
void CChatDescribeWriter::SetColor(int32_t color) { calls.push_back("Colour " + ChatHex(uint32_t(color))); }
void CChatDescribeWriter::ToggleUnderline() { calls.push_back("Underline"); }
void CChatDescribeWriter::ToggleTwinkle() { calls.push_back("Twinkle"); }
void CChatDescribeWriter::SetDefaultStyle(int32_t color, uint8_t underline, uint8_t flashing) {
    // std::to_string widens the uint8_t flags to int, so 1 prints as the digit "1" and not as a
    // control character.
    calls.push_back("Default " + ChatHex(uint32_t(color)) + " " + std::to_string(underline) + " " +
                    std::to_string(flashing));
}
void CChatDescribeWriter::RestoreDefaultStyle() { calls.push_back("RestoreDefault"); }
void CChatDescribeWriter::EndLine() { calls.push_back("EndLine"); }
void CChatDescribeWriter::SetParagraphEnd() { calls.push_back("ParagraphEnd"); }
void CChatDescribeWriter::WriteSender(const std::string& channelName, const std::string& receivePrefix,
                                      const std::string& senderName, int32_t senderId, uint8_t gm) {
    calls.push_back("Sender " + channelName + "|" + receivePrefix + "|" + senderName + "|" + std::to_string(senderId) +
                    "|" + std::to_string(gm));
}

std::vector<std::string> DescribeChatControls(const std::vector<CRefPtr<CControl>>& list) {
    CChatDescribeWriter writer;
    for (const CRefPtr<CControl>& control : list) {
        // A dynamic_cast of a null pointer gives null, so a null entry fails all three casts and
        // the last test, and adds nothing.
        if (auto* content = dynamic_cast<const CContentControl*>(control.get()))
            writer.calls.push_back("Content \"" + content->GetText() + "\"");
        else if (auto* net = dynamic_cast<const CNetFlagControl*>(control.get()))
            writer.calls.push_back("NetFlag " + std::to_string(net->GetId()));
        else if (auto* talk = dynamic_cast<const CTalkControl*>(control.get()))
            writer.calls.push_back("Talk \"" + talk->GetTemplate() + "\"");
        else if (control)
            control->Render(writer);
    }
    return writer.calls;
}
