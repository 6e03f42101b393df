#include "qv_str.h"

#include "qv_ascii.h"
#include "qv_log.h"
#include "qv_str_allocator.h"
#include "qv_sys.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace qv_base {

namespace {

constexpr int FORMAT_BUFFER = 31999;
constexpr int SNPRINTF_BUFFER = 32000;

bool IsSep(char c) { return c == '/' || c == '\\'; }
int Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
int Sign(int d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Index of the last separator, or -1.
int LastSep(const char* text, int len) {
    for (int i = len - 1; i >= 0; --i)
        if (IsSep(text[i])) return i;
    return -1;
}
// Index of the last "." of the file name, or -1.
int ExtensionDot(const char* text, int len) {
    for (int i = len - 1; i >= 0 && !IsSep(text[i]); --i)
        if (text[i] == '.') return i;
    return -1;
}

}  // namespace

// ---- buffer -----------------------------------------------------------------

void QvStr::Reserve(int amount, bool keep) {
    if (amount <= 0) {
        if (QvLog* log = GetLogger()) log->Error("QvStr::Reserve: amount %d refused", amount);
        return;
    }
    const int capacity = (amount + 31) & ~31;
    auto* buffer = static_cast<char*>(qvGetStrAllocator().Alloc(capacity));
    if (!buffer) return;   // the text stays as it is; writers cut to the capacity they have
    if (keep) std::memcpy(buffer, m_pData, size_t(m_iLen) + 1);
    else buffer[0] = 0;
    if (!IsInline()) qvGetStrAllocator().Free(m_pData);
    m_pData = buffer;
    m_iAlloced = capacity;
    if (!keep) m_iLen = 0;
}

bool QvStr::EnsureAlloced(int amount, bool keep) {
    if (amount > m_iAlloced) Reserve(amount, keep);
    return amount <= m_iAlloced;
}

void QvStr::FreeBuffer() {
    if (!IsInline()) qvGetStrAllocator().Free(m_pData);
    Init();
}

QvStr& QvStr::operator=(const char* text) {
    if (!text) {
        Clear();
        return *this;
    }
    if (text == m_pData) return *this;
    if (text > m_pData && text < m_pData + m_iAlloced) {
        const size_t n = std::strlen(text);
        std::memmove(m_pData, text, n + 1);
        m_iLen = int(n);
        return *this;
    }
    size_t n = std::strlen(text);
    if (n > 0x3ffffff0) n = 0x3ffffff0;
    if (!EnsureAlloced(int(n) + 1, false)) n = size_t(m_iAlloced) - 1;
    std::memcpy(m_pData, text, n);
    m_pData[n] = 0;
    m_iLen = int(n);
    return *this;
}

char QvStr::operator[](int index) const {
    QV_ASSERT((index >= 0) && (index <= m_iLen));
    return m_pData[index];
}

char& QvStr::operator[](int index) {
    QV_ASSERT((index >= 0) && (index <= m_iLen));
    return m_pData[index];
}

void QvStr::Append(char ch) {
    if (!EnsureAlloced(m_iLen + 2, true)) return;
    m_pData[m_iLen++] = ch;
    m_pData[m_iLen] = 0;
}

void QvStr::Append(const char* text) { Append(text, 0x3ffffff0); }

void QvStr::Append(const char* text, int n) {
    if (!text || n <= 0) return;
    if (text >= m_pData && text < m_pData + m_iAlloced) {
        // Growing would free the text being appended: copy it first.
        QvStr copy(text);
        Append(copy.c_str(), n);
        return;
    }
    size_t add = strnlen(text, size_t(n));
    if (add > size_t(0x3ffffff0 - m_iLen)) add = size_t(0x3ffffff0 - m_iLen);
    if (!EnsureAlloced(m_iLen + int(add) + 1, true)) add = size_t(m_iAlloced - 1 - m_iLen);
    std::memcpy(m_pData + m_iLen, text, add);
    m_iLen += int(add);
    m_pData[m_iLen] = 0;
}

void QvStr::Replace(const char* oldText, const char* newText) {
    if (!oldText || !*oldText) return;
    if (!newText) newText = "";
    const size_t oldLength = std::strlen(oldText);
    if (!std::strstr(c_str(), oldText)) return;
    QvStr result;
    const char* p = c_str();
    for (const char* hit; (hit = std::strstr(p, oldText)); p = hit + oldLength) {
        result.Append(p, int(hit - p));
        result.Append(newText);
    }
    result.Append(p);
    *this = result;
}

QvStr QvStr::Mid(int start, int count) const {
    QvStr result;
    if (m_iLen == 0 || count <= 0 || start >= m_iLen) return result;
    if (start < 0) start = 0;
    if (count > m_iLen - start) count = m_iLen - start;
    result.Append(m_pData + start, count);
    return result;
}

QvStr QvStr::Right(int n) const {
    if (n >= m_iLen) return *this;
    return Mid(m_iLen - n, n);
}

int QvStr::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = FormatV(format, args);
    va_end(args);
    return n;
}

