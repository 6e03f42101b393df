/*
 * Makes test sounds and encodes them as WAV or Ogg Vorbis bytes in memory. The generators fill a
 * QvPcm with interleaved 16-bit samples, which qvConcatPcm can join and which qvWriteWav or
 * qvEncodeOgg turns into a complete file image. Nothing here depends on a clock or on shared
 * state, so equal arguments give equal samples.
 */
#include "qv_audio_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv_audio {

namespace {

constexpr float PI = 3.14159265358979f;

// Least significant byte first, as RIFF requires, whatever the host's order: 0xAC44 is written as
// 44 AC 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Byte by byte: g++ 12 takes the range insert's growth path for an overflow
// (-Wstringop-overflow) at -O2.
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

// Clamps before scaling, so loud input saturates instead of wrapping. The scale is symmetric: -1
// gives -32767, and -32768 is not produced.
int16_t ToS16(float x) { return int16_t(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f)); }

// The page points into memory owned by the ogg stream, which later stream calls may reuse, so it
// is copied out at once.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

QvPcm qvMakeTone(uint32_t rate, int32_t channels, float seconds, float frequency, float amplitude, float left,
                 float right) {
    QvPcm pcm;
    pcm.channels = channels;
    pcm.rate = rate;
    const uint32_t frames = uint32_t(std::max(0.0f, seconds) * float(rate));
    // The fade lasts 5 ms at each end, 40 frames at 8000 Hz, and keeps the tone from starting or
    // stopping with a click.
    const float ramp = 0.005f * float(rate);
    pcm.samples.resize(size_t(frames) * size_t(channels));
    for (uint32_t i = 0; i < frames; ++i) {
        const float envelope = std::min({1.0f, float(i) / ramp, float(frames - i) / ramp});
        const float value = amplitude * envelope * std::sin(2.0f * PI * frequency * float(i) / float(rate));
        // The left and right gains apply only to two-channel sound; with another channel count
        // each channel gets the plain tone.
        for (int32_t c = 0; c < channels; ++c)
            pcm.samples[size_t(i) * channels + c] = ToS16(value * (channels == 2 ? (c == 0 ? left : right) : 1.0f));
    }
    return pcm;
}

QvPcm qvMakeNoiseBurst(uint32_t rate, int32_t channels, float seconds, float amplitude, uint32_t seed) {
    QvPcm pcm;
    pcm.channels = channels;
    pcm.rate = rate;
    const uint32_t frames = uint32_t(std::max(0.0f, seconds) * float(rate));
    pcm.samples.resize(size_t(frames) * size_t(channels));
    uint32_t state = seed;
    for (uint32_t i = 0; i < frames; ++i) {
        // Falls in a straight line from 1 at the first frame to 1/frames at the last. With no
        // frames the loop does not run, so nothing is divided by zero.
        const float envelope = 1.0f - float(i) / float(frames);
        for (int32_t c = 0; c < channels; ++c) {
            // Unsigned arithmetic wraps by definition, so a seed gives the same noise on each
            // platform. Every channel takes its own step, which makes the channels differ.
            state = state * 214013u + 2531011u;
            // Takes 15 bits, 0 to 32767, and maps them to -1 to 1.
            const float noise = float((state >> 16) & 0x7FFF) / 16383.5f - 1.0f;
            pcm.samples[size_t(i) * channels + c] = ToS16(amplitude * envelope * noise);
        }
    }
    return pcm;
}

// Takes channels and rate from the first piece and converts nothing, so the other pieces must
// share them or they will play at the wrong speed or layout.
QvPcm qvConcatPcm(const std::vector<QvPcm>& pieces) {
    QvPcm out;
    if (pieces.empty()) return out;
    out.channels = pieces.front().channels;
    out.rate = pieces.front().rate;
    for (const QvPcm& piece : pieces) out.samples.insert(out.samples.end(), piece.samples.begin(), piece.samples.end());
    return out;
}

std::vector<uint8_t> qvWriteWav(const QvPcm& pcm, int32_t bits) {
    const uint16_t blockAlign = uint16_t(pcm.channels * bits / 8);
    const uint32_t dataSize = uint32_t(pcm.samples.size()) * uint32_t(bits / 8);
    std::vector<uint8_t> out;
    out.reserve(44 + dataSize + 1);
    PutTag(out, "RIFF");
    // 36 is the form tag (4), the format chunk (24) and the data chunk's header (8). The padding
    // byte counts here but not in the data chunk's own size, and it occurs only with an odd number
    // of 8-bit samples.
    PutU32(out, 36 + dataSize + (dataSize & 1));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, 1);
    PutU16(out, uint16_t(pcm.channels));
    PutU32(out, pcm.rate);
    PutU32(out, pcm.rate * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, uint16_t(bits));
    PutTag(out, "data");
    PutU32(out, dataSize);
    for (int16_t s : pcm.samples) {
        // 8-bit WAV samples are unsigned with silence at 128: -32768 becomes 0, 0 becomes 128 and
        // 32767 becomes 255.
        if (bits == 8) out.push_back(uint8_t((s >> 8) + 128));
        else PutU16(out, uint16_t(s));
    }
    if (dataSize & 1) out.push_back(0);
    return out;
}

// Returns false with out empty when the encoder refuses the channels, rate or quality. Otherwise
// out holds a whole stream, and its earlier contents are gone.
bool qvEncodeOgg(const QvPcm& pcm, float quality, int32_t serial, std::vector<uint8_t>* out) {
    out->clear();
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, pcm.channels, long(pcm.rate), quality) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "qv_audio_writer");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    ogg_packet header, headerComment, headerCode;
    // Vorbis needs these three headers, in this order, before the audio. The flush below forces
    // them out so that the first audio packet begins on a new page.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(*out, page);

    constexpr uint32_t BLOCK = 1024;
    const uint32_t frames = pcm.Frames();
    uint32_t done = 0;
    bool end = false;
    while (!end) {
        const uint32_t n = std::min(BLOCK, frames - done);
        // Writing 0 frames tells the encoder that the input has ended. 2500 frames go in as 1024,
        // 1024 and 452, and a fourth round with n = 0 draws out the rest.
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (uint32_t i = 0; i < n; ++i)
                for (int32_t c = 0; c < pcm.channels; ++c)
                    buffer[c][i] = float(pcm.samples[size_t(done + i) * pcm.channels + c]) / 32768.0f;
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(*out, page);
                    if (ogg_page_eos(&page)) end = true;
                }
            }
        }
        // Pushes out what is still buffered if no end-of-stream page came in the last round, and
        // makes sure the loop ends.
        if (n == 0 && !end) {
            while (ogg_stream_flush(&stream, &page) != 0) AppendPage(*out, page);
            end = true;
        }
    }
    // Torn down in reverse order of dependence: the block uses the dsp state and that uses info,
    // so info must be cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

}  // namespace qv_audio
