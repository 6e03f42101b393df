/*
 * Parses a RIFF file once at open and then serves its sample bytes as a bounded stream. Open gets
 * an archive from the file system, ReadHeader walks the chunks and records the format and the
 * place and size of the data, and Reset moves to the first data byte. Read then relies on the
 * archive's own position together with m_dwDataLeft, so the two must move in step and nothing else
 * may seek the archive between reads. Sizes from the file are checked in 64 bits before use,
 * because the archive takes 32-bit positions.
 */
#include "qv_audio_file_wav.h"

#include "qv_archive.h"
#include "qv_file.h"
#include "qv_log.h"

#include <algorithm>
#include <cstring>

using qv_base::GetLogger;
using qv_base::QvArchive;

namespace qv_audio {

namespace {

constexpr int32_t RIFF_HEADER_SIZE = 12;   // "RIFF", size, "WAVE"
constexpr int32_t CHUNK_HEADER_SIZE = 8;   // id, size

// Put together from bytes, so the result depends neither on the host's byte order nor on the
// alignment of p.
uint32_t LoadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool ReadExact(QvArchive& archive, void* out, int32_t length) { return archive.Serialize(out, length) == length; }

// The archive takes 32-bit positions, so a larger one is refused before the cast could change it.
// Comparing Tell afterwards catches a seek that did not arrive.
bool SeekTo(QvArchive& archive, int64_t position) {
    if (position < 0 || position > INT32_MAX) return false;
    archive.Seek(int32_t(position), QvArchive::ORIGIN_BEGIN);
    return archive.Tell() == int32_t(position);
}

}  // namespace

QvAudioFileWav::QvAudioFileWav(qv_base::QvFile* fileSystem) : m_pFileSystem(fileSystem) {}

QvAudioFileWav::~QvAudioFileWav() {
    if (IsOpen()) Close();
    CloseArchive();
}

// Does nothing without an archive and clears the pointer after closing, so the failure paths,
// Close and the destructor can all call it without closing twice.
void QvAudioFileWav::CloseArchive() {
    if (m_pArchive) qvAudioFileSystem(m_pFileSystem).Close(m_pArchive);
    m_pArchive = nullptr;
}

bool QvAudioFileWav::Open(const char* path) {
    if (IsOpen()) Close();
    QV_ASSERT(path != nullptr);
    m_format = QvWaveFormat();
    // Must be cleared before ReadHeader, which skips each "fmt " chunk once a format is held; a
    // reused reader would otherwise keep the format of its previous file.
    m_bHasFormat = false;
    m_pArchive = qvAudioFileSystem(m_pFileSystem).OpenRead(path, 0);
    if (!m_pArchive) {
        if (auto* log = GetLogger()) log->Error("QvAudioFileWav::Open(): failed to open file '%s'!\n", path);
        return false;
    }
    if (!ReadHeader()) {
        CloseArchive();
        m_bHasFormat = false;
        if (auto* log = GetLogger()) log->Error("QvAudioFileWav::Open(): not a wav file (%s)!\n", path);
        return false;
    }
    // A file with a format but no data chunk still opens, with size 0. Reset is not called for it,
    // since it fails when there is no data offset.
    if (m_iDataOffset < 0) {
        m_dwDataSize = 0;
    } else if (!Reset()) {
        CloseArchive();
        if (auto* log = GetLogger()) log->Error("QvAudioFileWav::Open(): not a wav file (%s)!\n", path);
        return false;
    }
    m_bOpen = true;
    return true;
}

// Walks the chunks from offset 12. In a plain 44-byte header "fmt " sits at 12 with its body at
// 20, and its size of 16 leads to "data" at 36 with its body at 44. The first chunk of each kind
// wins, and the two may come in either order.
bool QvAudioFileWav::ReadHeader() {
    QvArchive& archive = *m_pArchive;
    const int64_t fileSize = archive.GetSize();
    uint8_t header[RIFF_HEADER_SIZE];
    if (fileSize < RIFF_HEADER_SIZE || !SeekTo(archive, 0) || !ReadExact(archive, header, RIFF_HEADER_SIZE)) return false;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return false;
    // The chunks end at the RIFF size or the file's end, whichever comes first.
    const int64_t riffEnd = std::min<int64_t>(fileSize, int64_t(LoadU32(header + 4)) + 8);

    m_iDataOffset = -1;
    m_dwDataSize = 0;
    int64_t at = RIFF_HEADER_SIZE;
    while (at + CHUNK_HEADER_SIZE <= riffEnd) {
        uint8_t chunk[CHUNK_HEADER_SIZE];
        if (!SeekTo(archive, at) || !ReadExact(archive, chunk, CHUNK_HEADER_SIZE)) return false;
        const uint32_t size = LoadU32(chunk + 4);
        const int64_t body = at + CHUNK_HEADER_SIZE;
        const int64_t available = riffEnd - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !m_bHasFormat) {
            if (size < uint32_t(QV_WAVE_FORMAT_BASE_SIZE) || int64_t(size) > available) return false;
            uint8_t record[QV_WAVE_FORMAT_BASE_SIZE];
            if (!ReadExact(archive, record, QV_WAVE_FORMAT_BASE_SIZE)) return false;
            m_format.wFormatTag = LoadU16(record);
            m_format.nChannels = LoadU16(record + 2);
            m_format.nSamplesPerSec = LoadU32(record + 4);
            m_format.nAvgBytesPerSec = LoadU32(record + 8);
            m_format.nBlockAlign = LoadU16(record + 12);
            m_format.wBitsPerSample = LoadU16(record + 14);
            // A PCM record ends after 16 bytes, and more bytes in its chunk are skipped by the
            // step to the next chunk. Other formats need the 2-byte count, and 18 plus that count
            // must fit in the chunk before memory is reserved.
            if (m_format.wFormatTag != QV_WAVE_FORMAT_PCM) {
                uint8_t extraSize[2];
                if (size < uint32_t(QV_WAVE_FORMAT_BASE_SIZE + 2) || !ReadExact(archive, extraSize, 2)) return false;
                m_format.cbSize = LoadU16(extraSize);
                if (uint32_t(QV_WAVE_FORMAT_BASE_SIZE + 2) + m_format.cbSize > size) return false;
                m_format.extra.resize(m_format.cbSize);
                if (m_format.cbSize > 0 && !ReadExact(archive, m_format.extra.data(), m_format.cbSize)) return false;
            }
            m_bHasFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && m_iDataOffset < 0) {
            m_iDataOffset = body;
            // A header may claim more than the file holds: only what is there is read.
            m_dwDataSize = uint32_t(std::min<int64_t>(size, std::max<int64_t>(available, 0)));
            if (m_dwDataSize < size) {
                if (auto* log = GetLogger())
                    log->Warn("QvAudioFileWav: data chunk of %u bytes holds only %u\n", size, m_dwDataSize);
            }
        }
        // Done in 64 bits, so a size near 4 GB carries the position past riffEnd and ends the loop
        // instead of wrapping back into the file.
        at = body + int64_t(size) + (size & 1);   // chunks are padded to even sizes
    }
    return m_bHasFormat;
}

