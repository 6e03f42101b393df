#pragma once
// Helpers of the scene-area, region and PK area tests: a host that records
// what the managers ask of the client, on a clock the test steps, and a scene
// of a block grid with a block-set name. Tables are written into a scratch folder.
#include "kbxb_scene.h"
#include "present_area_host.h"

#include <map>
#include <string>
#include <vector>

namespace area_test {

class CFakeAreaHost final : public IPresentAreaHost {
public:
    uint32_t seconds = 1000;
    uint32_t ms = 50000;
    int32_t rand = 30;
    std::vector<std::string> lines;   // "play x", "title x", "icon x", "release icon 3"
    std::vector<std::string> musicFiles;
    std::vector<int32_t> warZones;
    uint32_t nextIcon = 1;

    uint32_t NowSeconds() const override { return seconds; }
    uint32_t NowMs() const override { return ms; }
    bool MusicFileExists(const char* file) override {
        for (const auto& f : musicFiles)
            if (f == file) return true;
        return false;
    }
    bool PlayMusic(const char* file) override {
        lines.push_back(std::string("play ") + file);
        return true;
    }
    void ShowAreaTitle(const char* text) override { lines.push_back(std::string("title ") + text); }
    bool IsWarZone(int32_t zone) override {
        for (int32_t z : warZones)
            if (z == zone) return true;
        return false;
    }
    std::string MessageText(const char* key) override { return std::string("<") + key + ">"; }
    int32_t RandRange(int32_t upper, int32_t lower) override {
        return rand < lower ? lower : (rand >= upper ? upper - 1 : rand);
    }
    uint32_t LoadHeadIcon(const char* name) override {
        lines.push_back(std::string("icon ") + name);
        return nextIcon++;
    }
    void ReleaseHeadIcon(uint32_t handle) override { lines.push_back("release icon " + std::to_string(handle)); }
};

// A 2 x 2 block scene with its origin at block (0, 0) and the block set `name`.
inline void MakeScene(KbxScene& scene, const char* name) {
    (void)scene.AllocBlockMaps(2, 2, 0, 0);
    (void)scene.SetFileName((std::string("scene/") + name + "/" + name + ".scn").c_str());
}

// World centre of a walk cell.
inline float Cell(int32_t cell) { return (float(cell) + 0.5f) * 20.0f; }

}  // namespace area_test
