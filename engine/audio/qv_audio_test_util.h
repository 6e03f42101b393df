#pragma once
// Test helpers of the sound tests: an in-memory engine file system, the event
// system with an engine-wide broadcast, and sample measures.
#include "qv_audio_writer.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_event_queue.h"
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qv_object.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qv_audio_test {

// A read-only file system over named byte strings.
class MemoryFileSystem final : public qv_base::QvFile {
public:
    std::map<std::string, std::string> files;
    int32_t closed = 0;

    void Put(const std::string& name, const std::vector<uint8_t>& bytes) { files[name].assign(bytes.begin(), bytes.end()); }

    qv_base::QvArchive* OpenForRead(const char* name, uint32_t) override {
        const auto it = files.find(name ? name : "");
        if (it == files.end()) return nullptr;
        return new qv_base::QvMemoryArchive(it->second.data(), int32_t(it->second.size()));
    }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
    void Close(qv_base::QvArchive* archive) override {
        if (archive) ++closed;
        QvFile::Close(archive);
    }
    bool FileExists(const char* name) override { return files.count(name ? name : "") != 0; }
};

// The event and object systems with a broadcast, and a capture of the root log.
struct AudioEventTest : ::testing::Test {
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    qv_base::QvEventBroadcast broadcast;

    void SetUp() override {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        broadcast.Init();
        qv_base::qvSetEngineBroadcast(&broadcast);
    }
    void TearDown() override {
        qv_base::qvSetEngineBroadcast(nullptr);
        broadcast.Shutdown();
        qv_base::qvObjectSystemShutdown();
        qv_base::qvEventSystemShutdown();
    }
};

// Sets an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_hadOld = true;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_hadOld) setenv(m_name.c_str(), m_old.c_str(), 1);
        else unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld = false;
};

// Root mean square of one channel of interleaved stereo samples.
inline double ChannelRms(const std::vector<int16_t>& stereo, int channel) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = size_t(channel); i < stereo.size(); i += 2, ++n) sum += double(stereo[i]) * stereo[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// The size of a file that another thread may be writing; 0 when absent.
inline uint64_t FileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : uint64_t(size);
}

// At most maxBytes of a file from the given offset.
inline std::vector<uint8_t> ReadRange(const std::string& path, uint64_t offset, size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<uint8_t> bytes(maxBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(maxBytes));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

inline std::vector<uint8_t> OggOf(const qv_audio::QvPcm& pcm, int32_t serial = 7) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(qv_audio::qvEncodeOgg(pcm, 0.3f, serial, &bytes));
    return bytes;
}

}  // namespace qv_audio_test
