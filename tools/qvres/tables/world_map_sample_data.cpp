/*
 * Builds the sample world map from one set of node rectangles and the AREAS list, so the tables,
 * pictures and layout agree on where a cell lies. WriteSampleWorldMapData drives the rest: it
 * checks the spans, writes the three CSV tables, then loads the sample world (written first if its
 * world.ini is missing) and paints a JPEG for each continent and zone from its walk cells. The
 * layout, marks, sounds, mark model and settings come last. The first failure ends the run and
 * leaves the files already written in place.
 */
#include "world_map_sample_data.h"

#include "kbxb_scene.h"
#include "qv_actor.h"
#include "qv_audio_writer.h"
#include "qv_material.h"
#include "qv_object_data.h"
#include "qv_skin.h"
#include "qvm_image.h"
#include "qvworld.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The picture every node shows and the two reference points its table row
// ties to cells: spans are multiples of 8 cells across and 9 down, so the
// points fall on whole cells and the calibration gives the rectangle back.
constexpr int PICTURE_W = 800;
constexpr int PICTURE_H = 540;
constexpr int REF_X1 = 100, REF_Y1 = 60, REF_X2 = 700, REF_Y2 = 480;
// The sample world's cells (3 x 3 blocks of 256 from block -1).
constexpr int WORLD_MIN = -256, WORLD_MAX = 511;

// The sample world's areas as its area table gives them (tools/qvminimap):
// the zone each belongs to and its rectangles of cells.
struct SArea {
    // An id from SampleMapZones. A zone may own several rows, as zones 2 and 3 do.
    int zone;
    int x1, y1, x2, y2;
};
// Both corners belong to the area. A zone's rows are numbered in the order given here when Layout
// names its buttons, so swapping two rows of one zone swaps their button names.
const SArea AREAS[] = {
    {1, -250, -250, -70, -70}, {2, 0, -250, 250, -10}, {2, -250, 100, -100, 250},
    {3, 0, 0, 250, 250},       {3, 260, 0, 500, 250},
};

struct Rgba {
    uint8_t r, g, b, a;
};

// Replaces the whole file, making its folder first. error may be null; it is set only on failure.
bool WriteBytes(const fs::path& path, const std::string& bytes, std::string* error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // The folder's error code is not looked at: if the folder could not be made, the open fails,
    // the write does nothing and this test reports it.
    if (out) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}

int SpanX(const SSampleMapNode& n) { return n.maxX - n.minX; }
int SpanY(const SSampleMapNode& n) { return n.maxY - n.minY; }

// The node's picture pixel of a cell (truncating, as the map's marks do).
int PixelX(const SSampleMapNode& n, int cx) { return (cx - n.minX) * PICTURE_W / SpanX(n); }
// Rows count down from maxY because cell y grows upwards and picture y downwards. On the
// continent, cell (-250, -70) falls at 6 * 800 / 768 = 6 across and 581 * 540 / 765 = 410 down. A
// zero span would divide by zero, which CheckSpans rules out for continents and zones before
// Layout runs.
int PixelY(const SSampleMapNode& n, int cy) { return (n.maxY - cy) * PICTURE_H / SpanY(n); }

// Zone 2 gives "wmap_zone002.jpg". The tables and the saved JPEGs both take the name from here, so
// a row cannot point to a differently named picture.
std::string PictureName(const char* kind, int id) {
    char name[32];
    std::snprintf(name, sizeof name, "wmap_%s%03d.jpg", kind, id);
    return name;
}

