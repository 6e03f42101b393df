#pragma once
// Chat controls: one element of chat markup each. Display controls (text,
// face, colour, style switches, line ends, the sender's heading) draw through
// the chat window's line writer; send controls (content, channel switch,
// emote) change the channel about to send. Controls are immutable once made
// and shared through CRefPtr, so one control may sit in several lists. The
// plain text of a list is what its text controls append. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

template <class T>
using CRefPtr = std::shared_ptr<T>;

class CChannel;

// The chat window's writer operations that display controls call, in the
// order a received line uses them. The chat window implements it; tests record.
class IChatLineWriter {
public:
    virtual ~IChatLineWriter() = default;
    // The text, with the bracketed names of the message's items as item links.
    virtual void WriteText(const std::string& text) = 0;
    virtual void WriteFace(int32_t face) = 0;
    virtual void SetColor(int32_t color) = 0;
    virtual void ToggleUnderline() = 0;
    virtual void ToggleTwinkle() = 0;
    virtual void SetDefaultStyle(int32_t color, uint8_t underline, uint8_t flashing) = 0;
    virtual void RestoreDefaultStyle() = 0;
    virtual void EndLine() = 0;
    // Marks the line just committed as the end of a paragraph.
    virtual void SetParagraphEnd() = 0;
    virtual void WriteSender(const std::string& channelName, const std::string& receivePrefix,
                             const std::string& senderName, int32_t senderId, uint8_t gm) = 0;
};

// What an emote asks of the chat system: the name of the player's talk
// target, or "" (after showing the player the two hints) when none is selected.
class IChatTalkTarget {
public:
    virtual ~IChatTalkTarget() = default;
    virtual std::string GetTalkTarget() = 0;
};

class CControl {
public:
    virtual ~CControl() = default;
    // Adds the control's plain text to out.
    virtual void AppendText(std::string& out) const = 0;
    // Changes the channel that is about to send.
    virtual void ApplyToChannel(CChannel* channel) const = 0;
    virtual void Render(IChatLineWriter& writer) const = 0;
};

// Display controls: they leave a channel alone.
class CUiControl : public CControl {
public:
    void AppendText(std::string& out) const override { (void)out; }
    void ApplyToChannel(CChannel* channel) const final { (void)channel; }
};

// Send controls: no text, nothing drawn.
class CChannelControl : public CControl {
public:
    void AppendText(std::string& out) const final { (void)out; }
    void Render(IChatLineWriter& writer) const final { (void)writer; }
};

class CStringControl final : public CUiControl {
public:
    explicit CStringControl(std::string text) : m_strText(std::move(text)) {}
    void AppendText(std::string& out) const override { out += m_strText; }
    void Render(IChatLineWriter& writer) const override { writer.WriteText(m_strText); }
    const std::string& GetText() const { return m_strText; }

private:
    std::string m_strText;
};

class CFaceControl final : public CUiControl {
public:
    explicit CFaceControl(int32_t face) : m_iFace(face) {}
    void Render(IChatLineWriter& writer) const override { writer.WriteFace(m_iFace); }
    int32_t GetFace() const { return m_iFace; }

private:
    int32_t m_iFace;
};

class CColorControl final : public CUiControl {
public:
    explicit CColorControl(int32_t color) : m_iColor(color) {}
    void Render(IChatLineWriter& writer) const override { writer.SetColor(m_iColor); }
    int32_t GetColor() const { return m_iColor; }

private:
    int32_t m_iColor;
};

class CUnderLineControl final : public CUiControl {
public:
    void Render(IChatLineWriter& writer) const override { writer.ToggleUnderline(); }
};

class CTwinkleControl final : public CUiControl {
public:
    void Render(IChatLineWriter& writer) const override { writer.ToggleTwinkle(); }
};

class CSetDefaultControl final : public CUiControl {
public:
    CSetDefaultControl(int32_t color, uint8_t underline, uint8_t flashing)
        : m_iColor(color), m_byUnderline(underline), m_byFlashing(flashing) {}
    void Render(IChatLineWriter& writer) const override { writer.SetDefaultStyle(m_iColor, m_byUnderline, m_byFlashing); }

private:
    int32_t m_iColor;
    uint8_t m_byUnderline;
    uint8_t m_byFlashing;
};

class CRestoreDefaultControl final : public CUiControl {
public:
    void Render(IChatLineWriter& writer) const override { writer.RestoreDefaultStyle(); }
};

class CEndLineControl final : public CUiControl {
public:
    void Render(IChatLineWriter& writer) const override { writer.EndLine(); }
};

// Commits the line, then marks it as a paragraph's end.
class CEndParagraphControl final : public CUiControl {
public:
    void Render(IChatLineWriter& writer) const override {
        writer.EndLine();
        writer.SetParagraphEnd();
    }
};

class CSenderControl final : public CUiControl {
public:
    CSenderControl(std::string channelName, std::string receivePrefix, std::string senderName, int32_t senderId,
                   uint8_t gm)
        : m_strChannelName(std::move(channelName)), m_strReceivePrefix(std::move(receivePrefix)),
          m_strSenderName(std::move(senderName)), m_iSenderId(senderId), m_byGm(gm) {}
    void Render(IChatLineWriter& writer) const override {
        writer.WriteSender(m_strChannelName, m_strReceivePrefix, m_strSenderName, m_iSenderId, m_byGm);
    }

private:
    std::string m_strChannelName;
    std::string m_strReceivePrefix;
    std::string m_strSenderName;
    int32_t m_iSenderId;
    uint8_t m_byGm;
};

// The message content.
class CContentControl final : public CChannelControl {
public:
    explicit CContentControl(std::string text) : m_strText(std::move(text)) {}
    void ApplyToChannel(CChannel* channel) const override;
    const std::string& GetText() const { return m_strText; }

private:
    std::string m_strText;
};

// A channel shortcut: the line goes out on this id.
class CNetFlagControl final : public CChannelControl {
public:
    explicit CNetFlagControl(int32_t id) : m_iId(id) {}
    void ApplyToChannel(CChannel* channel) const override;
    int32_t GetId() const { return m_iId; }

private:
    int32_t m_iId;
};

// An emote: the content becomes the template with every "$N" removed and
// every "$n" replaced by the talk target's name. A template that needs a
// target while none is selected leaves the content as it was.
class CTalkControl final : public CChannelControl {
public:
    CTalkControl(std::string emoteTemplate, IChatTalkTarget* chatSystem)
        : m_strTemplate(std::move(emoteTemplate)), m_pChatSystem(chatSystem) {}
    void ApplyToChannel(CChannel* channel) const override;
    const std::string& GetTemplate() const { return m_strTemplate; }

private:
    std::string m_strTemplate;
    IChatTalkTarget* m_pChatSystem;   // borrowed: the chat system owns the chains holding this
};
