/*
 * Draws square icons pixel by pixel and saves them as BMP files under the data directory. One
 * picture is fixed; the others take their colours and shape from a hash of their name, so a name
 * gives the same tile each time. The names come from a scan of two CSV tables or from a short
 * built-in list, and qvWriteNamedIcons turns either into files. Pictures are drawn with row 0 at
 * the top and flipped just before saving. The writing functions return false with a reason in
 * error.
 */
#include "icon_gen.h"

#include "qvm_image.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

using namespace qv_base;

bool qvMakeIconImage(QvmImage& image) {
    // Dropping the old pixels first lets a caller pass an image that is already in use.
    image.FreeData();
    if (!image.Create(QV_ICON_SIDE, QV_ICON_SIDE, false)) return false;
    // The mean of the first and last pixel index: a side of 32 would give 15.5, between two
    // pixels, which keeps the picture symmetric.
    const float centre = (QV_ICON_SIDE - 1) / 2.0f;
    for (int y = 0; y < QV_ICON_SIDE; ++y) {
        for (int x = 0; x < QV_ICON_SIDE; ++x) {
            const float d = std::hypot(float(x) - centre, float(y) - centre);
            uint8_t r = 0x18, g = 0x20, b = 0x30;   // the field
            // Pixels from 5 up to 10 away match neither branch and keep the field colour, which
            // leaves a gap between centre and ring.
            if (d >= 10.0f && d < 14.5f) {
                r = 0x20, g = 0xC0, b = 0x50;       // the ring
            } else if (d < 5.0f) {
                r = 0xF0, g = 0xC0, b = 0x30;       // the centre
            }
            // Four bytes a pixel in the order red, green, blue, alpha, with no padding between
            // rows.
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

namespace {

// FNV-1a over the name: the tile's colours and mark follow from it.
uint32_t NameHash(const std::string& name) {
    uint32_t h = 2166136261u;
    // The unsigned char keeps bytes above 0x7F from being sign-extended, and the product wraps at
    // 32 bits.
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

// The name becomes part of a file path, so dots, slashes and spaces are refused. "ic_it068"
// passes, while "ic_" alone is too short.
bool IsIconName(const std::string& cell) {
    if (cell.size() <= 3 || cell.compare(0, 3, "ic_") != 0) return false;
    for (unsigned char c : cell)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

}  // namespace

bool qvMakeTableIcon(const std::string& name, QvmImage& image) {
    image.FreeData();
    if (name.empty() || !image.Create(QV_ICON_SIDE, QV_ICON_SIDE, false)) return false;
    const uint32_t h = NameHash(name);
    // Six bits for each channel give 0x30 to 0x6F, a dark ground.
    const uint8_t ground[3] = {uint8_t(0x30 + (h & 0x3F)), uint8_t(0x30 + ((h >> 6) & 0x3F)), uint8_t(0x30 + ((h >> 12) & 0x3F))};
    // The mask adds 0x5F at most, so a channel ends at 0xFF without overflowing. Starting at 0xA0
    // keeps the mark lighter than any ground.
    const uint8_t mark[3] = {uint8_t(0xA0 + ((h >> 18) & 0x5F)), uint8_t(0xA0 + ((h >> 23) & 0x5F)), 0xE0};
    const int shape = int((h >> 28) & 3);   // a bar, a cross, a ring or a diamond
    const float centre = (QV_ICON_SIDE - 1) / 2.0f;
    for (int y = 0; y < QV_ICON_SIDE; ++y) {
        for (int x = 0; x < QV_ICON_SIDE; ++x) {
            const float dx = float(x) - centre, dy = float(y) - centre;
            const bool edge = x < 2 || y < 2 || x >= QV_ICON_SIDE - 2 || y >= QV_ICON_SIDE - 2;
            bool marked = false;
            switch (shape) {
                case 0: marked = std::fabs(dy) < 3.0f && std::fabs(dx) < 10.0f; break;
                case 1: marked = (std::fabs(dx) < 2.5f || std::fabs(dy) < 2.5f) && std::hypot(dx, dy) < 11.0f; break;
                case 2: marked = std::hypot(dx, dy) >= 6.0f && std::hypot(dx, dy) < 10.0f; break;
                default: marked = std::fabs(dx) + std::fabs(dy) < 10.0f; break;
            }
            uint8_t* p = image.data + (size_t(y) * QV_ICON_SIDE + size_t(x)) * 4;
            const uint8_t* c = edge ? mark : marked ? mark : ground;
            // The two-pixel frame has one fixed colour on every tile and wins over the mark.
            p[0] = edge ? 0xD0 : c[0];
            p[1] = edge ? 0xB0 : c[1];
            p[2] = edge ? 0x60 : c[2];
            p[3] = 0xFF;
        }
    }
    image.loaded = true;
    return true;
}

// The set removes repeats and sorts the names, so the order does not depend on the tables' rows. A
// table that cannot be opened adds nothing and raises no error.
std::vector<std::string> qvTableIconNames(const std::string& dataDir) {
    std::set<std::string> names;
    for (const char* table : {"/local/common/table/item.csv", "/local/common/table/skill.csv"}) {
        std::ifstream in(dataDir + table, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            // Binary mode keeps the carriage return of CRLF files. Left in place, it would make
            // IsIconName refuse the last cell of a row.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::istringstream cells(line);
            // Splits at every comma without any quoting rules, so a cell in quotation marks does
            // not pass as a name.
            for (std::string cell; std::getline(cells, cell, ',');)
                if (IsIconName(cell)) names.insert(cell);
        }
    }
    return {names.begin(), names.end()};
}

// When the tables yield no names this succeeds with written at 0.
bool qvWriteTableIcons(const std::string& dataDir, int& written, std::string& error) {
    return qvWriteNamedIcons(dataDir, qvTableIconNames(dataDir), written, error);
}

// Most of these lack the "ic_" prefix, so the table scan would not pick them up. The list is built
// on the first call and the reference stays valid afterwards.
const std::vector<std::string>& qvWindowIconNames() {
    // The warehouse's rented-bag buttons; the god practice form's two items,
    // each with its "dis_" picture for when the bags hold none.
    static const std::vector<std::string> names = {"ic_it068",        "zixuanguo",          "dis_zixuanguo",
                                                   "yuanlingjinghun", "dis_yuanlingjinghun"};
    return names;
}

// Stops at the first failure, with written holding the number of files saved until then. The "ui"
// directory is not made here and has to exist.
bool qvWriteNamedIcons(const std::string& dataDir, const std::vector<std::string>& names, int& written,
                       std::string& error) {
    written = 0;
    for (const std::string& name : names) {
        QvmImage image;
        if (!qvMakeTableIcon(name, image)) {
            error = "cannot make the icon " + name;
            return false;
        }
        image.FlipVertical(true);
        const std::string path = dataDir + "/ui/" + name + ".bmp";
        if (!qvmSaveBmpFile(path.c_str(), &image)) {
            error = "cannot write " + path;
            return false;
        }
        ++written;
    }
    return true;
}
