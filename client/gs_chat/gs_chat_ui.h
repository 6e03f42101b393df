#pragma once
// IChatCltUi: what the chat client system asks of its chat window: the line
// writer that display controls draw through, the input box's text and
// private target, the current send channel, the system-message pane, the
// centre-screen text and the input box's showing. The chat window implements
// it; until a window is installed, CChatCltUiLog writes every line to the log
// (and keeps the input, target and channel it is given). Main thread only.
#include "gs_chat_control.h"

#include <cstdint>
#include <string>
#include <string_view>

class CChannel;
class CItemInstance;

class IChatCltUi : public IChatLineWriter {
public:
    // Binds the window; false stops the chat system's start.
    virtual bool Setup() = 0;
    virtual void Tick(int32_t ms) = 0;
    virtual void Shutdown() = 0;

    // The input box's text (its first line).
    virtual std::string GetInputText() const = 0;
    virtual void SetInputText(const std::string& text) = 0;
    virtual std::string GetPrivateTarget() const = 0;
    virtual void SetPrivateTarget(const std::string& name) = 0;
    // The channel the input box sends on (a clone the window keeps).
    virtual CRefPtr<CChannel> GetCurrentChannel() = 0;
    virtual void SetCurrentChannel(CRefPtr<CChannel> channel) = 0;

    // A text in the middle of the screen.
    virtual void ShowCenterText(const std::string& text) = 0;
    virtual void ShowChatInput(bool show) = 0;
    // An item's link into the input box (at most five a line).
    virtual void AddItemToInput(CItemInstance* item) = 0;
    // "/" and the name at the front of the private-target completion.
    virtual void AddTargetCompletion(const std::string& entry) = 0;
    // A rich-text document into the system-message pane.
    virtual void AddSysInfo(const std::string& richText) = 0;
};

// The texts of a rich-text document's items, lines joined by a blank.
std::string ChatPlainOfRichText(std::string_view richText);
// One shown chat line in plain text ("[near] Bo: hi", "[system] text") to the
// root logger after "chat: " and to the in-game console.
void ShowChatRecord(const std::string& line);

// The stand-in window: every chat line ("[channel] Sender: text"), system
// text ("[system] text") and centre text ("[centre] text") goes to the root
// logger after "chat: " and to the in-game console; the input box is a text
// the caller sets (the console's "say").
class CChatCltUiLog : public IChatCltUi {
public:
    bool Setup() override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}

    std::string GetInputText() const override { return m_strInput; }
    void SetInputText(const std::string& text) override { m_strInput = text; }
    std::string GetPrivateTarget() const override { return m_strTarget; }
    void SetPrivateTarget(const std::string& name) override { m_strTarget = name; }
    CRefPtr<CChannel> GetCurrentChannel() override;
    void SetCurrentChannel(CRefPtr<CChannel> channel) override { m_pChannel = std::move(channel); }

    void ShowCenterText(const std::string& text) override;
    void ShowChatInput(bool show) override { m_bInputShown = show; }
    bool IsInputShown() const { return m_bInputShown; }
    void AddItemToInput(CItemInstance*) override {}
    void AddTargetCompletion(const std::string& entry) override { m_strLastCompletion = entry; }
    const std::string& GetLastCompletion() const { return m_strLastCompletion; }
    void AddSysInfo(const std::string& richText) override;

    void WriteText(const std::string& text) override { m_strLine += text; }
    void WriteFace(int32_t face) override;
    void SetColor(int32_t) override {}
    void ToggleUnderline() override {}
    void ToggleTwinkle() override {}
    void SetDefaultStyle(int32_t, uint8_t, uint8_t) override {}
    void RestoreDefaultStyle() override {}
    void EndLine() override;
    void SetParagraphEnd() override {}
    void WriteSender(const std::string& channelName, const std::string& receivePrefix, const std::string& senderName,
                     int32_t senderId, uint8_t gm) override;

protected:
    // One shown line: the log and the console.
    virtual void Show(const std::string& line);

private:
    std::string m_strInput;
    std::string m_strTarget;
    std::string m_strLine;
    std::string m_strLastCompletion;
    CRefPtr<CChannel> m_pChannel;
    bool m_bInputShown = false;
};
