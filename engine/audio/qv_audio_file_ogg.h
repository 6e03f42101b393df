#pragma once
// QvAudioFileOgg: a pull decoder of Ogg Vorbis streams over the engine's file
// system. Each Read decodes just enough pages into the caller's buffer as
// interleaved 16-bit samples, leaving what did not fit in the decoder for the
// next Read; damaged pages are skipped with a logged note. The decoded length
// is not known in advance (GetSize answers 0).
#include "qv_audio_file.h"

#include <memory>

namespace qv_audio {

class QvAudioFileOgg final : public QvAudioFile {
public:
    explicit QvAudioFileOgg(qv_base::QvFile* fileSystem = nullptr);
    ~QvAudioFileOgg() override;

    [[nodiscard]] bool Open(const char* path) override;
    void Close() override;
    // Whole sample frames only: a count that is not a multiple of the frame
    // size leaves the tail zero. False once nothing is left.
    [[nodiscard]] bool Read(uint8_t* buffer, uint32_t size, uint32_t* bytesRead) override;
    [[nodiscard]] bool Reset() override;
    uint32_t GetSize() override;
    const QvWaveFormat* GetFormat() override;
    bool IsOpen() const override { return m_pArchive != nullptr; }

    // Reads the stream headers from an archive the caller opened; the reader
    // takes it over (it is closed through the file system). For the fuzz
    // target and tests that hold data in memory.
    [[nodiscard]] bool OpenArchive(qv_base::QvArchive* archive, const char* name);

private:
    struct Decoder;
    [[nodiscard]] bool InitOGG(const char* name, bool verbose);
    void ClearDecoder();
    void CloseArchive();
    [[nodiscard]] int32_t FeedSync();   // bytes read into the sync buffer

    qv_base::QvFile* m_pFileSystem;
    qv_base::QvArchive* m_pArchive = nullptr;
    std::unique_ptr<Decoder> m_pDecoder;
    QvWaveFormat m_format;
    bool m_bEndOfData = false;
    bool m_bEndOfStream = false;
    bool m_bLastPage = false;   // the page fed last ended the stream
};

}  // namespace qv_audio
