/*
 * Plays sound files by mixing them in software into a stereo block of 16-bit samples. Play takes a
 * finished sound from the cache or has the context decode the file, and the item then moves from
 * the playing list, through the stopping list when it is faded, to the finished list that serves
 * as the cache. Mix reads the first two lists, while Update moves items on, so Update has to be
 * called regularly. One mutex guards the lists, the context and the gains. It is not recursive, so
 * a method that holds it must not call another that takes it.
 */
#include "qv_sound_dx8.h"

#include "qv_audio_file_ogg.h"
#include "qv_audio_file_wav.h"
#include "qv_audio_off.h"
#include "qv_log.h"
#include "qv_sys_audio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

using qv_base::GetLogger;

namespace qv_audio {

namespace {

constexpr int32_t MIX_RESERVE_FRAMES = 8192;
// These bounds apply both to the rate of a loaded file and to the output rate.
constexpr uint32_t MIN_RATE = 1000;
constexpr uint32_t MAX_RATE = 192000;
constexpr uint32_t READ_CHUNK = 65536;

// Maps a percentage to hundredths of a decibel, truncated toward zero: 100 gives 0, 50 gives -602
// and 1 gives -4000. Entry 0 is set by hand because the logarithm has no finite value there.
const std::array<int32_t, 101>& VolumeTable() {
    static const std::array<int32_t, 101> table = [] {
        std::array<int32_t, 101> t{};
        t[0] = QV_SOUND_SILENCE;
        for (int i = 1; i <= 100; ++i) t[size_t(i)] = int32_t(-2000.0f * std::log10(100.0f / float(i)));
        return t;
    }();
    return table;
}

// Handles: 1, 2, 3 ... for the whole process, never 0.
int32_t NextHandle() {
    static uint32_t s_dwNext = 0;
    // Past the largest int32_t the signed value turns negative, so counting restarts at 1 and
    // callers can keep 0 for failure and negative values for themselves.
    if (++s_dwNext == 0 || int32_t(s_dwNext) <= 0) s_dwNext = 1;
    return int32_t(s_dwNext);
}

// Turns the product of both volumes into a table index, dropping the fraction: 0.5 and 0.5 give
// 25.
int32_t VolumeIndex(float volume, float master) {
    const float scaled = volume * master * 100.0f;
    // Written as a negated comparison so that NaN, like a negative volume, ends at index 0 instead
    // of reaching the integer conversion.
    if (!(scaled >= 0.0f)) return 0;
    return std::min(int32_t(scaled), 100);
}

std::string LowerExtension(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
    // A dot before the last separator belongs to a directory, so "a.b/c" has no extension, while
    // "x/Hit.WAV" gives "wav".
    if (!dot || (slash && slash > dot)) return {};
    std::string ext(dot + 1);
    // The cast matters for bytes above 127, because tolower is undefined for negative values other
    // than EOF.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

QvVector3 Sub(const QvVector3& a, const QvVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const QvVector3& a, const QvVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of the operands sets the sign: top (0,1,0) crossed with front (0,0,1) gives (1,0,0),
// the listener's right.
QvVector3 Cross(const QvVector3& a, const QvVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Reads the whole sample data of an open file, at most cap bytes; cut tells
// whether more was left.
bool ReadAll(QvAudioFile& file, uint32_t cap, std::vector<uint8_t>& out, bool& cut) {
    cut = false;
    out.clear();
    const uint32_t known = file.GetSize();
    // The stated size is only a hint for the allocation; the loop below reads until the data ends
    // or the cap is reached.
    if (known > 0) out.reserve(std::min(known, cap));
    while (out.size() < cap) {
        const uint32_t want = std::min<uint32_t>(READ_CHUNK, cap - uint32_t(out.size()));
        const size_t at = out.size();
        out.resize(at + want);
        uint32_t got = 0;
        const bool ok = file.Read(out.data() + at, want, &got);
        // Trims the buffer to what really arrived, so no zero padding from the resize is left at
        // the end to be played.
        out.resize(at + got);
        // A read error after some data still counts as success, and the part already read is kept.
        // A clean end with no data also returns true, so callers must handle an empty result.
        if (!ok || got == 0) return ok || !out.empty();
    }
    // Reached only with the buffer filled to the cap. A few more bytes are read to tell a file
    // that ends exactly there from one that was cut.
    uint8_t probe[4];
    uint32_t more = 0;
    if (file.Read(probe, sizeof probe, &more) && more > 0) cut = true;
    return true;
}

}  // namespace

int32_t qvSoundVolumeToAttenuation(int32_t percent) { return VolumeTable()[size_t(std::clamp(percent, 0, 100))]; }

// Inverse of the table: -602 gives about 0.5 and -2000 gives 0.1. Silence is mapped to exactly 0,
// which the power alone would never reach.
float qvSoundAttenuationToGain(int32_t attenuation) {
    if (attenuation <= QV_SOUND_SILENCE) return 0.0f;
    return std::pow(10.0f, float(attenuation) / 2000.0f);
}

// Computes one gain per ear from distance and direction. Cone angles and velocities are not used
// here.
void qvSoundSpatialGains(const QvSoundListener& listener, const QvSound3DParams& params, float* left, float* right) {
    if (params.dwMode == QV_SOUND_3D_MODE_DISABLE) {
        *left = *right = 1.0f;
        return;
    }
    // A head-relative position is already the offset from the listener, so the listener's position
    // must not be subtracted again.
    const QvVector3 offset =
        params.dwMode == QV_SOUND_3D_MODE_HEAD_RELATIVE ? params.vPosition : Sub(params.vPosition, listener.vPosition);
    const float factor = listener.flDistanceFactor > 0.0f ? listener.flDistanceFactor : 1.0f;
    const float distance = std::sqrt(Dot(offset, offset)) * factor;
    const float minDistance = std::max(params.flMinDistance, 0.0f);
    float gain = 1.0f;
    // The negated test also mutes a source whose distance is NaN, so that no NaN gets into the mix
    // through the gain.
    if (!(distance < params.flMaxDistance)) {
        gain = 0.0f;   // muted at the maximum distance
    } else if (distance > minDistance) {
        const float rolloff = std::max(listener.flRolloffFactor, 0.0f);
        // Inverse distance law: with a minimum of 50 and a rolloff of 1, distance 100 gives 50 /
        // (50 + 50) = 0.5. Up to the minimum distance the gain stays 1; with a minimum of 0 any
        // greater distance is silent.
        gain = minDistance > 0.0f ? minDistance / (minDistance + rolloff * (distance - minDistance)) : 0.0f;
    }
    // Runs from -1 (left) to 1 (right). At 0 both ears get the full gain; at 0.5 the right stays
    // full and the left falls to about 0.54; at 1 the left is silent. A source exactly at the
    // listener has no direction and stays at 0.
    float pan = 0.0f;
    const float length = std::sqrt(Dot(offset, offset));
    if (length > 0.0f) {
        QvVector3 rightAxis = Cross(listener.vOrientTop, listener.vOrientFront);
        const float axisLength = std::sqrt(Dot(rightAxis, rightAxis));
        // Front and top that are parallel give no right axis, and the source is then heard in the
        // centre. The clamp absorbs rounding just beyond 1.
        if (axisLength > 0.0f) pan = std::clamp(Dot(offset, rightAxis) / (length * axisLength), -1.0f, 1.0f);
    }
    // Constant power, scaled so that a centred source keeps full level in both ears.
    const float angle = (pan + 1.0f) * 0.785398163f;
    *left = gain * std::min(1.0f, std::cos(angle) * 1.41421356f);
    *right = gain * std::min(1.0f, std::sin(angle) * 1.41421356f);
}

// CSound

void CSound::Take(std::vector<int16_t>&& samples, int32_t channels, uint32_t rate, bool control3D) {
    // Takes over the sample buffer without copying it. The channel count must not be 0, as it
    // divides the sample count: 1000 stereo samples are 500 frames. LoadSound passes only 1 or 2.
    m_samples = std::move(samples);
    m_iChannels = channels;
    m_dwRate = rate;
    m_dwFrames = uint32_t(m_samples.size() / size_t(channels));
    m_b3DControl = control3D;
    m_bPlaying = false;
    m_qwPosition = 0;
}

// Prepares position, gains and flags and then starts the sound. The device calls it under its
// lock, so the mixer cannot see a half-prepared state.
void CSound::Play(bool loop, const QvSound3DParams* params, int32_t attenuation, bool play3D,
                  const QvSoundListener& listener) {
    m_bLoop = loop;
    m_bPlay3D = play3D && m_b3DControl;
    // Without parameters the sound keeps those it had before, which for a cached sound are those
    // of its last positioned play.
    if (m_bPlay3D && params) m_params = *params;
    Rewind();   // a cached sound starts again from its beginning
    // Reset first, because a cached sound that was positioned last time may now be played flat and
    // would otherwise keep its old panning.
    m_fSpatialLeft = m_fSpatialRight = 1.0f;
    if (m_bPlay3D) qvSoundSpatialGains(listener, m_params, &m_fSpatialLeft, &m_fSpatialRight);
    m_iCurrentVolume = attenuation;
    UpdateGains();
    // A sound without frames is never marked as playing, so it counts as finished at once.
    m_bPlaying = m_dwFrames > 0;
}

void CSound::SetVolume(int32_t attenuation) {
    m_iCurrentVolume = std::clamp(attenuation, -9000, 0);
    UpdateGains();
}

// Lowers the volume by one step and returns the new attenuation. Below -5000 it jumps straight to
// the end value, which Update compares for equality; that value must therefore lie within the
// range SetVolume clamps to, or the fade would not end.
int32_t CSound::FadeStep() {
    int32_t next = m_iCurrentVolume - QV_SOUND_FADE_STEP;
    if (next < -5000) next = QV_SOUND_FADE_END;
    SetVolume(next);
    return m_iCurrentVolume;
}

// The parameters are stored even for a sound played flat, but UpdateListener then leaves its gains
// alone.
void CSound::Set3D(const QvSound3DParams& params, const QvSoundListener& listener) {
    m_params = params;
    UpdateListener(listener);
}

void CSound::UpdateListener(const QvSoundListener& listener) {
    if (!m_bPlay3D) return;
    qvSoundSpatialGains(listener, m_params, &m_fSpatialLeft, &m_fSpatialRight);
    UpdateGains();
}

// Combines volume and position once per change, so that the mixer needs no power function: a
// volume gain of 0.5 and a spatial gain of 0.5 give 0.25.
void CSound::UpdateGains() {
    const float gain = qvSoundAttenuationToGain(m_iCurrentVolume);
    m_fGainLeft = gain * m_fSpatialLeft;
    m_fGainRight = gain * m_fSpatialRight;
}

// Adds this sound to the buffer, resampled by linear interpolation. It must add and not assign,
// because the buffer already holds the sounds mixed before it.
void CSound::MixInto(float* stereo, int32_t frames, uint32_t outputRate) {
    if (!m_bPlaying || m_dwFrames == 0) return;
    // Positions are 32.32 fixed point, with whole frames in the upper half. A 22050 Hz sound on a
    // 44100 Hz output advances by 2^31, half a frame, per output frame.
    const uint64_t step = (uint64_t(m_dwRate) << 32) / outputRate;
    const uint64_t end = uint64_t(m_dwFrames) << 32;
    const int16_t* data = m_samples.data();
    const uint32_t last = m_dwFrames - 1;
    const float gainLeft = m_fGainLeft * (1.0f / 32768.0f);
    const float gainRight = m_fGainRight * (1.0f / 32768.0f);
    // A positioned stereo sound is averaged to one signal so that panning moves it as a single
    // source. WAV files with two channels are refused for 3-D, but Ogg files can get here.
    const bool downmix = m_bPlay3D && m_iChannels == 2;
    for (int32_t f = 0; f < frames; ++f) {
        if (m_qwPosition >= end) {
            if (!m_bLoop) {
                // Only marks the end; the item stays in its list until Update moves it, so the
                // audio thread never changes the lists.
                m_bPlaying = false;
                return;
            }
            // Keeps the overshoot past the end, so a loop does not drift in time, and also copes
            // with a step longer than the whole sound.
            m_qwPosition %= end;
        }
        const uint32_t index = uint32_t(m_qwPosition >> 32);
        const float frac = float(uint32_t(m_qwPosition)) * (1.0f / 4294967296.0f);
        // The last frame blends into the first when looping, which avoids a jump at the seam;
        // otherwise it is held.
        const uint32_t next = index < last ? index + 1 : (m_bLoop ? 0 : last);
        if (m_iChannels == 1) {
            const float a = data[index], b = data[next];
            const float s = a + (b - a) * frac;
            stereo[2 * f] += s * gainLeft;
            stereo[2 * f + 1] += s * gainRight;
        } else {
            const float l0 = data[2 * index], l1 = data[2 * next];
            const float r0 = data[2 * index + 1], r1 = data[2 * next + 1];
            float l = l0 + (l1 - l0) * frac;
            float r = r0 + (r1 - r0) * frac;
            if (downmix) l = r = 0.5f * (l + r);
            stereo[2 * f] += l * gainLeft;
            stereo[2 * f + 1] += r * gainRight;
        }
        m_qwPosition += step;
    }
}

// QvSoundDeviceDx8

QvSoundDeviceDx8::QvSoundDeviceDx8(qv_base::QvFile* fileSystem) : m_pFileSystem(fileSystem) {}

// The audio hook keeps a raw pointer to this object, so it has to be withdrawn before the members
// are destroyed.
QvSoundDeviceDx8::~QvSoundDeviceDx8() { Shutdown(); }

bool QvSoundDeviceDx8::Init(QvSoundOutput output) {
    // Makes a repeated Init start afresh; the old context closes the host device before a new one
    // is opened.
    Shutdown();
    // Two floats per frame, allocated before the hook is set, so that blocks of up to 8192 frames
    // need no allocation on the audio thread.
    m_mixBuffer.assign(size_t(MIX_RESERVE_FRAMES) * 2, 0.0f);
    // Kept local until it has opened. On failure its destructor closes whatever was opened, and
    // the device stays uninitialized.
    auto context = std::make_unique<CDirectSoundContext>(m_pFileSystem);
    std::string reason;
    if (!context->Open(output, QV_SOUND_OUTPUT_CHANNELS, QV_SOUND_OUTPUT_RATE, &reason)) {
        // A machine without sound runs on muted: one warning on the terminal
        // for the whole program (qvAudioReportOff), the details in the log.
        if (auto* log = GetLogger()) {
            log->Info("\xC9\xF9\xD2\xF4\xB4\xED\xCE\xF3: \xB3\xF5\xCA\xBC\xBB\xAF\xC9\xF9\xD2\xF4\xCF\xB5\xCD\xB3"
                      "\xCA\xA7\xB0\xDC [%d].\n",
                      -1);
            log->Info("QvSoundDevice: %s\n", reason.c_str());
            qvAudioReportOff(*log, reason);
        }
        return false;
    }
    if (output == QvSoundOutput::System) {
        if (auto* log = GetLogger())
            log->Info("QvSoundDevice: audio device open (%s, %u Hz)\n", qvSysAudioDriverName(), context->GetRate());
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pContext = std::move(context);
        m_fMasterVolume = 1.0f;
        m_bInitialized = true;
    }
    // Set last, when the context and the flag are in place, and with the lock released, since the
    // callback takes it.
    if (output == QvSoundOutput::System) qvSysAudioSetPostMix(&QvSoundDeviceDx8::MixCallback, this);
    return true;
}

void QvSoundDeviceDx8::Shutdown() {
    if (!m_bInitialized) return;
    // The order matters: the hook goes first so that no new block is requested, then the sounds,
    // then the context. ReleaseAll takes the lock itself and must run before it is taken here.
    if (m_pContext->IsSystemOutput()) qvSysAudioSetPostMix(nullptr, nullptr);
    ReleaseAll();
    std::lock_guard<std::mutex> lock(m_lock);
    m_pContext.reset();   // closes the host device
    m_fMasterVolume = 0.0f;
    m_bInitialized = false;
    m_iLoadedCount = 0;
    m_iLoadedBytes = 0;
}

// Evicts nothing by itself; the new limits take effect the next time Play has to load a file.
void QvSoundDeviceDx8::SetLimits(int32_t maxLoaded, int32_t maxLoadedBytes) {
    m_iMaxLoaded = maxLoaded;
    m_iMaxLoadedBytes = maxLoadedBytes;
}

void QvSoundDeviceDx8::MixCallback(void* user, int16_t* samples, int32_t frames) {
    try {
        static_cast<QvSoundDeviceDx8*>(user)->Mix(samples, frames);
    } catch (...) {
        // Nothing may cross into the audio library; the effects of this block are lost.
    }
}

// Adds the effects to what the block already holds, as interleaved stereo. Waiting for the lock
// here delays the audio output, so other holders should keep it briefly.
void QvSoundDeviceDx8::Mix(int16_t* samples, int32_t frames) {
    if (frames <= 0) return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bInitialized) return;
    const size_t count = size_t(frames) * 2;
    if (m_mixBuffer.size() < count) m_mixBuffer.resize(count);
    float* mix = m_mixBuffer.data();
    const uint32_t rate = m_pContext->GetRate();
    std::fill(mix, mix + count, 0.0f);
    bool any = false;
    // Sounds being stopped are mixed too, otherwise their fade would not be heard.
    for (const ItemList* list : {&m_listPlaying, &m_listStopping}) {
        for (const auto& item : *list) {
            if (!item->m_sound.IsPlaying()) continue;
            item->m_sound.MixInto(mix, frames, rate);
            any = true;
        }
    }
    // With nothing to add, the block is left exactly as it came.
    if (!any) return;
    for (size_t i = 0; i < count; ++i) {
        // Clamping prevents wrap-around: 30000 plus an effect of 0.25 (8192) makes 38192 and is
        // stored as 32767.
        const float value = float(samples[i]) + mix[i] * 32768.0f;
        samples[i] = int16_t(std::clamp(value, -32768.0f, 32767.0f));
    }
}

// CDirectSoundContext

CDirectSoundContext::CDirectSoundContext(qv_base::QvFile* fileSystem) : m_pFileSystem(fileSystem) {}

CDirectSoundContext::~CDirectSoundContext() {
    if (m_bSystemOutput) qvSysAudioClose();
}

bool CDirectSoundContext::Open(QvSoundOutput output, int32_t channels, int32_t rate, std::string* error) {
    if (m_bSystemOutput) qvSysAudioClose();
    m_bSystemOutput = false;
    SetOutputFormat(channels, rate);
    if (output == QvSoundOutput::System) {
        QvSysAudioSpec spec;
        if (!qvSysAudioOpen(rate, channels, QV_SOUND_OUTPUT_CHUNK, &spec, error)) return false;
        // Set before the channel check, so that the destructor also closes a device that is
        // refused for not being stereo.
        m_bSystemOutput = true;
        if (spec.iChannels != QV_SOUND_OUTPUT_CHANNELS) {   // the mix is made in stereo
            if (error) *error = "the audio device is not stereo";
            return false;
        }
        // The host may grant another rate than the one requested, and resampling has to use the
        // granted one.
        SetOutputFormat(spec.iChannels, spec.iFrequency);
    }
    AcquireListener() = QvSoundListener();
    return true;
}

void CDirectSoundContext::SetOutputFormat(int32_t channels, int32_t rate) {
    m_iChannels = std::clamp(channels, 1, 2);
    // The lower bound keeps the rate above zero, which matters because MixInto divides by it.
    m_dwRate = uint32_t(std::clamp<int32_t>(rate, int32_t(MIN_RATE), int32_t(MAX_RATE)));
}

// Decodes a whole file into 16-bit samples, choosing the reader by extension. The sound is changed
// only at the very end, so every failure leaves it as it was.
bool CDirectSoundContext::LoadSound(CSound& sound, const char* path, bool play3D) {
    auto* log = GetLogger();
    const std::string ext = LowerExtension(path);
    std::vector<uint8_t> bytes;
    bool cut = false;
    QvWaveFormat format;
    if (ext == "wav") {
        QvAudioFileWav file(m_pFileSystem);
        if (!file.Open(path)) {
            if (log) log->Error("QvSoundDevice: \xD5\xD2\xB2\xBB\xB5\xBDWave\xCE\xC4\xBC\xFE[%s].\n", path);
            return false;
        }
        if (file.GetSize() == 0) {
            if (log)
                log->Error("QvSoundDevice: \xD5\xD2\xB2\xBB\xB5\xBDWave\xCE\xC4\xBC\xFE[%s]\xA3\xAC\xBB\xF2\xD5\xDF\xB8\xC3"
                           "\xCE\xC4\xBC\xFE\xCE\xAA\xBF\xD5.\n",
                           path);
            return false;
        }
        const QvWaveFormat* found = file.GetFormat();
        if (!found) {
            if (log) log->Error("QvSoundDevice: [%s]\xB2\xBB\xBF\xC9\xD3\xC3\xB5\xC4Wave\xB8\xF1\xCA\xBD.\n", path);
            return false;
        }
        if (play3D && found->nChannels > 1) {
            if (log)
                log->Error("QvSoundDevice: \xD3\xC3\xD3\xDA" "3D\xD2\xF4\xD0\xA7\xB5\xC4Wave\xCE\xC4\xBC\xFE\xB1\xD8\xD0\xEB"
                           "\xCA\xC7\xB5\xA5\xC9\xF9\xB5\xC0\xB5\xC4.[%s]\n",
                           path);
            return false;
        }
        if (play3D && found->wFormatTag != QV_WAVE_FORMAT_PCM) {
            if (log)
                log->Error("QvSoundDevice: \xD3\xC3\xD3\xDA" "3D\xD2\xF4\xD0\xA7\xB5\xC4Wave\xCE\xC4\xBC\xFE\xB1\xD8\xD0\xEB"
                           "\xCA\xC7PCM\xB8\xF1\xCA\xBD.[%s]\n",
                           path);
            return false;
        }
        // Copied because the reader ends with this branch while the format is still needed below.
        format = *found;
        // A stored effect is kept whole up to the cap as well.
        if (!ReadAll(file, QV_SOUND_MAX_EFFECT_BYTES, bytes, cut)) {
            if (log) log->Error("QvSoundDevice: [%s]\xB2\xBB\xBF\xC9\xD3\xC3\xB5\xC4Wave\xB8\xF1\xCA\xBD.\n", path);
            return false;
        }
    } else if (ext == "ogg") {
        QvAudioFileOgg file(m_pFileSystem);
        if (!file.Open(path)) return false;   // the reader has logged why
        format = *file.GetFormat();
        if (!ReadAll(file, QV_SOUND_MAX_EFFECT_BYTES, bytes, cut) || bytes.empty()) {
            if (log) log->Error("QvSoundDevice: [%s] holds no audio\n", path);
            return false;
        }
    } else {
        if (log) log->Error("Audio file format not supported: %s\n", path);
        return false;
    }
    if (cut && log) log->Warn("QvSoundDevice: [%s] cut after %d bytes\n", path, QV_SOUND_MAX_EFFECT_BYTES);

    // Only what the mixer can play: PCM of 8 or 16 bits, mono or stereo.
    const bool usable = format.wFormatTag == QV_WAVE_FORMAT_PCM && (format.nChannels == 1 || format.nChannels == 2) &&
                        (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
                        format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8 &&
                        format.nSamplesPerSec >= MIN_RATE && format.nSamplesPerSec <= MAX_RATE;
    // The block size must match the other fields, for example 2 channels of 16 bits need 4 bytes.
    // This also guarantees that the division below is not by zero.
    if (!usable) {
        if (log) log->Error("QvSoundDevice: [%s]\xB2\xBB\xBF\xC9\xD3\xC3\xB5\xC4Wave\xB8\xF1\xCA\xBD.\n", path);
        return false;
    }
    // A trailing incomplete frame is dropped: 1003 bytes at 4 bytes per frame give 250 frames.
    const size_t frames = bytes.size() / format.nBlockAlign;
    if (frames == 0) {
        if (log)
            log->Error("QvSoundDevice: \xD5\xD2\xB2\xBB\xB5\xBDWave\xCE\xC4\xBC\xFE[%s]\xA3\xAC\xBB\xF2\xD5\xDF\xB8\xC3"
                       "\xCE\xC4\xBC\xFE\xCE\xAA\xBF\xD5.\n",
                       path);
        return false;
    }
    std::vector<int16_t> samples(frames * format.nChannels);
    if (format.wBitsPerSample == 8) {
        // 8-bit samples are unsigned with their middle at 128: 0 becomes -32768, 128 becomes 0 and
        // 255 becomes 32512.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((int32_t(bytes[i]) - 128) * 256);
    } else {
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    }
    sound.Take(std::move(samples), format.nChannels, format.nSamplesPerSec, play3D);
    return true;
}

// Play calls this without the lock, so reading and decoding a file does not hold up the mixer. The
// new item is in no list and not yet counted.
std::unique_ptr<SQvSoundItem> QvSoundDeviceDx8::LoadItem(const char* path, bool play3D) {
    auto item = std::make_unique<SQvSoundItem>();
    if (!m_pContext->LoadSound(item->m_sound, path, play3D)) return nullptr;
    item->m_strFile = path;
    item->m_iHandle = NextHandle();
    return item;
}

// Frees one sound, the oldest entry of the first list that is not empty: cached ones go first,
// then fading ones, and audible ones only as a last resort. Returns false when nothing is loaded.
bool QvSoundDeviceDx8::Evict() {
    // Caller holds the lock.
    for (ItemList* list : {&m_listStoped, &m_listStopping, &m_listPlaying}) {
        if (list->empty()) continue;
        std::unique_ptr<SQvSoundItem> item = std::move(list->front());
        list->erase(list->begin());
        item->m_sound.Stop();
        --m_iLoadedCount;
        m_iLoadedBytes -= item->m_sound.GetBufferBytes();
        return true;
    }
    return false;
}

// Looks only among playing sounds. Once a sound is fading or cached, its handle no longer controls
// it.
SQvSoundItem* QvSoundDeviceDx8::FindPlaying(int32_t handle) const {
    for (const auto& item : m_listPlaying)
        if (item->m_iHandle == handle) return item.get();
    return nullptr;
}

int32_t QvSoundDeviceDx8::Play(const char* path, float volume, bool loop, bool play3D, const QvSound3DParams* params) {
    if (!m_bInitialized || !path) return 0;
    SQvSoundItem* item = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The cache key is the file; a sound loaded without 3-D control is not
        // reused for a 3-D play (it could not be positioned).
        for (auto it = m_listStoped.begin(); it != m_listStoped.end(); ++it) {
            if ((*it)->m_strFile != path || (play3D && !(*it)->m_sound.Has3DControl())) continue;
            item = it->get();
            m_listPlaying.push_back(std::move(*it));
            m_listStoped.erase(it);
            item->m_bLoop = loop;
            // A new handle for each play keeps the holder of the previous one from controlling
            // this one.
            item->m_iHandle = NextHandle();
            break;
        }
    }
    if (!item) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // At the count limit one sound makes room before the file is read; it stays evicted
            // even if the load then fails.
            if (m_iLoadedCount >= m_iMaxLoaded && !Evict()) return 0;
        }
        std::unique_ptr<SQvSoundItem> loaded = LoadItem(path, play3D);
        if (!loaded) return 0;
        loaded->m_bLoop = loop;
        std::lock_guard<std::mutex> lock(m_lock);
        item = loaded.get();
        m_iLoadedBytes += item->m_sound.GetBufferBytes();
        ++m_iLoadedCount;
        m_listPlaying.push_back(std::move(loaded));
        // Older sounds make room while there are any; a single sound larger
        // than the limit stays (it is bounded by QV_SOUND_MAX_EFFECT_BYTES).
        while (m_iLoadedBytes > m_iMaxLoadedBytes && m_iLoadedCount > 1 && Evict()) {
        }
        // The eviction may have taken the new item itself when it was the oldest left.
        if (!FindPlaying(item->m_iHandle)) return 0;
    }
    // The lock was released in between, but the item is not marked as playing yet, so the mixer
    // skips it until the call below.
    std::lock_guard<std::mutex> lock(m_lock);
    item->m_fVolume = volume;
    const float effective = volume * m_fMasterVolume;
    // Below one percent the sound is not started, for example 0.05 * 0.1 = 0.005. The caller still
    // gets a handle, IsPlaying answers false, and the next Update moves the item to the cache.
    if (effective >= 0.01f) {
        item->m_sound.Play(loop, params, VolumeTable()[size_t(VolumeIndex(volume, m_fMasterVolume))], play3D,
                           m_pContext->AcquireListener());
    }
    return item->m_iHandle;
}

bool QvSoundDeviceDx8::Stop(int32_t handle, int32_t fadeInterval) {
    if (!m_bInitialized) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_listPlaying.begin(); it != m_listPlaying.end(); ++it) {
        if ((*it)->m_iHandle != handle) continue;
        if ((*it)->m_iFadeInterval != 0 || !(*it)->m_sound.IsPlaying()) return true;
        (*it)->m_iFadeInterval = std::max(fadeInterval, 1);
        // From here on the handle is unknown to FindPlaying, so IsPlaying answers false although
        // the fade is still audible.
        m_listStopping.push_back(std::move(*it));
        m_listPlaying.erase(it);
        return true;
    }
    return true;
}

