#pragma once
// IQvConsoleText: draws the in-game console's text lines for the framework.
// Without one the framework draws them with the graphics device's debug font,
// which has glyphs for ASCII alone (every other byte shows as '?'); a program
// whose interface has a font for the engine code page installs one at
// start-up so that GBK lines show as text. Main thread only.
#include <cstdint>
#include <span>

namespace qv_graph {

// One line: the screen pixel of its top-left corner and its text (borrowed for
// the call).
struct SQvConsoleTextLine {
    float x = 0, y = 0;
    const char* text = "";
};

class IQvConsoleText {
public:
    virtual ~IQvConsoleText() = default;
    // Draws the lines now, over what the frame drew so far, in the ARGB
    // colour; false when it cannot this frame (the framework then draws them
    // with the debug font).
    [[nodiscard]] virtual bool DrawLines(std::span<const SQvConsoleTextLine> lines, uint32_t color) = 0;
};

}  // namespace qv_graph
