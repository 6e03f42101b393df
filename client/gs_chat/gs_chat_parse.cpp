#include "gs_chat_parse.h"

#include "game_csv_table.h"
#include "misc_formatter.h"
#include "qv_log.h"
#include "qv_math.h"
#include "qv_table.h"
#include "qv_unicode.h"
#include "res_loader.h"

#include <algorithm>
#include <bitset>

CParseChain g_BannedWordChain;

namespace {

// The byte after the character that starts at `at` (a lead byte takes the
// byte after it along, unless the text ends there).
size_t NextCharacter(const std::string_view text, size_t at) {
    return at + (qv_base::qvIsLeadByte(text[at]) && at + 1 < text.size() ? 2 : 1);
}

// Whether the text is made of whole characters (no lead byte at its end).
bool IsWholeCharacters(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        if (qv_base::qvIsLeadByte(text[at]) && at + 1 >= text.size()) return false;
        at = NextCharacter(text, at);
    }
    return true;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
size_t CharacterPrefix(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t at = 0;
    for (size_t next; at < text.size(); at = next) {
        next = NextCharacter(text, at);
        if (next > limit) break;
    }
    return at;
}

void LogChain(const char* format, const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn(format, text);
}

}  // namespace

bool CGetAllParse::Parse(const std::string& text, std::string& before, std::string& after) {
    m_strKey = text;
    before.clear();
    after.clear();
    return true;
}

CRefPtr<CControl> CChannelContentParse::CreateControl() { return std::make_shared<CContentControl>(m_strKey); }

CRefPtr<CControl> CDisplayContentParse::CreateControl() { return std::make_shared<CStringControl>(m_strKey); }

CShortcutParse::CShortcutParse(std::string prefix, int32_t argumentLength) : m_iArgumentLength(argumentLength) {
    m_strKey = std::move(prefix);
}

bool CShortcutParse::Parse(const std::string& text, std::string& before, std::string& after) {
    // An empty prefix would remove nothing and leave the same text for ever.
    if (m_strKey.empty()) return false;
    const int32_t at = MbcsFind(text, m_strKey, 0);
    if (at < 0) return false;
    const size_t start = size_t(at) + m_strKey.size();
    // The argument is counted in characters, so what follows it starts on a
    // character boundary.
    size_t end = start;
    for (int32_t i = 0; i < m_iArgumentLength && end < text.size(); ++i) end = NextCharacter(text, end);
    if (end == start) return false;
    std::string rest;
    const bool valid = ParseArgument(text.substr(start, end - start), rest);
    before.assign(text, 0, size_t(at));
    if (valid) {
        after = std::move(rest);
        after.append(text, end, std::string::npos);
    } else {
        after.assign(text, start, std::string::npos);
    }
    return true;
}

bool CColorParse::ParseArgument(const std::string& argument, std::string& after) {
    size_t digits = 0;
    uint32_t value = 0;
    for (; digits < argument.size() && digits < 6; ++digits) {
        const char c = argument[digits];
        int32_t v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else break;
        value = value * 16 + uint32_t(v);
    }
    m_bValid = digits > 0;
    if (!m_bValid) return false;
    m_dwColor = value | 0xFF000000u;
    after = argument.substr(digits) + after;
    return true;
}

CRefPtr<CControl> CColorParse::CreateControl() {
    return m_bValid ? std::make_shared<CColorControl>(int32_t(m_dwColor)) : nullptr;
}

bool CFaceParse::ParseArgument(const std::string& argument, std::string& after) {
    size_t digits = 0;
    int32_t value = 0;
    for (; digits < argument.size() && digits < 3 && argument[digits] >= '0' && argument[digits] <= '9'; ++digits)
        value = value * 10 + (argument[digits] - '0');
    m_bValid = digits > 0;
    if (!m_bValid) return false;
    m_iFace = value;
    after = argument.substr(digits) + after;
    return true;
}