int QvStr::FormatV(const char* format, va_list args) {
    char buffer[FORMAT_BUFFER];
    const int n = std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    if (n < 0) buffer[0] = 0;
    *this = buffer;
    return (n < 0 || n >= FORMAT_BUFFER) ? -1 : n;
}

// ---- paths ------------------------------------------------------------------

void QvStr::StripFileExtension() {
    const int dot = ExtensionDot(m_pData, m_iLen);
    if (dot >= 0) {
        m_pData[dot] = 0;
        m_iLen = dot;
    }
}

void QvStr::StripAbsoluteFileExtension() {
    for (int i = LastSep(m_pData, m_iLen) + 1; i < m_iLen; ++i) {
        if (m_pData[i] == '.') {
            m_pData[i] = 0;
            m_iLen = i;
            return;
        }
    }
}

void QvStr::StripFilename() {
    const int sep = LastSep(m_pData, m_iLen);
    m_iLen = sep < 0 ? 0 : sep;
    m_pData[m_iLen] = 0;
}

void QvStr::StripPath() {
    const int sep = LastSep(m_pData, m_iLen);
    if (sep >= 0) *this = QvStr(m_pData + sep + 1).c_str();
}

void QvStr::SetFileExtension(const char* extension) {
    StripFileExtension();
    if (!extension) return;
    if (*extension != '.') Append('.');
    Append(extension);
}

void QvStr::DefaultFileExtension(const char* extension) {
    if (ExtensionDot(m_pData, m_iLen) >= 0 || !extension) return;
    if (*extension != '.') Append('.');
    Append(extension);
}

void QvStr::AppendPath(const char* part) {
    if (!part) return;
    if (IsSep(*part)) ++part;
    if (m_iLen > 0 && !IsSep(m_pData[m_iLen - 1]) && *part) Append('/');
    for (; *part; ++part) Append(*part == '\\' ? '/' : *part);
}

void QvStr::ExtractFilePath(QvStr& out) const {
    const int sep = LastSep(m_pData, m_iLen);
    out = Left(sep + 1);
}

void QvStr::ExtractFileName(QvStr& out) const { out = m_pData + LastSep(m_pData, m_iLen) + 1; }

void QvStr::ExtractFileBase(QvStr& out) const {
    const int start = LastSep(m_pData, m_iLen) + 1;
    int end = start;
    while (end < m_iLen && m_pData[end] != '.') ++end;
    out = Mid(start, end - start);
}

void QvStr::ExtractFileExtension(QvStr& out) const {
    const int dot = ExtensionDot(m_pData, m_iLen);
    out = dot < 0 ? "" : m_pData + dot + 1;
}

void QvStr::BackSlashesToSlashes() {
    for (int i = 0; i < m_iLen; ++i)
        if (m_pData[i] == '\\') m_pData[i] = '/';
}

