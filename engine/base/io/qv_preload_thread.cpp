/*
 * Reads queued files into memory on one worker thread and hands each finished copy to whoever asks
 * for it by name. A name goes from the pending queue through Run and ReadOne into the loaded map,
 * and leaves it by Take or by eviction. m_lock guards the queue, the loaded copies with their
 * order and byte total, and the flags and names that tell Queue and WaitUntilIdle what is in
 * progress. g_instanceLock guards just the process-wide pointer.
 */
#include "qv_preload_thread.h"

#include "qv_file.h"
#include "qv_log.h"
#include "qv_memory_archive.h"

#include <algorithm>
#include <chrono>

namespace qv_base {

namespace {
// Plain pointer and a mutex without destructor work: file systems that live
// until the end of the process may still ask for the thread while statics go away.
std::mutex g_instanceLock;
CPreloadThread* g_pInstance = nullptr;
}  // namespace

CPreloadThread::CPreloadThread(QvFile& owner) : m_owner(owner) {}

CPreloadThread::~CPreloadThread() { Stop(0); }

CPreloadThread& CPreloadThread::Instance(QvFile& owner) {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_pInstance) {
        g_pInstance = new CPreloadThread(owner);
        g_pInstance->Start();
    }
    return *g_pInstance;
}

CPreloadThread* CPreloadThread::Find() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    return g_pInstance;
}

void CPreloadThread::Destroy(const QvFile* onlyOwner) {
    CPreloadThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        if (!g_pInstance || (onlyOwner && &g_pInstance->m_owner != onlyOwner)) return;
        // The pointer is cleared under the lock but the thread is deleted outside it, so a join
        // that waits for a read does not hold up Instance or Find. Pointers obtained from them
        // earlier dangle afterwards.
        thread = g_pInstance;
        g_pInstance = nullptr;
    }
    delete thread;   // stops and joins it
}

void CPreloadThread::Queue(const char* name) {
    if (!name) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // m_strCurrent keeps the last file opened even after its copy was taken, so that name is
        // refused until another file is opened. m_strTaken covers the gap between leaving the
        // queue and being opened.
        if (m_mapLoaded.count(name) || m_strCurrent == name || (m_bBusy && m_strTaken == name)) return;
        if (std::find(m_listPending.begin(), m_listPending.end(), name) != m_listPending.end()) return;
        m_listPending.emplace_back(name);
        m_wake.notify_all();
    }
    if (QvLog* log = GetLogger()) log->Info("Preload: %s\n", name);
}

std::unique_ptr<QvMemoryArchive> CPreloadThread::Take(const char* name) {
    if (!name) return nullptr;
    std::unique_ptr<QvMemoryArchive> copy;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_mapLoaded.find(name);
        if (it == m_mapLoaded.end()) return nullptr;
        copy = std::move(it->second);
        m_mapLoaded.erase(it);
        // Each loaded name stands exactly once in m_orderLoaded, so the find cannot miss. Map,
        // order and byte total must change together under one lock.
        m_orderLoaded.erase(std::find(m_orderLoaded.begin(), m_orderLoaded.end(), name));
        m_nLoadedBytes -= copy->GetSize();
    }
    if (QvLog* log = GetLogger()) log->Info("Preload succeed: %s\n", name);
    return copy;
}

size_t CPreloadThread::GetLoadedCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mapLoaded.size();
}

int64_t CPreloadThread::GetLoadedBytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nLoadedBytes;
}

size_t CPreloadThread::GetPendingCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_listPending.size();
}

void CPreloadThread::WaitUntilIdle() {
    std::unique_lock<std::mutex> guard(m_lock);
    // m_bBusy is needed because a name leaves the queue before its file is read.
    m_idle.wait(guard, [this] { return m_bQuit || (m_listPending.empty() && !m_bBusy); });
}

void CPreloadThread::Stop(int32_t exitCode) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock, so a thread that has just tested its wait condition cannot miss the
        // wake-up.
        m_bQuit = true;
        m_wake.notify_all();
        m_idle.notify_all();
    }
    QvThread::Stop(exitCode);
}

