#pragma once
// CUnpackFileReader: a loading archive over one entry stream of a pack, the
// form in which the pack managers hand out entries. It owns the stream; the
// stream must not outlive its pack. Text mode drops carriage returns and ends
// a read at a 255 byte. One thread at a time.
#include "qv_archive.h"

#include <cstdint>
#include <memory>

class CUnpackFile;

namespace qv_base {

class CUnpackFileReader final : public QvArchive {
public:
    CUnpackFileReader(std::unique_ptr<CUnpackFile> stream, bool text);
    ~CUnpackFileReader() override;

    int32_t Serialize(void* buffer, int32_t length) override;
    using QvArchive::Serialize;
    // Origins 0 start, 1 position, 2 end plus offset; others do nothing.
    void Seek(int32_t offset, int32_t origin) override;
    int32_t Tell() override;
    // The entry's size before compression.
    int32_t GetSize() override;
    void Flush() override {}
    // Releases the stream; true unless a read failed.
    bool Close() override;

private:
    bool m_bText;
    std::unique_ptr<CUnpackFile> m_pStream;
};

}  // namespace qv_base
