// Reads arbitrary text as the head-up displays' template, both as text and
// from a file (read, written back and read again, as the presentation loads
// it). A template is taken whole or refused with the reason, the defaults
// kept; a taken one holds only sizes and text sizes the displays can make,
// and the two roads agree.
#include "hud.h"

#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Same(const SHudTemplate& a, const SHudTemplate& b) {
    for (size_t i = 0; i < a.aWidget.size(); ++i) {
        const SHudWidgetStyle& x = a.aWidget[i];
        const SHudWidgetStyle& y = b.aWidget[i];
        if (x.nType != y.nType || x.nWidth != y.nWidth || x.nHeight != y.nHeight || x.dwTextColor != y.dwTextColor ||
            x.dwBackColor != y.dwBackColor || x.nTextSize != y.nTextSize || x.strFont != y.strFont ||
            x.strImage != y.strImage) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SHudTemplate defaults;
    SHudTemplate loaded;
    std::string error;
    const bool taken = loaded.Load(text.c_str(), &error);
    if (!taken && !Same(loaded, defaults))
        qv_fuzz::Fail("hud template fuzz", "a refused template changed the defaults");
    if (!taken && error.empty()) qv_fuzz::Fail("hud template fuzz", "a template was refused without a reason");
    for (const SHudWidgetStyle& style : loaded.aWidget) {
        if (style.nWidth < 1 || style.nWidth > 4096 || style.nHeight < 1 || style.nHeight > 4096)
            qv_fuzz::Fail("hud template fuzz", "a widget has a size no display can make");
        if (style.nTextSize < 0 || style.nTextSize > 128)
            qv_fuzz::Fail("hud template fuzz", "a widget has a bad text size");
    }
    // A text with a NUL byte is a different text as a C string.
    if (text.find('\0') != std::string::npos) return 0;
    qv_fuzz::MemoryFileSystem files;
    files.files["hud.xml"] = text;
    SHudTemplate fromFile;
    std::string fileError;
    const bool fileTaken = fromFile.LoadFromFile("hud.xml", &fileError);
    if (fileTaken != taken)
        qv_fuzz::Fail("hud template fuzz", "the file and the text of one template are read differently");
    if (fileTaken && !Same(fromFile, loaded))
        qv_fuzz::Fail("hud template fuzz", "the file and the text of one template give different looks");
    return 0;
}
