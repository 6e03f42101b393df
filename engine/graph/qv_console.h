#pragma once
// The in-game console's state: the last 20 text lines, the input line behind
// its "> " prompt, the slide position of the panel (0 closed .. 5 open, one
// step per rendered frame) and the cursor blink, with the panel's geometry for
// a given screen size. Drawing and command execution belong to the framework.
// Main thread only.
#include <cstdint>
#include <string_view>

namespace qv_graph {

class QvInGameConsole {
public:
    static constexpr int MAX_LINES = 20;
    static constexpr int LINE_SIZE = 100;    // 99 bytes and the terminating zero
    static constexpr int SLIDE_STEPS = 5;
    static constexpr uint32_t BLINK_MS = 300;
    static constexpr uint32_t TEXT_COLOR = 0xFF00FF00;

    QvInGameConsole();

    // Splits at every CR and LF (empty pieces between two separators kept);
    // each piece, cut to 99 bytes, becomes the newest line, dropping the oldest
    // once 20 are in use.
    void AddText(std::string_view text);
    int GetLineCount() const { return m_iLineCount; }
    // Line 0 is the oldest.
    const char* GetLine(int index) const;

    // The prompt and what was typed after it.
    const char* GetInputLine() const { return m_szInput; }
    std::string_view GetTyped() const;
    // Appends a byte when the line holds fewer than 99; false when dropped.
    bool Type(char ch);
    // Removes the last typed byte (never the prompt); false when nothing was typed.
    bool Backspace();
    void ResetInput();

    // One rendered frame: moves the slide one step towards open or closed
    // (held in 0..5). False when nothing is to be drawn this frame: the
    // console is closed and fully slid in.
    bool Step(bool open);
    int GetSlide() const { return m_iSlide; }
    bool IsFullyOpen() const { return m_iSlide == SLIDE_STEPS; }

    // Flips the cursor when more than 300 ms passed since the last flip.
    bool UpdateBlink(uint32_t nowMs);
    bool GetBlink() const { return m_bBlink; }

    // The panel for a screen of width x height at the current slide position.
    struct Panel {
        float left = 0, top = 0, right = 0, bottom = 0;
        uint32_t color = 0;   // black with alpha trunc(176 f) in the top byte
    };
    Panel GetPanel(int width, int height) const;
    // Where the input line and line i (0 oldest) go on a screen of that height.
    static int InputY(int height) { return height - 27; }
    int LineY(int height, int index) const { return height - 42 - 12 * (m_iLineCount - 1 - index); }
    static constexpr int TEXT_X = 12;

private:
    void AddLine(std::string_view piece);

    char m_aLines[MAX_LINES][LINE_SIZE] = {};
    int m_iLineCount = 0;
    char m_szInput[LINE_SIZE] = {};
    int m_iInputLength = 0;
    int m_iSlide = 0;
    bool m_bBlink = false;
    uint32_t m_dwBlinkTime = 0;
};

}  // namespace qv_graph
