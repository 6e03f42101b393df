/*
 * Runs the WAV and Ogg readers and the float conversion against files held in memory, so no sound
 * file on disk is needed. For WAV input, FmtBody builds a format record, PutChunk wraps a body
 * with its id and size, and Riff puts the outer header round the chunks. Ogg input comes from the
 * writer's lossy encoder, so those tests compare levels and counts, not exact source samples. The
 * file system is declared before the reader in each test because the WAV reader keeps a pointer to
 * it and closes its archive through it, even from the destructor.
 */
#include "qv_audio_file_ogg.h"
#include "qv_audio_file_wav.h"
#include "qv_audio_test_util.h"
#include "qv_audio_writer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qv_audio;
using qv_audio_test::MemoryFileSystem;
using qv_test::ScopedLogCapture;

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// The size written is sizeField, while padding follows the real body length. Keeping the two apart
// lets a test write a header that lies about its body; the overload below passes the true size.
void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body, uint32_t sizeField) {
    out.insert(out.end(), id, id + 4);
    PutU32(out, sizeField);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
}
void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body) {
    PutChunk(out, id, body, uint32_t(body.size()));
}
// Builds the 16 bytes that each format record starts with. The alignment is whole bytes, so 1
// channel of 16 bits gives 2, while 1 channel of 4 bits gives 0 and with it a byte rate of 0; the
// WAV reader stores both fields unchecked.
std::vector<uint8_t> FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> body;
    const uint16_t align = uint16_t(channels * bits / 8);
    PutU16(body, tag);
    PutU16(body, channels);
    PutU32(body, rate);
    PutU32(body, rate * align);
    PutU16(body, align);
    PutU16(body, bits);
    return body;
}
// A RIFF WAVE file of the given chunks.
std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks, const char* form = "WAVE", const char* id = "RIFF") {
    // The size field leaves out the id and itself but counts the form tag, hence chunks + 4. The
    // reader adds 8 to get the end: 24 bytes of chunks give a field of 28 and an end at 36, the
    // true file length.
    std::vector<uint8_t> out(id, id + 4);
    PutU32(out, uint32_t(chunks.size() + 4));
    out.insert(out.end(), form, form + 4);
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}
// Values run 1, 8, 15 and so on, and repeat only after 256 bytes, so data read from a slightly
// wrong offset does not match.
std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 7 + 1);
    return data;
}

}  // namespace

TEST(QvAudioFileWav, FindsFormatAfterOtherChunksAndReadsInPieces) {
    ScopedLogCapture log;
    MemoryFileSystem fs;
    std::vector<uint8_t> chunks;
    // The 5-byte body takes 14 bytes with header and padding, which puts "fmt " at offset 26. A
    // reader that forgot the padding would look at 25 and miss it.
    PutChunk(chunks, "LIST", {'I', 'N', 'F', 'O', 'x'});   // odd size: padded
    PutChunk(chunks, "fmt ", FmtBody(1, 1, 22050, 16));
    PutChunk(chunks, "data", Counting(1000));
    fs.Put("a.wav", Riff(chunks));

    QvAudioFileWav wav(&fs);
    ASSERT_TRUE(wav.Open("a.wav")) << log.Text();
    ASSERT_NE(wav.GetFormat(), nullptr);
    EXPECT_EQ(wav.GetFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(wav.GetFormat()->wBitsPerSample, 16);
    EXPECT_EQ(wav.GetSize(), 1000u);

    std::vector<uint8_t> buffer(600);
    // 1000 bytes through a 600-byte buffer come as 600, then 400, then 0. The end of the data is a
    // successful read of nothing, not a failure.
    const uint32_t expected[] = {600, 400, 0};
    std::vector<uint8_t> all;
    for (uint32_t want : expected) {
        // Starts at a value no read here returns, so the last round proves that Read itself stores
        // the 0.
        uint32_t got = 99;
        EXPECT_TRUE(wav.Read(buffer.data(), 600, &got));
        EXPECT_EQ(got, want);
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(all, Counting(1000));
    EXPECT_EQ(wav.GetSize(), 1000u);   // does not shrink with reading

    ASSERT_TRUE(wav.Reset());
    uint32_t got = 0;
    EXPECT_TRUE(wav.Read(buffer.data(), 600, &got));
    EXPECT_EQ(got, 600u);
    // The first data byte is 1. The buffer last held the bytes from offset 600, which start with
    // 105, so stale contents cannot pass for a rewound read.
    EXPECT_EQ(buffer[0], Counting(1)[0]);
}

TEST(QvAudioFileWav, ReadsNonPcmFormatWithItsExtraBytes) {
    MemoryFileSystem fs;
    std::vector<uint8_t> fmt = FmtBody(2, 1, 22050, 4);   // ADPCM
    // A non-PCM record goes on with a 16-bit count of extra bytes and then the bytes themselves:
    // 16 + 2 + 4 makes a chunk of 22.
    PutU16(fmt, 4);
    fmt.insert(fmt.end(), {0xAA, 0xBB, 0xCC, 0xDD});
    std::vector<uint8_t> chunks;
    PutChunk(chunks, "fmt ", fmt);
    PutChunk(chunks, "data", Counting(64));
    fs.Put("adpcm.wav", Riff(chunks));

    QvAudioFileWav wav(&fs);
    ASSERT_TRUE(wav.Open("adpcm.wav"));
    const QvWaveFormat* format = wav.GetFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->wFormatTag, 2);
    EXPECT_EQ(format->cbSize, 4);
    EXPECT_EQ(format->extra, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));
}

