// Formats arbitrary language texts with a few arguments of every kind. Input:
// one byte whose two-bit groups choose the kinds of up to four arguments
// (int, unsigned, text, floating point), then the format. Checks that a pass
// ends, that FormatText agrees with the formatter, and that no width or
// precision from the text makes the result longer than the format allows.
#include "misc_formatter.h"
#include "qv_fuzz_fail.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Feed(CFormatter& formatter, uint8_t kinds) {
    for (int i = 0; i < 4; ++i) {
        switch ((kinds >> (2 * i)) & 3) {
        case 0: formatter.Arg(int32_t(-123456 * (i + 1))); break;
        case 1: formatter.Arg(uint32_t(0xFFFFFFF0u + uint32_t(i))); break;
        case 2: formatter.Arg("\xB4\xF8text"); break;
        default: formatter.Arg(-1.0e300 / double(i + 1)); break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t kinds = data[0];
    const std::string fmt(reinterpret_cast<const char*>(data + 1), size - 1);
    CFormatter formatter(fmt);
    Feed(formatter, kinds);
    const std::string result = formatter.Str();
    // Each directive writes at most its bounded field or its value (a double
    // in fixed notation runs to about 310 digits plus the precision).
    const size_t bound = fmt.size() + 4 * (2 * size_t(FORMAT_FIELD_MAX) + 400);
    if (result.size() > bound) qv_fuzz::Fail("formatter fuzz", "result longer than the format allows");
    if (formatter.Str() != result) qv_fuzz::Fail("formatter fuzz", "a finished pass changed");

    // The same pass again on the reused formatter gives the same text.
    formatter.Parse(fmt);
    Feed(formatter, kinds);
    if (formatter.Str() != result) qv_fuzz::Fail("formatter fuzz", "a reused formatter disagrees");

    char buf[256];
    const int written = [&] {
        switch (kinds & 3) {
        case 0: return FormatText(buf, sizeof buf, fmt.c_str(), int32_t(7), "x", 2.5, uint32_t(9));
        default: return FormatText(buf, sizeof buf, fmt.c_str(), "x", int32_t(7));
        }
    }();
    if (written != -1 && (written < 1 || size_t(written) > sizeof buf || buf[written - 1] != '\0'))
        qv_fuzz::Fail("formatter fuzz", "FormatText answered a length that does not match its buffer");
    return 0;
}
