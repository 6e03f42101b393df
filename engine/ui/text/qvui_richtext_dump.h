#pragma once
// A plain text form of a rich text, for golden files, tools and logs: one
// line per rich-text line, each item as its type, its text (GBK bytes and any
// other byte outside printable ASCII written as \xHH), font, size and ARGB
// colour. The form only describes; nothing reads it back. Main thread only.
#include <string>

namespace ui {

class QvUiRichText;
struct SRichTextItem;

// "L<n>:" then " | "-separated items, for example
//   L1: text "Iron Sword" font "song" size 18 color ffa000ff | image "ic_gold" color ffffffff
// An item without a font or size shows "-" for it; a line without items is
// just its label. Every line ends with "\n".
std::string DumpRichText(const QvUiRichText& text);
// One item in the form above, without a separator.
std::string DumpRichTextItem(const SRichTextItem& item);
// The text with '"', '\\' and every byte outside 0x20..0x7E escaped as \xHH.
std::string EscapeDumpText(const std::string& text);

}  // namespace ui