TEST(QvAudioFileWav, RefusesMalformedFilesWithLoggedReason) {
    std::vector<uint8_t> goodData;
    PutChunk(goodData, "data", Counting(8));
    std::vector<uint8_t> fmtShort;
    // 14 bytes is two short of the base record. A valid data chunk follows, so the format size is
    // the only thing wrong.
    PutChunk(fmtShort, "fmt ", std::vector<uint8_t>(14, 1));
    fmtShort.insert(fmtShort.end(), goodData.begin(), goodData.end());
    std::vector<uint8_t> extraLies;   // non-PCM, extra size 40 in a chunk of 20 bytes
    {
        std::vector<uint8_t> fmt = FmtBody(2, 1, 8000, 4);
        // The record claims 18 + 40 = 58 bytes inside a chunk of 20, so the reader must refuse it
        // before it sizes or fills the extra bytes.
        PutU16(fmt, 40);
        fmt.insert(fmt.end(), {1, 2});
        PutChunk(extraLies, "fmt ", fmt);
    }
    std::vector<uint8_t> fmtPastEnd;   // the format chunk claims more than the file holds
    PutChunk(fmtPastEnd, "fmt ", FmtBody(1, 1, 8000, 8), 400);
    std::vector<uint8_t> pcm;
    // A well-formed format chunk with no data chunk is enough for Open to succeed, so in the two
    // cases that use it the wrong outer tag alone causes the refusal.
    PutChunk(pcm, "fmt ", FmtBody(1, 1, 8000, 8));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The text case has 13 bytes on purpose: it gets past the 12-byte minimum and fails on the
    // "RIFF" tag, whereas the empty case fails on length.
    const Case cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}},
        {"not RIFF first", Riff(pcm, "WAVE", "LIST")},
        {"not WAVE form", Riff(pcm, "AVI ")},
        {"no fmt chunk", Riff(goodData)},
        {"fmt under 16 bytes", Riff(fmtShort)},
        {"short extra bytes", Riff(extraLies)},
        {"fmt past end", Riff(fmtPastEnd)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture log;
        MemoryFileSystem fs;
        fs.Put("bad.wav", c.bytes);
        QvAudioFileWav wav(&fs);
        EXPECT_FALSE(wav.Open("bad.wav"));
        EXPECT_FALSE(wav.IsOpen());
        EXPECT_TRUE(log.Contains("QvAudioFileWav::Open(): not a wav file (bad.wav)!\n")) << log.Text();
        // Counted while the reader still exists, so it is Open that hands the archive back on
        // failure, not the destructor.
        EXPECT_EQ(fs.closed, 1);
    }
    // A file that cannot be opened is reported with a message of its own, so it can be told from
    // one that opens but does not parse.
    ScopedLogCapture log;
    MemoryFileSystem fs;
    QvAudioFileWav wav(&fs);
    EXPECT_FALSE(wav.Open("missing.wav"));
    EXPECT_TRUE(log.Contains("QvAudioFileWav::Open(): failed to open file 'missing.wav'!\n"));
}