// The row's calibration cells: "psarea" and "snedtarea".
std::string Calibration(const SSampleMapNode& n, bool semicolons) {
    // With these reference points the cells lie 1/8 and 7/8 across and 1/9 and 8/9 down. Zone 2
    // (760 x 513 cells) gives x -380 + 95 = -285 and -380 + 665 = 285, y 257 - 57 = 200 and 257 -
    // 456 = -199.
    const int x1 = n.minX + SpanX(n) * REF_X1 / PICTURE_W, x2 = n.minX + SpanX(n) * REF_X2 / PICTURE_W;
    const int y1 = n.maxY - SpanY(n) * REF_Y1 / PICTURE_H, y2 = n.maxY - SpanY(n) * REF_Y2 / PICTURE_H;
    std::ostringstream s;
    // One row writes its pairs apart with ";": the reader takes both separators.
    const char* mid = semicolons ? ";" : " ";
    // The commas make three table columns: psarea, snedtarea and scale. Zone 2 reads "100 60;700
    // 480,-285 200;285 -199,800 540".
    s << REF_X1 << ' ' << REF_Y1 << mid << REF_X2 << ' ' << REF_Y2 << ',' << x1 << ' ' << y1 << mid << x2 << ' '
      << y2 << ',' << PICTURE_W << ' ' << PICTURE_H;
    return s.str();
}

// A span that is no multiple would truncate in Calibration, and the reference cells would no
// longer lie where the picture shows them. Regions are not passed here, as they hold a point and
// no rectangle.
bool CheckSpans(const SSampleMapNode& n, std::string* error) {
    if (SpanX(n) > 0 && SpanY(n) > 0 && SpanX(n) % 8 == 0 && SpanY(n) % 9 == 0) return true;
    if (error) *error = std::string("world map node ") + std::to_string(n.id) + ": spans must be multiples of 8 and 9";
    return false;
}

// The picture of a node: the world's open cells green, blocked ones grey,
// outside the world dark; the areas shown lit and outlined (a zone's own
// areas, or every area on the continent, tinted by zone).
std::vector<Rgba> PaintPicture(const KbxScene& scene, const SSampleMapNode& n, int zone) {
    // Works backwards from each pixel to its cell, so no pixel is left unpainted whatever the
    // scale. Zone 0 stands for the continent and lights every area.
    std::vector<Rgba> pixels(size_t(PICTURE_W) * PICTURE_H);
    for (int py = 0; py < PICTURE_H; ++py) {
        for (int px = 0; px < PICTURE_W; ++px) {
            const int cx = n.minX + px * SpanX(n) / PICTURE_W;
            const int cy = n.maxY - py * SpanY(n) / PICTURE_H;
            Rgba c{34, 44, 64, 255};
            if (cx >= WORLD_MIN && cx <= WORLD_MAX && cy >= WORLD_MIN && cy <= WORLD_MAX) {
                // A speckle of 0 to 21 in steps of 3, changing every few cells; & 7 keeps it in
                // range for negative cells too. The brightest channel reaches 132 + 21 + 16 + 18 =
                // 187, green on open ground in zone 3, so the uint8_t casts do not wrap.
                const int grain = ((cx / 4 * 7 + cy / 4 * 13) & 7) * 3;
                c = scene.IsWalkable(cx, cy, 255) != 0
                        ? Rgba{uint8_t(100 + grain), uint8_t(132 + grain), uint8_t(74 + grain / 2), 255}
                        : Rgba{uint8_t(84 + grain / 2), uint8_t(86 + grain / 2), uint8_t(98 + grain / 2), 255};
                // The loop does not stop at the first match. The areas do not overlap, so a cell
                // is lit at most once; overlapping ones would add their tints together.
                for (const SArea& a : AREAS) {
                    if (zone != 0 && a.zone != zone) continue;
                    if (cx < a.x1 || cx > a.x2 || cy < a.y1 || cy > a.y2) continue;
                    // The outline is two cells thick, not two pixels, so it looks wider on a
                    // zone's picture than on the continent's.
                    const bool edge = cx - a.x1 < 2 || a.x2 - cx < 2 || cy - a.y1 < 2 || a.y2 - cy < 2;
                    const int tint = a.zone * 12;
                    c = edge ? Rgba{96, 64, 36, 255}
                             : Rgba{uint8_t(c.r + 40), uint8_t(c.g + 16 + tint / 2), uint8_t(c.b + tint / 3), 255};
                }
            }
            // The picture's own two-pixel frame comes last, so it covers any area that reaches the
            // border.
            if (px < 2 || py < 2 || px >= PICTURE_W - 2 || py >= PICTURE_H - 2) c = {20, 24, 32, 255};
            pixels[size_t(py) * PICTURE_W + size_t(px)] = c;
        }
    }
    return pixels;
}

