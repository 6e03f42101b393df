// Decodes arbitrary captures as qvnet does. Input: one byte of options (bit 0
// the server sent it, bit 1 a bare message, bit 2 a seed is given, whose four
// bytes follow), then the captured bytes. Checks that every decode ends with
// at least one line and that a capture read once reads the same again.
#include "qvnet_decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_lines;
void Record(const std::string& line) { g_lines.push_back(line); }

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    QvNetDecodeOptions options;
    options.fromServer = (data[0] & 1) != 0;
    options.message = (data[0] & 2) != 0;
    size_t at = 1;
    if ((data[0] & 4) != 0) {
        if (size < 5) return 0;
        int32_t seed = 0;
        std::memcpy(&seed, data + 1, 4);
        options.seed = seed;
        at = 5;
    }
    const std::span<const uint8_t> capture(data + at, size - at);
    QvNetDecodeOptions again = options;
    g_lines.clear();
    const bool ok = qvNetDecodeCapture(capture, options, &Record);
    const std::vector<std::string> first = g_lines;
    Check(!first.empty() || capture.empty());
    g_lines.clear();
    Check(qvNetDecodeCapture(capture, again, &Record) == ok);
    Check(g_lines == first);
    return 0;
}
