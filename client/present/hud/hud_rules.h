#pragma once
// The rules of the head-up display that do not need a widget: the level's
// text and colour band, the blood bar's value, the name box's right edge,
// the guild line and the war flag's picture, how server texts are made
// plain, and where the lines of a display go on the screen. CHud applies
// them to its widgets; they are kept apart so that each can be checked (and
// fuzzed) on its own. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Level colours.
constexpr uint32_t HUD_LEVEL_RED = 0xFFFF0000;
constexpr uint32_t HUD_LEVEL_DARK_RED = 0xFF8F0000;
constexpr uint32_t HUD_LEVEL_YELLOW = 0xFFFFFF00;
constexpr uint32_t HUD_LEVEL_GREEN = 0xFF00FF00;
constexpr uint32_t HUD_LEVEL_GREY = 0xFFBFBFBF;

struct SHudLevel {
    std::string strText;
    uint32_t dwColor = HUD_LEVEL_YELLOW;
};
// The level label of a creature of level `level` seen by a user of level
// `userLevel` (a negative level counts as 0): "??" in red ten or more above.
SHudLevel HudLevel(int32_t level, int32_t userLevel);

// The bar's value for cur of max: max 0 counts as 1, cur is clamped to 0..max.
float HudProgressValue(int32_t cur, int32_t max);

// The name box's right edge for a text of `textWidth` pixels: left + 240
// when the text and its margins fill the box, else the text and its margins.
int32_t HudNameRight(int32_t left, int32_t textWidth, int32_t columnSpacing = 2);

// The guild line of a user: "< name[rank] - title >" and its shorter forms.
// `rankText` is empty for a rank without a text (the plain forms). The line
// is built in the caller's buffer of `size` bytes; a line that does not fit
// is cut at a character boundary (never inside a double-byte character) and
// the answer is false; the buffer then holds this line's start, never an
// older text.
bool HudFormatGuildLine(char* buffer, size_t size, std::string_view guildName, std::string_view rankText,
                        std::string_view title);

// The war flag's picture for a creature of side `side` seen by a user of side
// `userSide` (1 attacker, 2 defender) in the same war; the leader's variant
// has "c" before the extension. Empty when no flag is shown.
std::string HudWarFlagFile(int32_t side, int32_t userSide, bool leader);

// A text from the server made plain for a widget. The toolkit's SetText
// takes its text literally (no markup is read from it), so what is left to
// make safe is: a control byte (line break, tab, ...) shows as a space, the
// text ends at a NUL, a double-byte character is kept whole (its trail byte
// is never read as a character of its own) and a lead byte without its
// trail byte at the end is dropped.
std::string HudPlainText(std::string_view text);

// At most `maxBytes` bytes of text, cut at a character boundary.
std::string_view HudCutText(std::string_view text, size_t maxBytes);

// -- Screen placement -----------------------------------------------------------
// One line of a display as the screen form sees it: whether any of its
// widgets is visible, and its first widget's size.
struct SHudLine2D {
    bool bAnyVisible = false;
    int32_t nWidth = 0;    // right - left + 1 of the first widget
    int32_t nHeight = 0;
    // Set by the placement.
    bool bHide = false;    // hide the first widget (off limits)
    bool bMove = false;    // move it to (x, y)
    int32_t x = 0, y = 0;
};
// Stacks the lines (bottom first) upward from the projected head point (sx,
// sy) with two pixels between lines; lines with nothing visible take no
// room; a position at 32768 or more pixels from the origin hides the line.
void HudPlaceLines2D(std::vector<SHudLine2D>& lines, int32_t sx, int32_t sy);
