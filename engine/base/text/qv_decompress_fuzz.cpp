// Corrupt, truncated and lying compressed input to the bounded wrappers: they
// must fail or stay within the output capacity.
#include "qv_text_codec.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv_base;
    if (size < 1) return 0;
    const int capacity = data[0] * 16;
    std::vector<uint8_t> out(size_t(capacity) + 1);
    const int n = qvLzoDecompress(data + 1, int(size - 1), out.data(), capacity);
    if (n > capacity) __builtin_trap();
    int zlibLength = capacity;
    if (qvZlibUncompress(data + 1, int(size - 1), out.data(), &zlibLength) && zlibLength > capacity)
        __builtin_trap();
    return 0;
}
