#pragma once
// FormatText: fills a printf-style format with typed arguments handed over one
// at a time. A conversion that does not suit its argument writes nothing and a
// malformed one is dropped, so a wrong format in a message text never reads a
// wrong argument. The scanner skips the second byte of double-byte (GBK)
// characters. int writes under d i (o u x X as unsigned), unsigned under
// o u x X (d i as signed), text under s, floating point under f e E.
// Stateless; any thread.
#include <cstdint>
#include <string>
#include <string_view>

class CFormatter {
public:
    explicit CFormatter(std::string_view format);
    CFormatter& Arg(int32_t value);
    CFormatter& Arg(uint32_t value);
    CFormatter& Arg(const char* text);
    CFormatter& Arg(double value);
    // Finishes the pass: the literal pieces left, "%" for a pending "%%".
    const std::string& Str();

private:
    struct SSpec {
        bool m_bValid = false;
        bool m_bPercent = false;
        std::string m_strFlags;
        int32_t m_nWidth = 0;
        int32_t m_nPrecision = -1;
        char m_cConversion = 0;
    };
    // The next literal piece and the specifications before an argument.
    SSpec* Advance();
    void WriteNumber(const SSpec& spec, const char* lengthAndConversion, long long value);
    void WriteText(const SSpec& spec, std::string_view text);
    void WriteFloat(const SSpec& spec, double value);

    std::string m_strFormat;
    size_t m_nPos = 0;
    std::string m_strResult;
    bool m_bDone = false;
};

// Formats into buf; the length of the text plus one, or -1 (buf untouched)
// when it does not fit into size bytes with its zero.
int FormatTextV(char* buf, unsigned size, CFormatter& formatter);
inline int FormatText(char* buf, unsigned size, const char* format) {
    CFormatter f(format ? format : "");
    return FormatTextV(buf, size, f);
}
template <class... T>
int FormatText(char* buf, unsigned size, const char* format, const T&... args) {
    CFormatter f(format ? format : "");
    (f.Arg(args), ...);
    return FormatTextV(buf, size, f);
}
