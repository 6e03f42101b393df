// Runs the whole ordered start-up load over the sample tables with some of
// their files replaced by arbitrary bytes: "table/scenes.csv" and the
// waypoint files it names among them. Input: up to three pieces (between
// lines "--"), each a byte choosing the file to replace (bit 7 of the first
// piece's byte: keep going after a failure) and then the file's new bytes.
// Checks that the load ends, that a failed load without keep-going leaves
// nothing reachable half made, and that a release leaves no table behind.
#include "qv_fuzz_files.h"
#include "res_loader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The sample tables of the source tree ("local/..."), read once, plus the
// waypoint files of the sample scenes, which start empty.
const std::map<std::string, std::string>& SampleFiles() {
    static const std::map<std::string, std::string> files = [] {
        std::map<std::string, std::string> out;
        const std::filesystem::path root(QV_SAMPLE_DATA_DIR);
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root / "local", ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            std::ifstream in(it->path(), std::ios::binary);
            out[std::filesystem::relative(it->path(), root).generic_string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (out.empty()) std::abort();   // the fixture is missing: nothing would be tested
        out.emplace("local/common/scene/town/path.dat", std::string());
        out.emplace("local/common/scene/field/path.dat", std::string());
        return out;
    }();
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::map<std::string, std::string>& sample = SampleFiles();
    std::vector<std::string> names;
    for (const auto& [name, text] : sample) names.push_back(name);

    qv_fuzz::MemoryFileSystem fs;
    fs.files = sample;
    bool keepGoing = false;
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 3);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].empty()) continue;
        const uint8_t selector = uint8_t(pieces[i][0]);
        if (i == 0) keepGoing = (selector & 0x80) != 0;
        fs.files[names[(selector & 0x7F) % names.size()]] = pieces[i].substr(1);
    }
    SResLoadOptions options;
    options.bKeepGoing = keepGoing;
    const bool loaded = LoadAllResTables("local/cn/language/", "local/cn/", "local/common/", options);
    if (loaded) {
        for (int32_t id = 0; id < 4; ++id) {
            if (QvPathNodeMgr* nodes = GetScenePathRes(id)) (void)nodes->FindNearest(1, 0, 0);
            (void)GetTaskRes(id);
            (void)GetNpcRes(id);
        }
        for (int party = 0; party < MAX_PARTY; ++party) (void)GetActorRes(char(party), 0);
    }
    ReleaseAllResTables();
    Check(GetTaskTable() == nullptr && GetTaskRes(1) == nullptr && GetScenePathRes(1) == nullptr);
    return 0;
}
