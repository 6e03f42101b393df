/*
 * Decodes an Ogg Vorbis file to interleaved 16-bit samples on demand. Archive bytes enter the sync
 * state through FeedSync, come out as pages, go into the one logical stream chosen by the first
 * page, and leave it as packets that Vorbis synthesis turns into float samples. InitOGG must have
 * read the headers and set up synthesis before Read can run; Reset repeats that work from the
 * start of the archive.
 */
#include "qv_audio_file_ogg.h"

#include "qv_archive.h"
#include "qv_file.h"
#include "qv_log.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using qv_base::GetLogger;
using qv_base::QvArchive;

namespace qv_audio {

namespace {
constexpr int32_t READ_BLOCK = 4096;
constexpr size_t VERBOSE_TEXT = 1024;
}  // namespace

// Owns the libogg and libvorbis states. Each flag is set once its state is set up, so a decoder
// abandoned halfway through InitOGG releases just what exists; bInfo covers both info and comment.
struct QvAudioFileOgg::Decoder {
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    ogg_page page{};
    ogg_packet packet{};
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool bSync = false, bStream = false, bInfo = false, bDsp = false, bBlock = false;

    // Clears in reverse order of setup, because the block refers to the dsp state and the dsp
    // state refers to info.
    ~Decoder() {
        if (bBlock) vorbis_block_clear(&block);
        if (bDsp) vorbis_dsp_clear(&dsp);
        if (bInfo) {
            vorbis_comment_clear(&comment);
            vorbis_info_clear(&info);
        }
        if (bStream) ogg_stream_clear(&stream);
        if (bSync) ogg_sync_clear(&sync);
    }
};

QvAudioFileOgg::QvAudioFileOgg(qv_base::QvFile* fileSystem) : m_pFileSystem(fileSystem) {}

QvAudioFileOgg::~QvAudioFileOgg() {
    ClearDecoder();
    CloseArchive();
}

void QvAudioFileOgg::ClearDecoder() { m_pDecoder.reset(); }

void QvAudioFileOgg::CloseArchive() {
    if (m_pArchive) qvAudioFileSystem(m_pFileSystem).Close(m_pArchive);
    m_pArchive = nullptr;
}

bool QvAudioFileOgg::Open(const char* path) {
    if (IsOpen()) Close();
    QV_ASSERT(path != nullptr);
    QvArchive* archive = qvAudioFileSystem(m_pFileSystem).OpenRead(path, 0);
    if (!archive) return false;   // the file system has reported it
    return OpenArchive(archive, path);
}

// Takes ownership at once: when the headers are refused the archive is closed here, so the caller
// must not close it after a failure.
bool QvAudioFileOgg::OpenArchive(QvArchive* archive, const char* name) {
    if (IsOpen()) Close();
    m_pArchive = archive;
    if (!m_pArchive) return false;
    if (!InitOGG(name, true)) {
        ClearDecoder();
        CloseArchive();
        return false;
    }
    return true;
}

void QvAudioFileOgg::Close() {
    ClearDecoder();
    CloseArchive();
}

// A negative count from Serialize becomes zero, so a read error looks like the end of the file to
// the callers.
int32_t QvAudioFileOgg::FeedSync() {
    char* buffer = ogg_sync_buffer(&m_pDecoder->sync, READ_BLOCK);
    if (!buffer) return 0;
    const int32_t bytes = std::max(m_pArchive->Serialize(buffer, READ_BLOCK), 0);
    ogg_sync_wrote(&m_pDecoder->sync, bytes);
    return bytes;
}

bool QvAudioFileOgg::InitOGG(const char* name, bool verbose) {
    QV_ASSERT(m_pArchive != nullptr);
    auto* log = GetLogger();
    m_bEndOfData = m_bEndOfStream = m_bLastPage = false;
    m_pDecoder = std::make_unique<Decoder>();
    Decoder& d = *m_pDecoder;
    ogg_sync_init(&d.sync);
    d.bSync = true;

    const int32_t first = FeedSync();
    // One block has to yield the whole first page: a page longer than 4096 bytes, or other bytes
    // ahead of it, is refused.
    if (ogg_sync_pageout(&d.sync, &d.page) != 1) {
        if (first < READ_BLOCK && log) log->Info("QvAudioFileOgg::InitOGG: Done.\n");
        if (log) log->Info("QvAudioFileOgg::InitOGG: Input does not appear to be an Ogg bitstream.\n");
        return false;
    }
    ogg_stream_init(&d.stream, ogg_page_serialno(&d.page));
    d.bStream = true;
    vorbis_info_init(&d.info);
    vorbis_comment_init(&d.comment);
    d.bInfo = true;
    if (ogg_stream_pagein(&d.stream, &d.page) < 0) {
        if (log) log->Info("QvAudioFileOgg::InitOGG: Error reading first page of Ogg bitstream data.\n");
        return false;
    }
    if (ogg_stream_packetout(&d.stream, &d.packet) != 1) {
        if (log) log->Info("QvAudioFileOgg::InitOGG: Error reading initial header packet.\n");
        return false;
    }
    if (vorbis_synthesis_headerin(&d.info, &d.comment, &d.packet) < 0) {
        if (log) log->Info("QvAudioFileOgg::InitOGG: This Ogg bitstream does not contain Vorbis audio data.\n");
        return false;
    }

    // Vorbis puts three header packets before the audio; the first is already in, so two remain.
    // They may share a page or span several, hence the separate loops for pages and packets.
    int headers = 0;
    while (headers < 2) {
        while (headers < 2) {
            int result = ogg_sync_pageout(&d.sync, &d.page);
            if (result == 0) break;   // needs more data
            if (result != 1) continue;
            ogg_stream_pagein(&d.stream, &d.page);   // a page of another stream is ignored
            while (headers < 2) {
                result = ogg_stream_packetout(&d.stream, &d.packet);
                if (result == 0) break;
                if (result < 0 || vorbis_synthesis_headerin(&d.info, &d.comment, &d.packet) < 0) {
                    if (log) log->Info("QvAudioFileOgg::InitOGG: Corrupt secondary header.  Exiting.\n");
                    return false;
                }
                ++headers;
            }
        }
        // Runs even after the last header was found, so a file that ends right there is still
        // accepted; an empty read fails only while headers are missing.
        if (FeedSync() == 0 && headers < 2) {
            if (log) log->Info("QvAudioFileOgg::InitOGG: End of file before finding all Vorbis headers!\n");
            return false;
        }
    }

    if (verbose && log) {
        char text[VERBOSE_TEXT];
        size_t used = 0;
        auto append = [&](const char* piece) {
            const size_t length = std::strlen(piece);
            // used never passes 1023, so room cannot wrap and one byte stays for the terminator;
            // longer text is cut.
            const size_t room = sizeof(text) - 1 - used;
            const size_t n = std::min(length, room);
            std::memcpy(text + used, piece, n);
            used += n;
        };
        char head[512];
        std::snprintf(head, sizeof(head), "------- OGG '%s'\n  Bitstream is %d channel, %ldHz\n  Encoded by: %s\n",
                      name ? name : "", d.info.channels, d.info.rate, d.comment.vendor ? d.comment.vendor : "");
        append(head);
        for (int i = 0; i < d.comment.comments; ++i) {
            if (d.comment.user_comments[i]) append(d.comment.user_comments[i]);
            append("\n");
        }
        append("----------\n");
        text[used] = '\0';
        // Passed as an argument because comments from the file may contain percent signs.
        log->Info("%s", text);
    }

    if (d.info.channels < 1 || d.info.rate < 1 || d.info.rate > INT32_MAX / 4) {
        if (log) log->Info("QvAudioFileOgg::InitOGG: This Ogg bitstream does not contain Vorbis audio data.\n");
        return false;
    }
    // Describes the converted output, not the compressed stream: 44100 Hz stereo gives a block of
    // 4 bytes and 176400 bytes per second.
    m_format = QvWaveFormat();
    m_format.wFormatTag = QV_WAVE_FORMAT_PCM;
    m_format.nChannels = uint16_t(d.info.channels);
    m_format.nSamplesPerSec = uint32_t(d.info.rate);
    m_format.wBitsPerSample = 16;
    m_format.nBlockAlign = uint16_t(2 * d.info.channels);
    m_format.nAvgBytesPerSec = m_format.nSamplesPerSec * m_format.nBlockAlign;

    if (vorbis_synthesis_init(&d.dsp, &d.info) != 0) {
        if (log) log->Info("QvAudioFileOgg::InitOGG: Corrupt secondary header.  Exiting.\n");
        return false;
    }
    d.bDsp = true;
    if (vorbis_block_init(&d.dsp, &d.block) != 0) return false;
    d.bBlock = true;
    return true;
}

bool QvAudioFileOgg::Read(uint8_t* buffer, uint32_t size, uint32_t* bytesRead) {
    QV_ASSERT(m_pArchive != nullptr);
    QV_ASSERT(buffer != nullptr);
    QV_ASSERT(size > 0);
    QV_ASSERT(m_pDecoder != nullptr);
    Decoder& d = *m_pDecoder;
    std::memset(buffer, 0, size);
    if (bytesRead) *bytesRead = 0;
    const int channels = d.info.channels;
    const uint32_t frameBytes = uint32_t(channels) * 2;
    // Rounds down to whole frames: for stereo, a size of 4099 gives 1024 frames and the last 3
    // bytes stay zero. A size below one frame succeeds with zero bytes.
    const uint32_t wanted = size / frameBytes;
    if (wanted == 0) return true;
    int16_t* out = reinterpret_cast<int16_t*>(buffer);
    uint32_t produced = 0;

    // Moves what the decoder holds into the buffer; true once it is full.
    auto drain = [&]() {
        float** pcm = nullptr;
        int available;
        // The decoder hands out one float array per channel and may hold more than is wanted;
        // vorbis_synthesis_read below marks just the taken frames as used.
        while (produced < wanted && (available = vorbis_synthesis_pcmout(&d.dsp, &pcm)) > 0) {
            const uint32_t take = std::min<uint32_t>(uint32_t(available), wanted - produced);
            for (int c = 0; c < channels; ++c) {
                const float* source = pcm[c];
                for (uint32_t j = 0; j < take; ++j) {
                    int16_t sample = qvAudioFloatToS16(source[j]);
                    // Interleaves: in stereo, frame 10 of channel 1 lands at index 21. Copying
                    // bytes avoids assuming that buffer is aligned for 16-bit access.
                    std::memcpy(out + size_t(produced + j) * channels + c, &sample, sizeof sample);
                }
            }
            vorbis_synthesis_read(&d.dsp, int(take));
            produced += take;
        }
        return produced == wanted;
    };
    auto finish = [&]() {
        if (bytesRead) *bytesRead = produced * frameBytes;
        return true;
    };

    while (true) {
        if (drain()) return finish();
        // Packets the stream already holds.
        int result;
        bool decoded = false;
        while ((result = ogg_stream_packetout(&d.stream, &d.packet)) != 0) {
            if (result < 0) continue;   // a gap: the packet is missing
            if (vorbis_synthesis(&d.block, &d.packet) == 0) vorbis_synthesis_blockin(&d.dsp, &d.block);
            decoded = true;
            if (drain()) return finish();
        }
        if (decoded) continue;
        // Reached only when the stream gave no packet, so the packets of the last page are decoded
        // before the end is declared.
        if (m_bLastPage) m_bEndOfStream = true;
        if (m_bEndOfStream) break;
        // The next page, reading more of the file when the sync state has none.
        result = ogg_sync_pageout(&d.sync, &d.page);
        if (result < 0) {
            if (auto* log = GetLogger()) log->Info("Corrupt or missing data in bitstream; continuing...\n");
            continue;
        }
        if (result == 1) {
            if (ogg_page_serialno(&d.page) == d.stream.serialno) {
                ogg_stream_pagein(&d.stream, &d.page);
                if (ogg_page_eos(&d.page)) m_bLastPage = true;
            }
            continue;
        }
        // Does not leave at once: the loop makes one more pass over held samples and packets
        // before it breaks.
        if (FeedSync() == 0) m_bEndOfStream = true;
    }
    m_bEndOfData = true;
    // A partly filled buffer is still a success with a shorter count; the following call produces
    // nothing and returns false.
    if (produced > 0) return finish();
    return false;
}

// Rewinds by dropping the decoder and parsing the headers again, without the verbose log. On
// failure the archive stays open until Close.
bool QvAudioFileOgg::Reset() {
    QV_ASSERT(m_pArchive != nullptr);
    ClearDecoder();
    m_pArchive->Seek(0, QvArchive::ORIGIN_BEGIN);
    if (m_pArchive->Tell() != 0) return false;
    return InitOGG(nullptr, false);
}

uint32_t QvAudioFileOgg::GetSize() {
    QV_ASSERT(m_pArchive != nullptr);
    return 0;
}

// Points at a member that is rewritten whenever the headers are read again; null after Close,
// which drops the decoder.
const QvWaveFormat* QvAudioFileOgg::GetFormat() { return m_pDecoder ? &m_format : nullptr; }

}  // namespace qv_audio
