/*
 * Cuts text in memory into entries, list pieces or translated output. A parameter string is copied
 * once, and ReadEntry then walks a cursor through the copy, writing terminators into it so that
 * entries are plain pointers into that buffer; lookups later only scan these entries. The command
 * line joiner builds text in the same syntax for Parse to read. The split functions share one
 * splitter and append to the caller's list, while the token translator is meant to run twice,
 * first to measure and then to write.
 */
#include "qv_text_parse.h"

#include "qv_ascii.h"

#include <cstdlib>
#include <cstring>

namespace qv_base {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
char* SkipBlanks(char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}
}  // namespace

// ---- parameter strings ------------------------------------------------------

bool QvParamString::ReadEntry(Entry* entry) {
    char* p = SkipBlanks(m_pCursor);
    if (*p == 0) return false;   // the normal end
    char* name = p;
    while (IsNameChar(*p)) ++p;
    // An empty entry fails here as well: in "a=1;;b" the cursor rests on the second ';' after the
    // first entry, and that is no name character.
    if (p == name) {
        m_bError = true;   // a character that cannot start a name
        return false;
    }
    // The name cannot be cut yet, because *nameEnd may be the '=' or ';' that the checks below
    // still have to read.
    char* nameEnd = p;
    p = SkipBlanks(p);
    char* value = nameEnd;   // an empty text when there is no value
    m_bNoValue = false;
    if (*p == 0 || *p == ';') {
        m_bNoValue = true;
        if (*p == ';') p = SkipBlanks(p + 1);
        *nameEnd = 0;
        m_pCursor = p;
        if (entry) *entry = {name, nameEnd};
        return true;
    }
    if (*p != '=') {
        m_bError = true;
        return false;
    }
    p = SkipBlanks(p + 1);
    bool ok = true;
    if (*p == '"') {
        // Quoted: "" inside stands for one quote; the text is unescaped in place.
        char* out = p;
        // Output starts on the opening quote, so writing stays at least one byte behind reading.
        // In a="x;y" the three value bytes move one place left and the terminator lands where the
        // 'y' was.
        value = p;
        ++p;
        bool closed = false;
        while (*p) {
            if (*p == '"') {
                if (p[1] == '"') {
                    *out++ = '"';
                    p += 2;
                    continue;
                }
                closed = true;
                ++p;
                break;
            }
            *out++ = *p++;
        }
        char* valueEnd = out;
        if (!closed) {
            ok = false;
        } else {
            p = SkipBlanks(p);
            if (*p == ';') p = SkipBlanks(p + 1);
            else if (*p != 0) ok = false;
        }
        // A bad quoted value is kept as an empty text, so the entry still exists by name while the
        // error flag goes up.
        if (!ok) valueEnd = value;
        *nameEnd = 0;
        // The closing quote or later text lies past valueEnd, so cutting is safe.
        *valueEnd = 0;
    } else {
        value = p;
        while (*p && *p != ';') ++p;
        // valueEnd may point at the ';' itself, so the cursor moves past it before the cut.
        // Trailing blanks go and inner ones stay: "x y  ;" gives "x y".
        char* valueEnd = p;
        if (*p == ';') p = SkipBlanks(p + 1);
        while (valueEnd > value && IsBlank(valueEnd[-1])) --valueEnd;
        *nameEnd = 0;
        *valueEnd = 0;
    }
    m_pCursor = p;
    if (entry) *entry = {name, value};
    if (!ok) {
        m_bError = true;
        m_pCursor = p + std::strlen(p);   // nothing more is read
    }
    return true;
}

bool QvParamString::Parse(const char* text) {
    Clear();
    if (!text) return false;
    const size_t length = std::strlen(text);
    // The buffer reaches its full size before any pointer into it is taken, since growing the
    // vector could move it.
    m_vecCopy.assign(text, text + length);
    m_vecCopy.push_back(0);
    m_vecCopy.push_back(0);
    // One pass: entries are cut in place as they are read.
    m_pCursor = m_vecCopy.data();
    for (;;) {
        Entry entry{};
        const bool hadError = m_bError;
        if (!ReadEntry(&entry)) break;
        m_vecEntries.push_back(entry);
        // A bad quoted value gives an entry and an error together, so the entry is stored before
        // the loop stops. The other faults return false and store nothing.
        if (m_bError && !hadError) break;
    }
    m_nCount = static_cast<int>(m_vecEntries.size());
    return true;
}

