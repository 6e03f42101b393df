// Builds colour lines from arbitrary colour-coded text. Checks that every
// line fits the line buffer, is closed, and that the document of it reads
// back through the rich-text reader (the escaping keeps it well formed).
#include "misc_rich_text.h"

#include "qv_fuzz_fail.h"
#include "qvui_richtext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* line = RichTextBuildColorLine(text.c_str(), 0xff808080);
    const size_t length = std::strlen(line);
    if (length >= RICH_TEXT_LINE_SIZE) qv_fuzz::Fail("rich text fuzz", "a line passes the line buffer");
    if (length < 15 || std::strcmp(line + length - 15, "</Items></Line>") != 0)
        qv_fuzz::Fail("rich text fuzz", "a line is not closed");

    std::string doc;
    RichTextBegin(doc);
    RichTextAddColorLine(doc, text, 0xff808080);
    RichTextAddFontLine(doc, text.c_str(), 0xff000000, text.c_str(), 12);
    RichTextEnd(doc);
    ui::QvUiRichText rich;
    if (!rich.LoadFromString(doc.c_str(), false))
        qv_fuzz::Fail("rich text fuzz", "a built document does not read back");
    return 0;
}
