// Reads arbitrary bytes as the glyph table "number.csv" over a small atlas
// made at start (cells of 24 x 32 texels, most with a blank ring around their
// ink, some inked to their edge, some blank), so that the glyphs are cut to
// their ink and the number page is laid out from them, then draws a frame of
// numbers with whatever glyphs it gave: the table must load or be refused,
// every glyph's coordinates must be finite, the atlas's scans must stay
// within their budget, and the frame must draw at most six vertices a
// character.
#include "dynamic_number.h"

#include "qv_d3d8_types.h"
#include "qv_fuzz_fail.h"
#include "qvg_device_null.h"
#include "qvg_texture_fake.h"
#include "qvm_camera.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t ATLAS = 256;

// B, G, R, A bytes, top row first.
std::vector<uint8_t> MakeAtlas() {
    std::vector<uint8_t> texels(size_t(ATLAS) * ATLAS * 4, 0);
    for (int32_t y = 0; y < ATLAS; ++y)
        for (int32_t x = 0; x < ATLAS; ++x) {
            const int32_t cell = y / 32 * 10 + x / 24, cx = x % 24, cy = y % 32;
            const int32_t margin = cell % 7 == 3 ? 0 : 2;   // every seventh inked to its edge
            const bool ink = cell % 11 != 5 && x < 240 && cx >= margin && cx < 24 - margin && cy >= margin &&
                             cy < 32 - margin && (cx + cy + cell) % 5 != 0;
            if (ink) std::memset(&texels[(size_t(y) * ATLAS + size_t(x)) * 4], 0x40 + cell, 4);
        }
    return texels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A device and textures of this input's own: the device lists every call
    // and the textures keep a record of each one made, so that kept across
    // inputs they grew until a long run ran out of memory.
    qv_graph::QvgDeviceNull device;
    auto owned = std::make_unique<qv_test::FakeTexture>();
    owned->dynamicFormat = QVD3DFMT_A8R8G8B8;   // the page can be made
    qv_test::FakeTexture* const textures = owned.get();
    device.SetTextureManager(std::move(owned));
    static const std::vector<uint8_t> texels = MakeAtlas();
    static qv_base::QvCamera camera;
    CDynamicNumber numbers;
    numbers.SetCamera(&camera);
    if (!numbers.LoadCharacterText(reinterpret_cast<const char*>(data), size)) return 0;
    for (const auto& [character, glyph] : numbers.GetCharacters())
        for (float f : glyph)
            if (!std::isfinite(f)) qv_fuzz::Fail("number.csv fuzz", "a glyph coordinate is not finite");
    // A new atlas each run: the numbers release theirs when they shut down.
    const int32_t atlas = textures->Add(0, ATLAS, ATLAS);
    textures->Pixels(atlas) = texels;
    textures->SetFormat(atlas, QVD3DFMT_A8R8G8B8);
    numbers.SetAtlas(device, atlas);
    if (numbers.GetScannedTexels() > int64_t(CDynamicNumber::SCAN_ATLASES) * ATLAS * ATLAS)
        qv_fuzz::Fail("number.csv fuzz", "the atlas scans read past their budget");
    g_dwFloatInfoFlags = 0x400;
    SFloatNumber number;
    number.dwKind = 0x400;
    // The table's own characters as the text, so that glyphs are drawn; the
    // first few also as short numbers, which strips of the page can hold.
    for (const auto& entry : numbers.GetCharacters()) number.strText += entry.first;
    number.strText.resize(std::min<size_t>(number.strText.size(), 256));
    const std::string all = number.strText;
    numbers.AddNumber(number);
    for (size_t begin = 0; begin < all.size() && begin < 24; begin += 3) {
        number.strText = all.substr(begin, 3 + begin % 4);
        number.bPop = begin % 2 == 0;
        numbers.AddNumber(number);
    }
    numbers.Tick(16);
    if (!numbers.Render(&device) || numbers.GetVertexCount() > numbers.GetCharacterCount() * 6)
        qv_fuzz::Fail("number.csv fuzz", "the frame");
    numbers.Tick(700);
    if (!numbers.Render(&device) || numbers.GetVertexCount() > numbers.GetCharacterCount() * 6)
        qv_fuzz::Fail("number.csv fuzz", "the frame");
    numbers.Shutdown();
    return 0;
}
