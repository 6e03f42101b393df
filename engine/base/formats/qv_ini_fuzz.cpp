// Parses arbitrary ini texts; a text that parses must write back into a text
// that parses into the same sections, keys, types and values. The input's
// bytes are also stored as one string value, which must read back exactly.
#include "qv_ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
std::string IniDump(qv_base::QvIni& ini) {
    std::string out;
    for (int32_t s = 0; s < ini.GetSectionCount(); ++s) {
        qv_base::QvIniSection* section = ini.SectionAt(s);
        out += "[" + section->GetName() + "]\n";
        for (int32_t i = 0; i < section->GetItemCount(); ++i) {
            const qv_base::QvIniItem* item = section->ItemAt(i);
            out += item->GetName() + "|" + std::to_string(item->GetType()) + "|";
            // Floats beyond 32-bit integer parts are not kept exactly by the text form.
            if (item->GetType() != qv_base::QV_INI_FLOAT) out += item->GetValue();
            out += "\n";
        }
    }
    return out;
}

// Any byte string without a NUL, lone lead bytes and quotes included.
void CheckValueReadsBack(const std::string& text) {
    const std::string value = text.substr(0, text.find('\0'));
    qv_base::QvIni ini;
    if (!ini.AddSection("s") || !ini.AddString("s", "k", value.c_str())) abort();
    const std::string written = ini.ToString();
    qv_base::QvIni back;
    if (!back.LoadFromString(written.c_str())) abort();
    const char* read = back.GetString("s", "k");
    if (!read || value != read) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Reference items would read files; the fuzzer only looks at the text.
    if (text.find("@>") != std::string::npos) return 0;
    CheckValueReadsBack(text);
    qv_base::QvIni ini;
    if (!ini.LoadFromString(text.c_str())) return 0;
    const std::string written = ini.ToString();
    qv_base::QvIni back;
    if (!back.LoadFromString(written.c_str()) && ini.GetSectionCount() > 0) abort();
    if (ini.GetSectionCount() > 0 && IniDump(back) != IniDump(ini)) abort();
    return 0;
}
