// Runs arbitrary bytes through a name filter made from them: the first line
// is a table of banned words (one per line), the rest the text. The filter
// must end, keep the text's length (masks are as long as their words) and
// change only bytes of banned words into the mask.
#include "gs_chat_parse.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string words = input.substr(0, split == std::string::npos ? 0 : split);
    const std::string text = split == std::string::npos ? input : input.substr(split + 1);
    CParseChain chain;
    if (!chain.LoadBannedWordsFromText("Banned\n" + words)) chain.Append(std::make_shared<CDisplayContentParse>());
    std::string out;
    chain.Process(text, out);
    if (out.size() != text.size()) {
        std::fprintf(stderr, "chat parse fuzz: %zu bytes became %zu\n", text.size(), out.size());
        std::abort();
    }
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != text[i] && out[i] != '*') {
            std::fprintf(stderr, "chat parse fuzz: byte %zu changed to something other than the mask\n", i);
            std::abort();
        }
    }
    return 0;
}
