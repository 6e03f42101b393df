#pragma once
// QvMemoryArchive: an archive over a block of memory, either someone else's
// (reading only, not owned) or its own buffer, which grows by doubling while
// storing. Used for text being built, files read ahead and cached files.
// One thread at a time.
#include "qv_archive.h"

#include <cstdint>

namespace qv_base {

class QvMemoryArchive : public QvArchive {
public:
    QvMemoryArchive();
    // Reads someone else's block; the caller keeps it alive.
    QvMemoryArchive(const void* data, int32_t length);
    // A loading copy of the whole of another archive (read from its start).
    explicit QvMemoryArchive(QvArchive& source);
    ~QvMemoryArchive() override;

    // Loading mode over an own buffer of n bytes (contents for the caller to fill through GetStart).
    bool PrepareRead(int32_t n);
    // Storing mode, size 0; capacity above 0 (a smaller one is raised to 1).
    bool BeginWrite(int32_t capacity);

    int32_t Serialize(void* buffer, int32_t length) override;
    using QvArchive::Serialize;
    // Origin 0 from the start, 1 from the position, 2 back from the end.
    void Seek(int32_t offset, int32_t origin) override;
    void Flush() override {}
    bool Close() override;
    int32_t Tell() override { return int32_t(m_pPos - m_pStart); }
    int32_t GetSize() override { return m_iSize; }

    uint8_t* GetStart() const { return m_pStart; }
    int32_t GetCapacity() const { return m_iCapacity; }

protected:
    // False (and logged, error flag set) when a position cannot be reached;
    // storing grows the buffer instead.
    bool CheckOffset(int64_t offset);
    void FreeOwned();

    uint8_t* m_pOwned = nullptr;
    uint8_t* m_pStart = nullptr;
    uint8_t* m_pPos = nullptr;
    int32_t m_iSize = 0;
    int32_t m_iCapacity = 0;
};

}  // namespace qv_base
