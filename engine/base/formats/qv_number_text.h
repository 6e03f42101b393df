#pragma once
// Checked reading of numbers from text (configuration values, console
// arguments): the whole text must be one number that fits the type. C
// whitespace around it and one leading '+' are allowed, as the C library's
// readers allowed them; an empty text, overflow and anything after the number
// are refused (nullopt), and the caller logs and keeps its value. No locale.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv_base {

// Decimal digits with an optional sign.
std::optional<int32_t> qvParseInt32(std::string_view text);
// The forms of the C library's strtod: decimal with an optional fraction and
// exponent, or hexadecimal after "0x". Infinities and NaN are refused.
std::optional<double> qvParseDouble(std::string_view text);
// As qvParseDouble, refusing magnitudes beyond the float range.
std::optional<float> qvParseFloat(std::string_view text);

}  // namespace qv_base
