#pragma once
// The rich-text builder: free functions that append the XML the UI's rich-text
// widget reads (a document of lines of items) to a caller's string, and turn a
// text with inline "#" colour codes into a line of coloured items. Every text
// and attribute value is written escaped, so whatever bytes a text holds (a
// player's name, a server's message) the document stays well formed and reads
// back as the same text. A colour-coded line is built in one process-wide
// 2048-byte line buffer and cut, at a character boundary and closed, when it
// would not fit. Not reentrant; main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "misc_formatter.h"   // FormatText, the typed template filling the builders use

// The line buffer and the item scratch, terminating zero included.
constexpr size_t RICH_TEXT_LINE_SIZE = 2048;
constexpr size_t RICH_TEXT_ITEM_SIZE = 2048;

// Colours of the game's texts (AARRGGBB).
constexpr uint32_t RICH_TEXT_TITLE_COLOR = 0xffff7733;
constexpr uint32_t RICH_TEXT_LINE_COLOR = 0xffffffff;
constexpr uint32_t RICH_TEXT_FULFILLED_COLOR = 0xffffff00;
constexpr uint32_t RICH_TEXT_TIMEOUT_COLOR = 0xffff0000;
constexpr uint32_t RICH_TEXT_LOCATION_COLOR = 0xff00ff00;
constexpr uint32_t RICH_TEXT_DEFAULT_COLOR = 0xffe0e0e0;

// The document frame: the XML declaration and "<UiRichText>", then the end tag.
void RichTextBegin(std::string& out);
void RichTextEnd(std::string& out);
// Appends other unchanged (a line or document part built elsewhere).
void RichTextAppend(std::string& out, const std::string& other);
void RichTextAddEmptyLine(std::string& out);
// One line (two or more at "#r") built from the colour-coded text with
// `color` as the default colour. A null text gives an empty line.
void RichTextAddColorLine(std::string& out, const char* text, uint32_t color);
void RichTextAddColorLine(std::string& out, const std::string& text, uint32_t color);
// A whole document holding the text's colour line in the default text colour.
void RichTextFromColorText(std::string& out, const char* text);
void RichTextFromColorText(std::string& out, const std::string& text);
// One line of one item in the given font, size and colour.
void RichTextAddFontLine(std::string& out, const char* text, uint32_t color, const char* font, int32_t fontSize);

// Builds the colour line of the text into the line buffer and answers it
// (valid until the next build). Codes: "##" a "#", "#R" "#G" "#B" "#Y" "#W"
// "#K" and "#c" with six hexadecimal digits set the colour, "#n" the default
// colour, "#u" the default colour underlined, "#r" a line break, "#b" nothing;
// "#" before anything else stays as written. The text ends at its zero, at a
// "#c" with fewer than six characters behind it, or where the line is full.
const char* RichTextBuildColorLine(const char* text, uint32_t defaultColor);

// Appends the text as an attribute value: '"' becomes '\'' (the builder's
// quote rule), '&', '<' and '>' become references, and a double-byte lead
// byte whose next byte is no trail byte (0x40-0xFE but 0x7F) becomes '?'.
void RichTextAppendEscaped(std::string& out, std::string_view text);
