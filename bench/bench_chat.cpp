// The chat parse chains on the lines players send: the worst line of 1024
// bytes (every few bytes a banned word, a colour alias, a line break, a face,
// a literal "#" or a double-byte character) through the player chain of a
// table of 2000 banned words, with the colour and flash switches off and on.
// The goal is under 0.5 ms per line. Beside it: masking a 16-byte name
// through the banned-word chain the other windows use.
#include "gs_chat_chains.h"

#include "qv_bench.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 2000 words from a fixed seed: Latin words of 3 to 8 letters and words of
// two or three double-byte characters.
std::vector<std::string> BannedWords() {
    std::vector<std::string> words;
    uint32_t seed = 20261216u;
    auto next = [&seed](uint32_t range) {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) % range;
    };
    while (words.size() < 2000) {
        std::string word;
        if (next(4) != 0) {
            const uint32_t length = 3 + next(6);
            for (uint32_t i = 0; i < length; ++i) word += char('a' + next(26));
        } else {
            const uint32_t length = 2 + next(2);
            for (uint32_t i = 0; i < length; ++i) {
                word += char(0xB0 + next(0x48));
                word += char(0xA1 + next(0x5E));
            }
        }
        words.push_back(word);
    }
    return words;
}

struct SChatBench {
    CChatParseChains plain;
    CChatParseChains switched;
    std::string line;
};

const SChatBench& Bench() {
    static const SChatBench* bench = [] {
        auto* made = new SChatBench;
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv_bench_chat";
        std::filesystem::create_directories(dir / "gs_chat");
        const std::vector<std::string> words = BannedWords();
        std::ofstream(dir / "gs_chat/channel_info.csv") << "ID,NetFlag,Shortcut1,Shortcut2\n1,1,/s ,/S \n";
        std::ofstream(dir / "gs_chat/emotion_replace.csv") << "ID,Target,Prefix1\n1,hug,/\n";
        std::ofstream(dir / "replace_text.csv") << "ID,Content,Prefix\n1,$N hugs $n.,e\n";
        {
            std::ofstream banned(dir / "banned_chat_and_name.csv");
            banned << "ID,Banned\n";
            for (size_t i = 0; i < words.size(); ++i) banned << i + 1 << "," << words[i] << "\n";
        }
        SChatChainSources sources;
        sources.strCommonDir = sources.strLocaleDir = sources.strLanguageDir = dir.string() + "/";
        if (!made->plain.Init(sources, nullptr) || !LoadBannedWordChain(sources.strLocaleDir)) return made;
        sources.bUserChatColor = sources.bUserChatFlash = true;
        if (!made->switched.Init(sources, nullptr)) return made;
        std::filesystem::remove_all(dir);
        const char* const tokens[] = {"#R", "#r", "#12", "##", "\xB0\xA1", "#b", "#c00ff00", "#n", "x "};
        for (size_t i = 0; made->line.size() < 1024; ++i) {
            const std::string piece = i % 2 ? std::string(tokens[i / 2 % 9]) : words[i * 37 % words.size()];
            if (made->line.size() + piece.size() > 1024) break;
            made->line += piece;
        }
        made->line.resize(1024, 'z');
        return made;
    }();
    return *bench;
}

void ParseLine(benchmark::State& state, const CParseChain& chain) {
    const std::string& line = Bench().line;
    std::vector<CRefPtr<CControl>> list;
    for (auto _ : state) {
        list.clear();
        chain.Parse(list, line);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["controls"] = double(list.size());
}

void BM_PlayerChainWorstLine(benchmark::State& state) { ParseLine(state, Bench().plain.GetPlayerChain()); }
BENCHMARK(BM_PlayerChainWorstLine)->Unit(benchmark::kMicrosecond);

void BM_PlayerChainWorstLineWithSwitches(benchmark::State& state) {
    ParseLine(state, Bench().switched.GetPlayerChain());
}
BENCHMARK(BM_PlayerChainWorstLineWithSwitches)->Unit(benchmark::kMicrosecond);

void BM_MaskName(benchmark::State& state) {
    (void)Bench();
    const std::string name = "\xB9\xDC\xC0\xED" "abcdefgh" "\xB0\xA1\xB0\xA1";   // 16 bytes
    std::string out;
    for (auto _ : state) {
        g_BannedWordChain.Process(name, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MaskName)->Unit(benchmark::kMicrosecond);

}  // namespace