void QvSoundDeviceDx8::StopAll(int32_t fadeInterval) {
    if (!m_bInitialized) return;
    std::lock_guard<std::mutex> lock(m_lock);
    // Sounds that have already ended are moved as well and reach the cache only when their silent
    // fade has run out.
    for (auto& item : m_listPlaying) {
        item->m_iFadeInterval = std::max(fadeInterval, 1);
        m_listStopping.push_back(std::move(item));
    }
    // The moved-from entries are null and must be gone before the lock is released, since the
    // mixer dereferences every entry.
    m_listPlaying.clear();
}

void QvSoundDeviceDx8::ReleaseAll() {
    std::lock_guard<std::mutex> lock(m_lock);
    while (Evict()) {
    }
    QV_ASSERT(m_listPlaying.empty() && m_listStopping.empty() && m_listStoped.empty());
}

void QvSoundDeviceDx8::Update() {
    if (!m_bInitialized) return;
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_dwUpdateCount;
    for (size_t i = 0; i < m_listStopping.size();) {
        SQvSoundItem& item = *m_listStopping[i];
        // All fades share one counter, so the first step may come early: with an interval of 3, a
        // sound stopped after update 4 takes its first step at update 6.
        if (m_dwUpdateCount % uint32_t(std::max(item.m_iFadeInterval, 1)) == 0 &&
            item.m_sound.FadeStep() == QV_SOUND_FADE_END) {
            item.m_sound.Stop();
            // Needed for reuse: Stop ignores a playing item whose interval is not 0, so a cached
            // sound could not be stopped the next time.
            item.m_iFadeInterval = 0;
            m_listStoped.push_back(std::move(m_listStopping[i]));
            m_listStopping.erase(m_listStopping.begin() + ptrdiff_t(i));
            // The next item has moved into this index, so it must not be advanced.
            continue;
        }
        ++i;
    }
    for (size_t i = 0; i < m_listPlaying.size();) {
        if (!m_listPlaying[i]->m_sound.IsPlaying()) {
            m_listStoped.push_back(std::move(m_listPlaying[i]));
            m_listPlaying.erase(m_listPlaying.begin() + ptrdiff_t(i));
            continue;
        }
        ++i;
    }
}

