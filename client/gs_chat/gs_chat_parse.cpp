#include "gs_chat_parse.h"

#include "misc_formatter.h"
#include "qv_log.h"
#include "qv_math.h"
#include "qv_table.h"

bool CGetAllParse::Parse(const std::string& text, std::string& before, std::string& after) {
    m_strKey = text;
    before.clear();
    after.clear();
    return true;
}

CRefPtr<CControl> CDisplayContentParse::CreateControl() { return std::make_shared<CStringControl>(m_strKey); }

CBannedString::CBannedString(std::string word, std::string mask) : m_strMask(std::move(mask)) {
    m_strKey = std::move(word);
    // A word of mask characters only would be masked into itself for ever.
    m_bDisabled = m_strKey.empty() || m_strMask.empty() ||
                  m_strKey.find_first_not_of(m_strMask) == std::string::npos;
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
    after = MakeMask(m_strKey.size());
    after.append(text, size_t(at) + m_strKey.size(), std::string::npos);
    return true;
}

void CParseChain::Append(CRefPtr<CParse> parse) {
    if (parse != nullptr) m_vecParse.push_back(std::move(parse));
}

void CParseChain::Parse(std::vector<CRefPtr<CControl>>& list, const std::string& text) const {
    // The text behind a match is taken in this loop rather than by recursion,
    // so a long text of many tokens does not nest one call per token; the
    // text ahead of a match holds no token of the parsers ahead of the one
    // that matched, so its recursion is bounded by the chain's length.
    std::string rest = text;
    std::string before, after;
    for (;;) {
        before.clear();
        after.clear();
        CRefPtr<CControl> control;
        bool matched = false;
        for (const CRefPtr<CParse>& parse : m_vecParse) {
            if (parse->Parse(rest, before, after)) {
                control = parse->CreateControl();
                matched = true;
                break;
            }
        }
        if (!matched) return;
        if (!before.empty()) Parse(list, before);
        if (control != nullptr) list.push_back(std::move(control));
        if (after.empty()) return;
        rest.swap(after);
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
    return AppendBannedWords(table);
}

bool CParseChain::LoadBannedWords(const char* path) {
    qv_base::QvCsv table;
    if (path == nullptr || !table.Load(path)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("banned words: cannot read %s\n", path ? path : "(null)");
        return false;
    }
    return AppendBannedWords(table);
}

bool CParseChain::AppendBannedWords(qv_base::QvTable& table) {
    const int32_t column = table.FindColumn("Banned");
    if (column < 0) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("banned words: the table has no Banned column\n");
        return false;
    }
    std::vector<CRefPtr<CParse>> added;
    for (int32_t line = table.GetTitleLine() + 1; line < table.GetLineCount(); ++line) {
        const char* cell = table.GetCell(line, column);
        added.push_back(std::make_shared<CBannedString>(cell != nullptr ? cell : "", "*"));
    }
    added.push_back(std::make_shared<CDisplayContentParse>());
    m_vecParse.insert(m_vecParse.end(), added.begin(), added.end());
    return true;
}
