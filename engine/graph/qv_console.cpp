/*
 * Stores console text in fixed 100-byte rows, edits the input line in place and turns the slide
 * count into panel geometry. AddText splits its text and gives each piece to AddLine, while typing
 * touches only the input buffer. Both buffers are kept zero-terminated after every change.
 */
#include "qv_console.h"

#include "qv_text_parse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qv_graph {

namespace {
constexpr char PROMPT[] = "> ";
constexpr int PROMPT_LENGTH = 2;
}  // namespace

QvInGameConsole::QvInGameConsole() { ResetInput(); }

void QvInGameConsole::AddText(std::string_view text) {
    std::vector<std::string> pieces;
    qv_base::qvSplitString(std::string(text), "\r\n", pieces, false);
    for (const std::string& piece : pieces) AddLine(piece);
}

void QvInGameConsole::AddLine(std::string_view piece) {
    // When full, the 19 newer rows move up over the oldest. The ranges overlap, hence memmove.
    if (m_iLineCount == MAX_LINES) {
        std::memmove(m_aLines[0], m_aLines[1], sizeof(m_aLines[0]) * (MAX_LINES - 1));
        m_iLineCount = MAX_LINES - 1;
    }
    const size_t n = std::min(piece.size(), size_t(LINE_SIZE - 1));
    std::memcpy(m_aLines[m_iLineCount], piece.data(), n);
    m_aLines[m_iLineCount][n] = '\0';
    ++m_iLineCount;
}

const char* QvInGameConsole::GetLine(int index) const {
    return index >= 0 && index < m_iLineCount ? m_aLines[index] : "";
}

std::string_view QvInGameConsole::GetTyped() const {
    // Never negative, since Backspace stops at the prompt. The view points into the input buffer,
    // so the next edit changes what it shows.
    return std::string_view(m_szInput + PROMPT_LENGTH, size_t(m_iInputLength - PROMPT_LENGTH));
}

bool QvInGameConsole::Type(char ch) {
    if (m_iInputLength >= LINE_SIZE - 1) return false;
    m_szInput[m_iInputLength++] = ch;
    m_szInput[m_iInputLength] = '\0';
    return true;
}

bool QvInGameConsole::Backspace() {
    if (m_iInputLength <= PROMPT_LENGTH) return false;
    m_szInput[--m_iInputLength] = '\0';
    return true;
}

void QvInGameConsole::ResetInput() {
    // sizeof counts the zero, which ends the line right after the prompt.
    std::memcpy(m_szInput, PROMPT, sizeof(PROMPT));
    m_iInputLength = PROMPT_LENGTH;
}

bool QvInGameConsole::Step(bool open) {
    if (!open && m_iSlide == 0) return false;
    m_iSlide = std::clamp(m_iSlide + (open ? 1 : -1), 0, SLIDE_STEPS);
    return true;
}

bool QvInGameConsole::UpdateBlink(uint32_t nowMs) {
    // The unsigned difference stays right when the millisecond counter wraps.
    if (nowMs - m_dwBlinkTime > BLINK_MS) {
        m_bBlink = !m_bBlink;
        m_dwBlinkTime = nowMs;
    }
    return m_bBlink;
}

QvInGameConsole::Panel QvInGameConsole::GetPanel(int width, int height) const {
    const float f = float(m_iSlide) / float(SLIDE_STEPS);
    Panel panel;
    panel.left = 10.0f;
    panel.right = 10.0f + float(width - 20) * f;
    panel.bottom = float(height - 10);
    panel.top = panel.bottom - 265.0f * f;
    panel.color = uint32_t(int(176.0f * f)) << 24;
    return panel;
}

}  // namespace qv_graph