bool SaveJpeg(const fs::path& path, const std::vector<Rgba>& pixels, std::string* error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    qv_base::QvmImage image;
    // pixels must hold PICTURE_W * PICTURE_H entries in row order, as PaintPicture returns them,
    // since the copy below runs over their count. A failed Create and a failed save both end in
    // the same error.
    if (image.Create(PICTURE_W, PICTURE_H, false)) {
        uint8_t* data = image.GetData();
        for (size_t i = 0; i < pixels.size(); ++i) {
            data[i * 4 + 0] = pixels[i].r, data[i * 4 + 1] = pixels[i].g, data[i * 4 + 2] = pixels[i].b;
            data[i * 4 + 3] = 255;
        }
        if (qv_base::qvmSaveJpegFile(path.string().c_str(), &image)) return true;
    }
    if (error) *error = "cannot write " + path.string();
    return false;
}

// A 32 x 32 mark, 32-bit TGA with its clear corners, first row at the top.
std::string MarkTga(int kind, bool highlight) {
    // The 18-byte TGA header: type 2 is uncompressed true colour, width and height are 32, and
    // 0x28 declares 8 alpha bits and a first row at the top. Without the top bit the marks would
    // show upside down.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 32, bytes[14] = 32, bytes[16] = 32, bytes[17] = 0x28;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int dx = 2 * x - 31, dy = 2 * y - 31;   // twice the distance from the centre
            const int d2 = dx * dx + dy * dy;
            // Distances are doubled, so 4 more means two pixels more of radius: the teammate's
            // disc grows from 7 to 9 pixels. Doubling also keeps the shapes symmetric, as the
            // centre lies between pixels.
            const int grow = highlight ? 4 : 0;
            Rgba c{0, 0, 0, 0};
            if (kind == 0) {   // a teammate: a blue disc with a white rim
                const int r = 14 + grow;
                if (d2 <= r * r) c = d2 >= (r - 4) * (r - 4) ? Rgba{240, 248, 255, 255} : Rgba{40, 110, 230, 255};
            } else if (kind == 1) {   // the destination: a red diamond with a dark rim
                // The sum of both distances makes the diamond. Two odd numbers add up to an even
                // one, so with r = 20 the rim covers sums 16, 18 and 20.
                const int d = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy), r = 20 + grow;
                if (d <= r) c = d >= r - 5 ? Rgba{60, 10, 10, 255} : Rgba{230, 40, 30, 255};
                if (highlight && d <= 8) c = {255, 220, 80, 255};
            } else {   // a note: a yellow dot with a brown rim
                const int r = 12 + grow;
                if (d2 <= r * r) c = d2 >= (r - 4) * (r - 4) ? Rgba{110, 70, 20, 255} : Rgba{250, 210, 60, 255};
            }
            // TGA stores blue, green, red, alpha, not the order of Rgba.
            bytes.push_back(char(c.b)), bytes.push_back(char(c.g)), bytes.push_back(char(c.r));
            bytes.push_back(char(c.a));
        }
    }
    return bytes;
}

