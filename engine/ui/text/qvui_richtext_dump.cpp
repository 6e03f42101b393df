/*
 * Turns a rich text into one printable string without changing it. DumpRichText numbers the lines
 * from 1 and joins the forms that DumpRichTextItem builds, and those pass texts, fonts and picture
 * names through EscapeDumpText. No state is kept between calls, so equal content gives equal
 * output.
 */
#include "qvui_richtext_dump.h"

#include "qvui_image.h"
#include "qvui_richtext.h"

#include <cstdio>

namespace ui {

// Escaping the quote and the backslash keeps a bare quote a delimiter, and a newline in a text
// becomes \x0A instead of breaking the line.
std::string EscapeDumpText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && c != '"' && c != '\\') {
            out += c;
            continue;
        }
        // Backslash, x, two digits and the terminator fill it exactly; a signed char would print
        // 0xB5 as FFFFFFB5.
        char escaped[5];
        std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
        out += escaped;
    }
    return out;
}

std::string DumpRichTextItem(const SRichTextItem& item) {
    std::string out;
    if (item.type == SRichTextItem::TEXT) {
        out = "text \"" + EscapeDumpText(item.text) + "\"";
    } else {
        // A null picture is written as an empty name.
        const IUiImage* image = item.type == SRichTextItem::IMAGE_SEQUENCE ? item.imageSequence : item.image;
        out = item.type == SRichTextItem::IMAGE_SEQUENCE ? "frames \"" : "image \"";
        out += image ? EscapeDumpText(image->GetName()) : std::string();
        out += "\"";
        if (!item.text.empty()) out += " over \"" + EscapeDumpText(item.text) + "\"";
    }
    out += " font " + (item.font.empty() ? std::string("-") : "\"" + EscapeDumpText(item.font) + "\"");
    out += " size " + (item.fontsize == 0 ? std::string("-") : std::to_string(item.fontsize));
    char color[16];
    std::snprintf(color, sizeof(color), " color %08x", item.color);
    out += color;
    return out;
}

std::string DumpRichText(const QvUiRichText& text) {
    std::string out;
    int32_t number = 0;
    for (const SRichTextLine& line : text.Lines()) {
        out += "L" + std::to_string(++number) + ":";
        bool first = true;
        for (const SRichTextItem& item : line.items) {
            out += first ? " " : " | ";
            out += DumpRichTextItem(item);
            first = false;
        }
        out += "\n";
    }
    return out;
}

}  // namespace ui
