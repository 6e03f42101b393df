// Reads arbitrary texts as rich-text XML, loading pictures from a factory that
// knows one name; every line must come out split at its inner newlines and
// every copy must release what it shares.
#include "qv_unicode.h"
#include "qvui_recording_image.h"
#include "qvui_richtext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class OneImage final : public ui::IUiImageFactory {
public:
    ui::IUiImage* CreateImage() override { return nullptr; }
    ui::IUiImage* LoadImage(const char* fileName) override {
        if (std::strcmp(fileName, "a") != 0) return nullptr;
        auto* image = new ui::QvUiRecordingImage("a");
        image->AddRef();
        return image;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool codePage = qv_base::qvSetDefaultCodePage("GBK");
    (void)codePage;
    const std::string text(reinterpret_cast<const char*>(data), size);
    OneImage images;
    ui::SUiRichTextSource source;
    source.images = &images;
    ui::QvUiRichText rich;
    rich.SetSource(&source);
    if (!rich.LoadFromString(text.c_str(), false)) {
        if (!rich.Lines().empty()) abort();
        return 0;
    }
    for (const ui::SRichTextLine& line : rich.Lines()) {
        for (const ui::SRichTextItem& item : line.items) {
            if (!item.IsText()) continue;
            const size_t p = item.text.find('\n');
            if (p != std::string::npos && p + 1 < item.text.size()) abort();
        }
    }
    ui::QvUiRichText copy;
    copy = rich;
    if (copy.Lines().size() != rich.Lines().size()) abort();
    (void)rich.LoadFromString(text.c_str(), true);
    return 0;
}
