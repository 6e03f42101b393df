/*
 * Checks the three number readers against expected results, where nullopt stands for a refusal.
 * The integer and double tests run tables of cases, and wherever a value is expected they also
 * compare it with what strtol or strtod reads from the same text, so a wrong table entry shows up
 * too. The float test compares single calls with literals.
 */
#include "qv_number_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace qv_base;

namespace {

TEST(QvNumberText, Int32TakesWholeNumbersInRangeOnly) {
    struct Case {
        // A std::string rather than a C string, so that a case can hold a NUL: the last one is two
        // bytes long, and the zero after the 1 counts as trailing junk.
        std::string text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {"+42", 42},
        {"007", 7},
        {"-0", 0},
        {"  12", 12},               // leading C whitespace, as strtol took it
        {"\t\n\v\f\r12", 12},
        {"12 \t", 12},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},   // overflow
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"++1", std::nullopt},
        {"- 1", std::nullopt},
        {"12abc", std::nullopt},        // trailing junk
        {"1 2", std::nullopt},
        {"1.5", std::nullopt},          // float forms
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},         // strtol in base 10 never read hex
        {std::string("1\0", 2), std::nullopt},
    };
    for (const Case& c : cases) {
        // Every case runs through the same lines, so the trace adds the failing text to the
        // message.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(qvParseInt32(c.text), c.value);
        // Wherever a value is given, it is the one the C library read.
        if (c.value) {
            // Only values that fit int32_t get here, so the cast loses nothing where long is
            // wider.
            EXPECT_EQ(*c.value, int32_t(std::strtol(c.text.c_str(), nullptr, 10)));
        }
    }
}

TEST(QvNumberText, DoubleTakesTheFormsOfStrtodWithinRange) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"0", 0.0},
        {"1.5", 1.5},
        {"-2.75", -2.75},
        {"+2.75", 2.75},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-3", 0.001},
        {"-1e+3", -1000.0},
        {"  3.25\n", 3.25},
        {"0x10", 16.0},                 // strtod reads hex
        {"-0X1p-1", -0.5},
        {"2147483648.000000", 2147483648.0},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"0x", std::nullopt},
        {"0x-1", std::nullopt},
        {"+-1", std::nullopt},
        {"1e", std::nullopt},
        {"1.5f", std::nullopt},
        {"1,5", std::nullopt},
        {"abc", std::nullopt},
        {"1e999", std::nullopt},        // overflow
        {"-1e999", std::nullopt},
        {"inf", std::nullopt},          // not finite
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // Compares exactly, without a tolerance, so a result that is off in its last bit fails the
        // case.
        EXPECT_EQ(qvParseDouble(c.text), c.value);
        if (c.value) {
            EXPECT_EQ(*c.value, std::strtod(c.text.c_str(), nullptr));
        }
    }
}

TEST(QvNumberText, FloatRefusesMagnitudesBeyondFloat) {
    EXPECT_EQ(qvParseFloat("-2.75"), -2.75f);
    // Just under the largest float, about 3.4028e38; the 3.5e38 below is just over it, although a
    // double holds it easily.
    EXPECT_EQ(qvParseFloat("3.4e38"), 3.4e38f);
    EXPECT_EQ(qvParseFloat("1e-50"), 0.0f);     // too small is zero, as strtof gives
    EXPECT_EQ(qvParseFloat("3.5e38"), std::nullopt);
    EXPECT_EQ(qvParseFloat("-1e39"), std::nullopt);
    EXPECT_EQ(qvParseFloat("x"), std::nullopt);
}

}  // namespace
