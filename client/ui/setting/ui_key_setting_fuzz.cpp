// Fuzz target: the key-name and binding-file readers of the key table over
// any bytes (long lines, bad hexadecimal, missing words, more rows than the
// table holds). The first byte chooses the reader; the table must stay
// consistent: every key of the key map is held by a slot of its row.
#include "ui_key_setting.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CUiKeySetting table;
    table.SetKeyStateSources([](uint8_t) { return false; }, [](uint8_t) { return false; });
    table.ParseVirtualKeyText("A 41\nB 42\nF1 70\nCTRL 11\n");
    if (data[0] & 1) {
        table.ParseVirtualKeyText(text);
        for (const auto& [code, name] : table.GetVirtualKeys())
            if (code < 0 || code > 0xFF || name.empty() || name.size() > CUiKeySetting::MAX_LINE_BYTES) std::abort();
    } else {
        table.ParseKeySettingText(text, key_setting_config_default);
        table.ParseKeySettingText(text, key_setting_config_account);
    }
    if (table.GetLineCount() > MAX_KEY_SETTING_LINE) std::abort();
    for (int i = 0; i < table.GetLineCount(); ++i) {
        const SKeySettingLine* line = table.GetLine(i);
        for (const SKeySettingLineItem& item : line->aItem) {
            if (item.pLine != line) std::abort();
            if (item.strKey != CUiKeySetting::UNSET && table.FindKeyLine(item.strKey) != line) std::abort();
        }
    }
    (void)table.Dump();
    return 0;
}
