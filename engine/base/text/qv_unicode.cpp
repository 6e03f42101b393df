/*
 * Keeps one process-wide default code page and, under it, converts text to and from UCS-2LE and
 * steps through strings by character. Choosing a known page swaps both the lead-byte table and the
 * pair of converters, so it has to come before the conversions, while stepping works from the
 * start with the built-in table. All of this is plain global state with no locking, including the
 * ring of buffers behind the formatting helper. The remaining helpers work on the bytes they are
 * given and ignore the code page.
 */
#include "qv_unicode.h"

#include "qv_sys_iconv.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qv_base {

namespace {

struct CodePageRow {
    const char* name;
    int codePage;
};

constexpr CodePageRow CODE_PAGES[] = {
    {"CP850", 850},   {"CP866", 866},   {"CP874", 874},         {"GBK", 936},
    {"CP949", 949},   {"BIG5", 950},    {"SHIFT_JIS", 932},     {"CP1258", 1258},
    {"VISCII", 850},  {"UCS-2LE", 1200}, {"UCS-2BE", 1201},
};

constexpr size_t NAME_SIZE = 64;
constexpr int SYSTEM_CODE_PAGE = 936;   // the game's own locale stands for the system one
constexpr size_t TEMP_SIZE = 16384;

char g_szName[NAME_SIZE] = "";
int g_iCodePage = 0;
QvSysIconv g_toUcs2 = QV_SYS_ICONV_NONE;
QvSysIconv g_fromUcs2 = QV_SYS_ICONV_NONE;

struct LeadTable {
    bool lead[256];
};

constexpr LeadTable MakeLeadTable(int codePage) {
    LeadTable t{};
    for (int b = 0; b < 256; ++b) {
        bool lead = false;
        switch (codePage) {
        // The bytes 0xA1 to 0xDF between the two ranges are single-byte katakana in this code
        // page, so they lead nothing.
        case 932: lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); break;
        case 936:
        case 949:
        case 950: lead = b >= 0x81 && b <= 0xFE; break;
        default: break;
        }
        t.lead[b] = lead;
    }
    return t;
}

constexpr LeadTable LEAD_932 = MakeLeadTable(932);
constexpr LeadTable LEAD_DBCS = MakeLeadTable(936);   // 936, 949 and 950 share the range
constexpr LeadTable LEAD_NONE = MakeLeadTable(0);

const LeadTable* g_pLead = &LEAD_DBCS;

const LeadTable* LeadTableOf(int codePage) {
    // Page 0, left by an unknown name, is read as 936; a known page without double bytes, such as
    // 1258, gets the empty table.
    switch (codePage == 0 ? SYSTEM_CODE_PAGE : codePage) {
    case 932: return &LEAD_932;
    case 936:
    case 949:
    case 950: return &LEAD_DBCS;
    default: return &LEAD_NONE;
    }
}

char g_temp[4][TEMP_SIZE];
int g_iTempIndex = 0;

}  // namespace

bool qvSetDefaultCodePage(const char* name) {
    if (!name || std::strlen(name) >= NAME_SIZE) return false;
    std::memcpy(g_szName, name, std::strlen(name) + 1);
    for (const CodePageRow& row : CODE_PAGES) {
        if (std::strcmp(row.name, name) != 0) continue;
        g_iCodePage = row.codePage;
        g_pLead = LeadTableOf(g_iCodePage);
        // The old pair is released before new handles overwrite it. True tells only that the name
        // is in the table; qvHasUcs2Converter tells whether the converter to UCS-2 opened.
        qvCloseConverters();
        g_toUcs2 = qvSysIconvOpen("UCS-2LE", name);
        g_fromUcs2 = qvSysIconvOpen(name, "UCS-2LE");
        return true;
    }
    g_iCodePage = 0;
    g_pLead = LeadTableOf(0);
    return false;
}

const char* qvGetDefaultCodePageName() { return g_szName; }
int qvGetDefaultCodePage() { return g_iCodePage; }

void qvCloseConverters() {
    qvSysIconvClose(g_toUcs2);
    qvSysIconvClose(g_fromUcs2);
    g_toUcs2 = QV_SYS_ICONV_NONE;
    g_fromUcs2 = QV_SYS_ICONV_NONE;
}

bool qvHasUcs2Converter() { return g_toUcs2 != QV_SYS_ICONV_NONE; }

bool qvIsLeadByte(uint8_t byte) { return g_pLead->lead[byte]; }