CRefPtr<CControl> CFaceParse::CreateControl() { return m_bValid ? std::make_shared<CFaceControl>(m_iFace) : nullptr; }

CTalkParse::CTalkParse(std::string prefix, std::string word, std::string ignored, CRefPtr<CControl> control)
    : m_strWord(std::move(word)), m_strIgnored(std::move(ignored)), m_pControl(std::move(control)) {
    m_strKey = std::move(prefix);
}

bool CTalkParse::Parse(const std::string& text, std::string& before, std::string& after) {
    if (text.compare(0, m_strKey.size(), m_strKey) != 0) return false;
    std::string rest = text.substr(m_strKey.size());
    if (!m_strIgnored.empty()) {
        for (size_t at = rest.find(m_strIgnored); at != std::string::npos; at = rest.find(m_strIgnored, at))
            rest.erase(at, m_strIgnored.size());
    }
    if (rest != m_strWord) return false;
    before.clear();
    after.clear();
    return true;
}

CReplaceParse::CReplaceParse(std::string word, CRefPtr<CControl> control) : m_pControl(std::move(control)) {
    m_strKey = std::move(word);
}

bool CReplaceParse::Parse(const std::string& text, std::string& before, std::string& after) {
    if (m_strKey.empty()) return false;
    const int32_t at = MbcsFind(text, m_strKey, 0);
    if (at < 0) return false;
    before.assign(text, 0, size_t(at));
    after.assign(text, size_t(at) + m_strKey.size(), std::string::npos);
    return true;
}

CReplaceString::CReplaceString(std::string word, std::string replacement) : m_strReplacement(std::move(replacement)) {
    m_strKey = std::move(word);
}

bool CReplaceString::Parse(const std::string& text, std::string& before, std::string& after) {
    if (IsRefused()) return false;
    const int32_t at = MbcsFind(text, m_strKey, 0);
    if (at < 0) return false;
    before.assign(text, 0, size_t(at));
    after = m_strReplacement;
    after.append(text, size_t(at) + m_strKey.size(), std::string::npos);
    return true;
}

CBannedString::CBannedString(std::string word, std::string mask) : m_strMask(std::move(mask)) {
    m_strKey = std::move(word);
    // A word of mask characters only would be masked into itself for ever;
    // one that ends inside a character would split the character behind it.
    m_bDisabled = m_strKey.empty() || m_strMask.empty() ||
                  m_strKey.find_first_not_of(m_strMask) == std::string::npos || !IsWholeCharacters(m_strKey);
}

std::string CBannedString::MakeMask(size_t length) const {
    std::string mask(length, '*');
    if (m_strMask.empty()) return mask;
    for (char& c : mask) c = m_strMask[size_t(qv_base::qvmRand()) % m_strMask.size()];
    return mask;
}

bool CBannedString::Parse(const std::string& text, std::string& before, std::string& after) {
    if (m_bDisabled) return false;
    const int32_t at = MbcsFind(text, m_strKey, 0);
    if (at < 0) return false;
    before.assign(text, 0, size_t(at));
    m_strLastMask = MakeMask(m_strKey.size());
    after = m_strLastMask;
    after.append(text, size_t(at) + m_strKey.size(), std::string::npos);
    return true;
}

bool CParseChain::Append(CRefPtr<CParse> parse) {
    if (parse == nullptr) return false;
    if (auto* replace = dynamic_cast<CReplaceString*>(parse.get()); replace && replace->IsRefused()) {
        // Its replacement would be parsed again and replaced again, for ever.
        LogChain("chat parse chain: the replacement of \"%s\" holds its own word; refused\n", replace->GetKey().c_str());
        return false;
    }
    if (parse->FindsKey() && !IsWholeCharacters(parse->GetKey())) {
        LogChain("chat parse chain: the token \"%s\" ends inside a character; refused\n", parse->GetKey().c_str());
        return false;
    }
    const uint32_t index = uint32_t(m_vecParse.size());
    if (parse->FindsKey() && !parse->GetKey().empty()) m_vecByFirstByte[uint8_t(parse->GetKey()[0])].push_back(index);
    m_vecParse.push_back(std::move(parse));
    return true;
}

