/*
 * Reads, writes and scratch directories for tests, where a failed read gives an empty result and a
 * failed write gives false. Only a scratch directory that cannot be made fails the running test by
 * itself.
 */
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace qv_test {

namespace fs = std::filesystem;

std::string ReadFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const fs::path& path, std::string_view content) {
    std::error_code error;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    // Closing flushes the buffer, so a write that fails only at that point still makes the result
    // false.
    out.close();
    return bool(out);
}

bool WriteFile(const fs::path& path, const Bytes& content) {
    return WriteFile(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

ScratchDir::ScratchDir(std::string_view prefix) {
    std::string name(prefix);
    if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info())
        name += std::string("_") + info->test_suite_name() + "_" + info->name();
    // The random number keeps apart runs of the same test that share the temporary directory.
    name += "_" + std::to_string(std::random_device{}());
    for (char& c : name)
        if (c == '/') c = '_';   // parameterised tests have "Prefix/Suite" and "Name/0"
    m_path = fs::temp_directory_path() / name;
    std::error_code error;
    fs::remove_all(m_path, error);
    fs::create_directories(m_path, error);
    EXPECT_TRUE(fs::is_directory(m_path)) << m_path << ": " << error.message();
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all reports a failure instead of throwing out of the destructor.
    std::error_code error;
    fs::remove_all(m_path, error);
}

}  // namespace qv_test
