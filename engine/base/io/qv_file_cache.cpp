/*
 * Keeps whole files in a table of shared entries and hands out readers that work directly on an
 * entry's bytes. Each reader shares ownership of its entry, so the bytes outlive the table when
 * needed. Dropping the last hold removes the entry at once if no reader is open; otherwise it is
 * marked, and the last reader's destructor removes it.
 */
#include "qv_file_cache.h"

#include "qv_file.h"

namespace qv_base {

// Bases are constructed before members, so the archive takes its pointer and size while entry is
// still set; the move into m_pEntry comes after.
QvFileCache::QvMemArcPointer::QvMemArcPointer(std::shared_ptr<Entry> entry)
    : QvMemoryArchive(entry->m_data.data(), int32_t(entry->m_data.size())), m_pEntry(std::move(entry)) {
    ++m_pEntry->m_iOpens;
    ++m_pEntry->m_iReaders;
}

QvFileCache::QvMemArcPointer::~QvMemArcPointer() {
    // Release drops only the table's share; m_pEntry keeps the entry valid until this destructor
    // is done.
    if (--m_pEntry->m_iReaders == 0 && m_pEntry->m_bPendingRelease && m_pEntry->m_pCache) {
        m_pEntry->m_pCache->Release(*m_pEntry);
    }
}

QvFileCache::~QvFileCache() {
    // Surviving readers test this pointer before calling back into the cache.
    for (auto& [name, entry] : m_table) entry->m_pCache = nullptr;
}

const QvFileCache::Entry* QvFileCache::Find(const std::string& name) const {
    auto it = m_table.find(name);
    return it == m_table.end() ? nullptr : it->second.get();
}

QvArchive* QvFileCache::OpenReader(const std::string& name) {
    auto it = m_table.find(name);
    if (it == m_table.end()) return nullptr;
    return new QvMemArcPointer(it->second);
}

bool QvFileCache::CacheFile(const char* name) {
    if (!name) return false;
    auto it = m_table.find(name);
    if (it != m_table.end()) {
        Entry& entry = *it->second;
        // The totals were reduced when the last hold went, so they are added again here; the bytes
        // are still in memory and are not reread.
        if (entry.m_bPendingRelease) {   // held again before its last reader went
            entry.m_bPendingRelease = false;
            m_iBytes += int32_t(entry.m_data.size());
            ++m_iFiles;
        }
        ++entry.m_iRefs;
        return true;
    }
    // Goes past the cache to the file. Flags 0 also lets a preloaded copy serve as the source.
    QvArchive* reader = m_owner.OpenReadDirect(name, 0);
    if (!reader) return false;
    auto entry = std::make_shared<Entry>();
    const int32_t size = reader->GetSize();
    bool ok = size >= 0;
    if (ok && size > 0) {
        entry->m_data.resize(size_t(size));
        reader->Seek(0, QvArchive::ORIGIN_BEGIN);
        ok = reader->Serialize(entry->m_data.data(), size) == size && !reader->IsError();
    }
    m_owner.Close(reader);
    if (!ok) return false;   // a half-read file would be served as if it were whole
    entry->m_iRefs = 1;
    entry->m_strName = name;
    entry->m_pCache = this;
    m_iBytes += int32_t(entry->m_data.size());
    ++m_iFiles;
    m_table.emplace(name, std::move(entry));
    return true;
}

void QvFileCache::UncacheFile(const char* name) {
    if (!name) return;
    auto it = m_table.find(name);
    if (it == m_table.end()) return;
    Entry& entry = *it->second;
    if (--entry.m_iRefs >= 1) return;
    // The totals count held files only, so they shrink now even if a reader still keeps the bytes
    // in memory.
    m_iBytes -= int32_t(entry.m_data.size());
    --m_iFiles;
    if (entry.m_iReaders == 0) {
        Release(entry);
    } else {
        entry.m_bPendingRelease = true;
    }
}

void QvFileCache::Release(Entry& entry) {
    entry.m_pCache = nullptr;
    const std::string name = entry.m_strName;   // erasing may free the entry
    m_table.erase(name);
}

}  // namespace qv_base