// The player's mark model: a flat arrow head with a small pyramid on it, of
// one bone that bobs up and down through "show" and stands in "wait".
bool WriteMarkModel(const fs::path& path, std::string* error) {
    using qv_base::QvVector3;
    // The unique_ptr holds the skin until the actor has been built, so the failure return after
    // Build frees it.
    auto skin = std::make_unique<qv_base::QV_VaSkin>();
    skin->m_strName = "mapself";
    qv_base::SSkinSubset subset;
    subset.m_strMaterial = "mapself";
    auto* material = new qv_base::QV_MtlStandard();
    material->m_strName = "mapself";
    float* diffuse = material->m_baseValue.m_color.m_aDiffuse;
    float* ambient = material->m_baseValue.m_color.m_aAmbient;
    diffuse[0] = ambient[0] = 0.95f;
    diffuse[1] = ambient[1] = 0.25f;
    diffuse[2] = ambient[2] = 0.15f;
    skin->m_pMaterialLib->AddMaterial(material);
    const QvVector3 apex(0, 0, 14), tip(0, 12, 0), left(-9, -8, 0), right(9, -8, 0), back(0, -3, 0);
    const QvVector3 tris[][3] = {{tip, left, back}, {tip, back, right}, {apex, tip, left},
                                 {apex, right, tip}, {apex, left, back}, {apex, back, right}};
    for (const auto& t : tris) {
        // The corner order decides which way a face looks. As listed, all six normals point
        // upwards; for tip, left, back the cross product is (0, 0, 135). Swapping two corners
        // would turn that face's normal over.
        QvVector3 normal = (t[1] - t[0]).Cross(t[2] - t[0]);
        const float length = std::sqrt(normal.Dot(normal));
        if (length > 0.0f) normal = normal * (1.0f / length);
        for (const QvVector3& corner : t) {
            qv_base::SSkinVertex v;
            v.m_vPosition = corner;
            v.m_vNormal = normal;
            // Taken before the push, so it is the index of the vertex about to be added. Corners
            // are not shared between triangles: 6 triangles give 18 vertices, each with its own
            // face's normal, which keeps the edges sharp.
            subset.m_vecIndices.push_back(uint16_t(skin->m_vecBaseVertices.size()));
            skin->m_vecBaseVertices.push_back(v);
        }
    }
    skin->m_vecSubsets.push_back(subset);

    qv_base::QV_Actor actor;
    qv_base::SBone root;
    root.m_strName = "root";
    root.m_strParent = "NULL";
    root.m_byHasFrames = 1;
    // The mark bobs up and back; each frame's box is the arrow's own bounds
    // raised with it, so picking and culling follow the frame shown.
    QvVector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    // The start values lie far outside the model, so the first vertex replaces them. The result is
    // lo (-9, -8, 0) and hi (9, 12, 14).
    for (const qv_base::SSkinVertex& v : skin->m_vecBaseVertices) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v.m_vPosition[k]);
            hi[k] = std::max(hi[k], v.m_vPosition[k]);
        }
    }
    // Frames 0 to 7 are "show" and frame 8 is "wait". The length must match m_iFrameCount and the
    // pose ranges below, because each entry adds one bone frame and one frame box.
    const float bob[9] = {0, 3, 6, 8, 6, 3, 0, 0, 0};
    for (float z : bob) {
        qv_base::QvMatrix12 at;
        at.SetIdentity();
        at.Row(3) = QvVector3(0, 0, z);
        root.m_vecFrames.push_back(at);
        qv_base::SFrameBox box;
        // Half the extent, here (9, 10, 7), around a centre of (0, 2, 7) raised by z; at the top
        // of the bob, z = 8, the centre is (0, 2, 15).
        box.m_vSize = (hi - lo) * 0.5f;
        box.m_vCentre = (hi + lo) * 0.5f + QvVector3(0, 0, z);
        actor.m_vecFrameBoxes.push_back(box);
    }
    actor.m_vecBones.push_back(root);
    actor.m_iFrameCount = 9;
    qv_base::SPose show;
    show.m_strName = "show";
    show.m_iFirstFrame = 0;
    show.m_iLastFrame = 7;
    actor.m_mapPoses["show"] = show;
    qv_base::SPose wait;
    wait.m_strName = "wait";
    wait.m_iFirstFrame = 8;
    wait.m_iLastFrame = 8;
    actor.m_mapPoses["wait"] = wait;
    if (!actor.Build()) {
        if (error) *error = "cannot build the map mark model";
        return false;
    }
    // Released only now that Build has succeeded; from here on this function no longer deletes the
    // skin.
    qv_base::QV_VaSkin* made = skin.release();
    made->m_byOrigin = qv_base::QV_ObjectData::ORIGIN_EMBEDDED;
    actor.m_vecSkins.push_back(made);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (qv_base::qvSaveObjectData(path.string().c_str(), actor)) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}

