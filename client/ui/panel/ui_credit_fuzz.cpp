// The reputation page's figures for arbitrary credit lists: any full credit
// and value (negative and past 2^31 as they come from tables and servers),
// any count and scroll position. Nothing may divide by zero or overflow; the
// level stays 0 to 10, the bar 0 to 1, the first row shown within the list.
#include "ui_character_attrib.h"

#include <cstdlib>
#include <cstring>

namespace {

int32_t TakeInt(const uint8_t*& data, size_t& size) {
    int32_t value = 0;
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    while (size > 0) {
        const int32_t full = TakeInt(data, size);
        const int32_t value = TakeInt(data, size);
        const CUiCharacterAttrib::SCreditProgress p = CUiCharacterAttrib::CreditProgress(full, value);
        if (p.level < 0 || p.level > 10 || p.bar < 0.0 || p.bar > 1.0 || p.done < 0) std::abort();
        const int32_t count = TakeInt(data, size) & 0xFFFF;
        const int32_t position = TakeInt(data, size);
        const int32_t minimum = TakeInt(data, size);
        const int32_t first = CUiCharacterAttrib::FirstCreditShown(count, position, minimum, count - 5);
        if (first < 0 || (count > 0 && first >= count) || (count <= 5 && first != 0)) std::abort();
    }
    return 0;
}
