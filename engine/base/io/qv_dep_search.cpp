/*
 * Finds files by a key reduced from their name, first in what directory scans indexed and then by
 * probing the disk. ScanDir and Search both add records through MakeEntry, which keeps
 * m_arrEntries and m_mapNames in step, while Find remembers its answers in m_mapFound. Both maps
 * hold plain pointers into m_pool. Extensions have to be registered before a directory is added
 * for its scan to use them; otherwise they take effect at the next Rescan.
 */
#include "qv_dep_search.h"

#include <algorithm>

#include "qv_file.h"
#include "qv_file_path.h"
#include "qv_log.h"

#include <cstring>

namespace qv_base {

namespace {
// Folds ASCII letters only and leaves other bytes alone; text beyond limit is cut off, and npos
// keeps it whole.
std::string Lower(std::string_view text, size_t limit) {
    std::string out(text.substr(0, limit));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

template <size_t N>
bool CopyField(char (&field)[N], std::string_view text) {
    // One byte is kept for the terminator, so a field of 60 takes at most 59 characters.
    if (text.size() >= N) return false;
    memcpy(field, text.data(), text.size());
    field[text.size()] = 0;
    return true;
}

QvLog* BaseLog() { return GetBaseLogger(); }
}  // namespace

void QvDepSearch::AddExtension(const char* ext) {
    if (!ext) return;
    m_bByExtension = true;
    const std::string key = Lower(ext, 127);
    // Only a new extension joins the list, so a repeated registration adds no second probe and the
    // first one fixes the order.
    if (m_mapExtensions.emplace(key, 0).second) m_listExtensions.push_back(key);
}

void QvDepSearch::AddSearchDir(const char* dir) {
    if (!dir) return;
    // Folding case and ending in a separator makes "TEX/" and "tex" both "tex/", which the
    // duplicate check below compares.
    std::string path = Lower(dir, 255);
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '/';
    // A directory added again (two starters name it) is indexed once: its
    // files would otherwise all be reported as conflicts with themselves.
    if (std::find(m_listDirs.begin(), m_listDirs.end(), path) != m_listDirs.end()) return;
    m_listDirs.push_back(path);
    (void)ScanDir(path);
}

void QvDepSearch::Rescan() {
    // The maps point at records that the scans below overwrite, so they are emptied with the list.
    // The pool itself stays: an entry pointer obtained earlier still points at a record, but that
    // record may now describe another file.
    m_mapFound.clear();
    m_mapNames.clear();
    m_arrEntries.clear();
    for (const std::string& dir : m_listDirs) (void)ScanDir(dir);
}

SDepSearchEntry* QvDepSearch::MakeEntry(const std::string& key, std::string_view ext, const std::string& path) {
    const size_t index = m_arrEntries.size();
    // The pool grows only when the index is as long as the pool. A record refused below is not
    // counted, so the next call fills the same slot.
    if (index == m_pool.size()) m_pool.emplace_back();
    SDepSearchEntry& entry = m_pool[index];
    if (!CopyField(entry.m_szName, key) || !CopyField(entry.m_szExt, ext) || !CopyField(entry.m_szPath, path)) {
        if (QvLog* log = BaseLog()) log->Error("dep search: name too long, not indexed: '%s'\n", path.c_str());
        return nullptr;
    }
    entry.m_iIndex = int32_t(index);
    m_arrEntries.push_back(&entry);
    m_mapNames.emplace(key, &entry);
    return &entry;
}

int32_t QvDepSearch::ScanDir(const std::string& dir) {
    QvFile* fs = qvGetEngineFileSystem();
    if (!fs) return 0;
    int32_t made = 0;
    for (const std::string& file : fs->ListDir((dir + "*.*").c_str(), true, false)) {
        std::string key = file;
        std::string ext;
        if (m_bByExtension) {
            const QvFilePath parts(Lower(file, std::string::npos).c_str());
            if (!m_mapExtensions.count(parts.GetExt())) continue;
            key = parts.GetName();
            ext = parts.GetExt();
        }
        auto it = m_mapNames.find(key);
        if (it != m_mapNames.end()) {
            const SDepSearchEntry& first = *it->second;
            if (QvLog* log = BaseLog())
                log->Error("dep search file name '%s%s'\n    and '%s%s.%s'\n", dir.c_str(), file.c_str(), first.m_szPath,
                           first.m_szName, first.m_szExt);
            continue;
        }
        if (MakeEntry(key, ext, dir + file)) ++made;
    }
    return made;
}

const SDepSearchEntry* QvDepSearch::Find(const char* name) {
    if (!name) return nullptr;
    // The raw text is looked up first, without building a string or a key.
    if (auto found = m_mapFound.find(std::string_view(name)); found != m_mapFound.end()) return found->second;
    std::string key = name;
    if (key.find_first_of("/\\.") != std::string::npos) key = QvFilePath(Lower(key, std::string::npos).c_str()).GetName();
    // "textures/Wall.TGA" has become "wall" by this point, while a bare "SKY" skips the path
    // parsing and is only lowered here.
    key = Lower(key, 255);
    auto it = m_mapNames.find(key);
    if (it == m_mapNames.end()) {
        // A miss is not remembered, so an absent name is probed at each call and a file created
        // later can still be found.
        if (!Search(name)) return nullptr;
        it = m_mapNames.find(key);
        if (it == m_mapNames.end()) return nullptr;
    }
    m_mapFound.emplace(name, it->second);
    return it->second;
}

const char* QvDepSearch::FindPath(const char* name) {
    const SDepSearchEntry* entry = Find(name);
    return entry ? entry->m_szPath : nullptr;
}

const SDepSearchEntry& QvDepSearch::GetEntry(int32_t index) const {
    if (index < 0) qvAssertFailed("index >= 0", __FILE__, __LINE__);
    if (index >= GetCount()) qvAssertFailed("index < num", __FILE__, __LINE__);
    return *m_arrEntries[size_t(index)];
}

bool QvDepSearch::Search(const char* name) {
    // Probing needs the extensions to try; without them only scanned files are known.
    QvFile* fs = qvGetEngineFileSystem();
    if (!fs || !m_bByExtension) return false;
    const QvFilePath parts(Lower(name, std::string::npos).c_str());
    const std::string key = parts.GetName();
    // The directory part of the request is kept for probing, although the key leaves it out.
    const std::string probe = parts.GetDirectory() + key;
    if (auto it = m_mapNames.find(key); it != m_mapNames.end()) {
        const SDepSearchEntry& first = *it->second;
        if (QvLog* log = BaseLog())
            log->Error("dep search file name '%s'\n    and '%s%s.%s'\n", name, first.m_szPath, first.m_szName,
                       first.m_szExt);
        return false;
    }
    for (const std::string& dir : m_listDirs) {
        std::string candidate = dir + probe;
        // The name is tried without an extension first, then with each registered one in order:
        // with bmp and tga registered, "late.dds" tries "tex/late", "tex/late.bmp" and
        // "tex/late.tga".
        bool found = fs->FileExists(candidate.c_str());
        for (size_t i = 0; !found && i < m_listExtensions.size(); ++i) {
            candidate = dir + probe + "." + m_listExtensions[i];
            found = fs->FileExists(candidate.c_str());
        }
        // The first hit ends the search even when MakeEntry refuses it for length; later
        // directories are not tried.
        if (found) return MakeEntry(key, parts.GetExt(), candidate) != nullptr;
    }
    return false;
}

}  // namespace qv_base