void QvStr::DefaultPath(const char* basePath) {
    if (!basePath || (m_iLen > 0 && IsSep(m_pData[0]))) return;
    QvStr joined(basePath);
    joined.Append(c_str());
    *this = joined;
}

// ---- trimming ---------------------------------------------------------------

void QvStr::StripLeading(char ch) {
    int i = 0;
    while (i < m_iLen && m_pData[i] == ch) ++i;
    if (i) {
        std::memmove(m_pData, m_pData + i, size_t(m_iLen - i) + 1);
        m_iLen -= i;
    }
}

void QvStr::StripTrailing(char ch) {
    while (m_iLen > 0 && m_pData[m_iLen - 1] == ch) m_pData[--m_iLen] = 0;
}

void QvStr::StripTrailingWhitespace() {
    while (m_iLen > 0 && static_cast<unsigned char>(m_pData[m_iLen - 1]) <= ' ') m_pData[--m_iLen] = 0;
}

void QvStr::StripQuotes() {
    if (m_iLen == 0 || m_pData[0] != '"') return;
    if (m_iLen > 1 && m_pData[m_iLen - 1] == '"') m_pData[--m_iLen] = 0;
    std::memmove(m_pData, m_pData + 1, size_t(m_iLen));
    --m_iLen;
}

bool QvStr::StripLeadingOnce(const char* text) {
    const int n = text ? int(std::strlen(text)) : 0;
    if (n == 0 || n > m_iLen || std::memcmp(m_pData, text, size_t(n)) != 0) return false;
    std::memmove(m_pData, m_pData + n, size_t(m_iLen - n) + 1);
    m_iLen -= n;
    return true;
}

void QvStr::StripLeading(const char* text) {
    while (StripLeadingOnce(text)) {
    }
}

bool QvStr::StripTrailingOnce(const char* text) {
    const int n = text ? int(std::strlen(text)) : 0;
    if (n == 0 || n > m_iLen || std::memcmp(m_pData + m_iLen - n, text, size_t(n)) != 0) return false;
    m_iLen -= n;
    m_pData[m_iLen] = 0;
    return true;
}

void QvStr::StripTrailing(const char* text) {
    while (StripTrailingOnce(text)) {
    }
}

void QvStr::RemoveColors() {
    RemoveColors(m_pData);
    m_iLen = int(std::strlen(m_pData));
}

int QvStr::FileNameHash() const { return FileNameHash(m_pData); }

int QvStr::LastIndexOf(char ch) const {
    for (int i = m_iLen - 1; i >= 0; --i)
        if (m_pData[i] == ch) return i;
    return -1;
}

// ---- plain texts ------------------------------------------------------------

int QvStr::FileNameHash(const char* text) {
    if (!text) return 0;
    long hash = 0;
    for (int i = 0; text[i] && text[i] != '.'; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
        else if (c == '\\') c = '/';
        hash += long(static_cast<signed char>(c)) * (i + 119);
    }
    return int(hash & 0x3FF);
}

int QvStr::FindChar(const char* text, char ch, int start, int end) {
    if (!text || start < 0) return -1;
    const int length = int(std::strlen(text));
    if (end < 0 || end > length - 1) end = length - 1;
    for (int i = start; i <= end; ++i)
        if (text[i] == ch) return i;
    return -1;
}

int QvStr::FindText(const char* text, const char* pattern, bool caseSensitive, int start, int end) {
    if (!text || !pattern || start < 0) return -1;
    const int length = int(std::strlen(text));
    if (end < 0 || end > length) end = length;
    const int n = int(std::strlen(pattern));
    for (int i = start; i + n <= end; ++i) {
        int j = 0;
        if (caseSensitive) {
            while (j < n && text[i + j] == pattern[j]) ++j;
        } else {
            while (j < n && qvAsciiToUpper(text[i + j]) == qvAsciiToUpper(pattern[j])) ++j;
        }
        if (j == n) return i;
    }
    return -1;
}

