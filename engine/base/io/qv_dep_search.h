#pragma once
// QvDepSearch: an index of the files in a set of search directories by their
// lower-case base name, so a texture can be found by its bare name. Files with
// a registered extension are indexed when a directory is added; a name not in
// the index is probed on demand. The first file of a name wins; later ones are
// logged as conflicts. Lists and probes through the engine's current file
// system. Main thread.
#include <cstdint>
#include <functional>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv_base {

struct SDepSearchEntry {
    int32_t m_iIndex = 0;
    char m_szPath[260] = {};   // search directory and file name
    char m_szName[60] = {};    // lower-case base name, the key
    char m_szExt[10] = {};     // lower-case extension without dot
};

class QvDepSearch {
public:
    QvDepSearch() = default;
    QvDepSearch(const QvDepSearch&) = delete;
    QvDepSearch& operator=(const QvDepSearch&) = delete;

    // Switches to indexing by extension; ext without dot, any case.
    void AddExtension(const char* ext);
    // Appends a directory (a separator is added when missing) and indexes it.
    void AddSearchDir(const char* dir);
    // Empties the index and indexes every directory again, in order.
    void Rescan();
    // By bare name, or by a path whose directory and extension are ignored.
    const SDepSearchEntry* Find(const char* name);
    const char* FindPath(const char* name);
    // index within 0 .. GetCount() - 1 (asserted).
    const SDepSearchEntry& GetEntry(int32_t index) const;
    int32_t GetCount() const { return int32_t(m_arrEntries.size()); }

private:
    int32_t ScanDir(const std::string& dir);
    bool Search(const char* name);
    // Null when a field would not hold its text; such files are not indexed.
    SDepSearchEntry* MakeEntry(const std::string& key, std::string_view ext, const std::string& path);

    bool m_bByExtension = false;
    std::unordered_map<std::string, int32_t> m_mapExtensions;
    std::vector<std::string> m_listExtensions;   // registration order, for probing
    std::vector<std::string> m_listDirs;
    std::unordered_map<std::string, SDepSearchEntry*> m_mapNames;
    std::deque<SDepSearchEntry> m_pool;   // stable addresses; reused after Rescan
    std::vector<SDepSearchEntry*> m_arrEntries;
    // What Find answered, by the very text it was asked (until Rescan): a
    // texture asked for again by the same text (every effect instance made
    // asks for its own) is found without reducing the text to a key again.
    struct SNameHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, SDepSearchEntry*, SNameHash, std::equal_to<>> m_mapFound;
};

}  // namespace qv_base
