// Reads arbitrary bytes as the glyph table "number.csv" and draws a frame of
// numbers with whatever glyphs it gave: the table must load or be refused,
// every glyph's coordinates must be finite, and the frame must draw at most
// six vertices a character.
#include "dynamic_number.h"

#include "qvg_device_null.h"
#include "qvm_camera.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qv_graph::QvgDeviceNull device;
    static qv_base::QvCamera camera;
    CDynamicNumber numbers;
    numbers.SetCamera(&camera);
    if (!numbers.LoadCharacterText(reinterpret_cast<const char*>(data), size)) return 0;
    for (const auto& [character, glyph] : numbers.GetCharacters())
        for (float f : glyph)
            if (!std::isfinite(f)) {
                std::fprintf(stderr, "number.csv fuzz: a glyph coordinate is not finite\n");
                std::abort();
            }
    g_dwFloatInfoFlags = 0x400;
    SFloatNumber number;
    number.dwKind = 0x400;
    // The table's own characters as the text, so that glyphs are drawn.
    for (const auto& entry : numbers.GetCharacters()) number.strText += entry.first;
    number.strText.resize(std::min<size_t>(number.strText.size(), 256));
    numbers.AddNumber(number);
    numbers.Tick(16);
    if (!numbers.Render(&device) || numbers.GetVertexCount() > numbers.GetCharacterCount() * 6) std::abort();
    return 0;
}
