// Loads an ini file that refers to others ("@>file:section:key:default") and
// merges a second one into it, all read through an in-memory file system
// with language tokens translated. The input is cut at lines "--" into
// main.ini, a.ini and b.ini. A refused merge must leave the document as it
// was; an accepted one must hold b.ini's last text for every plain text key.
#include "qv_fuzz_files.h"
#include "qv_ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <utility>

namespace {

std::deque<std::string>& ConfigLookupTexts() {
    static std::deque<std::string> texts;
    return texts;
}

// Keys starting with 'X' have no text; a few keys answer texts that break
// lines, open quotes or refer to other files; the rest answer themselves twice.
const char* ConfigLookup(const char* key) {
    const std::string k = key;
    if (k.empty() || k[0] == 'X') return nullptr;
    std::string text;
    if (k == "nl") text = "\n[t]\nk = 1\n";
    else if (k == "q") text = "\"";
    else if (k == "ref") text = "@>a.ini:s:k:none";
    else if (k == "self") text = "@>main.ini:s:k:loop";
    else text = k + k;
    ConfigLookupTexts().push_back(std::move(text));
    return ConfigLookupTexts().back().c_str();
}

std::string Fold(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return out;
}

std::string ConfigDump(qv_base::QvIni& ini) {
    std::string out;
    for (int32_t s = 0; s < ini.GetSectionCount(); ++s) {
        qv_base::QvIniSection* section = ini.SectionAt(s);
        out += "[" + section->GetName() + "]\n";
        for (int32_t i = 0; i < section->GetItemCount(); ++i) {
            const qv_base::QvIniItem* item = section->ItemAt(i);
            out += item->GetName() + "|" + std::to_string(item->GetType()) + "|" + item->GetValue() + "\n";
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 3);
    qv_fuzz::MemoryFileSystem fs;
    const char* const names[] = {"main.ini", "a.ini", "b.ini"};
    for (size_t i = 0; i < pieces.size(); ++i) fs.files[names[i]] = pieces[i];
    ConfigLookupTexts().clear();

    qv_base::QvIni ini;
    if (!ini.LoadFromFile("main.ini", ConfigLookup, nullptr, false)) {
        if (!*ini.GetErrorText()) abort();   // every refusal says why
        return 0;
    }
    const std::string before = ConfigDump(ini);
    if (!ini.Merge("b.ini", ConfigLookup)) {
        if (ConfigDump(ini) != before) abort();
        return 0;
    }
    // What b.ini reads as on its own: the last plain text of each key wins.
    qv_base::QvIni other;
    if (!other.LoadFromFile("b.ini", ConfigLookup)) abort();
    std::map<std::pair<std::string, std::string>, const qv_base::QvIniItem*> last;
    for (int32_t s = 0; s < other.GetSectionCount(); ++s) {
        qv_base::QvIniSection* section = other.SectionAt(s);
        if (section->GetName().empty()) continue;
        for (int32_t i = 0; i < section->GetItemCount(); ++i) {
            const qv_base::QvIniItem* item = section->ItemAt(i);
            last[{Fold(section->GetName()), Fold(item->GetName())}] = item;
        }
    }
    for (const auto& [place, item] : last) {
        if (item->GetType() != qv_base::QV_INI_STRING || item->GetValue().rfind("@>", 0) == 0) continue;
        const char* merged = ini.GetString(place.first.c_str(), place.second.c_str());
        if (!merged || item->GetValue() != merged) abort();
    }
    (void)ini.ToString();
    return 0;
}
