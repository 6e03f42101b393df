// The shortcut bars fed arbitrary "s2c_shortcut" blocks (count and 16-byte
// records). Nothing may crash or read past the block; what the bars keep
// must write back as a block that loads into fresh bars as the same block.
#include "game_user.h"
#include "ui_shortcut.h"

#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CGameUser* user = new CGameUser();   // the local player the bars fill slots for
    CUiShortcut bars;
    bars.SetUserLookup([]() { return user; });
    (void)bars.LoadBlock(std::span<const uint8_t>(data, size));
    const std::vector<uint8_t> first = bars.MakeShortcutBlock();
    if (first.size() < 2 || (first.size() - 2) % CUiShortcut::RECORD_SIZE != 0) std::abort();
    CUiShortcut again;
    again.SetUserLookup([]() { return user; });
    if (!again.LoadBlock(first) || again.MakeShortcutBlock() != first) std::abort();
    return 0;
}
