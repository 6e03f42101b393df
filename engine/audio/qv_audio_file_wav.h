#pragma once
// QvAudioFileWav: a RIFF WAVE reader over the engine's file system. The "fmt "
// chunk is searched for among the chunks (it need not come first), non-PCM
// formats are read with their extra bytes, and the "data" chunk's size is cut
// to what the file really holds, so a lying header cannot make a caller
// allocate or read more than exists.
#include "qv_audio_file.h"

#include <cstdint>

namespace qv_audio {

class QvAudioFileWav final : public QvAudioFile {
public:
    // Reads through fileSystem, the engine's when null.
    explicit QvAudioFileWav(qv_base::QvFile* fileSystem = nullptr);
    ~QvAudioFileWav() override;

    [[nodiscard]] bool Open(const char* path) override;
    void Close() override;
    [[nodiscard]] bool Read(uint8_t* buffer, uint32_t size, uint32_t* bytesRead) override;
    [[nodiscard]] bool Reset() override;
    // The data size found at open; it does not shrink with reading.
    uint32_t GetSize() override;
    const QvWaveFormat* GetFormat() override { return m_bHasFormat ? &m_format : nullptr; }

private:
    [[nodiscard]] bool ReadHeader();
    void CloseArchive();

    qv_base::QvFile* m_pFileSystem;
    qv_base::QvArchive* m_pArchive = nullptr;
    QvWaveFormat m_format;
    bool m_bHasFormat = false;
    int64_t m_iDataOffset = -1;       // of the "data" chunk's bytes; -1 without one
    uint32_t m_dwDataSize = 0;        // at open
    uint32_t m_dwDataLeft = 0;        // unread
};

}  // namespace qv_audio