void CParseChain::Clear() {
    m_vecParse.clear();
    for (std::vector<uint32_t>& list : m_vecByFirstByte) list.clear();
}

// One text of the work list with the parsers that may still match in it, or
// a control to emit in its turn.
struct CParseChain::SWork {
    std::string text;
    std::vector<uint32_t> alive;
    CRefPtr<CControl> control;
    bool emit = false;
};

int32_t CParseChain::MatchFirst(const std::string& text, std::vector<uint32_t>& alive, std::string& before,
                                std::string& after, CRefPtr<CControl>& control) const {
    before.clear();
    after.clear();
    size_t kept = 0;
    int32_t winner = -1;
    size_t i = 0;
    for (; i < alive.size(); ++i) {
        const uint32_t index = alive[i];
        CParse& parse = *m_vecParse[index];
        if (parse.Parse(text, before, after)) {
            control = parse.CreateControl();
            winner = int32_t(index);
            break;
        }
        before.clear();
        after.clear();
        // A parser that finds nothing here finds nothing in any part of this text.
        if (!parse.FindsKey()) alive[kept++] = index;
    }
    for (; i < alive.size(); ++i) alive[kept++] = alive[i];
    alive.resize(kept);
    return winner;
}

void CParseChain::Reopen(std::vector<uint32_t>& alive, std::string_view inserted, const std::string& text) const {
    if (inserted.empty()) return;
    std::vector<uint32_t> opened;
    if (!IsWholeCharacters(inserted)) {
        // It would join the first byte of the rest into a character, moving
        // the character boundaries behind it: every parser may match again.
        opened.resize(m_vecParse.size());
        for (uint32_t i = 0; i < opened.size(); ++i) opened[i] = i;
        alive.swap(opened);
        return;
    }
    // A parser that found nothing in the rest can only match here starting
    // inside the inserted text, at a character of it that starts its key.
    for (size_t at = 0; at < inserted.size(); at = NextCharacter(inserted, at)) {
        for (uint32_t index : m_vecByFirstByte[uint8_t(inserted[at])]) {
            const std::string& key = m_vecParse[index]->GetKey();
            if (text.compare(at, key.size(), key) != 0) continue;
            if (!std::binary_search(alive.begin(), alive.end(), index)) opened.push_back(index);
        }
    }
    if (opened.empty()) return;
    opened.insert(opened.end(), alive.begin(), alive.end());
    std::sort(opened.begin(), opened.end());
    opened.erase(std::unique(opened.begin(), opened.end()), opened.end());
    alive.swap(opened);
}

