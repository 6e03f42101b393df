/*
 * Builds a fixed set of sounds in memory and writes them under a data directory. One table pairs
 * each relative path with a function that fills a byte buffer; the writer walks it in order, runs
 * the function, saves the buffer and prints a line. Short effects are mostly WAV, while the music
 * and two noise sounds go through the Ogg encoder. The list of file names comes from the same
 * table, so it can't drift from what the writer attempts.
 */
#include "qvsound_app.h"

#include "qv_audio_writer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

namespace qvsound {

namespace {

using qv_audio::QvPcm;
using Bytes = std::vector<uint8_t>;

// One table row: a path relative to the data directory, and a function that fills the buffer and
// returns false if it could not.
struct Sample {
    const char* path;
    std::function<bool(Bytes*)> make;
};

// Builds each note as a stereo tone with a quieter one at 1.5 times its frequency mixed in, then
// joins the notes in order. A 262 Hz note gets a 393 Hz partner, and 12 notes of 0.5 s make 6 s of
// music.
QvPcm Melody(uint32_t rate, const std::vector<float>& notes, float noteSeconds, float amplitude) {
    std::vector<QvPcm> pieces;
    for (float frequency : notes) {
        QvPcm note = qv_audio::qvMakeTone(rate, 2, noteSeconds, frequency, amplitude, 1.0f, 0.8f);
        const QvPcm fifth = qv_audio::qvMakeTone(rate, 2, noteSeconds, frequency * 1.5f, amplitude * 0.4f, 0.7f, 1.0f);
        // Both tones share rate, channel count and length, which lets one index serve both. At
        // amplitude 0.3 the partner is made at 0.12 and halved here to 0.06. The sum is narrowed
        // to 16 bits without clamping, so amplitude must leave headroom.
        for (size_t i = 0; i < note.samples.size(); ++i)
            note.samples[i] = int16_t(int32_t(note.samples[i]) + fifth.samples[i] / 2);
        pieces.push_back(std::move(note));
    }
    return qv_audio::qvConcatPcm(pieces);
}

// Every Ogg sample shares the 0.1 quality setting here; only the serial differs, and each table
// row passes its own.
bool Ogg(const QvPcm& pcm, int32_t serial, Bytes* out) { return qv_audio::qvEncodeOgg(pcm, 0.1f, serial, out); }

// Plays the notes back to back at 0.09 s each, so three notes last 0.27 s. The result is always
// true, to fit the table's function type.
bool TaskChime(std::initializer_list<float> notes, Bytes* out) {
    std::vector<QvPcm> pieces;
    for (float f : notes) pieces.push_back(qv_audio::qvMakeTone(22050, 1, 0.09f, f, 0.5f));
    *out = qv_audio::qvWriteWav(qv_audio::qvConcatPcm(pieces), 8);
    return true;
}

// The table is built on the first call and then shared by reference; its order is the order of
// writing and listing.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = {
        {"audio/ui_click.wav",
         [](Bytes* out) {
             *out = qv_audio::qvWriteWav(qv_audio::qvMakeTone(22050, 1, 0.06f, 1200.0f, 0.6f));
             return true;
         }},
        {"audio/ui_open.wav",
         [](Bytes* out) {
             *out = qv_audio::qvWriteWav(qv_audio::qvConcatPcm({qv_audio::qvMakeTone(22050, 1, 0.1f, 660.0f, 0.5f),
                                                                 qv_audio::qvMakeTone(22050, 1, 0.15f, 880.0f, 0.5f)}),
                                         8);
             return true;
         }},
        {"audio/ui_close.wav",
         [](Bytes* out) {
             *out = qv_audio::qvWriteWav(qv_audio::qvConcatPcm({qv_audio::qvMakeTone(22050, 1, 0.1f, 880.0f, 0.5f),
                                                                 qv_audio::qvMakeTone(22050, 1, 0.15f, 660.0f, 0.5f)}),
                                         8);
             return true;
         }},
        {"audio/bird.wav",
         [](Bytes* out) {
             std::vector<QvPcm> chirps;
             for (float f : {2400.0f, 2900.0f, 2600.0f}) {
                 chirps.push_back(qv_audio::qvMakeTone(22050, 1, 0.07f, f, 0.5f));
                 // Zero amplitude makes this a 0.04 s silence that separates the chirps; three
                 // rounds of 0.07 s plus 0.04 s give 0.33 s.
                 chirps.push_back(qv_audio::qvMakeTone(22050, 1, 0.04f, f, 0.0f));
             }
             *out = qv_audio::qvWriteWav(qv_audio::qvConcatPcm(chirps));
             return true;
         }},
        {"audio/critical.ogg",
         [](Bytes* out) { return Ogg(qv_audio::qvMakeNoiseBurst(44100, 2, 0.4f, 0.8f, 20061), 101, out); }},
        {"audio/ambient_wind.ogg",
         [](Bytes* out) { return Ogg(qv_audio::qvMakeNoiseBurst(22050, 1, 3.0f, 0.25f, 777), 102, out); }},
        // The task client's accept, finish and abandon sounds: a rising, a
        // falling-then-rising and a falling pair of short tones.
        {"audio/task_accept.wav", [](Bytes* out) { return TaskChime({523.0f, 784.0f}, out); }},
        {"audio/task_finish.wav", [](Bytes* out) { return TaskChime({659.0f, 523.0f, 1047.0f}, out); }},
        {"audio/task_cancel.wav", [](Bytes* out) { return TaskChime({440.0f, 330.0f}, out); }},
        {"audio/ui_shortcut.wav", [](Bytes* out) { return TaskChime({1319.0f}, out); }},   // a shortcut used
        // The crafting windows: a fusion done, a smithing that succeeded (rising) and one that failed (falling).
        {"audio/BlendOver.wav", [](Bytes* out) { return TaskChime({392.0f, 523.0f, 659.0f}, out); }},
        {"audio/CreatOK.wav", [](Bytes* out) { return TaskChime({523.0f, 659.0f, 784.0f, 1047.0f}, out); }},
        {"audio/CreatFalse.wav", [](Bytes* out) { return TaskChime({392.0f, 311.0f, 262.0f}, out); }},
        // The wind the sample world's sound objects play ("sound\\wind.wav").
        {"audio/sound/wind.wav",
         [](Bytes* out) {
             *out = qv_audio::qvWriteWav(qv_audio::qvMakeNoiseBurst(22050, 1, 2.0f, 0.2f, 778), 8);
             return true;
         }},
        {"music/login.ogg",
         [](Bytes* out) {
             return Ogg(Melody(44100, {262, 330, 392, 523, 392, 330, 294, 349, 440, 349, 294, 262}, 0.5f, 0.3f), 201,
                        out);
         }},
        {"music/field.ogg",
         [](Bytes* out) {
             return Ogg(Melody(44100, {220, 262, 330, 294, 247, 220, 196, 220}, 0.6f, 0.3f), 202, out);
         }},
    };
    return samples;
}

// Replaces any earlier file at the path, creating parent folders first.
bool WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::error_code error;
    // The error code overload keeps this from throwing. The code goes unread because a missing
    // folder makes the open below fail, which leaves the stream in a failed state.
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

}  // namespace

std::vector<std::string> SampleSoundFiles() {
    std::vector<std::string> files;
    for (const Sample& sample : Samples()) files.push_back(sample.path);
    return files;
}

// Tries every sample even after a failure, and returns 0 only if none failed, otherwise 1.
int WriteSampleSounds(const std::string& dataDir, std::ostream& out) {
    int status = 0;
    for (const Sample& sample : Samples()) {
        Bytes bytes;
        const std::filesystem::path path = std::filesystem::path(dataDir) / sample.path;
        // The order matters: when make fails, WriteBytes is not called, so a file from an earlier
        // run is not truncated.
        if (!sample.make(&bytes) || !WriteBytes(path, bytes)) {
            out << "qvsound: cannot write " << path.string() << "\n";
            status = 1;
            continue;
        }
        out << "qvsound: " << sample.path << " (" << bytes.size() << " bytes)\n";
    }
    return status;
}

}  // namespace qvsound
