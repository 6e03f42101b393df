/*
 * Keeps a list of named entries and turns them into one rich-text document and one flags byte for
 * a given user. Entries are asked for their text and flags on each call, so the answer can differ
 * from user to user. An object read from a packet works the other way round: it holds the received
 * text or flags as fixed values and no longer asks its entries. The helpers at the end build link
 * lines with escaped markup and split a link command into system, operation and arguments.
 */
#include "interactive.h"

#include "qv_log.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const char kDocHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><UiRichText>";
const char kDocTail[] = "</UiRichText>";

void LogDuplicate(const std::string& name) {
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Info("CInteractive::AddEntry: \xC3\xFB\xD7\xD6\xD6\xD8\xB8\xB4 '%s'\n", name.c_str());
}

}  // namespace

CInteractive::~CInteractive() { Clear(); }

// Takes the entry into the list only when its name is new. On false the entry is neither kept nor
// deleted, so it remains the caller's; once added, it is deleted here later if IsOwned() says so.
bool CInteractive::AddEntry(CEntry* entry) {
    if (!entry) return false;
    if (HasEntry(entry->GetName())) {
        LogDuplicate(entry->GetName());
        return false;
    }
    AppendEntry(entry);
    return true;
}

bool CInteractive::AddEntry(const std::string& name, const std::string& text, bool autoSelect) {
    // Checked before the entry is made, so a duplicate allocates nothing.
    if (HasEntry(name)) {
        LogDuplicate(name);
        return false;
    }
    AppendEntry(new NInteractive::CStringEntry(name, text, autoSelect));
    return true;
}

// Does not look for duplicates. If a name is appended twice, RemoveEntry finds the earlier entry
// first.
void CInteractive::AppendEntry(CEntry* entry) {
    if (!entry) return;
    m_Entries.push_back(entry);
    m_bEmpty = false;
    Refresh();
}

bool CInteractive::HasEntry(const std::string& name) const {
    return std::any_of(m_Entries.begin(), m_Entries.end(), [&](CEntry* e) { return e->GetName() == name; });
}

bool CInteractive::RemoveEntry(const std::string& name) {
    auto it = std::find_if(m_Entries.begin(), m_Entries.end(), [&](CEntry* e) { return e->GetName() == name; });
    if (it == m_Entries.end()) return false;
    CEntry* entry = *it;
    // Taken out of the list before it is deleted, so Refresh does not touch a dead entry.
    m_Entries.erase(it);
    if (entry->IsOwned()) delete entry;
    if (m_Entries.empty()) m_bEmpty = true;
    // Going from two entries to one can switch automatic selection on, so the summary flags are
    // worked out again.
    Refresh();
    return true;
}

void CInteractive::Clear() {
    for (CEntry* entry : m_Entries)
        if (entry->IsOwned()) delete entry;
    m_Entries.clear();
    // Set by hand to what an empty list means. Fixed text and flags taken from a packet are not
    // touched.
    m_bEmpty = true;
    m_bAutoSelect = false;
    m_bAnySpecial = false;
}

// Joins the entry texts with line breaks into the caller's buffer, always ending it with a zero.
// Entries that no longer fit are dropped from the end; the result is false only for a bad buffer
// or when no entry was written.
bool CInteractive::GetText(int32_t userId, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return false;
    if (m_bFixed) {
        // Cuts the text to leave room for the zero: 10 characters into a buffer of 8 copy 7.
        const size_t n = std::min(m_strFixedText.size(), size_t(size) - 1);
        std::memcpy(buffer, m_strFixedText.data(), n);
        buffer[n] = 0;
        return true;
    }
    buffer[0] = 0;
    int32_t pos = 0;
    bool wrote = false;
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        if (i > 0) {
            // The break takes five characters and a zero. The position moves on by five only, so
            // the next entry overwrites that zero.
            if (size - pos < 6) break;
            std::memcpy(buffer + pos, "<br/>", 6);
            pos += 5;
        }
        if (!m_Entries[i]->GetEntryText(m_pOwner, userId, buffer + pos, size - pos)) {
            // A refusing entry may have left part of its text, so the buffer is closed where that
            // entry began.
            buffer[pos] = 0;
            break;
        }
        // The limit keeps the position inside the buffer even if an entry did not end its text
        // with a zero.
        pos += int32_t(strnlen(buffer + pos, size_t(size - pos - 1)));
        wrote = true;
    }
    return wrote;
}

uint8_t CInteractive::GetFlags(int32_t userId) {
    if (m_bFixed) return m_cFixedFlags;
    uint8_t flags = 0;
    // The highest value wins and bits are not combined: entries with 1 and 2 give 2, not 3. No
    // entries give 0.
    for (CEntry* entry : m_Entries) flags = std::max(flags, entry->GetEntryFlags(m_pOwner, userId));
    return flags;
}

// Must run after every change of the list, since both flags are derived from it. Automatic
// selection needs exactly one entry, and that entry must allow it.
void CInteractive::Refresh() {
    m_bAutoSelect = m_Entries.size() == 1 && m_Entries[0]->CanAutoSelect();
    m_bAnySpecial = std::any_of(m_Entries.begin(), m_Entries.end(), [](CEntry* e) { return e->IsSpecial(); });
}

