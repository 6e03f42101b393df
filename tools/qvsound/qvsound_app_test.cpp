/*
 * Generates the sample sounds twice into separate scratch folders, then checks file by file that
 * both runs agree byte for byte and that the engine's own readers can open and decode the result.
 */
#include "qv_audio_file_ogg.h"
#include "qv_audio_file_wav.h"
#include "qv_file_ansi.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvsound_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

TEST(QvSoundGenerator, WritesTheSameReadableFilesEveryRun) {
    qv_test::ScratchDir first("qvsound"), second("qvsound");
    std::ostringstream out;
    ASSERT_EQ(qvsound::WriteSampleSounds(first.Path().string(), out), 0) << out.str();
    ASSERT_EQ(qvsound::WriteSampleSounds(second.Path().string(), out), 0) << out.str();
    qv_test::ScopedLogCapture log;
    for (const std::string& name : qvsound::SampleSoundFiles()) {
        SCOPED_TRACE(name);
        const qv_test::Bytes bytes = qv_test::ReadFileBytes(first.Path() / name);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, qv_test::ReadFileBytes(second.Path() / name));
        // The bound is 204800 bytes, so a sound that grows past 200 KiB fails here.
        EXPECT_LT(bytes.size(), 200u * 1024);
        // Every file opens with the engine's own readers.
        const std::string path = first / name;
        std::unique_ptr<qv_audio::QvAudioFile> file;
        // The extension alone picks the reader: a name without .wav is opened as Ogg Vorbis.
        if (name.ends_with(".wav")) file = std::make_unique<qv_audio::QvAudioFileWav>(&qv_base::QvFileAnsi::GetInstance());
        else file = std::make_unique<qv_audio::QvAudioFileOgg>(&qv_base::QvFileAnsi::GetInstance());
        ASSERT_TRUE(file->Open(path.c_str())) << log.Text();
        std::vector<uint8_t> buffer(4096);
        uint32_t got = 0;
        EXPECT_TRUE(file->Read(buffer.data(), 4096, &got));
        // One read asks for 4096 bytes and more than 1000 must come back, so a file that opens but
        // holds almost no sound does not pass.
        EXPECT_GT(got, 1000u);
        file->Close();
    }
    EXPECT_NE(std::find(qvsound::SampleSoundFiles().begin(), qvsound::SampleSoundFiles().end(), "music/login.ogg"),
              qvsound::SampleSoundFiles().end());
}
