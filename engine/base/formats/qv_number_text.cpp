/*
 * Reads whole strings as numbers on top of std::from_chars, which skips no whitespace and takes
 * neither a leading '+' nor "0x". The public functions strip those first, then Whole demands that
 * the conversion uses up the rest. qvParseFloat goes through qvParseDouble and adds a range check.
 */
#include "qv_number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qv_base {

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsCSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsCSpace(text.back())) text.remove_suffix(1);
    return text;
}

// from_chars takes no '+', and takes a '-' that the sign checks here must not
// let through a second time ("+-1", "--1").
bool IsSign(char c) { return c == '+' || c == '-'; }

template <class T, class... Format>
std::optional<T> Whole(std::string_view text, Format... format) {
    if (text.empty() || text.front() == '+') return std::nullopt;
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, format...);
    // "12abc" converts to 12 but leaves ptr at the 'a', short of end, and is refused.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int32_t> qvParseInt32(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && IsSign(text.front())) return std::nullopt;
    }
    return Whole<int32_t>(text, 10);
}

std::optional<double> qvParseDouble(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && IsSign(text.front())) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (!text.empty() && IsSign(text.front())) return std::nullopt;
    }
    std::optional<double> value;
    // The size test keeps a character after the prefix for front() below. A bare "0x" goes to the
    // general branch, which reads the 0, stops at the x and fails.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (IsSign(text.front())) return std::nullopt;   // "0x-1"
        value = Whole<double>(text, std::chars_format::hex);
    } else {
        value = Whole<double>(text, std::chars_format::general);
    }
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return negative ? -*value : *value;
}

std::optional<float> qvParseFloat(std::string_view text) {
    const std::optional<double> value = qvParseDouble(text);
    // Tested before the cast, because converting a double outside the float range is undefined. A
    // tiny value such as 1e-50 passes and becomes 0.
    if (!value || std::fabs(*value) > double(std::numeric_limits<float>::max())) return std::nullopt;
    return float(*value);
}

}  // namespace qv_base
