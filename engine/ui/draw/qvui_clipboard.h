#pragma once
// IUiClipboard: copy and paste of text widgets. Texts are GBK bytes on both
// sides. QvUiClipboardImpl_Windows is the system clipboard (the platform
// layer converts to and from the system's encoding). Main thread only.
#include <cstddef>
#include <string>

namespace ui {

class IUiClipboard {
public:
    virtual ~IUiClipboard() = default;
    // Puts the text on the clipboard; false for an empty text or a refusal.
    [[nodiscard]] virtual bool SetText(const std::string& text) = 0;
    // The clipboard's text; false and an empty string when there is none.
    [[nodiscard]] virtual bool GetText(std::string& text) = 0;
};

class QvUiClipboardImpl_Windows final : public IUiClipboard {
public:
    // A paste is at most this many bytes, cut before a double-byte character
    // that would not fit whole.
    static constexpr size_t MAX_PASTE = 500;

    // Starts the system clipboard (the video system); IsAvailable tells whether that worked.
    QvUiClipboardImpl_Windows();
    ~QvUiClipboardImpl_Windows() override;
    QvUiClipboardImpl_Windows(const QvUiClipboardImpl_Windows&) = delete;
    QvUiClipboardImpl_Windows& operator=(const QvUiClipboardImpl_Windows&) = delete;

    bool SetText(const std::string& text) override;
    bool GetText(std::string& text) override;

    bool IsAvailable() const { return m_bStarted; }
    // Why the system clipboard could not start; empty when it did.
    const std::string& GetStartError() const { return m_strStartError; }

private:
    bool m_bStarted = false;
    std::string m_strStartError;
};

// The length of the longest prefix of text that holds at most maxBytes bytes
// and ends on a character boundary of the engine code page.
size_t UiWholeCharPrefix(const std::string& text, size_t maxBytes);

}  // namespace ui
