// Writes the seed corpora of the sound-file fuzz targets: small WAV files of
// each form the reader meets and small Ogg Vorbis streams, made by the writer.
// Usage: qv_audio_fuzz_seeds WAV_DIRECTORY OGG_DIRECTORY
#include "qv_audio_writer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using qv_audio::QvPcm;
using Bytes = std::vector<uint8_t>;

bool Write(const std::string& path, const Bytes& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WAV_DIRECTORY OGG_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string wav = argv[1], ogg = argv[2];
    const QvPcm mono = qv_audio::qvMakeTone(8000, 1, 0.02f, 440.0f, 0.5f);
    const QvPcm stereo = qv_audio::qvMakeNoiseBurst(11025, 2, 0.02f, 0.5f, 3);
    bool ok = Write(wav + "/mono16.wav", qv_audio::qvWriteWav(mono)) &&
              Write(wav + "/mono8.wav", qv_audio::qvWriteWav(mono, 8)) &&
              Write(wav + "/stereo16.wav", qv_audio::qvWriteWav(stereo));
    // A LIST chunk before "fmt ", and a non-PCM format with extra bytes.
    Bytes listFirst = qv_audio::qvWriteWav(mono);
    const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    listFirst.insert(listFirst.begin() + 12, list, list + sizeof list);
    listFirst[4] = uint8_t(listFirst[4] + sizeof list);
    Bytes adpcm = qv_audio::qvWriteWav(mono);
    adpcm[16] = 20;   // fmt size: 16 + extra size + 2 extra bytes
    adpcm[20] = 2;
    const uint8_t extra[] = {2, 0, 0xAB, 0xCD};
    adpcm.insert(adpcm.begin() + 36, extra, extra + sizeof extra);
    adpcm[4] = uint8_t(adpcm[4] + sizeof extra);
    ok = ok && Write(wav + "/list_first.wav", listFirst) && Write(wav + "/adpcm.wav", adpcm);

    Bytes stream;
    ok = ok && qv_audio::qvEncodeOgg(qv_audio::qvMakeTone(8000, 1, 0.1f, 300.0f, 0.5f), 0.0f, 1, &stream) &&
         Write(ogg + "/mono.ogg", stream);
    ok = ok && qv_audio::qvEncodeOgg(stereo, 0.0f, 2, &stream) && Write(ogg + "/stereo.ogg", stream);
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the seeds\n", argv[0]);
        return 1;
    }
    return 0;
}