void QvSoundDeviceDx8::SetListener(const QvSoundListener& listener) {
    if (!m_bInitialized) return;
    std::lock_guard<std::mutex> lock(m_lock);
    QvSoundListener& stored = m_pContext->AcquireListener();
    stored = listener;
    // Restores the record size, whatever the caller's copy held.
    stored.dwSize = 64;
    // Fading sounds follow the listener too; cached ones get their gains from Play.
    for (const ItemList* list : {&m_listPlaying, &m_listStopping})
        for (const auto& item : *list) item->m_sound.UpdateListener(stored);
}

void QvSoundDeviceDx8::SetSound3D(int32_t handle, const QvSound3DParams* params) {
    if (!m_bInitialized || !params) return;
    std::lock_guard<std::mutex> lock(m_lock);
    SQvSoundItem* item = FindPlaying(handle);
    if (item && item->m_sound.IsPlaying3D()) item->m_sound.Set3D(*params, m_pContext->AcquireListener());
}

void QvSoundDeviceDx8::SetSoundVolume(int32_t handle, float volume) {
    if (!m_bInitialized) return;
    std::lock_guard<std::mutex> lock(m_lock);
    SQvSoundItem* item = FindPlaying(handle);
    if (!item) return;
    // Kept without the master volume, so that SetMasterVolume can work out the level again later.
    // Raising the volume does not start a sound that Play left unstarted as too quiet.
    item->m_fVolume = volume;
    item->m_sound.SetVolume(VolumeTable()[size_t(VolumeIndex(volume, m_fMasterVolume))]);
}

