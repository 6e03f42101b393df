// Runs arbitrary bytes (GBK or not) as the texts the server sends for a
// head-up display: the guild name, rank text and title of a guild line, a
// speech, a name. The guild line must fit its buffer and end on a whole
// character; plain texts must hold no control byte and no half character.
#include "hud_rules.h"

#include "qv_unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "hud texts fuzz: %s\n", what);
    std::abort();
}

// Whole characters only: no lead byte is left without its trail byte.
bool WholeCharacters(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (!qv_base::qvIsLeadByte(text[i])) continue;
        if (i + 1 >= text.size()) return false;
        ++i;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    // Three texts separated by NUL bytes; the rest is the speech.
    std::string_view parts[4];
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t end = all.find('\0', at);
        parts[i] = all.substr(std::min(at, all.size()), end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? all.size() : end + 1;
    }
    parts[3] = all.substr(std::min(at, all.size()));
    for (size_t capacity : {size_t(1), size_t(7), size_t(64), size_t(2048)}) {
        std::string buffer(capacity, 'x');
        const bool whole = HudFormatGuildLine(buffer.data(), capacity, parts[0], parts[1], parts[2]);
        const size_t length = strnlen(buffer.data(), capacity);
        Require(length < capacity, "the guild line overran its buffer");
        Require(WholeCharacters(std::string_view(buffer.data(), length)), "the guild line ends in half a character");
        Require(!whole || std::string_view(buffer.data(), 2) == "< ", "a whole guild line starts with its bracket");
    }
    for (const std::string_view text : parts) {
        const std::string plain = HudPlainText(text);
        Require(WholeCharacters(plain), "a plain text ends in half a character");
        for (size_t i = 0; i < plain.size(); ++i) {
            if (qv_base::qvIsLeadByte(plain[i])) {
                ++i;
                continue;
            }
            Require(static_cast<unsigned char>(plain[i]) >= 0x20 && plain[i] != 0x7F, "a control byte was kept");
        }
        for (size_t limit : {size_t(0), size_t(1), size_t(5)}) {
            const std::string_view cut = HudCutText(text, limit);
            Require(cut.size() <= limit || cut.size() == text.size(), "a cut text is too long");
        }
    }
    return 0;
}
