#pragma once
// SUiLinkTarget: the hyperlink of a widget or a rich-text item, written
// "File:<layout file>", "Widget:<dotted path>" or "String:<text>". What a click
// does with it is decided by the media frame that holds the widget.
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

struct SUiLinkTarget {
    static constexpr int32_t KIND_NONE = 0;
    static constexpr int32_t KIND_FILE = 1;
    static constexpr int32_t KIND_WIDGET = 2;
    static constexpr int32_t KIND_STRING = 3;
    // Texts of this many bytes or more are refused.
    static constexpr size_t MAX_TEXT = 1024;

    int32_t kind = KIND_NONE;
    std::string text;

    // Resets, then reads "<word>:<text>" (leading colons skipped; the text is
    // everything after the first colon). An unknown word leaves kind 0 and
    // answers true; an empty text, colons only or a text of 1024 bytes or more
    // answer false.
    [[nodiscard]] bool Parse(std::string_view link);
    std::string ToString() const;
    bool operator==(const SUiLinkTarget&) const = default;
};

}  // namespace ui
