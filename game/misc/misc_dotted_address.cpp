/*
 * Converts between dotted text and a 32-bit number; parsing what FormatDottedAddress wrote gives
 * the same number back.
 */
#include "misc_dotted_address.h"

#include "qv_text_util.h"

#include <cstdio>
#include <vector>

namespace {
constexpr int ADDRESS_PARTS = 4;
}  // namespace

uint32_t ParseDottedAddress(std::string_view text) {
    std::vector<int> parts;
    if (qv_base::qvSplitInt(std::string(text), ".", parts, false) != ADDRESS_PARTS) return 0;
    uint32_t address = 0;
    // Earlier parts move up one byte each round. The cast keeps the low 8 bits: 300 becomes 44, -1
    // becomes 255.
    for (const int part : parts) address = (address << 8) | uint8_t(part);
    return address;
}

std::string FormatDottedAddress(uint32_t address) {
    char text[16];   // "255.255.255.255" and the terminator
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(address >> 24), int((address >> 16) & 0xFF),
                  int((address >> 8) & 0xFF), int(address & 0xFF));
    return text;
}
