#pragma once
// The chat client's text parsers: a parse chain is an ordered list of small
// parsers, each recognising one kind of token in a GBK text; the chain cuts a
// text into an ordered list of controls (gs_chat_control.h). The earliest
// parser of the chain that finds its token anywhere in the text wins; the
// text ahead of the token and the text behind it are parsed again, so the
// controls come out in text order. Tokens match only on character
// boundaries. Replacements and masks are parsed again by the whole chain,
// which is how colour aliases become colours. Process gives the plain text
// of a text (markup gone, banned words masked). Parsers are shared; a parser
// serves one parse at a time. Main thread only.
#include "gs_chat_control.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv_base {
class QvTable;
}

// Texts are cut to this many bytes (on a character boundary) before parsing,
// so a line from another player costs a bounded amount of work.
constexpr size_t CHAT_PARSE_MAX_BYTES = 2048;

class CParse {
public:
    virtual ~CParse() = default;
    // Whether the parser recognises its token in the text; on true `before`
    // and `after` hold what stays to be parsed on either side.
    virtual bool Parse(const std::string& text, std::string& before, std::string& after) = 0;
    // The control of what the last successful Parse recognised; may be null.
    virtual CRefPtr<CControl> CreateControl() = 0;
    const std::string& GetKey() const { return m_strKey; }

    // For the chain's bookkeeping. The text a successful Parse put in front
    // of the rest in `after` (a mask, a replacement); empty when `after` is
    // only the rest of the text.
    virtual std::string_view GetInserted() const { return {}; }
    // True when the parser answers only on finding its key in the text, so
    // it cannot answer on a part of a text it found nothing in.
    virtual bool FindsKey() const { return false; }

protected:
    std::string m_strKey;   // the token looked for, or the text captured
};

// Takes the whole text.
class CGetAllParse : public CParse {
public:
    bool Parse(const std::string& text, std::string& before, std::string& after) override;
};

// Takes the whole text as message content (the send chain).
class CChannelContentParse final : public CGetAllParse {
public:
    CRefPtr<CControl> CreateControl() override;
};

// Takes the whole text as display text.
class CDisplayContentParse final : public CGetAllParse {
public:
    CRefPtr<CControl> CreateControl() override;
};

// A prefix followed by an argument of up to `argumentLength` characters.
// A prefix with no valid argument is removed and gives a null control; a
// prefix at the very end of the text is left to the later parsers.
class CShortcutParse : public CParse {
public:
    CShortcutParse(std::string prefix, int32_t argumentLength);
    bool Parse(const std::string& text, std::string& before, std::string& after) override;
    bool FindsKey() const override { return !m_strKey.empty(); }
    // Reads the argument; on true `after` holds the part of it not used.
    virtual bool ParseArgument(const std::string& argument, std::string& after) = 0;

protected:
    int32_t m_iArgumentLength;
};

// The prefix and 1 to 6 hexadecimal digits: an opaque RRGGBB colour.
class CColorParse final : public CShortcutParse {
public:
    explicit CColorParse(std::string prefix) : CShortcutParse(std::move(prefix), 6) {}
    bool ParseArgument(const std::string& argument, std::string& after) override;
    CRefPtr<CControl> CreateControl() override;

private:
    bool m_bValid = false;
    uint32_t m_dwColor = 0;
};

// The prefix and 1 to 3 decimal digits: a face image.
class CFaceParse final : public CShortcutParse {
public:
    explicit CFaceParse(std::string prefix) : CShortcutParse(std::move(prefix), 3) {}
    bool ParseArgument(const std::string& argument, std::string& after) override;
    CRefPtr<CControl> CreateControl() override;

private:
    bool m_bValid = false;
    int32_t m_iFace = 0;
};

