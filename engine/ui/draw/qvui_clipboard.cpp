/*
 * Carries text to and from the system clipboard, which is started once per object; if that fails,
 * both directions just return false, and only pasted text is cut to length.
 */
#include "qvui_clipboard.h"

#include "qv_sys_clipboard.h"
#include "qv_unicode.h"

namespace ui {

size_t UiWholeCharPrefix(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // Walks from the start because a GBK trail byte can look like a lead byte. With maxBytes 3 and
    // two double-byte characters, it stops at 2.
    size_t at = 0;
    while (at < maxBytes) {
        // A lead byte at the very end counts as one byte, so the walk never passes the text's end.
        const size_t step = qv_base::qvIsLeadByte(text[at]) && at + 1 < text.size() ? 2 : 1;
        if (at + step > maxBytes) break;
        at += step;
    }
    return at;
}

QvUiClipboardImpl_Windows::QvUiClipboardImpl_Windows() { m_bStarted = qvSysClipboardStart(&m_strStartError); }

QvUiClipboardImpl_Windows::~QvUiClipboardImpl_Windows() {
    if (m_bStarted) qvSysClipboardStop();
}

bool QvUiClipboardImpl_Windows::SetText(const std::string& text) {
    return m_bStarted && !text.empty() && qvSysClipboardSetText(text.data(), text.size());
}

bool QvUiClipboardImpl_Windows::GetText(std::string& text) {
    text.clear();
    if (!m_bStarted || !qvSysClipboardGetText(text)) {
        // Drops whatever the failed read may have written.
        text.clear();
        return false;
    }
    text.resize(UiWholeCharPrefix(text, MAX_PASTE));
    return !text.empty();
}

}  // namespace ui
