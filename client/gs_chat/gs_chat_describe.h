#pragma once
// A readable form of chat controls, for tools, logs and tests: each display
// control as the writer call it makes ("Colour FFFF0000", "\"text\"",
// "EndLine"), each send control by its kind ("Content \"text\"", "NetFlag 3",
// "Talk \"template\"").
#include "gs_chat_control.h"

#include <string>
#include <vector>

// A line writer that writes down each call it gets.
class CChatDescribeWriter final : public IChatLineWriter {
public:
    void WriteText(const std::string& text) override;
    void WriteFace(int32_t face) override;
    void SetColor(int32_t color) override;
    void ToggleUnderline() override;
    void ToggleTwinkle() override;
    void SetDefaultStyle(int32_t color, uint8_t underline, uint8_t flashing) override;
    void RestoreDefaultStyle() override;
    void EndLine() override;
    void SetParagraphEnd() override;
    void WriteSender(const std::string& channelName, const std::string& receivePrefix, const std::string& senderName,
                     int32_t senderId, uint8_t gm) override;

    std::vector<std::string> calls;
};

std::vector<std::string> DescribeChatControls(const std::vector<CRefPtr<CControl>>& list);
