// Parameter strings, language tokens, line reading and hex text decoding over
// arbitrary bytes: nothing may read or write outside the given buffers.
#include "qv_text_util.h"
#include "qv_unicode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {
// Gives the three kinds of answer a lookup can have: a text, an empty text and null. An empty key
// reads only its terminator.
const char* Lookup(const char* key) { return key[0] == 'a' ? "A-text" : key[0] == 'b' ? "" : nullptr; }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv_base;
    // The copy adds a terminator, but input may contain NULs, so s can end before text.size().
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();

    QvParamString params;
    (void)params.Parse(s);
    for (int i = 0; i < params.GetCount(); ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        if (params.GetAt(i, &name, &value)) (void)params.Find(name, nullptr);
    }

    for (const char* prefix : {static_cast<const char*>(nullptr), "pre"}) {
        // The first pass only measures. The second writes into a vector of exactly that size plus
        // the terminator, so a sanitizer can notice one byte too many.
        const int length = qvTranslateText(s, nullptr, Lookup, prefix);
        if (length >= 0) {
            std::vector<char> out(size_t(length) + 1);
            (void)qvTranslateText(s, out.data(), Lookup, prefix);
        }
    }

    QvLexical lexical(s);
    // Deliberately short, so ordinary input reaches the line limit.
    char line[16];
    int lineLength = 0;
    while (lexical.ReadLine(line, sizeof line, &lineLength)) {
    }

    char decoded[32];
    (void)qvHexDecodeText(s, text.size(), decoded, sizeof decoded);

    std::vector<std::string> pieces;
    // The parity of the size lets inputs exercise both values of the flag.
    qvSplitString(text, ",;", pieces, size % 2 == 0);

    // Stepping forward and back through the text as GBK.
    (void)qvSetDefaultCodePage("GBK");
    for (const char* p = s; p; p = qvNextChar(p, s + text.size())) {
    }
    for (const char* p = s + std::char_traits<char>::length(s); p; p = qvPrevChar(s, p)) {
    }
    return 0;
}