bool QvAudioFileWav::Reset() {
    QV_ASSERT(m_pArchive != nullptr);
    if (m_iDataOffset < 0 || !SeekTo(*m_pArchive, m_iDataOffset)) return false;
    m_dwDataLeft = m_dwDataSize;
    return true;
}

// At the end of the data this returns true with 0 bytes; false means the archive delivered less
// than was due, and then bytesRead stays 0 even if part of the buffer was filled.
bool QvAudioFileWav::Read(uint8_t* buffer, uint32_t size, uint32_t* bytesRead) {
    QV_ASSERT(IsOpen());
    QV_ASSERT(m_pArchive != nullptr);
    QV_ASSERT(buffer != nullptr);
    QV_ASSERT(size > 0);
    if (bytesRead) *bytesRead = 0;
    const uint32_t count = std::min(size, m_dwDataLeft);
    if (count == 0) return true;
    const int32_t got = m_pArchive->Serialize(buffer, int32_t(std::min<uint32_t>(count, INT32_MAX)));
    if (got < 0 || uint32_t(got) != count) return false;
    m_dwDataLeft -= count;
    if (bytesRead) *bytesRead = count;
    return true;
}

uint32_t QvAudioFileWav::GetSize() {
    QV_ASSERT(IsOpen());
    return m_dwDataSize;
}

// Needs an open archive. The format is kept, so GetFormat goes on returning it until the next
// Open.
void QvAudioFileWav::Close() {
    QV_ASSERT(m_pArchive != nullptr);
    CloseArchive();
    m_bOpen = false;
}

}  // namespace qv_audio
