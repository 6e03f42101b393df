/*
 * Turns a format into two queues, literal pieces and directives, and writes them out in turn as
 * arguments arrive. Parse pushes a literal, empty if need be, before each directive, so the queues
 * stay paired and at most one literal trails. Feed and Str take from the front of both and write
 * to m_Stream. When the literals run out the pass is finished: the stream is drained into
 * m_strResult, and further arguments are ignored until the next Parse.
 */
#include "misc_formatter.h"

#include "qv_unicode.h"

#include <cstring>

namespace {

// The characters that end a directive. '%' is among them so that "%%" parses as a directive of its
// own. 'c' uses up an argument, but no Apply overload writes anything for it.
const char kConversions[] = "dui%oxXfeEcsp";

// True for an empty text too, which lets a missing width or a bare "." through; StringToInt then
// reads it as 0.
bool AllDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// strchr also matches the terminating zero, so c == 0 has to be ruled out first.
bool IsIntegerConversion(char c) { return c != 0 && std::strchr("Xdioux", c) != nullptr; }

// Walks hay by characters from its start; true when the walk lands on hit.
bool OnBoundary(const std::string& hay, size_t hit) {
    // The walk starts at the front because a byte alone does not tell whether it is the second
    // half of a character. If hit is such a second byte, i steps over it and ends at hit + 1.
    size_t i = 0;
    while (i < hit) i += qv_base::qvIsLeadByte(hay[i]) ? 2 : 1;
    return i == hit;
}

// Repeats a byte search until a hit falls on a character boundary, restarting one byte after each
// rejected hit.
template <class Search>
int32_t BoundaryHit(const std::string& hay, size_t pos, Search search) {
    for (;;) {
        size_t hit = search(pos);
        if (hit == std::string::npos) return -1;
        if (OnBoundary(hay, hit)) return int32_t(hit);
        pos = hit + 1;
    }
}

}  // namespace

int32_t MbcsFind(const std::string& hay, const std::string& needle, size_t pos) {
    return BoundaryHit(hay, pos, [&](size_t from) { return hay.find(needle, from); });
}

int32_t MbcsFindFirstOf(const std::string& hay, const std::string& set, size_t pos) {
    return BoundaryHit(hay, pos, [&](size_t from) { return hay.find_first_of(set, from); });
}

// Writes "0" for an empty text, since extracting an int from an empty stream would fail.
void CFormatter::_PutString(std::ostream& stream, const std::string& text) { stream << (text.empty() ? "0" : text); }

bool StringToInt(const std::string& text, int32_t* out) {
    std::stringstream stream;
    CFormatter::_PutString(stream, text);
    int32_t value = 0;
    // Extraction stops at the first non-digit, so "12ab" would read as 12; Parse therefore checks
    // AllDigits beforehand. A number too large for int32_t sets the fail bit, and out is left
    // untouched.
    stream >> value;
    if (stream.fail()) return false;
    *out = value;
    return true;
}

// Peels the text from both ends: conversion, then "ll", then flags, width and precision. "-05.2f"
// gives flags "-0", width 5, precision 2, conversion 'f'.
void SFormatSpec::Parse(const std::string& text) {
    *this = SFormatSpec{};
    if (text.empty()) return;
    const size_t n = text.size();
    m_cConversion = text.back();
    if (m_cConversion == '%') {
        m_bInvalid = n != 1;
        return;
    }
    std::string body = text.substr(0, n - 1);
    // Only the pair "ll" before an integer conversion is dropped. A single 'l' stays in the body,
    // fails the digit check as a width and makes the directive malformed.
    if (IsIntegerConversion(m_cConversion) && n >= 3 && text[n - 2] == 'l' && text[n - 3] == 'l')
        body.resize(n - 3);
    if (body.empty()) return;
    size_t flagEnd = body.find_first_not_of("+-#0");
    if (flagEnd == std::string::npos) flagEnd = body.size();
    m_strFlags = body.substr(0, flagEnd);
    const std::string rest = body.substr(flagEnd);
    const size_t dot = rest.find('.');
    const std::string width = rest.substr(0, dot);
    if (!AllDigits(width) || !StringToInt(width, &m_nWidth) || m_nWidth > FORMAT_FIELD_MAX) {
        m_bInvalid = true;
        return;
    }
    if (dot != std::string::npos) {
        const std::string precision = rest.substr(dot + 1);
        if (!AllDigits(precision) || !StringToInt(precision, &m_nPrecision) || m_nPrecision > FORMAT_FIELD_MAX)
            m_bInvalid = true;
    }
}

template <class T>
void SFormatSpec::WriteConversion(std::ostream& stream, const T& value) const {
    // These manipulators stick to the stream, which serves the whole pass, so base and letter case
    // are put back after each write. Fixed notation may linger, because 'f', 'e' and 'E' each set
    // their own.
    switch (m_cConversion) {
    case 'x': stream << std::hex << value << std::dec; break;
    case 'X': stream << std::hex << std::uppercase << value << std::nouppercase << std::dec; break;
    case 'o': stream << std::oct << value << std::dec; break;
    case 'f': stream << std::fixed << value; break;
    case 'e': stream << std::scientific << value << std::fixed; break;
    case 'E': stream << std::scientific << std::uppercase << value << std::nouppercase << std::fixed; break;
    default: stream << value; break;
    }
}

