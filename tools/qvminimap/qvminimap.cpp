/*
 * Generates the sample map data under one data folder: CSV tables, NPC lists, minimap tiles with
 * their XML index, mask, icons and two tunes. qvWriteSampleMinimap makes sure the sample world
 * exists, loads it into a scene, and then runs a chain of steps joined by one ok flag, so the
 * first failure skips the later steps but still reaches the cleanup. The Paint functions return
 * plain RGBA pixels, which SaveBmp and SaveTga turn into picture files. The NPC lists and the
 * tiles draw from one seeded generator, so the order of the steps is part of the result.
 */
#include "qvminimap.h"

#include "kbxb_scene.h"
#include "qv_audio_writer.h"
#include "qvm_image.h"
#include "qvworld.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A block is painted as four tiles of half this side, 128 x 128 cells each.
constexpr int32_t CELLS_PER_BLOCK = 256;
constexpr int32_t TILE_PIXELS = 64;   // a tile is 128 x 128 cells, two cells a pixel
// The NPC loop takes 60 numbers (5 regions, 4 lines, 3 values) before the first tile is painted.
// Adding a draw anywhere shifts all that follow and so changes the later output.
constexpr uint32_t SEED = 20261214;

// A folder that cannot be created is not reported by itself: the stream then fails to open, and
// the flush below returns false. The flush also brings out write errors that would otherwise stay
// hidden in the buffer until the stream closes.
bool WriteText(const fs::path& path, const std::string& text, std::string* error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (out.flush()) return true;
    *error = "cannot write " + path.string();
    return false;
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error) {
    return WriteText(path, std::string(bytes.begin(), bytes.end()), error);
}

// The engine's generator formula (state * 214013 + 2531011), 0..32767.
struct Random {
    uint32_t state;
    int32_t Next() {
        // The unsigned product wraps modulo 2^32, which the formula relies on. From state 0 the
        // next state is 2531011, and its bits 16 to 30 give 38.
        state = state * 214013u + 2531011u;
        return int32_t((state >> 16) & 0x7FFF);
    }
};

struct Rgba {
    uint8_t r, g, b, a;
};

bool SaveBmp(const fs::path& path, int32_t size, const std::vector<Rgba>& pixels, std::string* error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    qv_base::QvmImage image;
    if (!image.Create(size, size, false)) return false;
    uint8_t* data = image.GetData();
    // The loop runs over pixels, not over the image, so the caller has to pass exactly size x size
    // entries.
    for (size_t i = 0; i < pixels.size(); ++i) {
        data[i * 4 + 0] = pixels[i].r, data[i * 4 + 1] = pixels[i].g, data[i * 4 + 2] = pixels[i].b;
        data[i * 4 + 3] = 255;
    }
    if (qv_base::qvmSaveBmpFile(path.string().c_str(), &image)) return true;
    *error = "cannot write " + path.string();
    return false;
}

// Uncompressed 32-bit TGA, first row at the top.
bool SaveTga(const fs::path& path, int32_t size, const std::vector<Rgba>& pixels, std::string* error) {
    // The TGA header is 18 bytes; those left at zero mean no ID text, no colour map and an origin
    // of 0, 0. Width and height are stored low byte first, so a size of 300 would give 44 and 1.
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(size), bytes[13] = uint8_t(size >> 8);
    bytes[14] = uint8_t(size), bytes[15] = uint8_t(size >> 8);
    bytes[16] = 32;
    // 0x20 puts the first row at the top and 0x08 declares eight alpha bits. Without the first,
    // readers would show the picture upside down.
    bytes[17] = 0x28;
    // TGA stores a pixel as blue, green, red, alpha.
    for (const Rgba& p : pixels) bytes.insert(bytes.end(), {p.b, p.g, p.r, p.a});
    return WriteBytes(path, bytes, error);
}

// Tile (quarter) q of block (column, row): "_0" south-west, "_1" south-east,
// "_2" north-west, "_3" north-east; the picture's first row is its north edge.
std::vector<Rgba> PaintTile(const KbxScene& scene, int32_t column, int32_t row, int32_t quarter, Random& random) {
    std::vector<Rgba> pixels(size_t(TILE_PIXELS) * TILE_PIXELS);
    // Block numbers count from the corner of the map, cells from the origin block. With origin (1,
    // 1), column 2, row 0 and quarter 3 give cellX0 = 256 + 128 = 384 and cellY0 = -256 + 128 =
    // -128.
    const int32_t cellX0 = (column - scene.GetOriginX()) * CELLS_PER_BLOCK + (quarter & 1) * (CELLS_PER_BLOCK / 2);
    const int32_t cellY0 = (row - scene.GetOriginY()) * CELLS_PER_BLOCK + (quarter >> 1) * (CELLS_PER_BLOCK / 2);
    for (int32_t py = 0; py < TILE_PIXELS; ++py) {
        for (int32_t px = 0; px < TILE_PIXELS; ++px) {
            const int32_t cx = cellX0 + px * 2;
            // Cell y grows to the north while picture rows run down, so row 0 reads cellY0 + 126
            // and row 63 reads cellY0. One cell stands for each 2 x 2 group.
            const int32_t cy = cellY0 + (TILE_PIXELS - 1 - py) * 2;
            const bool open = scene.IsWalkable(cx, cy, 255) != 0;
            // Drawn for open and blocked cells alike, so a tile takes 4096 numbers whatever the
            // terrain, and a changed cell leaves the grain of the other pixels as it was.
            const int32_t grain = random.Next() % 24;
            Rgba c = open ? Rgba{uint8_t(96 + grain), uint8_t(128 + grain), uint8_t(64 + grain / 2), 255}
                          : Rgba{uint8_t(60 + grain / 2), uint8_t(62 + grain / 2), uint8_t(70 + grain / 2), 255};
            pixels[size_t(py) * TILE_PIXELS + size_t(px)] = c;
        }
    }
    return pixels;
}

