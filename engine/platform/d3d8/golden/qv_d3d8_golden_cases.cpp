/*
 * Supplies what drawing and checking the scenes have in common: the list of scenes with their
 * image sizes, the light of each strip, and the conversion of images to and from PAM files. Sizes
 * that depend on a cell or strip count are computed from the shared constants, so the table
 * follows when those change. The writer and the reader use the same byte order, so an image of
 * accepted size survives the round trip unchanged.
 */
#include "qv_d3d8_golden.h"

#include <cmath>
#include <cstdio>
#include <cstring>

std::span<const QvD3DGoldenCase> qvD3DGoldenCases() {
    // Static storage keeps the returned span valid after the call.
    static const QvD3DGoldenCase cases[] = {
        {"blend", 13 * qv_golden::BLEND_CELL, 3 * qv_golden::BLEND_CELL},
        {"alphatest", 8 * qv_golden::BLEND_CELL, 3 * qv_golden::BLEND_CELL},
        {"cull", 12, 16},
        {"fill", 24, 12},
        {"fog", 24, 8},
        {"light", 4 * qv_golden::LIGHT_STRIPS, 8},
        {"checker", 16, 16},
        {"indexed", 16, 8},
        {"reset", 16, 8},
        {"stageops", 48, 12},
        {"bumpenv", 16, 8},
        {"texxform", 32, 8},
        {"address", 60, 12},
        {"pixelprograms", 32, 8},
        {"rendertarget", 16, 16},
    };
    return cases;
}

QvD3DLight qv_golden::GoldenLight(int strip) {
    constexpr float PI = 3.14159265358979f;
    QvD3DLight l;
    l.Diffuse = {1, 1, 1, 0};
    l.Range = 100.0f;
    switch (strip) {
    case 0:
        l.Type = QVD3DLIGHT_DIRECTIONAL;
        l.Direction = {0, 0, 1};
        l.Diffuse = {1.0f, 0.5f, 0.25f, 0};
        break;
    case 1:
        l.Type = QVD3DLIGHT_DIRECTIONAL;
        // A unit vector 60 degrees off the z axis: against the quads' normal (0, 0, -1) the cosine
        // is 0.5, so the strip gets half the light.
        l.Direction = {0, std::sqrt(3.0f) / 2, 0.5f};
        break;
    case 2:
    case 3:
        l.Type = QVD3DLIGHT_POINT;
        l.Attenuation1 = 0.25f;
        if (strip == 3) l.Range = 4.0f;   // shorter than the distance to every vertex
        break;
    case 4:
        l.Type = QVD3DLIGHT_SPOT;
        l.Direction = {0, 0, 1};
        l.Attenuation0 = 1.0f;
        // Theta and Phi are full cone angles, so the half angles are 5 and 40 degrees. Seen from
        // the eye-space origin the quad's corners lie about 35 degrees off the z axis, between the
        // two, where the falloff applies.
        l.Theta = 10.0f * PI / 180.0f;
        l.Phi = 80.0f * PI / 180.0f;
        l.Falloff = 1.0f;
        break;
    default:
        l.Type = QVD3DLIGHT_DIRECTIONAL;
        l.Direction = {0, 0, 1};
        break;
    }
    return l;
}

bool qvD3DWritePam(const std::string& path, const QvD3DImage& image) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", image.width,
                 image.height);
    std::vector<uint8_t> bytes;
    bytes.reserve(image.argb.size() * 4);
    for (uint32_t p : image.argb) {
        // PAM stores R, G, B, A bytes while the word is 0xAARRGGBB, so alpha goes last: 0x99CC6633
        // is written as CC 66 33 99.
        bytes.push_back(uint8_t(p >> 16));
        bytes.push_back(uint8_t(p >> 8));
        bytes.push_back(uint8_t(p));
        bytes.push_back(uint8_t(p >> 24));
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write;
    // its own result counts because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

// The header is read line by line up to ENDHDR, in whatever order its fields come, and the rest
// must be exactly the pixels. The image is assigned only after every check has passed, so a
// refused file leaves it as it was.
bool qvD3DReadPam(std::span<const uint8_t> bytes, QvD3DImage& image, std::string& error) {
    std::string header;
    size_t pos = 0;
    unsigned width = 0, height = 0, depth = 0, maxval = 0;
    bool rgba = false, ended = false;
    while (pos < bytes.size() && !ended) {
        size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        // Reaching the end of the data without a newline means the header was cut off; the length
        // limit also stops a search through binary data from being taken as a line.
        if (end == bytes.size() || end - pos > 64) {
            error = "header line missing or too long";
            return false;
        }
        const std::string line(reinterpret_cast<const char*>(bytes.data()) + pos, end - pos);
        pos = end + 1;
        if (line == "P7") continue;
        if (line == "ENDHDR") ended = true;
        else if (line == "TUPLTYPE RGB_ALPHA") rgba = true;
        else if (std::sscanf(line.c_str(), "WIDTH %u", &width) == 1) {}
        else if (std::sscanf(line.c_str(), "HEIGHT %u", &height) == 1) {}
        else if (std::sscanf(line.c_str(), "DEPTH %u", &depth) == 1) {}
        else if (std::sscanf(line.c_str(), "MAXVAL %u", &maxval) == 1) {}
        else {
            error = "unknown header line '" + line + "'";
            return false;
        }
    }
    if (!ended || !rgba || depth != 4 || maxval != 255 || width == 0 || height == 0 || width > 1024 || height > 1024) {
        error = "not an RGBA PAM of at most 1024x1024";
        return false;
    }
    // The size limits are checked before this product, which is therefore at most 1024 * 1024 * 4
    // bytes.
    const size_t need = size_t(width) * height * 4;
    if (bytes.size() - pos != need) {
        error = "pixel data is " + std::to_string(bytes.size() - pos) + " bytes, not " + std::to_string(need);
        return false;
    }
    image.width = width;
    image.height = height;
    image.argb.resize(size_t(width) * height);
    for (size_t i = 0; i < image.argb.size(); ++i) {
        const uint8_t* p = bytes.data() + pos + 4 * i;
        image.argb[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return true;
}