template <class T>
void SFormatSpec::WriteWidth(std::ostream& stream, const T& value) const {
    // The stream resets its width after one formatted write, so only the precision needs
    // restoring, to the stream default of 6.
    if (m_nWidth > 0) stream.width(m_nWidth);
    if (m_nPrecision != -1) {
        stream.precision(m_nPrecision);
        WriteConversion(stream, value);
        stream.precision(6);
    } else {
        WriteConversion(stream, value);
    }
}

template <class T>
void SFormatSpec::WriteFlags(std::ostream& stream, const T& value) const {
    if (m_strFlags.empty()) {
        WriteWidth(stream, value);
        return;
    }
    const bool plus = m_strFlags.find('+') != std::string::npos;
    const bool left = m_strFlags.find('-') != std::string::npos;
    // '-' overrides '0', so "%-05d" pads 7 with spaces on the right.
    const bool zero = !left && m_strFlags.find('0') != std::string::npos;
    const bool alt = m_strFlags.find('#') != std::string::npos;
    const bool point = alt && (m_cConversion == 'f' || m_cConversion == 'e' || m_cConversion == 'E');
    if (plus) stream << std::showpos;
    if (left) stream << std::left;
    // Zeros go in front of the whole number, sign included: "%05d" with -42 gives "00-42".
    if (zero) stream.fill('0');
    if (alt) stream << std::showbase;
    if (point) stream << std::showpoint;
    WriteWidth(stream, value);
    if (plus) stream << std::noshowpos;
    if (left) stream << std::right;
    if (zero) stream.fill(' ');
    if (alt) stream << std::noshowbase;
    if (point) stream << std::noshowpoint;
}

// The conversion decides the signedness, not the argument: -1 under "%u" is written as 4294967295.
void SFormatSpec::Apply(std::ostream& stream, int32_t value) const {
    if (m_cConversion == 'd' || m_cConversion == 'i')
        WriteFlags(stream, value);
    else if (m_cConversion && std::strchr("ouxX", m_cConversion))
        WriteFlags(stream, uint32_t(value));
}

void SFormatSpec::Apply(std::ostream& stream, uint32_t value) const {
    if (m_cConversion && std::strchr("ouxX", m_cConversion))
        WriteFlags(stream, value);
    else if (m_cConversion == 'd' || m_cConversion == 'i')
        WriteFlags(stream, int32_t(value));
}

void SFormatSpec::Apply(std::ostream& stream, const char* value) const {
    if (!value) value = "";
    if (m_cConversion == 's') {
        // Stream precision does not shorten text, so the cut is made on a copy. strnlen reads no
        // further than the precision.
        if (m_nPrecision == -1)
            WriteFlags(stream, value);
        else
            WriteFlags(stream, std::string(value, strnlen(value, size_t(m_nPrecision))));
    } else if (m_cConversion == 'p') {
        // As a char pointer the stream would print the text instead of the address.
        WriteFlags(stream, static_cast<const void*>(value));
    }
}

void SFormatSpec::Apply(std::ostream& stream, double value) const {
    if (m_cConversion == 'f' || m_cConversion == 'e' || m_cConversion == 'E') WriteFlags(stream, value);
}

CFormatter::CFormatter(const std::string& fmt) { Parse(fmt); }

CFormatter& GetSharedFormatter() {
    static CFormatter formatter("");
    return formatter;
}

void CFormatter::Parse(const std::string& fmt) {
    m_strResult.clear();
    // Text of an unfinished earlier pass must not reach this pass's result.
    m_Stream.str(std::string());
    // MoveStream reads up to the end and leaves the eof and fail bits set; without this reset a
    // reused stream would refuse every write.
    m_Stream.clear();
    m_Literals.clear();
    m_Specs.clear();
    size_t p = 0;
    for (;;) {
        const int32_t percent = MbcsFind(fmt, "%", p);
        if (percent < 0) {
            if (p < fmt.size()) m_Literals.push_back(fmt.substr(p));
            return;
        }
        m_Literals.push_back(fmt.substr(p, size_t(percent) - p));
        const int32_t conversion = MbcsFindFirstOf(fmt, kConversions, size_t(percent) + 1);
        if (conversion < 0) {
            // No conversion character follows, so the "%" is dropped and the rest joins the
            // literal just pushed: "50%" becomes "50".
            m_Literals.back() += fmt.substr(size_t(percent) + 1);
            return;
        }
        SFormatSpec spec;
        spec.Parse(fmt.substr(size_t(percent) + 1, size_t(conversion - percent)));
        if (spec.m_bInvalid) {
            // An empty directive keeps the queues paired. Scanning resumes right after the "%", so
            // the malformed text comes out as a literal and any later "%" in it is still seen.
            m_Specs.push_back(SFormatSpec{});
            p = size_t(percent) + 1;
        } else {
            m_Specs.push_back(spec);
            p = size_t(conversion) + 1;
        }
    }
}