// A soft-edged disc: opaque white inside, fading to transparent at the rim.
std::vector<Rgba> PaintMask(int32_t size) {
    std::vector<Rgba> pixels(size_t(size) * size_t(size));
    const float centre = float(size) / 2.0f;
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            // Measured from the pixel's middle and scaled so that the rim is 1; the corners of the
            // square come out above 1.
            const float d = std::hypot(float(x) + 0.5f - centre, float(y) + 0.5f - centre) / centre;
            // Alpha is full up to d = 11/12 and falls to 0 at the rim, which at size 128 is a band
            // of about five pixels. The clamp also clears the corners, where the value is
            // negative.
            const float a = std::clamp((1.0f - d) * 12.0f, 0.0f, 1.0f);
            pixels[size_t(y) * size_t(size) + size_t(x)] = {255, 255, 255, uint8_t(a * 255.0f + 0.5f)};
        }
    return pixels;
}

// White icons (the marks colour them): 0 arrow, 1 point, 2 direction, 3 upper arrow.
std::vector<Rgba> PaintIcon(int32_t kind, int32_t size) {
    // The colour is white everywhere, also where nothing shows, so the shape lies in alpha alone.
    std::vector<Rgba> pixels(size_t(size) * size_t(size), Rgba{255, 255, 255, 0});
    const float s = float(size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / s, v = (float(y) + 0.5f) / s;   // v from the top
            bool inside = false;
            switch (kind) {
                case 1: inside = std::hypot(u - 0.5f, v - 0.5f) < 0.35f; break;
                // A triangle with its tip at v = 0.2, widening downwards to a half width of 0.36
                // at v = 0.6.
                case 2: inside = v > 0.2f && v < 0.6f && std::fabs(u - 0.5f) < (v - 0.2f) * 0.9f; break;
                default: {
                    const float half = (v - 0.1f) * 0.45f;   // a triangle pointing up
                    inside = v > 0.1f && v < 0.9f && std::fabs(u - 0.5f) < half;
                    // Keeps a strip 0.12 wide along the two slopes: at v = 0.5 half is 0.18, so
                    // distances from 0.06 to 0.18 are filled. Above v = 0.37 or so half is below
                    // 0.12 and the tip is solid; the base gets no line.
                    if (kind == 3) inside = inside && std::fabs(u - 0.5f) > half - 0.12f;   // its outline
                    break;
                }
            }
            if (inside) pixels[size_t(y) * size_t(size) + size_t(x)].a = 255;
        }
    return pixels;
}

}  // namespace