bool QvSoundDeviceDx8::IsPlaying(int32_t handle) {
    if (!m_bInitialized) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    const SQvSoundItem* item = FindPlaying(handle);
    return item && item->m_sound.IsPlaying();
}

void QvSoundDeviceDx8::SetMasterVolume(float volume) {
    std::lock_guard<std::mutex> lock(m_lock);
    // NaN is handled separately because clamp would pass it through. A value set before Init does
    // not last, as Init resets it to 1.
    m_fMasterVolume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (!m_bInitialized) return;
    // Fading sounds are left out, since setting their volume would undo the steps already taken.
    for (const auto& item : m_listPlaying)
        item->m_sound.SetVolume(VolumeTable()[size_t(VolumeIndex(item->m_fVolume, m_fMasterVolume))]);
}

std::vector<std::string> QvSoundDeviceDx8::ListFiles(int list) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // 0 selects the playing sounds, 1 the fading ones and any other number the cached ones.
    const ItemList& items = list == 0 ? m_listPlaying : list == 1 ? m_listStopping : m_listStoped;
    std::vector<std::string> files;
    for (const auto& item : items) files.push_back(item->m_strFile);
    return files;
}

int32_t QvSoundDeviceDx8::GetSoundAttenuation(int32_t handle) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const ItemList* list : {&m_listPlaying, &m_listStopping})
        for (const auto& item : *list)
            if (item->m_iHandle == handle) return item->m_sound.GetCurrentVolume();
    // Unknown handles and cached sounds report silence.
    return QV_SOUND_SILENCE;
}

}  // namespace qv_audio
