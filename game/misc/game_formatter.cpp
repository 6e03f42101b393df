/*
 * Walks the format once, with the arguments driving the pass. Each Arg call asks Advance for the
 * next valid specification; on the way Advance copies literal text and "%%" to m_strResult and
 * moves m_nPos on. Arg then writes the value if the conversion suits its type, and otherwise the
 * specification is used up without output. Str runs the pass to its end, and FormatTextV copies
 * the finished text out only when it fits whole.
 */
#include "game_formatter.h"

#include <cstdio>
#include <cstring>

namespace {

// The range of a first byte in GBK. The second byte may equal an ASCII letter, so both scanners
// step over the pair; a lead byte at the very end counts as one.
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The position of the next "%" at or after pos on a character boundary, or npos.
size_t FindPercent(const std::string& text, size_t pos) {
    while (pos < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c == '%') return pos;
        pos += IsLeadByte(c) && pos + 1 < text.size() ? 2 : 1;
    }
    return std::string::npos;
}

size_t FindConversion(const std::string& text, size_t pos) {
    static const char conversions[] = "dui%oxXfeEcsp";
    while (pos < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        // strchr also finds the terminating zero of its list, so a zero byte in the format has to
        // be ruled out first.
        if (c != 0 && strchr(conversions, c)) return pos;
        pos += IsLeadByte(c) && pos + 1 < text.size() ? 2 : 1;
    }
    return std::string::npos;
}

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Stops growing once the value has six digits, so a long number cannot overflow: "1234567" gives
// 123456. Empty text gives 0.
int32_t Digits(std::string_view s) {
    int32_t v = 0;
    for (char c : s) v = v < 100000 ? v * 10 + (c - '0') : v;
    return v;
}

}  // namespace

CFormatter::CFormatter(std::string_view format) : m_strFormat(format) {}

CFormatter::SSpec* CFormatter::Advance() {
    // The returned pointer refers to this one object per thread, so it holds only until the next
    // Advance on the same thread.
    static thread_local SSpec spec;
    while (m_nPos < m_strFormat.size()) {
        const size_t percent = FindPercent(m_strFormat, m_nPos);
        if (percent == std::string::npos) {
            m_strResult.append(m_strFormat, m_nPos, std::string::npos);
            m_nPos = m_strFormat.size();
            return nullptr;
        }
        m_strResult.append(m_strFormat, m_nPos, percent - m_nPos);
        const size_t conv = FindConversion(m_strFormat, percent + 1);
        if (conv == std::string::npos) {
            // No conversion letter follows, so the "%" is dropped and the rest is plain text.
            m_strResult.append(m_strFormat, percent + 1, std::string::npos);
            m_nPos = m_strFormat.size();
            return nullptr;
        }
        const std::string_view body(m_strFormat.data() + percent + 1, conv - percent - 1);
        spec = SSpec{};
        spec.m_cConversion = m_strFormat[conv];
        spec.m_bValid = true;
        std::string_view rest = body;
        if (spec.m_cConversion == '%') {
            // Only a bare "%%" counts; with anything in between, as in "%5%", it is malformed.
            spec.m_bPercent = body.empty();
            spec.m_bValid = body.empty();
        } else {
            // "ll" is accepted and dropped, because WriteNumber adds its own length. A single "l"
            // stays, fails the digit check as a width and makes "%ld" malformed.
            if (strchr("Xdiuox", spec.m_cConversion) && rest.size() >= 2 && rest.substr(rest.size() - 2) == "ll")
                rest.remove_suffix(2);
            size_t flags = 0;
            while (flags < rest.size() && strchr("+-#0", rest[flags])) ++flags;
            spec.m_strFlags.assign(rest.substr(0, flags));
            rest.remove_prefix(flags);
            const size_t dot = rest.find('.');
            const std::string_view width = rest.substr(0, dot);
            if (!AllDigits(width)) spec.m_bValid = false;
            spec.m_nWidth = Digits(width);
            if (dot != std::string_view::npos) {
                const std::string_view precision = rest.substr(dot + 1);
                if (!AllDigits(precision)) spec.m_bValid = false;
                // A dot without digits gives precision 0, while no dot leaves -1, meaning none was
                // given.
                spec.m_nPrecision = Digits(precision);
            }
        }
        if (!spec.m_bValid) {
            // The "%" is dropped and the text after it is read again as text.
            m_nPos = percent + 1;
            continue;
        }
        m_nPos = conv + 1;
        if (spec.m_bPercent) {
            m_strResult += '%';
            continue;
        }
        return &spec;
    }
    return nullptr;
}

