// Reads arbitrary texts as layout rectangles, points and hyperlinks; what reads
// must write back to a text that reads the same.
#include "qvui_link_target.h"
#include "qvui_rect.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ui::SUiRect rect;
    if (rect.FromString(text)) {
        ui::SUiRect again;
        // Widths near the int32 limits do not survive the "x,y,w,h" form.
        const int64_t w = int64_t(rect.right) - rect.left + 1;
        const int64_t h = int64_t(rect.bottom) - rect.top + 1;
        if (w == int32_t(w) && h == int32_t(h) && (!again.FromString(rect.ToString()) || !(again == rect))) abort();
    }
    ui::SUiPoint point;
    if (point.FromString(text)) {
        ui::SUiPoint again;
        if (!again.FromString(point.ToString()) || !(again == point)) abort();
    }
    ui::SUiLinkTarget link;
    if (link.Parse(text) && link.kind != ui::SUiLinkTarget::KIND_NONE) {
        ui::SUiLinkTarget again;
        if (again.Parse(link.ToString()) && !(again == link)) abort();
    } else if (link.kind != ui::SUiLinkTarget::KIND_NONE || !link.text.empty()) {
        abort();
    }
    return 0;
}