TEST(QvAudioFileWav, CutsDataSizeToWhatTheFileHolds) {
    ScopedLogCapture log;
    MemoryFileSystem fs;
    std::vector<uint8_t> chunks;
    PutChunk(chunks, "fmt ", FmtBody(1, 1, 8000, 8));
    // Only the data chunk's size field lies; the outer RIFF size is true. The data starts at 44
    // and the file ends at 144, which leaves the 100 bytes expected below.
    PutChunk(chunks, "data", Counting(100), 0x7FFFFFF0u);
    fs.Put("liar.wav", Riff(chunks));
    QvAudioFileWav wav(&fs);
    ASSERT_TRUE(wav.Open("liar.wav"));
    EXPECT_EQ(wav.GetSize(), 100u);
    std::vector<uint8_t> buffer(4096);
    uint32_t got = 0;
    EXPECT_TRUE(wav.Read(buffer.data(), 4096, &got));
    EXPECT_EQ(got, 100u);
    EXPECT_TRUE(log.Contains("holds only 100"));
}

// The table pins scaling by 32767 with the fraction dropped toward zero: 0.5 gives 16383.5 and so
// 16383, and -0.5 gives -16383. Only input below -1 reaches -32768, -1 itself stays at -32767, and
// NaN has a fixed result too.
TEST(QvAudioFile, FloatSamplesClampToSixteenBits) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {{1.5f, 32767},  {-1.5f, -32768}, {0.99999f, 32766}, {1.0f, 32767}, {-1.0f, -32767},
                 {0.0f, 0},      {0.5f, 16383},   {-0.5f, -16383},   {1e30f, 32767}, {-1e30f, -32768},
                 {NAN, -32768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(qvAudioFloatToS16(c.in), c.out);
    }
}

TEST(QvAudioFileOgg, DecodesWholeStreamInPiecesAndAfterReset) {
    ScopedLogCapture log;
    MemoryFileSystem fs;
    const QvPcm tone = qvMakeTone(22050, 2, 0.5f, 440.0f, 0.5f, 1.0f, 0.25f);
    fs.Put("tone.ogg", qv_audio_test::OggOf(tone));
    QvAudioFileOgg ogg(&fs);
    ASSERT_TRUE(ogg.Open("tone.ogg")) << log.Text();
    EXPECT_TRUE(log.Contains("------- OGG 'tone.ogg'\n  Bitstream is 2 channel, 22050Hz\n"));
    EXPECT_TRUE(log.Contains("ENCODER=qv_audio_writer\n"));
    const QvWaveFormat* format = ogg.GetFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->nChannels, 2);
    EXPECT_EQ(format->nBlockAlign, 4);
    EXPECT_EQ(format->nAvgBytesPerSec, 22050u * 4);
    // The decoded length is not offered up front: the size is 0 although the stream holds 11025
    // frames. Its length is found by reading until a read returns 0 bytes.
    EXPECT_EQ(ogg.GetSize(), 0u);

    // Stops at the end of the stream and also at a failed read, so callers must check the sample
    // count to notice a decode that broke off early.
    auto decodeAll = [&](uint32_t piece) {
        std::vector<int16_t> all;
        std::vector<uint8_t> buffer(piece);
        uint32_t got = 0;
        while (ogg.Read(buffer.data(), piece, &got) && got > 0) {
            const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
            all.insert(all.end(), s, s + got / 2);
        }
        return all;
    };
    const std::vector<int16_t> first = decodeAll(1000);   // not a multiple of the frame's 4 bytes
    // 0.5 s at 22050 Hz is 11025 frames, or 22050 samples in stereo. The count must be exact, with
    // no padding left over from the codec's blocks.
    EXPECT_EQ(first.size(), tone.samples.size());
    // The right channel is a quarter of the left.
    const double left = qv_audio_test::ChannelRms(first, 0), right = qv_audio_test::ChannelRms(first, 1);
    EXPECT_NEAR(right / left, 0.25, 0.03);
    // A sine of amplitude 0.5 has an RMS of about 11585. The margin of 800 covers the fades at
    // both ends and the coding loss.
    EXPECT_NEAR(left, 0.5 * 32767 / std::sqrt(2.0), 800);

    ASSERT_TRUE(ogg.Reset());
    // Compared sample by sample with the first pass: neither the rewind nor the size of the pieces
    // may change the decoded output.
    EXPECT_EQ(decodeAll(65536), first);
}

