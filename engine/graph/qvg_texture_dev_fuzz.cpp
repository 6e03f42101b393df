// Fuzz target of file textures: any bytes, kept as a file texture's source,
// are decoded and uploaded level by level into the memory layer, locked,
// refilled and deleted, without a read or write past a buffer.
#include "qv_d3d8_device.h"
#include "qvg_texture_dev.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
void Quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvD3DSetLogSink(Quiet);
    using qv_graph_dx8::QvgTextureDev;
    static QvgTextureDev* textures = new QvgTextureDev;   // one manager for the whole run
    std::vector<uint8_t> bytes(data, data + size);
    qv_graph::QvgTextureItem item;
    item.iKind = 0;
    item.iMipMapCount = int16_t(size & 3);
    item.pSrcRGBData = bytes.data();
    item.iSrcSize = int32_t(bytes.size());
    if (size == 0 || !textures->CreateTextureByMemDev(&item)) {
        if (item.pTexture) abort();
        return 0;
    }
    if (!item.pTexture || item.iMipMapCount < 1) abort();
    qv_graph::QvgTextureLock lock;
    if (textures->TextureLockDev(&item, &lock)) {
        if (lock.iWidth < item.iWidth || lock.iHeight < item.iHeight) abort();
        textures->TextureUnlockDev(&item, &lock);
    }
    item.pSrcRGBData = nullptr;
    if (!textures->DeleteTextureDev(&item)) abort();
    return 0;
}
