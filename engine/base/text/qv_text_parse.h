#pragma once
// Text parsing in memory: parameter strings (name=value;name;...), the joined
// command line, list splitting and language-token translation. Per-object
// state only; safe from any thread for distinct objects.
#include <string>
#include <vector>

namespace qv_base {

// Parses "name=value; name; name = \"quoted \"\"value\"\"\"". A malformed entry
// ends the parse (error flag); the entries before it stay usable.
class QvParamString {
public:
    QvParamString() = default;
    explicit QvParamString(const char* text) { (void)Parse(text); }
    ~QvParamString() { Clear(); }
    QvParamString(const QvParamString&) = delete;
    QvParamString& operator=(const QvParamString&) = delete;

    // False only for a null text.
    [[nodiscard]] bool Parse(const char* text);
    void Clear();
    // First entry of that name, ASCII case ignored; the value is "" when absent.
    [[nodiscard]] bool Find(const char* name, const char** value) const;
    [[nodiscard]] bool GetAt(int index, const char** name, const char** value) const;
    int GetCount() const { return m_nCount; }
    bool HasError() const { return m_bError; }

private:
    struct Entry {
        const char* name;
        const char* value;
    };
    bool ReadEntry(Entry* entry);

    char* m_pCursor = nullptr;
    bool m_bError = false;
    bool m_bNoValue = false;
    std::vector<char> m_vecCopy;     // the parsed text, cut in place
    std::vector<Entry> m_vecEntries;
    int m_nCount = 0;
};

// Re-joins the program arguments after argv[0] into one parameter string:
// each argument is taken as written (it may hold several entries, as a
// launcher passes them) and arguments are separated by ";". Empty ones are
// dropped.
std::string qvJoinCommandLine(int argc, const char* const* argv);

// Appends the pieces of text between separator characters; answers how many.
int qvSplitString(const std::string& text, const char* separators, std::vector<std::string>& out,
                  bool skipEmpty);
int qvSplitInt(const std::string& text, const char* separators, std::vector<int>& out, bool skipEmpty);
int qvSplitFloat(const std::string& text, const char* separators, std::vector<float>& out,
                 bool skipEmpty);

// Replaces every "$L:key$" by lookup(key) (or lookup(prefix + "_" + key)).
// Writes the result and a NUL to out when out is not null (out must hold the
// answer + 1 bytes: call once with null to learn it). Answers the length, or
// -1 when there is no lookup, the prefix is over 20 bytes, a token is not
// closed, a key is over 200 bytes, or a key has no text.
using QvTranslateLookup = const char* (*)(const char* key);
int qvTranslateText(const char* text, char* out, QvTranslateLookup lookup, const char* prefix);

}  // namespace qv_base
