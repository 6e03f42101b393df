#pragma once
// File helpers for tests, on the standard library alone (never the engine's
// file layer, which may be what is under test): whole-file reads and writes, a
// scratch directory per test, and the paths of a folder's fixtures.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv_test {

using Bytes = std::vector<uint8_t>;

// The whole file; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& path);
Bytes ReadFileBytes(const std::filesystem::path& path);
// Replaces the file, making its directory first; false when it cannot be written.
bool WriteFile(const std::filesystem::path& path, std::string_view content);
bool WriteFile(const std::filesystem::path& path, const Bytes& content);

// A fresh, empty directory for the running test, removed with everything in
// it when the object goes.
class ScratchDir {
public:
    // prefix names the directory after the library under test.
    explicit ScratchDir(std::string_view prefix = "qv");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The path of a name inside, as text.
    std::string operator/(std::string_view name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A file of the including test binary's testdata folder.
#ifdef QV_TESTDATA_DIR
inline std::string FixturePath(std::string_view name) { return std::string(QV_TESTDATA_DIR "/").append(name); }
#endif

}  // namespace qv_test