// An emote command: a text that is exactly the prefix and the word, with
// every occurrence of the ignored text (a blank) left out. Takes the whole text.
class CTalkParse final : public CParse {
public:
    CTalkParse(std::string prefix, std::string word, std::string ignored, CRefPtr<CControl> control);
    bool Parse(const std::string& text, std::string& before, std::string& after) override;
    CRefPtr<CControl> CreateControl() override { return m_pControl; }

private:
    std::string m_strWord;
    std::string m_strIgnored;
    CRefPtr<CControl> m_pControl;
};

// A word that stands for a fixed control (shared by every match). An empty
// word never matches.
class CReplaceParse final : public CParse {
public:
    CReplaceParse(std::string word, CRefPtr<CControl> control);
    bool Parse(const std::string& text, std::string& before, std::string& after) override;
    CRefPtr<CControl> CreateControl() override { return m_pControl; }
    bool FindsKey() const override { return true; }

private:
    CRefPtr<CControl> m_pControl;
};

// A word replaced by another text, which the chain parses again. A
// replacement that holds its own word would be replaced for ever: such a
// parser is refused by the chain (IsRefused).
class CReplaceString final : public CParse {
public:
    CReplaceString(std::string word, std::string replacement);
    bool Parse(const std::string& text, std::string& before, std::string& after) override;
    CRefPtr<CControl> CreateControl() override { return nullptr; }
    std::string_view GetInserted() const override { return m_strReplacement; }
    bool FindsKey() const override { return true; }
    bool IsRefused() const { return m_strKey.empty() || m_strReplacement.find(m_strKey) != std::string::npos; }
    const std::string& GetReplacement() const { return m_strReplacement; }

private:
    std::string m_strReplacement;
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
    std::string_view GetInserted() const override { return m_strLastMask; }
    bool FindsKey() const override { return true; }
    std::string MakeMask(size_t length) const;
    bool IsDisabled() const { return m_bDisabled; }

private:
    std::string m_strMask;
    std::string m_strLastMask;
    bool m_bDisabled = false;
};

class CParseChain {
public:
    // Adds the parser at the end. False (logged) for a null parser or a
    // replacement that holds its own word.
    bool Append(CRefPtr<CParse> parse);
    void Clear();
    size_t GetCount() const { return m_vecParse.size(); }
    // Appends the controls of the text to the list, in text order; text no
    // parser takes is dropped. The text is cut to CHAT_PARSE_MAX_BYTES first.
    void Parse(std::vector<CRefPtr<CControl>>& list, const std::string& text) const;
    // The plain text of `text` in `out` (cleared first).
    void Process(const std::string& text, std::string& out) const;
    // Appends a banned-word mask ("*") for each "Banned" cell of the locale
    // folder's table (key column "ID", file order) and a final display
    // parser. False, with the chain left as it was, when the table cannot be
    // read.
    [[nodiscard]] bool LoadBannedWords(const char* fileName);
    // The same from a table file's path.
    [[nodiscard]] bool LoadBannedWordsFromPath(const std::string& path);
    // The same from the table's text (key column "ID", or the first line).
    [[nodiscard]] bool LoadBannedWordsFromText(std::string_view text);

private:
    struct SWork;
    bool AppendBannedWords(qv_base::QvTable& table, int32_t firstLine);
    // Parses one text of the work list: the winning parser's index, or -1.
    int32_t MatchFirst(const std::string& text, std::vector<uint32_t>& alive, std::string& before,
                       std::string& after, CRefPtr<CControl>& control) const;
    // Adds to `alive` the parsers that the text `inserted` in front of the
    // rest of `text` lets match again.
    void Reopen(std::vector<uint32_t>& alive, std::string_view inserted, const std::string& text) const;

    std::vector<CRefPtr<CParse>> m_vecParse;
    // The parsers that find a key, by the key's first byte.
    std::vector<std::vector<uint32_t>> m_vecByFirstByte = std::vector<std::vector<uint32_t>>(256);
};

// The chain of banned words that windows of other systems (names of
// characters, guilds, teams, mail) pass texts through to mask them.
extern CParseChain g_BannedWordChain;