// Rebuilds the specification around a long long, so the conversion passed in must carry "ll".
// Output is cut at 95 characters, whatever the width.
void CFormatter::WriteNumber(const SSpec& spec, const char* conversion, long long value) {
    std::string format = "%" + spec.m_strFlags;
    if (spec.m_nWidth > 0) format += std::to_string(spec.m_nWidth);
    format += conversion;
    char buf[96];
    snprintf(buf, sizeof buf, format.c_str(), value);
    m_strResult += buf;
}

// Precision cuts first, then width pads with spaces, both counted in bytes: "%-5.2s" with "abc"
// gives "ab" and three spaces.
void CFormatter::WriteText(const SSpec& spec, std::string_view text) {
    if (spec.m_nPrecision >= 0 && size_t(spec.m_nPrecision) < text.size()) text = text.substr(0, size_t(spec.m_nPrecision));
    const bool left = spec.m_strFlags.find('-') != std::string::npos;
    const size_t width = size_t(spec.m_nWidth);
    if (!left && width > text.size()) m_strResult.append(width - text.size(), ' ');
    m_strResult.append(text);
    if (left && width > text.size()) m_strResult.append(width - text.size(), ' ');
}

void CFormatter::WriteFloat(const SSpec& spec, double value) {
    std::string format = "%" + spec.m_strFlags;
    if (spec.m_nWidth > 0) format += std::to_string(spec.m_nWidth);
    if (spec.m_nPrecision >= 0) format += "." + std::to_string(spec.m_nPrecision);
    format += spec.m_cConversion;
    // Room for the largest double under "%f", which has 309 digits before the point.
    char buf[400];
    snprintf(buf, sizeof buf, format.c_str(), value);
    m_strResult += buf;
}

CFormatter& CFormatter::Arg(int32_t value) {
    if (const SSpec* spec = Advance()) {
        switch (spec->m_cConversion) {
            case 'd':
            case 'i': WriteNumber(*spec, "lld", value); break;
            // Going through uint32_t keeps a negative value at 32 bits: -1 under "%x" gives
            // ffffffff, not sixteen digits.
            case 'o': WriteNumber(*spec, "llo", uint32_t(value)); break;
            case 'u': WriteNumber(*spec, "llu", uint32_t(value)); break;
            case 'x': WriteNumber(*spec, "llx", uint32_t(value)); break;
            case 'X': WriteNumber(*spec, "llX", uint32_t(value)); break;
            default: break;
        }
    }
    return *this;
}

CFormatter& CFormatter::Arg(uint32_t value) {
    if (const SSpec* spec = Advance()) {
        switch (spec->m_cConversion) {
            case 'd':
            // The bits are read as signed, so 4294967295 prints as -1.
            case 'i': WriteNumber(*spec, "lld", int32_t(value)); break;
            case 'o': WriteNumber(*spec, "llo", value); break;
            case 'u': WriteNumber(*spec, "llu", value); break;
            case 'x': WriteNumber(*spec, "llx", value); break;
            case 'X': WriteNumber(*spec, "llX", value); break;
            default: break;
        }
    }
    return *this;
}

CFormatter& CFormatter::Arg(const char* text) {
    if (const SSpec* spec = Advance())
        if (spec->m_cConversion == 's') WriteText(*spec, text ? text : "");
    return *this;
}

CFormatter& CFormatter::Arg(double value) {
    if (const SSpec* spec = Advance())
        if (spec->m_cConversion == 'f' || spec->m_cConversion == 'e' || spec->m_cConversion == 'E')
            WriteFloat(*spec, value);
    return *this;
}

// Later calls return the same text, and an Arg after this adds nothing because m_nPos is at the
// end.
const std::string& CFormatter::Str() {
    if (!m_bDone) {
        // Pending specifications whose argument never came write nothing.
        while (Advance()) {
        }
        m_bDone = true;
    }
    return m_strResult;
}

// The result counts the terminating zero, so even an empty text gives 1 and success is always
// positive.
int FormatTextV(char* buf, unsigned size, CFormatter& formatter) {
    const std::string& text = formatter.Str();
    if (!buf || text.size() + 1 > size) return -1;
    memcpy(buf, text.c_str(), text.size() + 1);
    return int(text.size() + 1);
}