void CFormatter::_FlushLiteral() {
    if (m_Literals.empty()) return;
    m_Stream << m_Literals.front();
    m_Literals.pop_front();
}

void CFormatter::MoveStream() {
    for (int c = m_Stream.get(); c != std::char_traits<char>::eof(); c = m_Stream.get())
        m_strResult.push_back(char(c));
}

template <class T>
CFormatter& CFormatter::Feed(const T& value) {
    if (m_Literals.empty()) return *this;
    _FlushLiteral();
    // "%%" and empty directives take no argument, so they are written or skipped, each with the
    // literal after it, until a directive that wants one is at the front.
    while (!m_Specs.empty() && (m_Specs.front().IsPercent() || m_Specs.front().m_cConversion == 0)) {
        if (m_Specs.front().IsPercent()) m_Stream << '%';
        m_Specs.pop_front();
        _FlushLiteral();
    }
    if (!m_Specs.empty()) {
        // The directive is used up even if Apply writes nothing for this type: "[%s]" fed 3 gives
        // "[]".
        m_Specs.front().Apply(m_Stream, value);
        m_Specs.pop_front();
    }
    if (m_Literals.empty()) MoveStream();
    return *this;
}

CFormatter& CFormatter::Arg(int32_t value) { return Feed(value); }
CFormatter& CFormatter::Arg(uint32_t value) { return Feed(value); }
CFormatter& CFormatter::Arg(const char* value) { return Feed(value); }
CFormatter& CFormatter::Arg(double value) { return Feed(value); }

// Directives still waiting for an argument are dropped while their literals are kept: "%d/%d" fed
// only 1 gives "1/". The reference is to m_strResult, which the next Parse clears.
const std::string& CFormatter::Str() {
    if (m_Literals.empty()) return m_strResult;
    while (!m_Literals.empty()) {
        _FlushLiteral();
        if (!m_Specs.empty()) {
            if (m_Specs.front().IsPercent()) m_Stream << '%';
            m_Specs.pop_front();
        }
    }
    m_Specs.clear();
    MoveStream();
    return m_strResult;
}

// The size check comes before the copy, and the terminating zero counts, so even an empty text
// needs one byte.
int FormatTextResult(char* buf, unsigned size, const std::string& text) {
    if (!buf || text.size() + 1 > size) return -1;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return int(text.size() + 1);
}

// 'd' and 'i' share one text, as do 'e' and 'E'. Characters without a case, '%' among them, get
// the default.
const char* GetConversionName(char conversion) {
    switch (conversion) {
    case 'c': return "\xD7\xD6\xB7\xFB";
    case 'd':
    case 'i': return "\xB4\xF8\xB7\xFB\xBA\xC5\xCA\xAE\xBD\xF8\xD6\xC6\xD5\xFB\xCA\xFD[short,int,long,Int64]";
    case 'o':
        return "\xCE\xDE\xB7\xFB\xBA\xC5\xB0\xCB\xBD\xF8\xD6\xC6\xD5\xFB\xCA\xFD"
               "[unsigned short,unsigned int,unsigned long ,unsigned Int64]";
    case 'u':
        return "\xCE\xDE\xB7\xFB\xBA\xC5\xCA\xAE\xBD\xF8\xD6\xC6\xD5\xFB\xCA\xFD"
               "[unsigned short,unsigned int,unsigned long ,unsigned Int64]";
    case 'x':
        return "\xCE\xDE\xB7\xFB\xBA\xC5\xCA\xAE\xC1\xF9\xBD\xF8\xD6\xC6\xD5\xFB\xCA\xFD\xA3\xAC\xD3\xC3\xD0\xA1\xD0\xB4"
               "\xD7\xD6\xC4\xB8<abcdef>[unsigned short,unsigned int,unsigned long ,unsigned Int64]";
    case 'X':
        return "\xCE\xDE\xB7\xFB\xBA\xC5\xCA\xAE\xC1\xF9\xBD\xF8\xD6\xC6\xD5\xFB\xCA\xFD\xA3\xAC\xD3\xC3\xB4\xF3\xD0\xB4"
               "\xD7\xD6\xC4\xB8<ABCDEF>[unsigned short,unsigned int,unsigned long ,unsigned Int64]";
    case 'e':
    case 'E': return "\xB8\xA1\xB5\xE3\xCA\xFD\xA3\xAC\xBF\xC6\xD1\xA7\xBC\xC6\xCA\xFD\xB7\xA8\xCF\xD4\xCA\xBE[float,double]";
    case 'f': return "\xB8\xA1\xB5\xE3\xCA\xFD[float,double]";
    case 'p': return "void\xD6\xB8\xD5\xEB";
    case 's': return "c\xB7\xE7\xB8\xF1\xD7\xD6\xB7\xFB\xB4\xAE\xBB\xF2string";
    default: return "\xCE\xB4\xD6\xAA\xC0\xE0\xD0\xCD";
    }
}