// Joins one short tone per note, in the order given. The opening sound rises through the same
// three notes by which the closing sound falls.
std::string Wav(const std::vector<float>& notes) {
    std::vector<qv_audio::QvPcm> pieces;
    for (float f : notes) pieces.push_back(qv_audio::qvMakeTone(22050, 1, 0.07f, f, 0.35f));
    const std::vector<uint8_t> bytes = qv_audio::qvWriteWav(qv_audio::qvConcatPcm(pieces));
    return std::string(bytes.begin(), bytes.end());
}

// The characters' default settings with the map's opacity in its section
// (the section's other keys kept).
std::string WithMapOpacity(const fs::path& file) {
    // A missing file reads as empty, and the result is then just the new section. The stream is
    // closed on return, before the caller writes to the same path.
    std::ifstream in(file, std::ios::binary);
    std::string text, section;
    bool written = false;
    for (std::string line; std::getline(in, line);) {
        // Line ends come out as plain "\n", whatever the file had. The "\r" must go before the
        // section is compared, or a header from a CRLF file would never match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') section = line;
        // Drops the old value; the new one was already added right after the header. A second run
        // therefore gives the same text as the first.
        if (section == "[interface.basic.misc]" && line.rfind("MapVisible", 0) == 0) continue;
        text += line + "\n";
        if (line == "[interface.basic.misc]") {
            text += "MapVisible = 100\n";
            written = true;
        }
    }
    // No such section yet: trailing blank lines are cut to a single line end, so exactly one blank
    // line stands before the new header.
    if (!written) {
        while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
        text += "\n[interface.basic.misc]\nMapVisible = 100\n";
    }
    return text;
}

