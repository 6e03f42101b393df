#include "icon_gen.h"

#include "qvm_image.h"

#include <cmath>
#include <cstdint>

using namespace qv_base;

bool qvMakeIconImage(QvmImage& image) {
    image.FreeData();
    if (!image.Create(QV_ICON_SIDE, QV_ICON_SIDE, false)) return false;
    const float centre = (QV_ICON_SIDE - 1) / 2.0f;
    for (int y = 0; y < QV_ICON_SIDE; ++y) {
        for (int x = 0; x < QV_ICON_SIDE; ++x) {
            const float d = std::hypot(float(x) - centre, float(y) - centre);
            uint8_t r = 0x18, g = 0x20, b = 0x30;   // the field
            if (d >= 10.0f && d < 14.5f) {
                r = 0x20, g = 0xC0, b = 0x50;       // the ring
            } else if (d < 5.0f) {
                r = 0xF0, g = 0xC0, b = 0x30;       // the centre
            }
            uint8_t* p = image.data + (size_t(y) * QV_ICON_SIDE + size_t(x)) * 4;
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 0xFF;
        }
    }
    image.loaded = true;
    return true;
}

bool qvWriteIcon(const std::string& dataDir, std::string& error) {
    QvmImage image;
    if (!qvMakeIconImage(image)) {
        error = "cannot make the icon picture";
        return false;
    }
    // The writer takes row 0 as the bottom row; the reader gives row 0 at the top.
    image.FlipVertical(true);
    const std::string path = dataDir + "/icon.bmp";
    if (!qvmSaveBmpFile(path.c_str(), &image)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