bool QvStr::IsNumeric(const char* text) {
    if (!text) return false;
    if (*text == '-') ++text;
    bool dot = false;
    for (; *text; ++text) {
        if (std::isdigit(static_cast<unsigned char>(*text))) continue;
        if (*text == '.' && !dot) {
            dot = true;
            continue;
        }
        return false;
    }
    return true;
}

bool QvStr::HasLower(const char* text) {
    for (; text && *text; ++text)
        if (*text >= 'a' && *text <= 'z') return true;
    return false;
}

bool QvStr::HasUpper(const char* text) {
    for (; text && *text; ++text)
        if (*text >= 'A' && *text <= 'Z') return true;
    return false;
}

int QvStr::Cmp(const char* a, const char* b) { return Sign(std::strcmp(a ? a : "", b ? b : "")); }

int QvStr::Cmpn(const char* a, const char* b, int n) {
    QV_ASSERT(n >= 0);
    return Sign(std::strncmp(a ? a : "", b ? b : "", size_t(n)));
}

int QvStr::Icmp(const char* a, const char* b) { return Icmpn(a, b, 0x7fffffff); }

int QvStr::Icmpn(const char* a, const char* b, int n) {
    QV_ASSERT(n >= 0);
    a = a ? a : "";
    b = b ? b : "";
    for (int i = 0; i < n; ++i) {
        const int d = Lower(static_cast<unsigned char>(a[i])) - Lower(static_cast<unsigned char>(b[i]));
        if (d) return Sign(d);
        if (!a[i]) return 0;
    }
    return 0;
}

int QvStr::IcmpNoColor(const char* a, const char* b) {
    a = a ? a : "";
    b = b ? b : "";
    auto skip = [](const char*& p) {
        while (p[0] == '^' && p[1] && p[1] != ' ') p += 2;
    };
    for (;;) {
        skip(a);
        skip(b);
        const int d = Lower(static_cast<unsigned char>(*a)) - Lower(static_cast<unsigned char>(*b));
        if (d) return Sign(d);
        if (!*a) return 0;
        ++a;
        ++b;
    }
}

int QvStr::IcmpPath(const char* a, const char* b) { return IcmpnPath(a, b, 0x7fffffff); }

int QvStr::IcmpnPath(const char* a, const char* b, int n) {
    QV_ASSERT(n >= 0);
    a = a ? a : "";
    b = b ? b : "";
    auto norm = [](char c) { return c == '\\' ? '/' : Lower(static_cast<unsigned char>(c)); };
    auto hasSep = [n](const char* p, int i) {
        for (; i < n && p[i]; ++i)
            if (IsSep(p[i])) return true;
        return false;
    };
    for (int i = 0; i < n; ++i) {
        const int ca = norm(a[i]), cb = norm(b[i]);
        if (ca != cb) {
            // A name that goes on into a further directory sorts first.
            const bool deeperA = hasSep(a, i), deeperB = hasSep(b, i);
            if (deeperA && !deeperB) return -1;
            if (deeperB && !deeperA) return 1;
            return ca < cb ? -1 : 1;
        }
        if (!ca) return 0;
    }
    return 0;
}

bool QvStr::CheckExtension(const char* text, const char* suffix) {
    if (!text || !suffix) return false;
    const size_t a = std::strlen(text), b = std::strlen(suffix);
    return b <= a && Icmp(text + a - b, suffix) == 0;
}

int QvStr::LengthWithoutColors(const char* text) {
    int n = 0;
    for (const char* p = text; p && *p;) {
        if (p[0] == '^' && p[1] && p[1] != ' ') {
            p += 2;
            continue;
        }
        ++n;
        ++p;
    }
    return n;
}

char* QvStr::RemoveColors(char* text) {
    if (!text) return text;
    char* out = text;
    for (const char* p = text; *p;) {
        if (p[0] == '^' && p[1] && p[1] != ' ') {
            p += 2;
            continue;
        }
        *out++ = *p++;
    }
    *out = 0;
    return text;
}