bool qvWriteSampleMinimap(const std::string& dataDir, std::string* error) {
    const fs::path data(dataDir);
    const fs::path common = data / "local" / "common";
    const fs::path world = data / "scene" / "sample";
    std::error_code ec;
    // An existing world.ini is enough to keep the world as it is; the generator runs when that
    // file is missing.
    if (!fs::exists(world / "world.ini", ec) && !qvWriteSampleWorld(dataDir, error)) return false;

    KbxSceneMgr manager;
    auto* scene = new KbxScene();
    if (!manager.AdoptScene(scene)) {
        // A refused scene still belongs to this function. Once adopted, it is given back through
        // the manager at the end.
        delete scene;
        *error = "cannot start a scene";
        return false;
    }
    const bool loaded = qvLoadWorld(world.string(), *scene, error);
    bool ok = loaded;

    // Region information of the three sample scenes; only the sample world has NPCs.
    ok = ok && WriteText(common / "table/region_town.csv", "ID,Name,Directory\n1,town,square/\n", error);
    ok = ok && WriteText(common / "table/region_field.csv", "ID,Name,Directory\n1,field,meadow/\n", error);
    ok = ok && WriteText(common / "table/region_sample.csv",
                         "ID,Name,Directory\n1,town,town/\n2,farms,farms/\n3,pond,pond/\n4,hills,hills/\n"
                         "5,maze,maze/\n",
                         error);
    const char* const regionDirs[5] = {"town", "farms", "pond", "hills", "maze"};
    Random random{SEED};
    for (int32_t region = 0; region < 5 && ok; ++region) {
        std::string npc = "typeid,posx,posy,dir\n";
        for (int32_t i = 0; i < 4; ++i) {
            // Stays within 1..24: region 0 gives 1, 4, 7 and 10, and region 4 with i = 3 gives 1 +
            // 29 % 24 = 6.
            const int32_t type = 1 + (region * 5 + i * 3) % 24;
            npc += std::to_string(type) + "," + std::to_string(random.Next() % 5000 - 2500) + "," +
                   std::to_string(random.Next() % 5000 - 2500) + "," + std::to_string(random.Next() % 256) + "\n";
        }
        ok = WriteText(common / "scene/sample" / regionDirs[region] / "npc.csv", npc, error);
    }
    // Areas, PK areas and the regions of the precache, in walk cells (-256..511).
    ok = ok && WriteText(common / "table/area_sample.csv",
                         "ID,Name,Music,Logo,ZoneId,Area\n"
                         "1,town,area_town,,1,-250 -250 -70 -70\n"
                         "2,farms,area_fields.ogg,,2,0 -250 250 -10\n"
                         "3,pond,area_fields.ogg,,2,-250 100 -100 250\n"
                         "4,hills,,,3,0 0 250 250;260 0 500 250\n",
                         error);
    ok = ok && WriteText(common / "table/area_pk_sample.csv",
                         "ID,PkAttrib,Area\n1,1,-250 -250 -70 -70\n2,2,300 300 500 500\n", error);
    // IDs and names repeat those of region_sample.csv, the rectangles do not overlap, and each pos
    // lies inside its own rectangle.
    ok = ok && WriteText(common / "table/reborn_sample.csv",
                         "ID,Name,area,pos\n"
                         "1,town,-256 -256 -1 -1,-128 -128 0\n"
                         "2,farms,0 -256 255 -1,128 -128 0\n"
                         "3,pond,-256 0 -1 255,-128 128 0\n"
                         "4,hills,0 0 255 255,128 128 0\n"
                         "5,maze,256 -256 511 511,384 0 0\n",
                         error);

    // The minimap: 3 x 3 blocks of 256 cells of 20 units, origin block (1, 1).
    if (ok) {
        const int32_t side = scene->GetWidth();
        std::string xml = "<minimap w=\"" + std::to_string(side) + "\" h=\"" + std::to_string(scene->GetHeight()) +
                          "\" centerx=\"" + std::to_string(scene->GetOriginX()) + "\" centery=\"" +
                          std::to_string(scene->GetOriginY()) + "\" bltile=\"256\" blrate=\"1\" blwidth=\"20\" cnt=\"" +
                          std::to_string(side * scene->GetHeight()) + "\" set=\"sample\">\n";
        for (int32_t row = 0; row < scene->GetHeight() && ok; ++row) {
            for (int32_t column = 0; column < side && ok; ++column) {
                // The XML names the block without its quarter; the tiles add it, so the north-east
                // quarter of column 2, row 0 is sample_2_0_3.bmp.
                const std::string base = "sample_" + std::to_string(column) + "_" + std::to_string(row);
                xml += "  <block x=\"" + std::to_string(column) + "\" y=\"" + std::to_string(row) + "\" file=\"" +
                       base + "\"/>\n";
                for (int32_t quarter = 0; quarter < 4 && ok; ++quarter)
                    ok = SaveBmp(data / "minimap/sample" / (base + "_" + std::to_string(quarter) + ".bmp"),
                                 TILE_PIXELS, PaintTile(*scene, column, row, quarter, random), error);
            }
        }
        xml += "</minimap>\n";
        ok = ok && WriteText(world / "sample.xml", xml, error);
    }
    ok = ok && SaveTga(data / "minimap/minimapmask.tga", 128, PaintMask(128), error);
    const char* const icons[4] = {"minimap_arrow.tga", "minimap_point.tga", "minimap_team_dir.tga",
                                  "minimap_arrow_top.tga"};
    // The index picks both the file name and the shape in PaintIcon, so the order of icons has to
    // match the kinds there.
    for (int32_t i = 0; i < 4 && ok; ++i) ok = SaveTga(data / "minimap" / icons[i], 32, PaintIcon(i, 32), error);

    // Two short area tunes.
    std::vector<uint8_t> ogg;
    // The two file names have to fit the Music column of area_sample.csv, where the town row
    // leaves out the extension.
    ok = ok && qv_audio::qvEncodeOgg(qv_audio::qvMakeTone(22050, 1, 2.0f, 392.0f, 0.3f), 0.1f, 631, &ogg) &&
         WriteBytes(data / "music/area_town.ogg", ogg, error);
    ok = ok && qv_audio::qvEncodeOgg(qv_audio::qvMakeTone(22050, 1, 2.0f, 523.25f, 0.3f), 0.1f, 632, &ogg) &&
         WriteBytes(data / "music/area_fields.ogg", ogg, error);
    // The encoder is given no error string, so its failure arrives here without a text.
    if (!ok && error->empty()) *error = "cannot encode the area music";

    // Reached after success and after any failure since the adoption, as no step in between
    // returns early.
    manager.DeleteScene(scene);
    manager.Shutdown();
    return ok;
}
