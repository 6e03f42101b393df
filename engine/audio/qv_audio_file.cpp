/*
 * A do-nothing reader that real readers override, plus two helpers for them. Open and Close only
 * flip the flag that the asserts check through IsOpen, and Read succeeds with zero bytes.
 */
#include "qv_audio_file.h"

#include "qv_file.h"
#include "qv_log.h"

using qv_base::GetLogger;

namespace qv_audio {

bool QvAudioFile::Open(const char* /*path*/) {
    QV_ASSERT(!IsOpen());
    m_bOpen = true;
    return true;
}

void QvAudioFile::Close() {
    QV_ASSERT(IsOpen());
    m_bOpen = false;
}

bool QvAudioFile::Read(uint8_t* /*buffer*/, uint32_t /*size*/, uint32_t* bytesRead) {
    QV_ASSERT(IsOpen());
    if (bytesRead) *bytesRead = 0;
    return true;
}

bool QvAudioFile::Reset() {
    QV_ASSERT(IsOpen());
    return true;
}

uint32_t QvAudioFile::GetSize() {
    QV_ASSERT(IsOpen());
    return 0;
}

const QvWaveFormat* QvAudioFile::GetFormat() {
    if (auto* log = GetLogger()) log->Error("QvAudioFile::GetFormat(): not implemented!");
    return nullptr;
}

int16_t qvAudioFloatToS16(float sample) {
    const float scaled = sample * 32767.0f;
    // The negated test also catches NaN, which fails every ordered comparison, before the integer
    // cast. In range, 0.5 scales to 16383.5 and yields 16383.
    if (!(scaled >= -32768.0f)) return -32768;
    if (scaled >= 32767.0f) return 32767;
    return int16_t(int32_t(scaled));   // truncates toward zero
}

qv_base::QvFile& qvAudioFileSystem(qv_base::QvFile* fileSystem) {
    return fileSystem ? *fileSystem : *qv_base::qvGetEngineFileSystem();
}

}  // namespace qv_audio
