#pragma once
// Audio files: the reader interface through which the sound device loads
// every effect (sample data with its wave format), read through the engine's
// file system so that sounds may lie in the pack as well as on disk. Readers
// refuse malformed files with a logged reason; misuse by the caller (reading
// a closed file, a null destination, a zero count) is an assertion. A reader
// belongs to one thread at a time.
#include <cstdint>
#include <vector>

namespace qv_base {
class QvArchive;
class QvFile;
}  // namespace qv_base

namespace qv_audio {

constexpr uint16_t QV_WAVE_FORMAT_PCM = 1;

// The wave format of a file's samples (the RIFF "fmt " record and its extra bytes).
struct QvWaveFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;                // extra bytes after the 16-byte record
    std::vector<uint8_t> extra;         // cbSize bytes
};
constexpr int32_t QV_WAVE_FORMAT_BASE_SIZE = 16;

class QvAudioFile {
public:
    QvAudioFile() = default;
    QvAudioFile(const QvAudioFile&) = delete;
    QvAudioFile& operator=(const QvAudioFile&) = delete;
    virtual ~QvAudioFile() = default;

    [[nodiscard]] virtual bool Open(const char* path);
    virtual void Close();
    // Up to size bytes of sample data into buffer; *bytesRead says how many
    // (0 at the end). False when the data cannot be read.
    [[nodiscard]] virtual bool Read(uint8_t* buffer, uint32_t size, uint32_t* bytesRead);
    // Back to the start of the sample data.
    [[nodiscard]] virtual bool Reset();
    // Bytes of sample data, 0 when not known in advance (compressed streams).
    virtual uint32_t GetSize();
    // Null when the reader has none (logged).
    virtual const QvWaveFormat* GetFormat();
    virtual bool IsOpen() const { return m_bOpen; }

protected:
    bool m_bOpen = false;
};

// A decoded floating-point sample as 16 bits: truncated toward zero after
// scaling by 32767, clamped to the 16-bit range (NaN gives -32768).
int16_t qvAudioFloatToS16(float sample);

// The file system a reader made with null uses: the engine's.
qv_base::QvFile& qvAudioFileSystem(qv_base::QvFile* fileSystem);

}  // namespace qv_audio
