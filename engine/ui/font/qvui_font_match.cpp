/*
 * Connects the fonts to the engine log, the code page converter and fontconfig. An installed face
 * is found in two steps: qvuiCodePageToUtf8 turns the engine's text into UTF-8, and
 * qvuiFindInstalledFace looks up the result. Both answer nothing on failure, so a caller can move
 * on to its next candidate name.
 */
#include "qvui_font_impl.h"

#include "qv_log.h"
#include "qv_sys_iconv.h"
#include "qv_unicode.h"

#include <fontconfig/fontconfig.h>

#include <cstdarg>
#include <cstring>

namespace ui {

qv_base::QvLog* qvuiFontLog() {
    qv_base::QvLog* root = qv_base::GetLogger();
    return root ? root->GetChild("Ui").Get() : nullptr;
}

void qvuiFontLogf(int32_t priority, const char* format, ...) {
    qv_base::QvLog* log = qvuiFontLog();
    if (!log) return;
    va_list args;
    va_start(args, format);
    log->LogV(priority, format, args);
    va_end(args);
}

std::optional<std::string> qvuiCodePageToUtf8(std::string_view text) {
    const char* codePage = qv_base::qvGetDefaultCodePageName();
    if (!codePage || !*codePage) codePage = "GBK";
    const QvSysIconv converter = qvSysIconvOpen("UTF-8", codePage);
    if (converter == QV_SYS_ICONV_NONE) return std::nullopt;
    std::string out(text.size() * 3 + 4, '\0');   // a GBK character never takes more than 3 UTF-8 bytes
    size_t used = 0, produced = 0;
    const long result = qvSysIconvConvert(converter, text.data(), text.size(), out.data(), out.size(), &used, &produced);
    qvSysIconvClose(converter);
    // A conversion that stopped before the end is refused whole, so a shortened name is never
    // looked up.
    if (result < 0 || used != text.size()) return std::nullopt;
    // Without the cut the unused zero bytes would stay in the string: two Chinese characters are 4
    // GBK bytes, get a 16-byte buffer and fill 6 of it.
    out.resize(produced);
    return out;
}

std::optional<SUiInstalledFace> qvuiFindInstalledFace(std::string_view family) {
    if (family.empty() || !FcInit()) return std::nullopt;
    const std::string name(family);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match. They add configured aliases and defaults to
    // the pattern, so the answer is compared with `name` and not with the pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;

    // The matcher always answers something; only the asked family counts, by
    // any of the names it carries (a CJK face also lists its native names).
    std::optional<SUiInstalledFace> found;
    FcChar8* value = nullptr;
    bool sameFamily = false;
    for (int i = 0; !sameFamily && FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
        sameFamily = std::strcmp(reinterpret_cast<const char*>(value), name.c_str()) == 0;
    FcChar8* file = nullptr;
    int index = 0;
    if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // A match without an index is taken to mean the first face of the file.
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        found = SUiInstalledFace{reinterpret_cast<const char*>(file), int32_t(index)};
    }
    // `value` and `file` point into the match, so the path had to be copied into `found` before
    // this.
    FcPatternDestroy(match);
    return found;
}

}  // namespace ui
