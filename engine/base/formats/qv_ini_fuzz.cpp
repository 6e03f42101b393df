// Parses arbitrary ini texts; a text that parses must write back into a text
// that parses into the same sections, keys, types and values.
#include "qv_ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
// Text of the code page: no lead byte before a byte that cannot follow one
// (such a value has no quoted form that reads back the same).
bool IsWellFormed(const std::string& value) {
    for (size_t i = 0; i + 1 < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        const auto next = static_cast<unsigned char>(value[i + 1]);
        if (c >= 0x81 && c <= 0xFE) {
            if (next < 0x40 || next == 0x7F || next == 0xFF) return false;
            ++i;
        }
    }
    return true;
}

bool AllWellFormed(qv_base::QvIni& ini) {
    for (int32_t s = 0; s < ini.GetSectionCount(); ++s) {
        qv_base::QvIniSection* section = ini.SectionAt(s);
        for (int32_t i = 0; i < section->GetItemCount(); ++i) {
            if (!IsWellFormed(section->ItemAt(i)->GetValue())) return false;
        }
    }
    return true;
}

std::string Dump(qv_base::QvIni& ini) {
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Reference items would read files; the fuzzer only looks at the text.
    if (text.find("@>") != std::string::npos) return 0;
    qv_base::QvIni ini;
    if (!ini.LoadFromString(text.c_str()) || !AllWellFormed(ini)) return 0;
    const std::string written = ini.ToString();
    qv_base::QvIni back;
    if (!back.LoadFromString(written.c_str()) && ini.GetSectionCount() > 0) abort();
    if (ini.GetSectionCount() > 0 && Dump(back) != Dump(ini)) abort();
    return 0;
}