// The packet's mode picks the direction. Each call carries either the flags or the text, so
// reading one leaves the other as it was.
bool CInteractive::Serialize(qv_base::QvMemPacket* packet, int32_t userId, bool flagsOnly) {
    if (!packet) return false;
    if (packet->GetMode() == qv_base::QvMemPacket::MODE_READ) {
        if (flagsOnly) {
            uint8_t flags = 0;
            if (!packet->ReadValue(flags)) return false;
            m_cFixedFlags = flags;
        } else {
            const char* text = nullptr;
            if (!packet->ReadString(text)) return false;
            // Copied into the object, so the text does not depend on the packet's buffer
            // afterwards.
            m_strFixedText = text;
        }
        m_bFixed = true;
        return true;
    }
    if (flagsOnly) return packet->WriteValue(GetFlags(userId));
    std::unique_ptr<char[]> buffer(new char[TEXT_SIZE]);
    // With no entry text there is nothing to send: the call fails before anything is written to
    // the packet.
    if (!GetText(userId, buffer.get(), TEXT_SIZE)) return false;
    const std::string document = kDocHead + std::string(buffer.get()) + kDocTail;
    return packet->WriteString(document.c_str(), document.size());
}

// Finds the command of the only entry, so it can be run without a choice. A link value
// "String:shop:buy" gives "shop:buy" and true.
bool CInteractive::GetAutoCommand(int32_t userId, std::string& command) {
    command.clear();
    if (m_Entries.size() != 1 || !m_Entries[0]->CanAutoSelect()) return false;
    std::unique_ptr<char[]> buffer(new char[TEXT_SIZE]);
    buffer[0] = 0;
    if (!m_Entries[0]->GetEntryText(m_pOwner, userId, buffer.get(), TEXT_SIZE)) return false;
    const std::string fragment(buffer.get());
    const size_t hlink = fragment.find("hlink");
    if (hlink == std::string::npos) {
        // Text without a link is handed back as it is, but with false, so the caller can tell it
        // from a command.
        command = fragment;
        return false;
    }
    // The value lies between the first two quotes after the word hlink.
    const size_t open = fragment.find('"', hlink);
    if (open == std::string::npos) return false;
    const size_t close = fragment.find('"', open + 1);
    if (close == std::string::npos) return false;
    const std::string value = fragment.substr(open + 1, close - open - 1);
    const size_t prefix = value.find("String:");
    if (prefix == std::string::npos) return false;
    command = value.substr(prefix + 7);
    return true;
}

namespace NInteractive {

bool CStringEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    // Refuses rather than cuts. The text needs its length plus two bytes: 10 characters fit a
    // buffer of 12 but not one of 11.
    if (!buffer || size <= 0 || int64_t(m_strText.size()) + 1 >= size) return false;
    std::memcpy(buffer, m_strText.c_str(), m_strText.size() + 1);
    return true;
}

// Works in one pass over the input, so the ampersands it adds are not escaped again: "a<b" becomes
// "a&lt;b".
std::string EscapeMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Both parts go into quoted attributes, so both are escaped; a quote in either would otherwise end
// the attribute early.
std::string LinkLine(const std::string& text, const std::string& command) {
    return "<Line><Items> <Item type=\"TEXT\" text=\"" + EscapeMarkup(text) + "\" hlink=\"String:" +
           EscapeMarkup(command) + "\" /> </Items></Line>";
}

// Answers the first argument of that name. An absent argument and one with an empty value both
// give an empty string.
std::string SLinkCommand::Arg(const std::string& name) const {
    for (const auto& [key, value] : m_Args)
        if (key == name) return value;
    return std::string();
}

// Splits "String:shop:buy?id=5&n=2" into system "shop", operation "buy" and the arguments id=5 and
// n=2; the prefix may be missing. The result is built aside, so on false the caller's object is
// unchanged.
bool ParseLinkCommand(const std::string& text, SLinkCommand* out) {
    if (!out) return false;
    std::string command = text.rfind("String:", 0) == 0 ? text.substr(7) : text;
    const size_t colon = command.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    SLinkCommand parsed;
    parsed.m_strSystem = command.substr(0, colon);
    const std::string rest = command.substr(colon + 1);
    const size_t question = rest.find('?');
    // Without a question mark the length is npos and the whole rest becomes the operation.
    parsed.m_strOperation = rest.substr(0, question);
    if (parsed.m_strOperation.empty()) return false;
    if (question != std::string::npos) {
        std::string args = rest.substr(question + 1);
        size_t start = 0;
        // The comparison includes the end, so an empty piece after "?" or a last "&" is still
        // looked at and refused. After a normal last pair, start is one past the size and the loop
        // ends.
        while (start <= args.size()) {
            size_t amp = args.find('&', start);
            if (amp == std::string::npos) amp = args.size();
            const std::string pair = args.substr(start, amp - start);
            const size_t eq = pair.find('=');
            // A name is required but a value is not: "id=" passes and "=5" does not. Only the
            // first equals sign splits, so "a=b=c" gives the value "b=c".
            if (eq == std::string::npos || eq == 0) return false;
            parsed.m_Args.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
            start = amp + 1;
        }
    }
    *out = std::move(parsed);
    return true;
}

}  // namespace NInteractive
