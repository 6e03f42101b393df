#include "chat_window_sample_data.h"

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;   // row 0 at the top
    Picture(int w, int h) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4, 0) {}
    void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
};

bool WriteFile(const std::filesystem::path& path, const std::string& bytes, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (out) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}

// Uncompressed 32-bit TGA with eight alpha bits, rows bottom up.
std::string Tga(const Picture& picture) {
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(picture.width & 0xFF), out[13] = char(picture.width >> 8);
    out[14] = char(picture.height & 0xFF), out[15] = char(picture.height >> 8);
    out[16] = 32;
    out[17] = 8;
    for (int y = picture.height - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
            out += char(p[2]), out += char(p[1]), out += char(p[0]), out += char(p[3]);
        }
    }
    return out;
}

// Faces 2, 5 and 8 wink in their second frame.
bool IsAnimated(int id) { return id % 3 == 2; }

// One face at (left, top): a disc in the face's colour with two dark eyes
// (the right one shut in a wink frame) and a mouth of the face's kind.
void DrawFace(Picture& sheet, int left, int top, int id, bool wink) {
    unsigned char rgb[3];
    ChatFaceColor(id, rgb);
    const int c = CHAT_FACE_SIZE / 2;
    for (int y = 0; y < CHAT_FACE_SIZE; ++y) {
        for (int x = 0; x < CHAT_FACE_SIZE; ++x) {
            const int dx = 2 * x + 1 - CHAT_FACE_SIZE, dy = 2 * y + 1 - CHAT_FACE_SIZE;
            if (dx * dx + dy * dy <= (CHAT_FACE_SIZE - 1) * (CHAT_FACE_SIZE - 1))
                sheet.Put(left + x, top + y, rgb[0], rgb[1], rgb[2]);
        }
    }
    for (int y = 6; y <= 8; ++y) {
        sheet.Put(left + 6, top + y, 0x20, 0x20, 0x20);
        if (!wink) sheet.Put(left + 13, top + y, 0x20, 0x20, 0x20);
    }
    if (wink) sheet.Put(left + 12, top + 8, 0x20, 0x20, 0x20), sheet.Put(left + 14, top + 8, 0x20, 0x20, 0x20);
    for (int x = 6; x <= 13; ++x) {
        const int curve = (id % 2 == 0) ? (x - c) * (x - c) / 8 : -((x - c) * (x - c) / 8);
        sheet.Put(left + x, top + 14 - curve, 0x60, 0x10, 0x10);
    }
}

std::string FaceTable() {
    std::string text = "ID,ImageName,SourcePosition,Size,TargetPosition\r\n";
    for (int id = 1; id <= CHAT_FACE_COUNT; ++id) {
        const int x = (id - 1) * CHAT_FACE_SIZE;
        std::string source = std::to_string(x) + ";0";
        if (IsAnimated(id)) source += ";" + std::to_string(x) + ";" + std::to_string(CHAT_FACE_SIZE);
        // The picker: two rows of four buttons, 22 pixels apart.
        const int column = (id - 1) % 4, row = (id - 1) / 4;
        text += std::to_string(id) + ",chat_face.tga," + source + "," + std::to_string(CHAT_FACE_SIZE) + ";" +
                std::to_string(CHAT_FACE_SIZE) + "," + std::to_string(4 + column * 22) + ";" +
                std::to_string(4 + row * 22) + "\r\n";
    }
    return text;
}

}  // namespace

void ChatFaceColor(int id, unsigned char rgb[3]) {
    static const unsigned char colors[CHAT_FACE_COUNT][3] = {
        {0xf8, 0xd0, 0x30}, {0xf0, 0x90, 0x30}, {0x70, 0xc8, 0xf0}, {0xf0, 0x70, 0x90},
        {0x80, 0xe0, 0x60}, {0xc0, 0x90, 0xf0}, {0xf0, 0xf0, 0xa0}, {0xe0, 0x50, 0x40}};
    const int i = (id - 1 + CHAT_FACE_COUNT) % CHAT_FACE_COUNT;
    rgb[0] = colors[i][0], rgb[1] = colors[i][1], rgb[2] = colors[i][2];
}

bool WriteSampleChatWindowData(const std::string& dataDir, std::string* error) {
    const std::filesystem::path root(dataDir);
    // The tabs: everything (the system channel's box locked), and private
    // talk, which hides nearby speech, team, guild, world and loudspeaker
    // lines and sends on the private channel.
    const std::string pages =
        "ID,UiName,FilterList,ForbidChange,SendChannel\r\n"
        "1,\xD7\xDB\xBA\xCF,,7,1\r\n"
        "2,\xCB\xBD\xC1\xC4,1;2;3;10;14,5;7,5\r\n";
    Picture faces(CHAT_FACE_COUNT * CHAT_FACE_SIZE, 2 * CHAT_FACE_SIZE);
    for (int id = 1; id <= CHAT_FACE_COUNT; ++id) {
        DrawFace(faces, (id - 1) * CHAT_FACE_SIZE, 0, id, false);
        if (IsAnimated(id)) DrawFace(faces, (id - 1) * CHAT_FACE_SIZE, CHAT_FACE_SIZE, id, true);
    }
    // The highlight: a gold frame round a light centre where the roll
    // button's picture is cut out; the rest of the sheet stays clear.
    Picture highlight(256, 256);
    for (int y = 168; y <= 187; ++y) {
        for (int x = 143; x <= 163; ++x) {
            const bool edge = y == 168 || y == 187 || x == 143 || x == 163;
            if (edge) {
                highlight.Put(x, y, 0xf0, 0xc0, 0x40);
            } else {
                highlight.Put(x, y, 0xff, 0xf0, 0xa0, 0xa0);
            }
        }
    }
    return WriteFile(root / "local/common/gs_chat/channel_page.csv", pages, error) &&
           WriteFile(root / "local/common/gs_chat/face_info.csv", FaceTable(), error) &&
           WriteFile(root / "ui/chat_face.tga", Tga(faces), error) &&
           WriteFile(root / "ui/ky_001.tga", Tga(highlight), error);
}
