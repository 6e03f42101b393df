#pragma once
// CPreloadThread: reads queued files ahead of use into memory archives on a
// worker thread, so that the main thread finds them in memory. There is at
// most one per process, made by the first QvFile::Preload and stopped by
// QvFile::Shutdown (or the destruction of the file system that made it).
// Copies waiting to be taken are bounded in number and bytes: the oldest are
// released to make room. Stopping is cooperative, also in the middle of a file.
#include "qv_thread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qv_base {

class QvArchive;
class QvFile;
class QvMemoryArchive;

class CPreloadThread final : public QvThread {
public:
    // Copies held at once, and their bytes; a larger file is not read ahead.
    static constexpr size_t MAX_LOADED_FILES = 256;
    static constexpr int64_t MAX_LOADED_BYTES = 64 * 1024 * 1024;
    static constexpr int32_t CHUNK = 2048;
    static constexpr int32_t IDLE_WAIT_MS = 5000;

    // owner: the file system whose preload counters the thread raises. Files
    // are read through the engine's current file system.
    explicit CPreloadThread(QvFile& owner);
    ~CPreloadThread() override;

    // Queues a name unless it is queued, loaded or being read (logged at INFO).
    void Queue(const char* name);
    // The finished copy of that name, handed over to the caller; null when none.
    std::unique_ptr<QvMemoryArchive> Take(const char* name);
    QvFile& GetOwner() const { return m_owner; }
    size_t GetLoadedCount();
    int64_t GetLoadedBytes();
    size_t GetPendingCount();
    // Waits until the queue is empty and no file is being read (or a stop came).
    void WaitUntilIdle();

    void Stop(int32_t exitCode) override;
    int32_t OnStart() override;
    void OnExit(int32_t exitCode) override;
    int32_t Run() override;

    // The process-wide thread, made and started on first use.
    static CPreloadThread& Instance(QvFile& owner);
    static CPreloadThread* Find();
    // Stops and destroys the process-wide thread; with an owner, only the one it made.
    static void Destroy(const QvFile* onlyOwner = nullptr);

private:
    // Reads one file; false when it cannot be read in full or a stop came.
    bool ReadOne(const std::string& name);
    void ReleaseReading();
    void EvictFor(int64_t bytes);

    QvFile& m_owner;
    std::unordered_map<std::string, std::unique_ptr<QvMemoryArchive>> m_mapLoaded;
    std::deque<std::string> m_orderLoaded;   // names in m_mapLoaded, oldest first
    int64_t m_nLoadedBytes = 0;
    std::string m_strCurrent;
    // Taken off the queue and not yet finished: not queued again meanwhile.
    std::string m_strTaken;
    std::deque<std::string> m_listPending;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_bQuit = false;
    bool m_bBusy = false;
    // Owned by the thread until handed over.
    QvArchive* m_pReading = nullptr;
    std::unique_ptr<QvMemoryArchive> m_pFilling;
};

}  // namespace qv_base