// The window's layout from the same geometry as the tables.
std::string Layout() {
    // The frames are 800 x 540, the size of the pictures, so PixelX and PixelY give positions
    // inside them without scaling. These sizes are written as literals: a change of PICTURE_W or
    // PICTURE_H must be repeated here.
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
         "<!--\n"
         "  The world map (made by qvres_sample from the map tables' geometry): the\n"
         "  window over the whole screen, one 800 x 540 picture frame per continent\n"
         "  and zone (hidden; the window shows one), the zones' region labels where\n"
         "  the regions lie, the continent's buttons over its zones' areas with a\n"
         "  check box each, the combo boxes, the zoom button, the player's and the\n"
         "  pointer's cell, the information box, and the layer's close button drawn\n"
         "  above the map. Outside the world layer, the creature hover hint.\n"
         "-->\n"
         "<Ui>\n"
         "  <Layer Name=\"layWorld\">\n"
         "    <Form Name=\"frmWorldMap\" Show=\"false\" Location=\"0,0,800,600\" Inherit=\"tplPanel\" BackgroundColor=\"#c0101820\" "
         "MouseEvent=\"false\">\n";
    for (const SSampleMapNode& c : SampleMapContinents()) {
        char frame[32];
        std::snprintf(frame, sizeof frame, "frmContinent%02d", c.id);
        x << "      <Form Name=\"" << frame << "\" Show=\"false\" Location=\"0,30,800,540\" Inherit=\"tplPanel\" "
             "BackgroundColor=\"#ff203040\" MouseEvent=\"true\" MouseMove=\"true\">\n";
        for (const SSampleMapNode& z : SampleMapZones()) {
            if (z.parent != c.id) continue;
            int n = 0;
            for (const SArea& a : AREAS) {
                if (a.zone != z.id) continue;
                // y2 is the area's upper edge, so it gives the top and y1 the bottom. Zone 1's
                // area becomes left 6, top 410, width 193 - 6 = 187 and height 537 - 410 = 127.
                const int left = PixelX(c, a.x1), top = PixelY(c, a.y2);
                const int w = PixelX(c, a.x2) - left, h = PixelY(c, a.y1) - top;
                // Tested before ++n below, so a zone gets one check box, in its first area,
                // however many buttons it has. Zone 2 gets ckbZone002 with btZone002_01 and
                // btZone002_02.
                if (n == 0)
                    x << "        <CheckButton Name=\"ckbZone" << (z.id < 10 ? "00" : z.id < 100 ? "0" : "") << z.id
                      << "\" Location=\"" << left + 2 << ',' << top + 2 << ",14,14\" Inherit=\"tplCheck\"/>\n";
                char name[32];
                std::snprintf(name, sizeof name, "btZone%03d_%02d", z.id, ++n);
                x << "        <Button Name=\"" << name << "\" Location=\"" << left << ',' << top << ',' << w << ','
                  << h << "\" BackgroundColor=\"#20ffffff\" MouseEvent=\"true\" MouseMove=\"true\"/>\n";
            }
        }
        x << "      </Form>\n";
    }
    for (const SSampleMapNode& z : SampleMapZones()) {
        char frame[32];
        std::snprintf(frame, sizeof frame, "frmZone%03d", z.id);
        x << "      <Form Name=\"" << frame << "\" Show=\"false\" Location=\"0,30,800,540\" Inherit=\"tplPanel\" "
             "BackgroundColor=\"#ff203040\" MouseEvent=\"true\" MouseMove=\"true\">\n";
        for (const SSampleMapNode& r : SampleMapRegions()) {
            if (r.parent != z.id) continue;
            // Eight pixels per byte of the name plus a margin of 12; a GBK character of two bytes
            // gets 16. Region 1 has 8 bytes, so 76 pixels, and its cell (-160, -160) lies at
            // 400,270 in zone 1, which puts the label at 362,260.
            const int w = int(std::string(r.name).size()) * 8 + 12;
            char name[32];
            std::snprintf(name, sizeof name, "lbRegion%04d", r.id);
            x << "        <Label Name=\"" << name << "\" Location=\"" << PixelX(z, r.minX) - w / 2 << ','
              << PixelY(z, r.minY) - 10 << ',' << w << ",20\" Text=\"" << r.name
              << "\" TextColor=\"#fffff0c0\" BackgroundColor=\"#80101010\" AlignCol=\"CENTER\" "
                 "AlignLine=\"CENTER\"/>\n";
        }
        x << "      </Form>\n";
    }
    x << "      <ComboBox Name=\"cbContinent\" Location=\"8,4,130,22\" Inherit=\"tplCombo\" EnableInput=\"false\"/>\n"
         "      <ComboBox Name=\"cbZone\" Location=\"146,4,130,22\" Inherit=\"tplCombo\" EnableInput=\"false\"/>\n"
         "      <Button Name=\"btZoomIn\" Location=\"284,4,60,22\" Inherit=\"tplButton\" Text=\"\xC8\xAB\xCD\xBC\"/>\n"
         "      <Label Name=\"lbUserPos\" Location=\"360,4,150,22\" TextColor=\"#ff60ff60\" AlignLine=\"CENTER\"/>\n"
         "      <Label Name=\"lbMousePos\" Location=\"520,4,150,22\" TextColor=\"#ffe0e0e0\" AlignLine=\"CENTER\"/>\n"
         "      <EditBox Name=\"edtInfo\" Location=\"8,574,400,22\" TextColor=\"#ffffe080\" EnableInput=\"false\" "
         "KeyboardEvent=\"false\" MouseEvent=\"false\"/>\n"
         "    </Form>\n"
         "    <Button Name=\"btClose\" Show=\"false\" Location=\"770,4,24,22\" Inherit=\"tplButton\" Text=\"X\"/>\n"
         "  </Layer>\n"
         "  <Form Name=\"wgtSceneHint\" Show=\"false\" Location=\"0,0,120,30\" Inherit=\"tplPanel\" BackgroundColor=\"#e0101010\">\n"
         "    <Anchors><Anchor point=\"TOP\" offset=\"0,36\"/><Anchor point=\"CENTERH\" relativePoint=\"CENTERH\"/>"
         "</Anchors>\n"
         "    <EditBox Name=\"edtText\" Location=\"6,6,108,18\" TextColor=\"#ffe0e0e0\" EnableInput=\"false\" "
         "KeyboardEvent=\"false\" MouseEvent=\"false\"/>\n"
         "  </Form>\n"
         "</Ui>\n";
    return x.str();
}

