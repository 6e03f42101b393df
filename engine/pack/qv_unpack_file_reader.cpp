/*
 * Presents an entry stream as an archive: Serialize pulls bytes from the owned stream, filters
 * them in text mode and reports the kept count to the engine file system. After Close the stream
 * is gone, so a real read calls SetError and returns 0, and position and size read as 0.
 */
#include "qv_unpack_file_reader.h"

#include "qv_file.h"
#include "qv_unpack_file.h"

#include <cstring>

namespace qv_base {

CUnpackFileReader::CUnpackFileReader(std::unique_ptr<CUnpackFile> stream, bool text)
    : m_bText(text), m_pStream(std::move(stream)) {
    SetLoading(true);
}

CUnpackFileReader::~CUnpackFileReader() = default;

int32_t CUnpackFileReader::Serialize(void* buffer, int32_t length) {
    if (length < 1 || !buffer) return 0;
    if (!m_pStream) {
        SetError();
        return 0;
    }
    const int32_t count = m_pStream->Read(length, buffer);
    int32_t kept = count;
    if (m_bText) {
        // Kept bytes move down in place: 65 13 10 255 66 becomes 65 10 and returns 2, though the
        // stream has moved on by 5.
        uint8_t* bytes = static_cast<uint8_t*>(buffer);
        kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (bytes[i] == 255) break;   // end-of-text mark: the rest of this read is dropped
            if (bytes[i] == 13) continue;
            bytes[kept++] = bytes[i];
        }
    }
    if (QvFile* fs = qvGetEngineFileSystem()) fs->AddReadBytes(kept);
    return kept;
}

void CUnpackFileReader::Seek(int32_t offset, int32_t origin) {
    if (!m_pStream || origin < 0 || origin > 2) return;
    (void)m_pStream->Seek(offset, origin);
}

int32_t CUnpackFileReader::Tell() { return m_pStream ? int32_t(m_pStream->Tell()) : 0; }

int32_t CUnpackFileReader::GetSize() { return m_pStream ? int32_t(m_pStream->GetSize()) : 0; }

bool CUnpackFileReader::Close() {
    m_pStream.reset();
    return !m_bError;
}

}  // namespace qv_base
