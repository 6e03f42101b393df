#pragma once
// QvFileCache: whole files held in memory by name (exact, case-sensitive),
// counted by holds. A reader (QvMemArcPointer) keeps its entry's bytes alive
// even after the last hold went or the cache itself was freed. Main thread.
#include "qv_memory_archive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base {

class QvFile;

class QvFileCache {
public:
    struct Entry {
        int32_t m_iRefs = 0;      // holds not yet released
        int32_t m_iOpens = 0;     // readers ever created
        int32_t m_iReaders = 0;   // readers alive
        bool m_bPendingRelease = false;
        std::string m_strName;
        std::vector<uint8_t> m_data;
        QvFileCache* m_pCache = nullptr;   // null once released or the cache is gone
    };

    // A loading archive over a cached entry's bytes.
    class QvMemArcPointer final : public QvMemoryArchive {
    public:
        explicit QvMemArcPointer(std::shared_ptr<Entry> entry);
        ~QvMemArcPointer() override;

    private:
        std::shared_ptr<Entry> m_pEntry;
    };

    explicit QvFileCache(QvFile& owner) : m_owner(owner) {}
    ~QvFileCache();
    QvFileCache(const QvFileCache&) = delete;
    QvFileCache& operator=(const QvFileCache&) = delete;

    const Entry* Find(const std::string& name) const;
    // A new reader over a cached file, or null when the name is not cached.
    QvArchive* OpenReader(const std::string& name);
    // False when the file cannot be read (nothing is cached then).
    bool CacheFile(const char* name);
    void UncacheFile(const char* name);
    int32_t GetBytes() const { return m_iBytes; }
    int32_t GetFiles() const { return m_iFiles; }

private:
    void Release(Entry& entry);

    int32_t m_iBytes = 0;
    int32_t m_iFiles = 0;
    QvFile& m_owner;
    std::unordered_map<std::string, std::shared_ptr<Entry>> m_table;
};

}  // namespace qv_base