// The title row and every data row end in CRLF. Fields are joined by the caller without quoting,
// so a name must not contain a comma.
std::string Table(const char* title, const std::vector<std::string>& rows) {
    std::string text = std::string(title) + "\r\n";
    for (const std::string& row : rows) text += row + "\r\n";
    return text;
}

}  // namespace

const std::vector<SSampleMapNode>& SampleMapContinents() {
    // maxX is one past the last cell, 511, which makes the span 768 = 8 * 96; the height is 765 =
    // 9 * 85.
    static const std::vector<SSampleMapNode> nodes = {
        {1, 0, "\xD6\xD0\xD4\xAD", -256, -254, 512, 511},   // the whole sample world
    };
    return nodes;
}

const std::vector<SSampleMapNode>& SampleMapZones() {
    // The ids must match the zones in AREAS, or a picture shows no lit area and the continent no
    // button. Each rectangle encloses its zone's areas and meets the span rule: zone 3 is 528 = 8
    // * 66 by 360 = 9 * 40. Parts that reach beyond the world, such as zone 2 left of -256, are
    // painted dark.
    static const std::vector<SSampleMapNode> nodes = {
        {1, 1, "\xC7\xE0\xCA\xAF\xD5\xF2", -308, -259, -12, -61},             // the town
        {2, 1, "\xC4\xCF\xBD\xBC\xCC\xEF\xD2\xB0", -380, -256, 380, 257},      // the farms and the pond
        {3, 1, "\xB6\xAB\xC9\xBD\xC7\xF0\xC1\xEA", -14, -55, 514, 305},        // the hills
    };
    return nodes;
}

const std::vector<SSampleMapNode>& SampleMapRegions() {
    // The last two numbers are unused and stay 0, so these nodes must not be handed to PixelX or
    // PixelY as the picture's node, only as a cell to place. The parent is a zone id, and the cell
    // must lie inside that zone's rectangle for its label to fall on the picture.
    static const std::vector<SSampleMapNode> nodes = {
        {1, 1, "\xD5\xF2\xD6\xD0\xB9\xE3\xB3\xA1", -160, -160, 0, 0},
        {2, 1, "\xCE\xF7\xC3\xC5", -240, -120, 0, 0},
        {3, 2, "\xC2\xF3\xCC\xEF", 125, -130, 0, 0},
        {4, 2, "\xC1\xAB\xBB\xA8\xB3\xD8", -175, 175, 0, 0},
        {5, 3, "\xCB\xC9\xC1\xD6\xC6\xC2", 250, 125, 0, 0},
    };
    return nodes;
}

const std::vector<std::pair<std::string, std::string>>& SampleWorldMapTexts() {
    // Only handed out here; WriteSampleWorldMapData does not write it. The two %d take the cell's
    // x and y in that order.
    static const std::vector<std::pair<std::string, std::string>> texts = {
        // "Walking to %d,%d"
        {"msg_auto_walk1", "\xD7\xD4\xB6\xAF\xD1\xB0\xC2\xB7\xC7\xB0\xCD\xF9 %d,%d"},
    };
    return texts;
}

