/*
 * Turns item creation specs into text and back. A list is a header with version and count, then
 * one record of "key=value;" clauses per spec, each part closed by '|'. Writing goes from
 * BuildCreateString through SaveToString, which validates a spec before writing it; reading goes
 * from AnalyseCreateString through LoadFromString, which validates after parsing. Validation looks
 * up the item class in the installed item system, so that system must be set before item specs are
 * handled.
 */
#include "gs_item_create.h"

#include "gs_item_system.h"

#include <cstdlib>

namespace {

// The leading decimal integer of a value (optional sign, digits; none gives 0).
int32_t LeadingInt(const std::string& text) { return int32_t(std::strtol(text.c_str(), nullptr, 10)); }

// Cuts text at sep. With keepEmpty, empty pieces between separators are kept
// and a separator at the very end yields no further piece.
std::vector<std::string_view> Cut(std::string_view text, char sep, bool keepEmpty) {
    // The pieces are views into text and stay valid only as long as its characters do. For "a;;b"
    // the result is "a", "b", or with keepEmpty "a", "", "b".
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // After a separator at the very end, start equals the size; that round finds an empty last
    // piece, drops it and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (end == text.size()) {
            if (!piece.empty()) pieces.push_back(piece);
            break;
        }
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        start = end + 1;
    }
    return pieces;
}

}  // namespace

bool SCreateItem::IsValid() const {
    // A spec that carries money, exp or nimbus is accepted at once, and its item fields are not
    // looked at.
    if (money != 0 || exp != 0 || nimbus != 0) return true;
    if (!GetItemSystem()->FindItemClass(classId)) return false;
    if (count <= 0) return false;
    if (level < 0 || level > 99 || upLevel < 0 || upLevel > 99) return false;
    if (smithLevel < 0 || smithLevel > GetItemSmithingSettings().ItemMaxSmithingLevel) return false;
    // The unsigned cast covers both ends with one comparison: -1 becomes 4294967295 and fails.
    return uint32_t(bind) <= 3 && uint32_t(colour) <= 7;
}

bool SCreateItem::SaveToString(std::string& out) const {
    out.clear();
    if (!IsValid()) {
        ReleaseLogError("[SCreateItem::SaveToString] Struct is Not invalid!(id=%d,color=%d,level=%d,cBind=%d)\n",
                        classId, colour, level, bind);
        return false;
    }
    auto put = [&out](const char* key, int64_t value) {
        out += key;
        out += '=';
        out += std::to_string(value);
        out += ';';
    };
    // Fields at zero and a count of 1 are left out. Class 9501 with count 5 and colour 3 gives
    // "i=9501;%=5;c=3;".
    if (money) put("$", money);
    if (exp) put("exp", exp);
    if (nimbus) put("nimbus", nimbus);
    if (classId) put("i", classId);
    if (count > 1) put("%", count);
    if (colour) put("c", colour);
    if (level) put("L", level);
    if (upLevel) put("upL", upLevel);
    if (smithLevel) put("smL", smithLevel);
    if (bind) put("b", bind);
    if (attrib) put("att", attrib);
    if (time) put("t", time);
    return true;
}

bool AnalyseEqualClause(std::string_view clause, std::string& key, std::string& value) {
    if (clause.size() >= CREATE_ITEM_MAX_TEXT) {
        ReleaseLogError("[AnalyseEqualClause] Clause is too long!(MaxSize=%d)\n", int32_t(CREATE_ITEM_MAX_TEXT));
        return false;
    }
    // Empty pieces are dropped, so "c=" and "=3" have one piece and are refused. Pieces after the
    // second are ignored: "c=3=4" gives 3.
    const std::vector<std::string_view> pieces = Cut(clause, '=', false);
    if (pieces.size() < 2) return false;
    key.assign(pieces[0]);
    value.assign(pieces[1]);
    return true;
}

