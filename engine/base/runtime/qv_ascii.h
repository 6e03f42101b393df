#pragma once
// ASCII helpers for engine texts: case folding and case-insensitive comparison
// that touch only the letters A-Z and a-z (GBK lead and trail bytes and all
// other bytes compare as they are, whatever the C locale), and the hex digits.
#include <string_view>

namespace qv_base {

constexpr char QV_HEX_UPPER[] = "0123456789ABCDEF";
constexpr char QV_HEX_LOWER[] = "0123456789abcdef";

// 0-15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other byte.
constexpr int qvHexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char qvAsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
constexpr char qvAsciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The same bytes, ASCII letters taken without case.
constexpr bool qvEqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (qvAsciiToLower(a[i]) != qvAsciiToLower(b[i])) return false;
    return true;
}

// text begins with prefix, ASCII letters taken without case.
constexpr bool qvStartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && qvEqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// text ends with suffix, ASCII letters taken without case.
constexpr bool qvEndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && qvEqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace qv_base