// Pointers handed out by Find and GetAt point into m_vecCopy and must not be used after this call.
void QvParamString::Clear() {
    m_vecEntries.clear();
    m_vecCopy.clear();
    m_pCursor = nullptr;
    m_bError = false;
    m_bNoValue = false;
    m_nCount = 0;
}

bool QvParamString::Find(const char* name, const char** value) const {
    if (!name) return false;
    for (const Entry& e : m_vecEntries) {
        if (qvEqualsNoCase(e.name, name)) {
            if (value) *value = e.value;
            return true;
        }
    }
    return false;
}

bool QvParamString::GetAt(int index, const char** name, const char** value) const {
    if (index < 0 || index >= m_nCount) return false;
    if (name) *name = m_vecEntries[index].name;
    if (value) *value = m_vecEntries[index].value;
    return true;
}

std::string qvJoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || !*argv[i]) continue;
        if (!line.empty()) line += ';';
        line += argv[i];
    }
    return line;
}

// ---- splitting --------------------------------------------------------------

int qvSplitString(const std::string& text, const char* separators, std::vector<std::string>& out,
                  bool skipEmpty) {
    const char* seps = separators ? separators : "";
    int count = 0;
    size_t offset = 0;
    // The body runs at least once, so "" gives one empty piece unless skipEmpty is set. For "a,"
    // the offset becomes 2, the size of the text, and no empty piece follows.
    do {
        size_t end = text.find_first_of(seps, offset);
        if (end == std::string::npos || *seps == 0) end = text.size();
        if (!(skipEmpty && end == offset)) {
            out.emplace_back(text, offset, end - offset);
            ++count;
        }
        offset = end + 1;
    } while (offset < text.size());
    return count;
}

int qvSplitInt(const std::string& text, const char* separators, std::vector<int>& out, bool skipEmpty) {
    std::vector<std::string> pieces;
    const int n = qvSplitString(text, separators, pieces, skipEmpty);
    for (const std::string& s : pieces) out.push_back(std::atoi(s.c_str()));
    return n;
}

int qvSplitFloat(const std::string& text, const char* separators, std::vector<float>& out,
                 bool skipEmpty) {
    std::vector<std::string> pieces;
    const int n = qvSplitString(text, separators, pieces, skipEmpty);
    for (const std::string& s : pieces) out.push_back(static_cast<float>(std::atof(s.c_str())));
    return n;
}

// ---- translation ------------------------------------------------------------

int qvTranslateText(const char* text, char* out, QvTranslateLookup lookup, const char* prefix) {
    if (!lookup || !text) return -1;
    constexpr size_t PREFIX_MAX = 20;
    constexpr size_t KEY_MAX = 200;
    // Room for 20 prefix bytes, '_', 200 key bytes and a NUL, 222 in all; the limit checks have to
    // match this.
    char key[PREFIX_MAX + 1 + KEY_MAX + 1];
    size_t keyStart = 0;
    if (prefix) {
        const size_t prefixLength = std::strlen(prefix);
        if (prefixLength > PREFIX_MAX) return -1;
        std::memcpy(key, prefix, prefixLength);
        key[prefixLength] = '_';
        keyStart = prefixLength + 1;
    }
    // Two passes over the same rule: count, then write when out is given. The
    // answer must not depend on out, so both passes call the lookup alike.
    size_t length = 0;
    const char* p = text;
    while (*p) {
        if (p[0] == '$' && p[1] == 'L' && p[2] == ':') {
            const char* k = p + 3;
            const char* e = k;
            while (IsNameChar(*e)) ++e;
            const size_t keyLength = static_cast<size_t>(e - k);
            if (*e != '$' || keyLength > KEY_MAX) return -1;
            std::memcpy(key + keyStart, k, keyLength);
            key[keyStart + keyLength] = 0;
            const char* value = lookup(key);
            if (!value) return -1;
            const size_t valueLength = std::strlen(value);
            // The lookup must return the same text in both passes, or out, sized by the first, no
            // longer fits.
            if (out) std::memcpy(out + length, value, valueLength);
            length += valueLength;
            p = e + 1;
            continue;
        }
        if (out) out[length] = *p;
        ++length;
        ++p;
    }
    if (length > 0x7FFFFFFF) return -1;
    if (out) out[length] = 0;
    return static_cast<int>(length);
}

}  // namespace qv_base
