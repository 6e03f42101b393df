/*
 * Supplies the interface's default behaviour and holds the engine's current file system in one
 * atomic pointer that it does not own.
 */
#include "qv_file.h"

#include "qv_file_ansi.h"

#include <atomic>

namespace qv_base {

namespace {
std::atomic<QvFile*> g_engineFileSystem{nullptr};
}

void QvFile::Close(QvArchive* archive) { delete archive; }
bool QvFile::FileExists(const char*) { return false; }
void QvFile::Init() {}
void QvFile::Shutdown() {}

QvArchive* QvFile::OpenRead(const char* name, uint32_t flags) { return OpenForRead(name, flags); }

QvFile* qvGetEngineFileSystem() {
    // Acquire pairs with the setter's release, so a reader of the pointer also sees the object's
    // earlier initialisation.
    QvFile* fs = g_engineFileSystem.load(std::memory_order_acquire);
    return fs ? fs : &QvFileAnsi::GetInstance();
}

void qvSetEngineFileSystem(QvFile* fileSystem) { g_engineFileSystem.store(fileSystem, std::memory_order_release); }

}  // namespace qv_base
