// Fuzz target of one sound-file reader (chosen when built): any bytes are
// either refused or read as samples in pieces of odd sizes, and then go
// through the sound device's load, play and mix, never reading or writing
// past a buffer. The bytes read are capped so a small stream that decodes
// long cannot make a run slow.
#include "qv_audio_file_ogg.h"
#include "qv_audio_file_wav.h"
#include "qv_fuzz_files.h"
#include "qv_log.h"
#include "qv_sound_dx8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#ifndef QV_AUDIO_FUZZ_READER
#define QV_AUDIO_FUZZ_READER 0
#endif

namespace {
constexpr uint32_t MAX_READ = 1 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv_audio;
    qv_fuzz::MemoryFileSystem fs;
    const char* name = QV_AUDIO_FUZZ_READER == 0 ? "f.wav" : "f.ogg";
    fs.files[name].assign(reinterpret_cast<const char*>(data), size);

    std::unique_ptr<QvAudioFile> file;
    if (QV_AUDIO_FUZZ_READER == 0) file = std::make_unique<QvAudioFileWav>(&fs);
    else file = std::make_unique<QvAudioFileOgg>(&fs);
    if (file->Open(name)) {
        if (!file->GetFormat()) abort();
        std::vector<uint8_t> buffer(4099);
        uint32_t total = 0, piece = 1;
        for (int pass = 0; pass < 2; ++pass) {
            uint32_t got = 0;
            while (total < MAX_READ && file->Read(buffer.data(), piece, &got) && got > 0) {
                if (got > piece) abort();
                total += got;
                piece = piece * 7 % 4099 + 1;
            }
            if (!file->Reset()) break;
        }
        const uint32_t known = file->GetSize();
        if (QV_AUDIO_FUZZ_READER == 0 && known > size) abort();
        file->Close();
    }

    QvSoundDeviceDx8 device(&fs);
    if (!device.Init(QvSoundOutput::Manual)) abort();
    QvSound3DParams params;
    params.vPosition = QvVector3(60, 0, 10);
    const bool play3D = size > 0 && (data[size - 1] & 1) != 0;
    const int32_t handle = device.Play(name, 0.8f, true, play3D, &params);
    std::vector<int16_t> mix(512 * 2);
    device.Mix(mix.data(), 512);
    if (handle != 0) device.Stop(handle, 1);
    device.Update();
    device.Shutdown();
    return 0;
}