void CParseChain::Parse(std::vector<CRefPtr<CControl>>& list, const std::string& text) const {
    // A work list instead of one call per token: the text ahead of a match is
    // taken first, then the control, then the text behind it. Each text
    // carries the parsers that may still match in it: one that found nothing
    // in a text finds nothing in a part of it, and a mask or replacement put
    // in front of the rest can only make a match that starts inside it. So a
    // long line of many tokens costs a search per parser once, and then
    // little per token.
    std::vector<SWork> work(1);
    work[0].text.assign(text, 0, CharacterPrefix(text, CHAT_PARSE_MAX_BYTES));
    const std::string& whole = work[0].text;   // read only before the list grows
    // The pairs of neighbouring bytes the text holds: a key with a pair the
    // text lacks cannot be in it, which rules out most of a long list of
    // banned words without searching for each.
    std::bitset<65536> pairs;
    std::bitset<256> bytes;
    for (size_t i = 0; i < whole.size(); ++i) {
        bytes[uint8_t(whole[i])] = true;
        if (i + 1 < whole.size()) pairs[size_t(uint8_t(whole[i])) << 8 | uint8_t(whole[i + 1])] = true;
    }
    auto mayHold = [&](const std::string& key) {
        if (key.size() == 1) return bool(bytes[uint8_t(key[0])]);
        for (size_t i = 0; i + 1 < key.size(); ++i)
            if (!pairs[size_t(uint8_t(key[i])) << 8 | uint8_t(key[i + 1])]) return false;
        // A plain search finds at least every match on a boundary.
        return whole.find(key) != std::string::npos;
    };
    work[0].alive.reserve(m_vecParse.size());
    for (uint32_t i = 0; i < m_vecParse.size(); ++i) {
        const CParse& parse = *m_vecParse[i];
        if (!parse.FindsKey() || (!parse.GetKey().empty() && mayHold(parse.GetKey()))) work[0].alive.push_back(i);
    }
    // Replacements that feed each other would never end; legitimate texts
    // take a few steps per byte.
    size_t budget = 16 * whole.size() + 256;
    std::string before, after;
    while (!work.empty()) {
        SWork item = std::move(work.back());
        work.pop_back();
        if (item.emit) {
            list.push_back(std::move(item.control));
            continue;
        }
        if (budget-- == 0) {
            LogChain("chat parse chain: replacements do not end; the rest of \"%.64s\" is dropped\n", text.c_str());
            return;
        }
        CRefPtr<CControl> control;
        const int32_t winner = MatchFirst(item.text, item.alive, before, after, control);
        if (winner < 0) continue;
        SWork ahead;
        if (!before.empty()) {
            ahead.text = before;
            // The winner's key first shows behind this text, and the parsers
            // ahead of it found nothing in the whole.
            for (uint32_t index : item.alive)
                if (index > uint32_t(winner) || !m_vecParse[index]->FindsKey()) ahead.alive.push_back(index);
        }
        if (!after.empty()) {
            Reopen(item.alive, m_vecParse[size_t(winner)]->GetInserted(), after);
            item.text = after;
            work.push_back(std::move(item));
        }
        if (control != nullptr) {
            SWork emit;
            emit.control = std::move(control);
            emit.emit = true;
            work.push_back(std::move(emit));
        }
        if (!before.empty()) work.push_back(std::move(ahead));
    }
}

void CParseChain::Process(const std::string& text, std::string& out) const {
    out.clear();
    std::vector<CRefPtr<CControl>> list;
    Parse(list, text);
    for (const CRefPtr<CControl>& control : list) control->AppendText(out);
}

bool CParseChain::LoadBannedWordsFromText(std::string_view text) {
    qv_base::QvCsv table;
    if (!table.LoadFromText(text.data(), text.size())) return false;
    return AppendBannedWords(table, table.GetTitleLine() + 1);
}

bool CParseChain::LoadBannedWords(const char* fileName) {
    return LoadBannedWordsFromPath(GetLocalDir() + (fileName ? fileName : ""));
}

bool CParseChain::LoadBannedWordsFromPath(const std::string& path) {
    CGameCsvTable table;
    if (!table.Load(path, "ID", "")) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("banned words: cannot read %s\n", path.c_str());
        return false;
    }
    return AppendBannedWords(table.GetCsv(), table.GetFirstDataLine());
}

bool CParseChain::AppendBannedWords(qv_base::QvTable& table, int32_t firstLine) {
    const int32_t column = table.FindColumn("Banned");
    if (column < 0) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("banned words: the table has no Banned column\n");
        return false;
    }
    for (int32_t line = firstLine; line < table.GetLineCount(); ++line) {
        const char* cell = table.GetCell(line, column);
        auto banned = std::make_shared<CBannedString>(cell != nullptr ? cell : "", "*");
        if (banned->IsDisabled()) {
            // Masking it would make it again (or split a character): it would never end.
            if (!banned->GetKey().empty())
                LogChain("banned words: \"%s\" is only mask characters or ends inside a character; skipped\n",
                         banned->GetKey().c_str());
            continue;
        }
        Append(std::move(banned));
    }
    Append(std::make_shared<CDisplayContentParse>());
    return true;
}