bool WriteSampleWorldMapData(const std::string& dataDir, std::string* error) {
    const fs::path data(dataDir);
    // Checked before anything is written, so a bad rectangle leaves no half-made set of tables.
    for (const auto* list : {&SampleMapContinents(), &SampleMapZones()})
        for (const SSampleMapNode& n : *list)
            if (!CheckSpans(n, error)) return false;

    std::vector<std::string> continents, zones, regions;
    for (const SSampleMapNode& c : SampleMapContinents())
        continents.push_back(std::to_string(c.id) + "," + c.name + "," + PictureName("continent", c.id) + "," +
                             Calibration(c, false));
    for (const SSampleMapNode& z : SampleMapZones())
        zones.push_back(std::to_string(z.id) + "," + std::to_string(z.parent) + "," + z.name + "," +
                        PictureName("zone", z.id) + "," + Calibration(z, z.id == 2));
    for (const SSampleMapNode& r : SampleMapRegions())
        regions.push_back(std::to_string(r.id) + "," + std::to_string(r.parent) + "," + r.name);
    const fs::path table = data / "local/common/table";
    if (!WriteBytes(table / "map_continent.csv", Table("id,name,background,psarea,snedtarea,scale", continents),
                    error) ||
        !WriteBytes(table / "map_zone.csv", Table("id,continentid,name,background,psarea,snedtarea,scale", zones),
                    error) ||
        !WriteBytes(table / "map_region.csv", Table("id,zoneid,name", regions), error))
        return false;

    // The pictures, painted from the sample world's walk cells.
    const fs::path world = data / "scene" / "sample";
    std::error_code ec;
    // Only world.ini is looked for: a world already there is kept and painted as it is.
    if (!fs::exists(world / "world.ini", ec) && !qvWriteSampleWorld(dataDir, error)) return false;
    KbxSceneMgr manager;
    // The manager takes the scene over when AdoptScene succeeds, so it is deleted here only when
    // refused. The manager must stay in scope until the last picture is painted.
    auto* scene = new KbxScene();
    if (!manager.AdoptScene(scene)) {
        delete scene;
        if (error) *error = "cannot start a scene";
        return false;
    }
    if (!qvLoadWorld(world.string(), *scene, error)) return false;
    for (const SSampleMapNode& c : SampleMapContinents())
        if (!SaveJpeg(data / "ui" / PictureName("continent", c.id), PaintPicture(*scene, c, 0), error)) return false;
    for (const SSampleMapNode& z : SampleMapZones())
        if (!SaveJpeg(data / "ui" / PictureName("zone", z.id), PaintPicture(*scene, z, z.id), error)) return false;

    // Every entry is built in memory before the loop writes the first. Each mark comes as a pair,
    // the name ending in "h" being the highlighted picture.
    const struct {
        const char* file;
        std::string bytes;
    } files[] = {
        {"ui/layout/world_map.xml", Layout()},
        {"ui/map_teammate.tga", MarkTga(0, false)},
        {"ui/map_teammateh.tga", MarkTga(0, true)},
        {"ui/Wmap011.tga", MarkTga(1, false)},
        {"ui/Wmap011h.tga", MarkTga(1, true)},
        {"ui/ky_npcdian.tga", MarkTga(2, false)},
        {"ui/ky_npcdianh.tga", MarkTga(2, true)},
        {"audio/world_map_open.wav", Wav({523.25f, 659.25f, 783.99f})},
        {"audio/world_map_close.wav", Wav({783.99f, 659.25f, 523.25f})},
    };
    for (const auto& f : files)
        if (!WriteBytes(data / f.file, f.bytes, error)) return false;
    // The settings are read and rewritten in place. WithMapOpacity returns the full text before
    // WriteBytes opens the file, which matters because opening it empties it.
    const fs::path settings = data / "local/cn/config/client_user.ini";
    return WriteMarkModel(data / "model/actor/ui_mapself.qva", error) &&
           WriteBytes(settings, WithMapOpacity(settings), error);
}
