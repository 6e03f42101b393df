/*
 * Splits a hyperlink into a kind and a text, and joins the two again.
 */
#include "qvui_link_target.h"

namespace ui {

bool SUiLinkTarget::Parse(std::string_view link) {
    kind = KIND_NONE;
    text.clear();
    if (link.empty() || link.size() >= MAX_TEXT) return false;
    const size_t start = link.find_first_not_of(':');
    if (start == std::string_view::npos) return false;
    // Searched from after the leading colons, so "::File:x" gives the word "File", and "File:a:b"
    // keeps "a:b" as its text.
    const size_t colon = link.find(':', start);
    const std::string_view word = link.substr(start, colon == std::string_view::npos ? link.npos : colon - start);
    if (word == "File") {
        kind = KIND_FILE;
    } else if (word == "Widget") {
        kind = KIND_WIDGET;
    } else if (word == "String") {
        kind = KIND_STRING;
    } else {
        // The text is dropped with the unknown word: "Sound:x" leaves it empty.
        return true;
    }
    if (colon != std::string_view::npos) text.assign(link.substr(colon + 1));
    return true;
}

std::string SUiLinkTarget::ToString() const {
    switch (kind) {
        case KIND_FILE: return "File:" + text;
        case KIND_WIDGET: return "Widget:" + text;
        case KIND_STRING: return "String:" + text;
        default: return "Unknown:" + text;
    }
}

}  // namespace ui