bool SCreateItem::LoadFromString(std::string_view text) {
    if (text.empty()) return false;
    if (text.size() >= CREATE_ITEM_MAX_TEXT) {
        ReleaseLogError("[SCreateItem::LoadFromString] Clause is too long!(MaxSize=%d)\n",
                        int32_t(CREATE_ITEM_MAX_TEXT));
        return false;
    }
    std::string key, value;
    // Only fields named in the text are written; the others keep the value the spec already had. A
    // repeated key overwrites the earlier one, and a bad clause stops the loop with the earlier
    // fields already set.
    for (std::string_view piece : Cut(text, ';', false)) {
        if (!AnalyseEqualClause(piece, key, value)) return false;
        // Text without a leading number reads as 0, and "12x" reads as 12.
        const int32_t number = LeadingInt(value);
        if (key == "$") money = number;
        else if (key == "exp") exp = number;
        else if (key == "nimbus") nimbus = number;
        else if (key == "i") classId = uint16_t(number);
        else if (key == "%") count = number;
        else if (key == "L") level = number;
        else if (key == "upL") upLevel = number;
        else if (key == "smL") smithLevel = number;
        else if (key == "b") bind = number;
        else if (key == "c") colour = number;
        else if (key == "att") attrib = uint16_t(number);
        else if (key == "t") time = number;
        else ReleaseLogError("[SCreateItem::LoadFromString] Invalid token(ignored)!(token=%s)\n", key.c_str());
    }
    return IsValid();
}

bool BuildCreateString(const std::vector<SCreateItem>& specs, std::string& out) {
    out.clear();
    if (specs.empty()) return false;
    out = "v=" + std::to_string(CREATE_ITEM_LIST_VERSION) + ";s=" + std::to_string(specs.size()) + ";|";
    std::string text;
    for (const SCreateItem& spec : specs) {
        if (!spec.SaveToString(text)) {
            // One invalid spec empties the whole result, so the caller never gets a partial list.
            out.clear();
            return false;
        }
        out += text;
        out += '|';
    }
    return true;
}

bool AnalyseCreateString(std::string_view text, std::vector<SCreateItem>& out) {
    // Empty records are kept so that they count against "s". The bar that closes the last record
    // adds no piece, so two specs make three pieces with the header.
    const std::vector<std::string_view> pieces = Cut(text, '|', true);
    if (pieces.size() < 2) {
        ReleaseLogError("[CGsItem::AnalyseCreateString] string split size is invalid (size = %d)\n",
                        int32_t(pieces.size()));
        return false;
    }
    int32_t version = 0, count = 0;
    std::string key, value;
    // Empty clauses are kept here too, so a doubled ';' in the header makes the whole text fail,
    // while inside a record it is skipped.
    for (std::string_view clause : Cut(pieces[0], ';', true)) {
        if (!AnalyseEqualClause(clause, key, value)) return false;
        if (key == "v") version = LeadingInt(value);
        else if (key == "s") count = LeadingInt(value);
        else ReleaseLogError("[CGsItem::AnalyseCreateString] Invalid token(ignored)!(token=%s)\n", key.c_str());
    }
    if (version != CREATE_ITEM_LIST_VERSION) {
        ReleaseLogError("[CGsItem::AnalyseCreateString] Invalid version!(version=%d)\n", version);
        return false;
    }
    // Widened to 64 bits, so adding 1 cannot overflow for the largest count a header can give.
    if (count <= 0 || int64_t(pieces.size()) != int64_t(count) + 1) {
        ReleaseLogError("[CGsItem::AnalyseCreateString] Count error!(count=%d)\n", count);
        return false;
    }
    for (size_t i = 1; i < pieces.size(); ++i) {
        SCreateItem spec;
        if (!spec.LoadFromString(pieces[i])) return false;
        // Specs are appended and out is not cleared first. If a later record fails, those read
        // before it remain in out.
        out.push_back(spec);
    }
    return true;
}
