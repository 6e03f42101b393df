// Builds the chat channels and chains from four arbitrary tables (the input split at zero
// bytes: channels, emotes, banned words, emote texts, then a line) and runs
// the line through every chain. Loading must refuse or succeed without harm,
// and every chain made must end on the line.
#include "gs_chat_chains.h"
#include "gs_chat_channel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <random>
#include <vector>

namespace {

class TablesTalkTarget final : public IChatTalkTarget {
public:
    std::string GetTalkTarget() override { return "$n"; }
};

const std::filesystem::path& TablesDir() {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("qv_fuzz_chat_tables_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(made / "gs_chat");
        return made;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t zero = input.find('\0', from);
        parts.push_back(input.substr(from, zero == std::string::npos ? std::string::npos : zero - from));
        from = zero == std::string::npos ? input.size() : zero + 1;
    }
    const std::string line = input.substr(from);
    const std::filesystem::path& dir = TablesDir();
    const char* const names[] = {"gs_chat/channel_info.csv", "gs_chat/emotion_replace.csv", "banned_chat_and_name.csv",
                                 "replace_text.csv"};
    for (int i = 0; i < 4; ++i) std::ofstream(dir / names[i], std::ios::binary) << parts[size_t(i)];
    SChatChainSources sources;
    sources.strCommonDir = sources.strLocaleDir = sources.strLanguageDir = dir.string() + "/";
    sources.bUserChatColor = sources.bUserChatFlash = (size & 1) != 0;
    // The channel table makes its prototypes or refuses whole.
    if (LoadChannelTable(dir.string() + "/")) {
        for (const CRefPtr<CChannel>& prototype : GetChannelPrototypes()) {
            if (!prototype || !CreateChannel(prototype->GetId())) {
                std::fprintf(stderr, "chat tables fuzz: a prototype that cannot be cloned\n");
                std::abort();
            }
        }
    }
    ReleaseChannelTable();
    TablesTalkTarget target;
    CChatParseChains chains;
    if (!chains.Init(sources, &target)) return 0;
    for (const CParseChain* chain : {&chains.GetSendChain(), &chains.GetPlayerChain(), &chains.GetSystemChain(),
                                     &chains.GetFilteredSystemChain()}) {
        std::vector<CRefPtr<CControl>> list;
        chain->Parse(list, line);
        CNormalChannel channel(1);
        for (const CRefPtr<CControl>& control : list) {
            if (!control) {
                std::fprintf(stderr, "chat tables fuzz: a null control\n");
                std::abort();
            }
            control->ApplyToChannel(&channel);
        }
    }
    return 0;
}