namespace {

bool SameByte(char a, char b, bool caseSensitive) {
    return caseSensitive ? a == b : qvAsciiToUpper(a) == qvAsciiToUpper(b);
}

// Matches one "[...]" set at pattern (just after "["); answers the pattern
// after the set, or null when the set is not closed.
const char* MatchSet(const char* pattern, char c, bool caseSensitive, bool* matched) {
    *matched = false;
    while (*pattern) {
        if (pattern[0] == ']') {
            if (pattern[1] == ']') {   // "]]" is a literal "]"
                if (c == ']') *matched = true;
                pattern += 2;
                continue;
            }
            return pattern + 1;
        }
        if (pattern[1] == '-' && pattern[2] && pattern[2] != ']') {
            const auto fold = [caseSensitive](char x) {
                return static_cast<unsigned char>(caseSensitive ? x : qvAsciiToUpper(x));
            };
            const int lo = fold(pattern[0]);
            const int hi = fold(pattern[2]);
            const int v = fold(c);
            if (v >= lo && v <= hi) *matched = true;
            pattern += 3;
            continue;
        }
        if (SameByte(*pattern, c, caseSensitive)) *matched = true;
        ++pattern;
    }
    return nullptr;
}

bool Match(const char* pattern, const char* text, bool caseSensitive, int depth) {
    if (depth > 64) return false;   // bounded backtracking for hostile patterns
    while (*pattern) {
        if (*pattern == '*') {
            while (*pattern == '*') ++pattern;
            if (!*pattern) return true;
            for (const char* t = text; *t; ++t)
                if (Match(pattern, t, caseSensitive, depth + 1)) return true;
            return Match(pattern, text + std::strlen(text), caseSensitive, depth + 1);
        }
        if (!*text) return false;
        if (*pattern == '?') {
            ++pattern;
            ++text;
            continue;
        }
        if (pattern[0] == '[') {
            if (pattern[1] == '[') {   // "[[" is a literal "["
                if (*text != '[') return false;
                pattern += 2;
                ++text;
                continue;
            }
            bool matched = false;
            const char* after = MatchSet(pattern + 1, *text, caseSensitive, &matched);
            if (!after || !matched) return false;
            pattern = after;
            ++text;
            continue;
        }
        if (!SameByte(*pattern, *text, caseSensitive)) return false;
        ++pattern;
        ++text;
    }
    return *text == 0;
}

}  // namespace

bool QvStr::MatchWildcard(const char* pattern, const char* text, bool caseSensitive) {
    if (!pattern || !text) return false;
    return Match(pattern, text, caseSensitive, 0);
}

void QvStr::FormatSizeIn(QvStr& out, const char* format, double value, int step, int kind) {
    static const char* const UNITS[2][4] = {{"B", "KB", "MB", "GB"}, {"B/s", "KB/s", "MB/s", "GB/s"}};
    if (step < 0) step = 0;
    if (step > 3) step = 3;
    kind = kind ? 1 : 0;
    for (int i = 0; i < step; ++i) value /= 1024.0;
    char number[128];
    std::snprintf(number, sizeof number, format ? format : "%.2f", value);
    out = number;
    out.Append(' ');
    out.Append(UNITS[kind][step]);
}

int QvStr::FormatSize(QvStr& out, const char* format, double value, int kind) {
    int step = 0;
    for (double limit : {1024.0, 1048576.0, 1073741824.0})
        if (limit < value) ++step;
    FormatSizeIn(out, format, value, step, kind);
    return step;
}

// ---- bounded C strings ------------------------------------------------------

void QvStr::Copynz(char* dest, const char* src, int destSize) {
    if (!src) {
        if (QvLog* log = GetLogger()) log->Warn("QvStr::Copynz: NULL src");
        return;
    }
    if (destSize < 1 || !dest) {
        if (QvLog* log = GetLogger()) log->Warn("QvStr::Copynz: destsize < 1");
        return;
    }
    const size_t n = strnlen(src, size_t(destSize) - 1);
    std::memcpy(dest, src, n);
    dest[n] = 0;
}

