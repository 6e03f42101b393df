// The sample world's textures: terrain layers, the sky's background, clouds
// and fog band, the water's surface, bump map and reflected sky, and the light icon.
// Each is tileable value noise from a fixed seed over a palette, so a rerun
// writes the same bytes. BMPs go through the engine's writer; the images
// with alpha are uncompressed 32-bit TGAs (the engine reads them but offers
// no writer).
#include "qvworld.h"

#include "qvm_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

struct Rgb {
    float r, g, b;
};

Rgb Mix(const Rgb& a, const Rgb& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint8_t Byte(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// Value noise that wraps at the image's side: a lattice of `cells` random
// values per side, smoothly interpolated, summed over octaves; in [0, 1].
class TileNoise {
public:
    TileNoise(uint32_t seed, int32_t cells, int32_t octaves) : m_cells(cells), m_octaves(octaves) {
        std::mt19937 random(seed);
        const int32_t finest = cells << (octaves - 1);
        m_lattice.resize(size_t(finest) * size_t(finest) * size_t(octaves));
        for (float& v : m_lattice) v = float(random()) / 4294967296.0f;
    }
    // u, v in [0, 1).
    float At(float u, float v) const {
        float sum = 0.0f, weight = 0.0f, amplitude = 1.0f;
        for (int32_t octave = 0; octave < m_octaves; ++octave) {
            const int32_t n = m_cells << octave;
            sum += amplitude * Lattice(octave, n, u * float(n), v * float(n));
            weight += amplitude;
            amplitude *= 0.5f;
        }
        return sum / weight;
    }

private:
    float Lattice(int32_t octave, int32_t n, float x, float y) const {
        const int32_t x0 = int32_t(std::floor(x)), y0 = int32_t(std::floor(y));
        const float fx = Smooth(x - float(x0)), fy = Smooth(y - float(y0));
        auto at = [&](int32_t i, int32_t j) {
            const int32_t finest = m_cells << (m_octaves - 1);
            i = ((i % n) + n) % n;
            j = ((j % n) + n) % n;
            return m_lattice[(size_t(octave) * size_t(finest) + size_t(j)) * size_t(finest) + size_t(i)];
        };
        const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
        const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
        return top + (bottom - top) * fy;
    }
    static float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

    int32_t m_cells;
    int32_t m_octaves;
    std::vector<float> m_lattice;
};

// RGBA pixels, rows top to bottom.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
    void Set(int32_t x, int32_t y, const Rgb& c, float alpha = 255.0f) {
        uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = Byte(c.r), p[1] = Byte(c.g), p[2] = Byte(c.b), p[3] = Byte(alpha);
    }
};

template <typename Shade>
Picture Paint(int32_t width, int32_t height, Shade shade) {
    Picture picture{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) shade(picture, x, y, (float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
    return picture;
}

// A terrain layer: the noise picks a colour between two, with a finer grain.
Picture Ground(uint32_t seed, const Rgb& dark, const Rgb& light) {
    const TileNoise broad(seed, 4, 3), grain(seed + 1, 16, 2);
    return Paint(64, 64, [&](Picture& p, int32_t x, int32_t y, float u, float v) {
        const float t = std::clamp(broad.At(u, v) * 1.3f - 0.15f + (grain.At(u, v) - 0.5f) * 0.5f, 0.0f, 1.0f);
        p.Set(x, y, Mix(dark, light, t));
    });
}

bool SaveBmp(const std::filesystem::path& path, const Picture& picture) {
    qv_base::QvmImage image;
    if (!image.Create(picture.width, picture.height, false)) return false;
    std::copy(picture.rgba.begin(), picture.rgba.end(), image.GetData());
    return qv_base::qvmSaveBmpFile(path.string().c_str(), &image);
}

// Uncompressed true-colour TGA with 8 alpha bits, rows from the top.
bool SaveTga(const std::filesystem::path& path, const Picture& picture) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;   // uncompressed true colour
    bytes[12] = uint8_t(picture.width), bytes[13] = uint8_t(picture.width >> 8);
    bytes[14] = uint8_t(picture.height), bytes[15] = uint8_t(picture.height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;   // 8 alpha bits, first row at the top
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const uint8_t* p = &picture.rgba[i];
        bytes.insert(bytes.end(), {p[2], p[1], p[0], p[3]});
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out.flush());
}

}  // namespace

bool qvWriteSampleTextures(const std::string& dataDir, std::string* error) {
    const std::filesystem::path root(dataDir);
    const std::filesystem::path terrain = root / "scene" / "texture" / "terrain", sky = root / "sky",
                                water = root / "water", ortex = root / "scene" / "ortex";
    std::error_code ec;
    for (const auto& dir : {terrain, sky, water, ortex}) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            if (error) *error = "cannot make " + dir.string() + ": " + ec.message();
            return false;
        }
    }
    const uint32_t seed = QV_WORLD_SEED;
    const TileNoise clouds(seed + 20, 4, 4), ripples(seed + 30, 8, 3), detail(seed + 40, 16, 2);
    struct Output {
        std::filesystem::path path;
        Picture picture;
        bool alpha;
    } outputs[] = {
        {terrain / "grass01.bmp", Ground(seed + 1, {52, 92, 38}, {112, 156, 64}), false},
        {terrain / "sand01.bmp", Ground(seed + 3, {170, 150, 104}, {222, 204, 160}), false},
        {terrain / "rock01.bmp", Ground(seed + 5, {86, 82, 78}, {150, 146, 138}), false},
        // Detail is modulated twice over the layers: grey around the middle.
        {terrain / "detail01.bmp", Paint(64, 64, [&](Picture& p, int32_t x, int32_t y, float u, float v) {
             const float g = 112.0f + detail.At(u, v) * 40.0f;
             p.Set(x, y, {g, g, g});
         }), false},
        // The box: deep blue overhead fading to a pale horizon.
        {sky / "sky_background.bmp", Paint(64, 64, [](Picture& p, int32_t x, int32_t y, float, float v) {
             p.Set(x, y, Mix({58, 104, 186}, {186, 210, 236}, v));
         }), false},
        {sky / "sky_cloud1.bmp", Paint(128, 128, [&](Picture& p, int32_t x, int32_t y, float u, float v) {
             const float c = std::clamp((clouds.At(u, v) - 0.45f) * 3.0f, 0.0f, 1.0f);
             p.Set(x, y, Mix({0, 0, 0}, {255, 255, 255}, c));
         }), false},
        // The band at the horizon: opaque at its foot, clear at its top.
        {sky / "sky_fog.tga", Paint(16, 64, [](Picture& p, int32_t x, int32_t y, float, float v) {
             p.Set(x, y, {255, 255, 255}, 255.0f * v * v);
         }), true},
        {water / "watertex01.bmp", Paint(64, 64, [&](Picture& p, int32_t x, int32_t y, float u, float v) {
             p.Set(x, y, Mix({24, 70, 110}, {70, 130, 170}, ripples.At(u, v)));
         }), false},
        // The water's bump map: the slope of the ripples as offsets du (red) and
        // dv (green) of the reflected sky, around the middle value and wrapping
        // like the ripples, so the reflection shimmers.
        {ortex / "waterbmp01.tga", Paint(64, 64, [&](Picture& p, int32_t x, int32_t y, float u, float v) {
             constexpr float STEP = 1.0f / 64.0f;
             const float du = ripples.At(u + STEP, v) - ripples.At(u - STEP, v);
             const float dv = ripples.At(u, v + STEP) - ripples.At(u, v - STEP);
             p.Set(x, y, {128.0f + std::clamp(du * 600.0f, -100.0f, 100.0f),
                          128.0f + std::clamp(dv * 600.0f, -100.0f, 100.0f), 128.0f});
         }), true},
        {water / "sky001.bmp", Paint(64, 64, [&](Picture& p, int32_t x, int32_t y, float u, float v) {
             p.Set(x, y, Mix(Mix({120, 160, 214}, {200, 220, 240}, v), {255, 255, 255},
                             std::clamp((clouds.At(u, v) - 0.5f) * 2.0f, 0.0f, 1.0f)));
         }), false},
        // The editor's icon of a light object: a warm disc on clear ground.
        {root / "sneditor_light.tga", Paint(16, 16, [](Picture& p, int32_t x, int32_t y, float u, float v) {
             const float d = std::hypot(u - 0.5f, v - 0.5f) * 2.0f;
             p.Set(x, y, {255, 230, 120}, 255.0f * std::clamp((1.0f - d) * 4.0f, 0.0f, 1.0f));
         }), true},
    };
    for (const Output& output : outputs) {
        if (!(output.alpha ? SaveTga(output.path, output.picture) : SaveBmp(output.path, output.picture))) {
            if (error) *error = "cannot write " + output.path.string();
            return false;
        }
    }
    return true;
}
