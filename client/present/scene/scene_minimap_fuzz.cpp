// Runs arbitrary text as a scene's minimap information: a file that loads must
// give a grid of four tiles per block, and drawing it anywhere, at any zoom,
// with marks, must stay within the grid (the sanitizers watch the rest).
#include "qvg_device_null.h"
#include "scene_minimap.h"

#include "minimap_test_util.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    minimap_test::CVertexDevice device;
    minimap_test::CFakeMinimapHost host;
    CSceneMinimap minimap(host);
    if (!minimap.LoadInfoFromText(text.c_str())) return 0;
    if (size_t(minimap.GetTileColumns()) * size_t(minimap.GetTileRows()) !=
            4u * size_t(minimap.GetWidth()) * size_t(minimap.GetHeight()) ||
        !(minimap.GetTileSize() > 0.0f)) {
        std::fprintf(stderr, "minimap fuzz: a loaded grid is not four tiles a block\n");
        std::abort();
    }
    minimap.SetMask("minimap/minimapmask.tga", 0.0f, 0.0f, 1.0f, 1.0f);
    SMinimapMark mark;
    mark.Init(float(size) * 37.0f, -float(size), "m", 0xFFFFFFFF, 9.0f);
    minimap.Marks().push_back(mark);
    const float zooms[] = {1.0f, 1000.0f, 1.0e7f, -5.0f, NAN};
    const float w = minimap.GetMapWidth(), h = minimap.GetMapHeight();
    const float places[][2] = {{0.0f, 0.0f}, {w, h}, {-w, h / 2.0f}, {1.0e9f, -1.0e9f}};
    for (float zoom : zooms)
        for (const auto& p : places)
            minimap.Draw(&device, 0, 0, 128, 96, zoom, p[0] - minimap.GetOffsetX(), p[1] - minimap.GetOffsetY());
    return 0;
}