void QvStr::Append(char* dest, int size, const char* src) {
    if (!dest || size < 1) return;
    const size_t length = strnlen(dest, size_t(size));
    if (length >= size_t(size)) {
        if (QvLog* log = GetLogger()) log->Error("QvStr::Append: already overflowed");
        return;
    }
    Copynz(dest + length, src, size - int(length));
}

int QvStr::snPrintf(char* dest, int size, const char* format, ...) {
    char buffer[SNPRINTF_BUFFER];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    if (length < 0) {
        buffer[0] = 0;
        length = 0;
    }
    if (length >= SNPRINTF_BUFFER) {
        if (QvLog* log = GetLogger()) log->Error("QvStr::snPrintf: overflowed buffer");
        length = SNPRINTF_BUFFER - 1;
    }
    if (length >= size) {
        if (QvLog* log = GetLogger()) log->Warn("QvStr::snPrintf: overflow of %i in %i\n", length, size);
        length = size;
    }
    Copynz(dest, buffer, size);
    return length;
}

int qvVsnPrintf(char* buffer, int size, const char* format, va_list args) {
    if (!buffer || size < 1) return -1;
    const int n = std::vsnprintf(buffer, size_t(size), format ? format : "", args);
    if (n < 0) {
        buffer[0] = 0;
        return -1;
    }
    return n >= size ? -1 : n;
}

const char* qvFloatArrayToText(const float* values, int count, int precision) {
    static char buffers[4][16384];
    static int index = 0;
    index = (index + 1) & 3;
    char* out = buffers[index];
    size_t used = 0;
    out[0] = 0;
    for (int i = 0; i < count && values; ++i) {
        char number[400];
        int n = std::snprintf(number, sizeof number, "%.*f", precision, double(values[i]));
        if (n < 0) continue;
        if (n >= int(sizeof number)) n = int(sizeof number) - 1;
        if (precision > 0 && std::memchr(number, '.', size_t(n))) {
            while (n > 0 && number[n - 1] == '0') --n;
            if (n > 0 && number[n - 1] == '.') --n;
        }
        const size_t need = size_t(n) + (i ? 1 : 0);
        if (used + need >= sizeof buffers[0]) break;
        if (i) out[used++] = ' ';
        std::memcpy(out + used, number, size_t(n));
        used += size_t(n);
        out[used] = 0;
    }
    return out;
}

void qvExpandDateTokensAt(QvStr& result, const char* pattern, int year, int month, int day, int hour, int minute,
                          int second) {
    result.Clear();
    if (!pattern) return;
    const int yy = year - 2000;
    char part[64];
    for (const char* p = pattern; *p;) {
        if (p[0] == '[' && p[1] && p[2] == ']') {
            bool token = true;
            switch (p[1]) {
            case 'Y': std::snprintf(part, sizeof part, "%02d", yy); break;
            case 'M': std::snprintf(part, sizeof part, "%02d%02d", yy, month); break;
            case 'D': std::snprintf(part, sizeof part, "%02d%02d%02d", yy, month, day); break;
            case 'm': std::snprintf(part, sizeof part, "%02d", month); break;
            case 'd': std::snprintf(part, sizeof part, "%02d", day); break;
            case 'T': std::snprintf(part, sizeof part, "%02d%02d%02d", hour, minute, second); break;
            default: token = false; break;
            }
            if (token) {
                result.Append(part);
                p += 3;
                continue;
            }
        }
        result.Append(*p++);
    }
}

void qvExpandDateTokens(QvStr& result, const char* pattern) {
    const QvSysLocalTime now = qvSysLocalNow();
    qvExpandDateTokensAt(result, pattern, now.year, now.month, now.day, now.hour, now.minute, now.second);
}

}  // namespace qv_base
