// qvpresent_datagen: writes the presentation's appearance tables into the
// data directory's common tables: local/common/table/new_role_hair.csv and
// new_role_head.csv (every party, sex and number of the tables: skin
// "hair_<party><sex><n>" / "head_<party><sex><n>", a plain name), and
// ride.csv (the mounts of the sample data: model, riding pose, speed), and
// the display section "interface.basic.display" of the default character
// settings local/cn/config/client_user.ini (every key; the file's other
// sections, which other generators write, are kept). The rows are fixed, so
// every run writes the same bytes.
//   qvpresent_datagen DATA_DIR
#include "present_tables.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct SMount {
    const char* model;
    const char* pose;
    int speed;
};
constexpr SMount kMounts[] = {{"horse", "ride_horse", 220}, {"crane", "ride_crane", 260}, {"tiger", "ride_tiger", 240}};

std::string AppearanceTable(const char* kind, int count) {
    std::string text = std::string("party,sex,") + kind + "," + kind + "Skin," + kind + "Name\n";
    for (int party = 0; party < MAX_PARTY; ++party)
        for (int sex = 0; sex < MAX_SEX; ++sex)
            for (int n = 0; n < count; ++n) {
                char line[96];
                std::snprintf(line, sizeof(line), "%d,%d,%d,%s_%d%d%d,%s %d\n", party, sex, n, kind, party, sex, n,
                              kind, n + 1);
                text += line;
            }
    return text;
}

std::string RideTable() {
    std::string text = "model,ride_pose,speed\n";
    for (const SMount& mount : kMounts) {
        char line[96];
        std::snprintf(line, sizeof(line), "%s,%s,%d\n", mount.model, mount.pose, mount.speed);
        text += line;
    }
    return text;
}

// The display options a new character starts with: names, levels, blood
// bars and speech shown on the screen, the faction lines off.
constexpr const char* kDisplaySection =
    "[interface.basic.display]\n"
    "Use3DHud = 0\n"
    "ShowName = 1\n"
    "ShowSelfName = 1\n"
    "ShowNpcName = 1\n"
    "ShowLevel = 1\n"
    "ShowBlood = 1\n"
    "ShowTalk = 1\n"
    "ShowPetMasterName = 1\n"
    "ShowNpcBlood = 1\n"
    "ShowFaction = 0\n"
    "ShowFactionIcon = 0\n"
    "ShowFactionDuty = 0\n";

// The file's text with its display section replaced (or appended).
std::string WithDisplaySection(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string kept;
    bool inDisplay = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') inDisplay = line == "[interface.basic.display]";
        if (!inDisplay) kept += line + "\n";
    }
    while (kept.size() >= 2 && kept.compare(kept.size() - 2, 2, "\n\n") == 0) kept.pop_back();
    if (!kept.empty()) kept += "\n";
    return kept + kDisplaySection;
}

bool Write(const std::filesystem::path& file, const std::string& text) {
    FILE* out = std::fopen(file.c_str(), "wb");
    const bool ok = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out != nullptr && std::fclose(out) != 0) return false;
    if (!ok) std::fprintf(stderr, "qvpresent_datagen: cannot write %s\n", file.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::puts("usage: qvpresent_datagen DATA_DIR\n"
                  "writes DATA_DIR/local/common/table/new_role_hair.csv, new_role_head.csv and ride.csv, and the\n"
                  "section interface.basic.display of DATA_DIR/local/cn/config/client_user.ini");
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "qvpresent_datagen: unknown switch '%s' (qvpresent_datagen --help lists them)\n",
                         argv[i]);
            return 2;
        }
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvpresent_datagen DATA_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "local" / "common" / "table";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const bool ok = Write(dir / "new_role_hair.csv", AppearanceTable("hair", MAX_HAIR)) &&
                    Write(dir / "new_role_head.csv", AppearanceTable("head", MAX_HEAD)) &&
                    Write(dir / "ride.csv", RideTable());
    const std::filesystem::path config = std::filesystem::path(argv[1]) / "local" / "cn" / "config";
    std::filesystem::create_directories(config, ec);
    const bool settings = ok && Write(config / "client_user.ini", WithDisplaySection(config / "client_user.ini"));
    return settings ? 0 : 1;
}
