#pragma once
// Test helpers of the script tests: a capture of the root log, file hooks
// over a map, and an in-memory engine file system.
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qv_script.h"
#include "qv_test_log.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace qv_script_test {

// Installs root and "Base" logs whose messages land in Text().
using RootLog = qv_test::ScopedLogCapture;

inline std::map<std::string, std::string>& HookFiles() {
    static std::map<std::string, std::string> files;
    return files;
}

// Scripts read their files from HookFiles() while this lives.
struct MapFiles {
    static char* Read(const char* name, size_t* length) {
        const auto it = HookFiles().find(name);
        if (it == HookFiles().end()) return nullptr;
        char* text = static_cast<char*>(malloc(it->second.size() + 1));
        memcpy(text, it->second.c_str(), it->second.size() + 1);
        if (length) *length = it->second.size();
        return text;
    }
    static void Free(char* text) { free(text); }
    MapFiles() { qv_base::qvLuaSetFileHooks(Read, Free); }
    ~MapFiles() {
        qv_base::qvLuaSetFileHooks(nullptr, nullptr);
        HookFiles().clear();
    }
    MapFiles(const MapFiles&) = delete;
    MapFiles& operator=(const MapFiles&) = delete;
};

// A read-only file system over named texts, adopted as the engine's while it lives.
class MemoryFileSystem final : public qv_base::QvFile {
public:
    MemoryFileSystem() : m_pPrevious(qv_base::qvGetEngineFileSystem()) { qv_base::qvSetEngineFileSystem(this); }
    ~MemoryFileSystem() override { qv_base::qvSetEngineFileSystem(m_pPrevious); }

    std::map<std::string, std::string> files;

    qv_base::QvArchive* OpenForRead(const char* name, uint32_t) override {
        const auto it = files.find(name ? name : "");
        if (it == files.end()) return nullptr;
        return new qv_base::QvMemoryArchive(it->second.data(), int32_t(it->second.size()));
    }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }

private:
    qv_base::QvFile* m_pPrevious;
};

}  // namespace qv_script_test