long qvAnsiToUcs2(const char* in, size_t inBytes, void* out, size_t outBytes) {
    if (!out || outBytes < 2) return -1;
    size_t used = 0;
    // The last two bytes are held back for the terminator, which goes right after the converted
    // bytes: with outBytes 10 at most 8 carry text, four UCS-2 units. A null input counts as
    // empty.
    const long r = qvSysIconvConvert(g_toUcs2, in, in ? inBytes : 0, out, outBytes - 2, nullptr, &used);
    std::memset(static_cast<char*>(out) + used, 0, 2);
    return r;
}

long qvUcs2ToAnsi(const void* in, size_t inBytes, char* out, size_t outBytes) {
    if (!out || outBytes < 1) return -1;
    size_t used = 0;
    const long r = qvSysIconvConvert(g_fromUcs2, in, in ? inBytes : 0, out, outBytes - 1, nullptr, &used);
    out[used] = 0;
    return r;
}

const char* qvNextChar(const char* pos, const char* limit) {
    if (!pos || *pos == 0) return nullptr;
    const char* next = pos + 1;
    // A lead byte takes its follower along, so 0xB0 0xA1 'a' steps by 2 under 936. A lead byte
    // right before the terminator is a cut character and ends the walk.
    if (qvIsLeadByte(*pos)) {
        if (*next == 0) return nullptr;
        ++next;
    }
    if (limit && next >= limit) return nullptr;
    if (*next == 0) return nullptr;
    return next;
}

bool qvNextCharEx(const char* pos, const char* limit, const char** out) {
    const char* next = qvNextChar(pos, limit);
    if (out) *out = next;
    return next != nullptr;
}

const char* qvPrevChar(const char* start, const char* pos) {
    if (!start || !pos || pos <= start) return nullptr;
    const char* last = pos - 1;
    if (last == start) return start;
    // Bytes that cannot lead a character always end one, so the byte after the
    // nearest such byte is a boundary; from there lead-range bytes pair up.
    const char* q = last - 1;
    while (q >= start && qvIsLeadByte(*q)) --q;
    // start must be a character boundary. For 0xB0 0xA1 with pos after both, the run is 1, odd, so
    // the last byte is a trail byte and the answer is last - 1. With 'a' added the run is 2 and
    // 'a' stands alone.
    const ptrdiff_t run = (last - 1) - q;   // lead-range bytes right before `last`
    return (run & 1) ? last - 1 : last;
}

bool qvPrevCharEx(const char* start, const char* pos, const char** out) {
    const char* prev = qvPrevChar(start, pos);
    if (out) *out = prev;
    return prev != nullptr;
}

const char* qvFormatTemp(const char* format, ...) {
    // A result lasts through the next three calls and is overwritten by the fourth; the mask
    // relies on there being four buffers.
    g_iTempIndex = (g_iTempIndex + 1) & 3;
    char* buffer = g_temp[g_iTempIndex];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, TEMP_SIZE, format ? format : "", args);
    va_end(args);
    if (n < 0) buffer[0] = 0;
    return buffer;
}

const char* qvStrRChr(const char* text, char ch) {
    if (!text || !*text) return nullptr;
    const char* found = nullptr;
    for (const char* p = text; *p; ++p)
        if (*p == ch) found = p;
    return found;
}

const char* qvStrRFindAny(const char* text, const char* set) {
    if (!text || !set) return nullptr;
    const char* found = nullptr;
    for (const char* p = text; *p; ++p)
        if (std::strchr(set, *p)) found = p;
    return found;
}

int qvStrIndexOf(const char* text, char ch) {
    if (!text) return -1;
    for (int i = 0; text[i]; ++i)
        if (text[i] == ch) return i;
    return -1;
}

void qvRemoveBlanks(char* text) {
    if (!text) return;
    // Writing never overtakes reading, so the text can be packed in place.
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\a') *out++ = *p;
    *out = 0;
}

bool qvIsAllZero(const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // No bytes at all count as all zero.
    for (size_t i = 0; i < count; ++i)
        if (p[i]) return false;
    return true;
}

void* qvSwapBytes(void* a, void* b, size_t count) {
    auto* pa = static_cast<uint8_t*>(a);
    auto* pb = static_cast<uint8_t*>(b);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t t = pa[i];
        pa[i] = pb[i];
        pb[i] = t;
    }
    return pa + count;
}

std::string qvJoinPath(const char* dir, const char* name) {
    std::string result = dir ? dir : "";
    // "data" and "x.txt" give "data\x.txt"; a longer dir that already ends in '/' or '\' gets no
    // second separator.
    if (result.size() > 1 && result.back() != '\\' && result.back() != '/') result += '\\';
    if (name) result += name;
    return result;
}

}  // namespace qv_base
