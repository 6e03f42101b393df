#pragma once
// Makes sound files: tones and noise bursts as 16-bit PCM, written as RIFF
// WAVE bytes or encoded as Ogg Vorbis. Everything is made from fixed seeds, so
// the same arguments give the same bytes. Used by the sample-data generator,
// the tests, the fuzz seeds and the benchmarks; not by the engine itself.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv_audio {

struct QvPcm {
    int32_t channels = 1;
    uint32_t rate = 22050;
    std::vector<int16_t> samples;   // interleaved
    uint32_t Frames() const { return channels > 0 ? uint32_t(samples.size() / size_t(channels)) : 0; }
};

// A sine of frequency Hz at amplitude 0..1 with 5 ms ramps at both ends;
// stereo puts the same tone in both channels scaled by (left, right).
QvPcm qvMakeTone(uint32_t rate, int32_t channels, float seconds, float frequency, float amplitude,
                 float left = 1.0f, float right = 1.0f);
// White noise from the engine's generator formula, decaying linearly to 0.
QvPcm qvMakeNoiseBurst(uint32_t rate, int32_t channels, float seconds, float amplitude, uint32_t seed);
// Joins pieces of the same format one after the other.
QvPcm qvConcatPcm(const std::vector<QvPcm>& pieces);

// A canonical 44-byte-header WAVE file; bits 8 or 16.
std::vector<uint8_t> qvWriteWav(const QvPcm& pcm, int32_t bits = 16);
// Ogg Vorbis at quality -0.1..1.0; false when the encoder refuses the format.
bool qvEncodeOgg(const QvPcm& pcm, float quality, int32_t serial, std::vector<uint8_t>* out);

}  // namespace qv_audio
