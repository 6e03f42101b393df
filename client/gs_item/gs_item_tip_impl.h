#pragma once
// The line writer the item tooltip and its sections share (private to this
// folder): appends lines and items to a rich text, formats language texts
// with the typed formatter into bounded texts, and evaluates item values.
#include "gs_item_tip.h"
#include "misc_formatter.h"
#include "qvui_richtext.h"

#include <cstdint>
#include <string>

namespace qv_base {
class QvExpr;
}
class CGameCreature;
class CItemInstance;

namespace item_tip {

// A language text (or a literal format) filled by the typed formatter and cut
// to fit a buffer of `capacity` bytes with its terminator.
template <class... A>
std::string Format(size_t capacity, const char* format, const A&... args) {
    CFormatter formatter(format ? format : "");
    (formatter.Arg(args), ...);
    return CutTipText(formatter.Str(), capacity - 1);
}
template <class... A>
std::string FormatKey(size_t capacity, const char* key, const A&... args) {
    return Format(capacity, TipText(key), args...);
}

// Appends to the rich text being built.
class CTipLines {
public:
    explicit CTipLines(ui::QvUiRichText& text) : m_text(text) {}
    // A new empty line; the items below go to the last line.
    void NewLine() { m_text.Lines().emplace_back(); }
    // An item on the last line (a line is made when there is none).
    ui::SRichTextItem& Add(const std::string& text, uint32_t color, const std::string& font = {}, int32_t size = 0);
    // A new line holding one text item.
    void Line(const std::string& text, uint32_t color, const std::string& font = {}, int32_t size = 0) {
        NewLine();
        Add(text, color, font, size);
    }
    ui::QvUiRichText& Text() { return m_text; }

private:
    ui::QvUiRichText& m_text;
};

// The value of an item expression for the creature with the item as the
// current item: a bool, integer or float as an integer. False when there is
// no expression or the evaluation fails.
bool Evaluate(qv_base::QvExpr* expr, CGameCreature* creature, CItemInstance* item, int32_t* value);

}  // namespace item_tip
