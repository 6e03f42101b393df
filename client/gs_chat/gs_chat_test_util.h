/*
 * Turns chat controls into plain strings that a test can compare as a list. The writer stores one
 * string per call in the order the calls arrive, and DescribeChatControls feeds a control list
 * through such a writer, adding its own entries for the kinds it names without rendering them.
 */
#pragma once
// Test helpers of the chat client: a line writer that records what display
// controls ask of it, and a readable form of a control list.
#include "gs_chat_control.h"

#include <cstdio>
#include <string>
#include <vector>

class CRecordingChatWriter final : public IChatLineWriter {
public:
    // The quotes set written text apart from the bare words the other calls record, and make
    // blanks at its ends visible.
    void WriteText(const std::string& text) override { calls.push_back("\"" + text + "\""); }
    void WriteFace(int32_t face) override { calls.push_back("Face " + std::to_string(face)); }
    void SetColor(int32_t color) override { calls.push_back("Colour " + Hex(uint32_t(color))); }
    void ToggleUnderline() override { calls.push_back("Underline"); }
    void ToggleTwinkle() override { calls.push_back("Twinkle"); }
    void SetDefaultStyle(int32_t color, uint8_t underline, uint8_t flashing) override {
        // to_string widens the two byte flags to int, so they print as digits, not as characters.
        calls.push_back("Default " + Hex(uint32_t(color)) + " " + std::to_string(underline) + " " +
                        std::to_string(flashing));
    }
    void RestoreDefaultStyle() override { calls.push_back("RestoreDefault"); }
    void EndLine() override { calls.push_back("EndLine"); }
    void SetParagraphEnd() override { calls.push_back("ParagraphEnd"); }
    void WriteSender(const std::string& channelName, const std::string& receivePrefix, const std::string& senderName,
                     int32_t senderId, uint8_t gm) override {
        calls.push_back("Sender " + channelName + "|" + receivePrefix + "|" + senderName + "|" +
                        std::to_string(senderId) + "|" + std::to_string(gm));
    }

    static std::string Hex(uint32_t value) {
        // Eight hex digits and the closing zero need 9 bytes, so 16 is enough for any 32-bit
        // value.
        char text[16];
        std::snprintf(text, sizeof text, "%08X", value);
        return text;
    }

    std::vector<std::string> calls;
};

// The list as its render calls, send controls by their kind.
inline std::vector<std::string> DescribeChatControls(const std::vector<CRefPtr<CControl>>& list) {
    // A rendered control may record several strings or none, so the result need not match the list
    // entry for entry. The list must hold no null, since the last branch calls through the
    // pointer.
    CRecordingChatWriter writer;
    for (const CRefPtr<CControl>& control : list) {
        if (auto* content = dynamic_cast<const CContentControl*>(control.get()))
            writer.calls.push_back("Content \"" + content->GetText() + "\"");
        else if (auto* net = dynamic_cast<const CNetFlagControl*>(control.get()))
            writer.calls.push_back("NetFlag " + std::to_string(net->GetId()));
        else if (auto* talk = dynamic_cast<const CTalkControl*>(control.get()))
            writer.calls.push_back("Talk \"" + talk->GetTemplate() + "\"");
        else
            control->Render(writer);
    }
    return writer.calls;
}
