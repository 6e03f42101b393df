#pragma once
// The chat client's text parsers: a parse chain is an ordered list of small
// parsers, each recognising one kind of token in a GBK text; the chain cuts a
// text into an ordered list of controls. Process gives the display text of a
// text (markup gone, banned words masked). This is the part of the chat
// markup that filters names: the take-all parsers, the banned-word masks and
// the plain-text control; the markup parsers (colours, faces, replacements,
// emotes) join the same chain. Parsers and controls are shared (a control may
// sit in several lists); a parser serves one parse at a time. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv_base {
class QvTable;
}

template <class T>
using CRefPtr = std::shared_ptr<T>;

// One element of chat markup. Only text controls add to a display text.
class CControl {
public:
    virtual ~CControl() = default;
    virtual void AppendText(std::string& out) const { (void)out; }
};

class CStringControl final : public CControl {
public:
    explicit CStringControl(std::string text) : m_strText(std::move(text)) {}
    void AppendText(std::string& out) const override { out += m_strText; }
    const std::string& GetText() const { return m_strText; }

private:
    std::string m_strText;
};

class CParse {
public:
    virtual ~CParse() = default;
    // Whether the parser recognises its token in the text; on true `before`
    // and `after` hold what stays to be parsed on either side.
    virtual bool Parse(const std::string& text, std::string& before, std::string& after) = 0;
    // The control of what the last successful Parse recognised; may be null.
    virtual CRefPtr<CControl> CreateControl() = 0;
    const std::string& GetKey() const { return m_strKey; }

protected:
    std::string m_strKey;   // the token looked for, or the text captured
};

// Takes the whole text.
class CGetAllParse : public CParse {
public:
    bool Parse(const std::string& text, std::string& before, std::string& after) override;
};

// Takes the whole text as display text.
class CDisplayContentParse final : public CGetAllParse {
public:
    CRefPtr<CControl> CreateControl() override;
};

// Masks a word: each of its bytes becomes one of the mask characters (drawn
// with the engine's generator), and the text around it is parsed on. A word
// that is empty or made only of mask characters never matches, so masking
// always makes progress and cannot loop.
class CBannedString final : public CParse {
public:
    CBannedString(std::string word, std::string mask);
    bool Parse(const std::string& text, std::string& before, std::string& after) override;
    CRefPtr<CControl> CreateControl() override { return nullptr; }
    std::string MakeMask(size_t length) const;
    bool IsDisabled() const { return m_bDisabled; }

private:
    std::string m_strMask;
    bool m_bDisabled = false;
};

class CParseChain {
public:
    void Append(CRefPtr<CParse> parse);
    void Clear() { m_vecParse.clear(); }
    size_t GetCount() const { return m_vecParse.size(); }
    // Appends the controls of the text to the list, in text order; text no
    // parser takes is dropped.
    void Parse(std::vector<CRefPtr<CControl>>& list, const std::string& text) const;
    // The display text of `text` in `out` (cleared first).
    void Process(const std::string& text, std::string& out) const;
    // Appends a banned-word mask ("*") for each "Banned" cell of the table
    // (file order) and a final display parser. False, with the chain left as
    // it was, when the table cannot be read or has no "Banned" column.
    [[nodiscard]] bool LoadBannedWords(const char* path);
    // The same from the table's text.
    [[nodiscard]] bool LoadBannedWordsFromText(std::string_view text);

private:
    bool AppendBannedWords(qv_base::QvTable& table);

    std::vector<CRefPtr<CParse>> m_vecParse;
};
