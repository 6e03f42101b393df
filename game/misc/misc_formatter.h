#pragma once
// The typed formatter: a printf-style format split once into literal pieces
// and conversion directives, then fed one typed argument at a time. A
// directive that does not suit its argument writes nothing; a malformed
// one is dropped with its "%" and its text stays ordinary text. The scanner
// walks double-byte text by characters, so the second byte of a double-byte
// character is never taken for "%" or a conversion letter. Main thread only
// (one formatter is not shared between threads).
#include <cstdint>
#include <list>
#include <ostream>
#include <sstream>
#include <string>

// The largest width or precision a directive may give. Formats come from
// language files; the stream pads and converts through stack buffers sized
// by these, so a larger one makes the directive malformed.
constexpr int32_t FORMAT_FIELD_MAX = 1024;

// One parsed conversion directive. The empty directive (conversion 0)
// stands in for a malformed one and writes nothing.
struct SFormatSpec {
    bool m_bInvalid = false;
    std::string m_strFlags;
    int32_t m_nWidth = 0;
    int32_t m_nPrecision = -1;
    char m_cConversion = 0;

    // Fills the directive from the text after "%" up to and including
    // the conversion character.
    void Parse(const std::string& text);
    bool IsPercent() const { return m_cConversion == '%'; }

    void Apply(std::ostream& stream, int32_t value) const;
    void Apply(std::ostream& stream, uint32_t value) const;
    void Apply(std::ostream& stream, const char* value) const;
    void Apply(std::ostream& stream, double value) const;

    // The three output layers: flags, then width and precision, then the
    // conversion's base or notation around the write.
    template <class T>
    void WriteFlags(std::ostream& stream, const T& value) const;
    template <class T>
    void WriteWidth(std::ostream& stream, const T& value) const;
    template <class T>
    void WriteConversion(std::ostream& stream, const T& value) const;
};

class CFormatter {
public:
    explicit CFormatter(const std::string& fmt);
    CFormatter(const CFormatter&) = delete;
    CFormatter& operator=(const CFormatter&) = delete;

    // Starts a new pass on this formatter.
    void Parse(const std::string& fmt);

    CFormatter& Arg(int32_t value);
    CFormatter& Arg(uint32_t value);
    CFormatter& Arg(const char* value);
    CFormatter& Arg(char* value) { return Arg(static_cast<const char*>(value)); }
    CFormatter& Arg(double value);

    // Finishes the pass (once) and answers the text.
    const std::string& Str();
    const char* CStr() { return Str().c_str(); }

    static void _PutString(std::ostream& stream, const std::string& text);

private:
    template <class T>
    CFormatter& Feed(const T& value);
    void _FlushLiteral();
    void MoveStream();

    std::string m_strResult;
    std::stringstream m_Stream;
    std::list<std::string> m_Literals;
    std::list<SFormatSpec> m_Specs;
};

// The program's one shared formatter, which windows parse their format into
// again for each text they make (made on first use; main thread only).
CFormatter& GetSharedFormatter();

// Reads a decimal int from the text ("" reads as 0); false when none is there.
bool StringToInt(const std::string& text, int32_t* out);

// Searches from pos and answers only hits on character boundaries of the
// engine's code page; -1 when there is none.
int32_t MbcsFind(const std::string& hay, const std::string& needle, size_t pos);
int32_t MbcsFindFirstOf(const std::string& hay, const std::string& set, size_t pos);

// The description of a conversion character (GBK text).
const char* GetConversionName(char conversion);

// Formats into buf: the text length plus one, or -1 (buf untouched) when the
// text and its terminating zero do not fit in size bytes.
int FormatTextResult(char* buf, unsigned size, const std::string& text);

template <class... A>
int FormatText(char* buf, unsigned size, const char* fmt, const A&... args) {
    CFormatter formatter(fmt ? fmt : "");
    (formatter.Arg(args), ...);
    return FormatTextResult(buf, size, formatter.Str());
}

// The one-string member of the family, which the windows' texts use.
inline int FormatText1(char* buf, unsigned size, const char* fmt, const char* text) {
    return FormatText(buf, size, fmt, text != nullptr ? text : "");
}