TEST(QvAudioFileOgg, ReadOfTenBytesFillsTwoStereoFrames) {
    MemoryFileSystem fs;
    fs.Put("s.ogg", qv_audio_test::OggOf(qvMakeTone(22050, 2, 0.2f, 1000.0f, 0.8f)));
    QvAudioFileOgg ogg(&fs);
    ASSERT_TRUE(ogg.Open("s.ogg"));
    // Skip the ramp so the samples are not zero.
    std::vector<uint8_t> skip(4 * 400);
    uint32_t got = 0;
    // The tone's fade-in lasts about 110 frames at this rate, so a request for 400 frames reaches
    // well beyond it.
    ASSERT_TRUE(ogg.Read(skip.data(), uint32_t(skip.size()), &got));
    uint8_t buffer[10];
    // A nonzero fill, so that zeros in the last two bytes can only have been written by Read.
    std::memset(buffer, 0x55, sizeof buffer);
    ASSERT_TRUE(ogg.Read(buffer, 10, &got));
    // Only whole frames count: 10 bytes hold two stereo frames of 4 bytes, and the 2 bytes left
    // over are zeroed but not reported.
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(buffer[8], 0);
    EXPECT_EQ(buffer[9], 0);
    EXPECT_FALSE(buffer[0] == 0 && buffer[1] == 0 && buffer[4] == 0 && buffer[5] == 0);
}

TEST(QvAudioFileOgg, RefusesWhatIsNotOggVorbis) {
    std::vector<uint8_t> good = qv_audio_test::OggOf(qvMakeTone(22050, 1, 0.2f, 300.0f, 0.5f));
    // The first page of a Vorbis stream is 58 bytes long, so a cut at 60 keeps the identification
    // header and loses the comment and setup headers.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 60);
    // A page holding a non-Vorbis packet: take the first page and break the packet's "vorbis" tag.
    std::vector<uint8_t> notVorbis = good;
    // The bound keeps the 7-byte compare inside the vector.
    for (size_t i = 0; i + 6 < notVorbis.size(); ++i) {
        if (std::memcmp(&notVorbis[i], "\x01vorbis", 7) == 0) {
            notVorbis[i + 1] = 'X';
            break;
        }
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> text(100, 'a');
    // Only the text case pins a whole message. The other two check the shared prefix and leave the
    // exact reason open.
    const Case cases[] = {
        {"text", text, "QvAudioFileOgg::InitOGG: Input does not appear to be an Ogg bitstream.\n"},
        {"truncated headers", truncated, "QvAudioFileOgg::InitOGG: "},
        {"not vorbis", notVorbis, "QvAudioFileOgg::InitOGG: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture log;
        MemoryFileSystem fs;
        fs.Put("x.ogg", c.bytes);
        QvAudioFileOgg ogg(&fs);
        EXPECT_FALSE(ogg.Open("x.ogg"));
        EXPECT_FALSE(ogg.IsOpen());
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_EQ(fs.closed, 1);
    }
    // One more run on plain text, to check that the closing "Done." line is logged on a failed
    // open as well.
    ScopedLogCapture log;
    MemoryFileSystem fs;
    fs.Put("x.ogg", text);
    QvAudioFileOgg ogg(&fs);
    EXPECT_FALSE(ogg.Open("x.ogg"));
    EXPECT_TRUE(log.Contains("QvAudioFileOgg::InitOGG: Done.\n"));
}

TEST(QvAudioFileOgg, SkipsDamagedPageAndGoesOn) {
    ScopedLogCapture log;
    MemoryFileSystem fs;
    // Two seconds of mono noise are 44100 samples, or 88200 bytes once decoded. The total below
    // must lie strictly between 0 and that, which shows that decoding lost some audio but did not
    // lose it all.
    const QvPcm noise = qvMakeNoiseBurst(22050, 1, 2.0f, 0.7f, 5);
    std::vector<uint8_t> bytes = qv_audio_test::OggOf(noise);
    // Damage a byte in the middle of the stream: that page fails its checksum.
    bytes[bytes.size() / 2] ^= 0xFF;
    fs.Put("n.ogg", bytes);
    QvAudioFileOgg ogg(&fs);
    ASSERT_TRUE(ogg.Open("n.ogg"));
    std::vector<uint8_t> buffer(8192);
    uint32_t got = 0, total = 0;
    while (ogg.Read(buffer.data(), uint32_t(buffer.size()), &got) && got > 0) total += got;
    EXPECT_TRUE(log.Contains("Corrupt or missing data in bitstream; continuing...\n"));
    EXPECT_GT(total, 0u);
    EXPECT_LT(total, uint32_t(noise.samples.size() * 2));
}
