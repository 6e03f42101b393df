// Runs arbitrary bytes through the four chat chains made from small sample
// tables (the first byte picks the chain). Every parse must end, give no
// null control, and a display text no longer than the part of the input that
// is parsed (markup only shrinks, masks keep the length).
#include "gs_chat_chains.h"
#include "gs_chat_channel.h"
#include "qv_fuzz_fail.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <random>

namespace {

// A fixed, non-empty name, so emotes that need a target can run to their end.
class FuzzTalkTarget final : public IChatTalkTarget {
public:
    std::string GetTalkTarget() override { return "Bo"; }
};

// The emotes in both chain sets borrow the target, so it lives in the same object as they do.
struct SFuzzChains {
    FuzzTalkTarget target;
    CChatParseChains plain;
    CChatParseChains switched;
};

// Builds the chains on the first call and keeps them until the process ends, so later inputs pay
// no table loading.
const SFuzzChains& Chains() {
    static SFuzzChains* chains = [] {
        auto* made = new SFuzzChains;
        // The random suffix keeps fuzz processes running side by side out of each other's folder.
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("qv_fuzz_chat_chains_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir / "gs_chat");
        // Each temporary stream closes at the end of its statement, so the tables are fully
        // written before Init reads them.
        std::ofstream(dir / "gs_chat/channel_info.csv") << "ID,NetFlag,Shortcut1,Shortcut2\n1,3,/s ,/S \n2,5,/w ,\n";
        std::ofstream(dir / "gs_chat/emotion_replace.csv") << "ID,Target,Prefix1\n1,hug,/\n2,bow,/\n";
        std::ofstream(dir / "replace_text.csv") << "ID,Content,Prefix\n1,$N hugs $n.,e\n2,$N bows.,e\n";
        std::ofstream(dir / "banned_chat_and_name.csv") << "ID,Banned\n1,bad\n2,**\n3,\xB0\xA1\n4,*b\n5,#r\n";
        SChatChainSources sources;
        sources.strCommonDir = sources.strLocaleDir = sources.strLanguageDir = dir.string() + "/";
        if (!made->plain.Init(sources, &made->target))
            qv_fuzz::Fail("chat chains fuzz", "the sample tables do not load");
        // Init reads the switches during the call, so changing them here affects the second set
        // only.
        sources.bUserChatColor = sources.bUserChatFlash = true;
        if (!made->switched.Init(sources, &made->target))
            qv_fuzz::Fail("chat chains fuzz", "the sample tables do not load");
        std::filesystem::remove_all(dir);
        return made;
    }();
    return *chains;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const SFuzzChains& chains = Chains();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Bit 2 picks the set and the low two bits the chain: a first byte of 6 gives the switched
    // set's filtered system chain.
    const CChatParseChains& set = data[0] & 4 ? chains.switched : chains.plain;
    const CParseChain* chain = nullptr;
    switch (data[0] & 3) {
    case 0: chain = &set.GetPlayerChain(); break;
    case 1: chain = &set.GetSystemChain(); break;
    case 2: chain = &set.GetFilteredSystemChain(); break;
    default: chain = &set.GetSendChain(); break;
    }
    std::vector<CRefPtr<CControl>> list;
    chain->Parse(list, text);
    CNormalChannel channel(1);
    for (const CRefPtr<CControl>& control : list) {
        if (!control) qv_fuzz::Fail("chat chains fuzz", "a null control in the list");
        control->ApplyToChannel(&channel);
    }
    std::string plain;
    chain->Process(text, plain);
    if (plain.size() > text.size() || plain.size() > CHAT_PARSE_MAX_BYTES)
        qv_fuzz::Fail("chat chains fuzz", "the display text grew");
    // An emote's content comes from its template and may outgrow the input: "/hug" (4 bytes) gives
    // " hugs Bo." (9 bytes). The bound is therefore the parse limit plus some room, not the
    // input's size.
    if (channel.GetContent().size() > CHAT_PARSE_MAX_BYTES + 64)
        qv_fuzz::Fail("chat chains fuzz", "the content passes the cut");
    return 0;
}