int32_t CPreloadThread::OnStart() {
    m_pReading = nullptr;
    m_pFilling.reset();
    return 0;
}

void CPreloadThread::OnExit(int32_t) {
    ReleaseReading();
    m_pFilling.reset();
}

void CPreloadThread::ReleaseReading() {
    if (!m_pReading) return;
    // Opened through the engine's file system, released through it.
    if (QvFile* fs = qvGetEngineFileSystem())
        fs->Close(m_pReading);
    else
        delete m_pReading;
    m_pReading = nullptr;
}

int32_t CPreloadThread::Run() {
    for (;;) {
        if (!CheckPoint()) return 0;
        std::string name;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // The wait is bounded so that an idle thread still returns to CheckPoint every
            // IDLE_WAIT_MS when nobody signals.
            if (m_listPending.empty())
                m_wake.wait_for(guard, std::chrono::milliseconds(IDLE_WAIT_MS),
                                [this] { return m_bQuit || !m_listPending.empty(); });
            if (m_bQuit) return 0;
            if (m_listPending.empty()) continue;
            name = std::move(m_listPending.front());
            m_listPending.pop_front();
            // Recorded in the same locked section as the pop, so Queue and WaitUntilIdle cannot
            // see the name as neither waiting nor in progress.
            m_strTaken = name;
            m_bBusy = true;
        }
        (void)ReadOne(name);
        std::lock_guard<std::mutex> guard(m_lock);
        m_bBusy = false;
        m_idle.notify_all();
    }
}

bool CPreloadThread::ReadOne(const std::string& name) {
    QvFile* fs = qvGetEngineFileSystem();
    if (!fs) return false;
    m_pReading = fs->OpenReadDirect(name.c_str(), QvFile::READ_DIRECT);
    if (!m_pReading) return false;   // the main thread will open it itself
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_strCurrent = name;
    }
    const int32_t n = m_pReading->GetSize();
    if (n < 0 || n > MAX_LOADED_BYTES) {
        ReleaseReading();
        return false;
    }
    m_pFilling = std::make_unique<QvMemoryArchive>();
    if (!m_pFilling->PrepareRead(n)) {
        ReleaseReading();
        m_pFilling.reset();
        return false;
    }
    uint8_t* start = m_pFilling->GetStart();
    int32_t done = 0;
    // Quit is tested between chunks. A 5000-byte file is read as 2048, 2048 and 904 bytes; a stop
    // after the first leaves done at 2048, and the copy is dropped as incomplete.
    while (done < n) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bQuit) break;
        }
        const int32_t got = m_pReading->Serialize(start + done, std::min(CHUNK, n - done));
        if (got <= 0) break;
        done += got;
    }
    const bool complete = done == n && !m_pReading->IsError();
    ReleaseReading();
    if (!complete) {
        // A short copy handed over in place of the file would be read as its content.
        m_pFilling.reset();
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_mapLoaded.find(name);
        if (it != m_mapLoaded.end()) {
            m_nLoadedBytes -= it->second->GetSize();
            m_mapLoaded.erase(it);
            m_orderLoaded.erase(std::find(m_orderLoaded.begin(), m_orderLoaded.end(), name));
        }
        // Room is made before the insert, so neither limit is exceeded afterwards. n is at most
        // MAX_LOADED_BYTES, so an emptied map has room for it.
        EvictFor(n);
        m_mapLoaded.emplace(name, std::move(m_pFilling));
        m_orderLoaded.push_back(name);
        m_nLoadedBytes += n;
    }
    m_owner.AddPreloaded(n);
    return true;
}

// Call with m_lock held. With 60 MiB loaded and 10 MiB coming, the oldest copies go until at most
// 54 MiB remain.
void CPreloadThread::EvictFor(int64_t bytes) {
    while (!m_orderLoaded.empty() &&
           (m_mapLoaded.size() >= MAX_LOADED_FILES || m_nLoadedBytes + bytes > MAX_LOADED_BYTES)) {
        auto it = m_mapLoaded.find(m_orderLoaded.front());
        m_nLoadedBytes -= it->second->GetSize();
        m_mapLoaded.erase(it);
        m_orderLoaded.pop_front();
    }
}

}  // namespace qv_base
