// Fuzz target of the texture decoder: any bytes are refused or give a texture
// whose levels are consistent with its format and size, never a read or write
// past a buffer. The pixel cap is small so a lying header cannot make a run slow.
#include "qv_d3d8_device.h"
#include "qv_d3d8_texture_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvD3DSetLogSink([](const char*) {});   // refusals are the point, not news
    QvD3DDecodeOptions options;
    options.maxPixels = 1 << 16;
    options.mipLevels = uint32_t(size & 3);
    QvD3DDecodedTexture texture;
    if (!qvD3DDecodeTexture(data, size, options, &texture)) {
        if (!texture.levels.empty()) abort();
        return 0;
    }
    if (texture.levels.empty() || texture.width & (texture.width - 1) || texture.height & (texture.height - 1)) abort();
    uint32_t w = texture.width, h = texture.height;
    unsigned sum = 0;
    for (const QvD3DDecodedLevel& level : texture.levels) {
        if (level.width != w || level.height != h) abort();
        const size_t rows = texture.format == QVD3DFMT_A8R8G8B8 ? h : (h + 3) / 4;
        if (level.bytes.size() != size_t(level.pitch) * rows) abort();
        for (uint8_t b : level.bytes) sum += b;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    (void)sum;
    return 0;
}
