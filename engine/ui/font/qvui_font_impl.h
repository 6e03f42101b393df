#pragma once
// Private to the font folder: the FreeType handles behind the engine fonts,
// the font logger and the installed-face lookup. Main thread only.
#include <ft2build.h>
#include FT_FREETYPE_H

#include "qv_unicode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv_base {
class QvLog;
}

namespace ui {

struct QvUiFreeTypeLibrary {
    FT_Library library = nullptr;
};

// A face and the bytes it reads from (kept for the face's lifetime).
struct QvUiFreeTypeFace {
    FT_Face face = nullptr;
    std::vector<uint8_t> bytes;
    ~QvUiFreeTypeFace() {
        if (face) FT_Done_Face(face);
    }
};

// The key of the character at p (text ends at `end` or a zero byte) and its
// byte length: a lead byte with a following byte is a two-byte character whose
// key holds the first byte in its low eight bits; a lead byte at the end stands alone.
inline int32_t qvuiCharKey(const char* p, const char* end, int32_t& length) {
    const uint8_t first = uint8_t(*p);
    if (qv_base::qvIsLeadByte(first) && p + 1 < end && p[1] != 0) {
        length = 2;
        return int32_t(first) | (int32_t(uint8_t(p[1])) << 8);
    }
    length = 1;
    return first;
}
inline int32_t qvuiCharLength(const char* p, const char* end) {
    int32_t length = 1;
    qvuiCharKey(p, end, length);
    return length;
}

// The "Ui" logger under the engine's root; null while there is none.
qv_base::QvLog* qvuiFontLog();
// Writes to it at a priority (QV_LOG_ERRO, QV_LOG_WARN, ...); nothing without it.
[[gnu::format(printf, 2, 3)]] void qvuiFontLogf(int32_t priority, const char* format, ...);

// An installed face file as the system's font matcher finds it.
struct SUiInstalledFace {
    std::string path;
    int32_t index = 0;
};
// The installed face whose family (any of its names) is exactly `family`
// (UTF-8), regular weight and upright; nothing when the matcher can only
// offer another family.
std::optional<SUiInstalledFace> qvuiFindInstalledFace(std::string_view family);
// Engine code page text as UTF-8; nothing when it does not convert.
std::optional<std::string> qvuiCodePageToUtf8(std::string_view text);

}  // namespace ui
