/*
 * Runs a worker body on a std::thread and tracks it with a state, a stop flag and an exit flag
 * guarded by m_lock. Start launches qvThreadStart and waits until it reports in; the new thread
 * then goes through OnStart, Run and OnExit. Suspend, Resume and Stop reach the body through the
 * shared state, which it notices in CheckPoint, and Stop then joins the thread.
 */
#include "qv_thread.h"

#include "qv_log.h"

#include <functional>

namespace qv_base {

QvThread::~QvThread() {
    int32_t state;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        state = m_state;
    }
    if (state != STOPPED) Stop(0);
    // A body that ended by itself is STOPPED but can still have a joinable handle, and destroying
    // a joinable std::thread terminates the process.
    if (m_handle.joinable()) {
        if (m_handle.get_id() == std::this_thread::get_id())
            m_handle.detach();
        else
            m_handle.join();
    }
}

bool QvThread::IsRunning() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state == RUNNING;
}

int32_t QvThread::GetState() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}

bool QvThread::IsStopRequested() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bStopRequested;
}

bool QvThread::CheckPoint() {
    std::unique_lock<std::mutex> guard(m_lock);
    // A stop request ends the wait too, so Stop can end a suspended body without a Resume.
    m_wake.wait(guard, [this] { return m_state != SUSPEND || m_bStopRequested; });
    return !m_bStopRequested;
}

void QvThread::Start() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state == RUNNING) qvAssertFailed("!IsRunning()", __FILE__, __LINE__);
    }
    // A body that ended by itself left a finished thread to collect.
    if (m_handle.joinable()) m_handle.join();
    std::mutex startLock;
    std::condition_variable started;
    bool ready = false;
    {
        // The new thread takes m_lock first, so holding it here keeps the body from starting
        // before m_handle and m_dwThreadId are set.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopRequested = false;
        m_bExitRan = false;
        try {
            m_handle = std::thread(&QvThread::qvThreadStart, this, &startLock, &started, &ready);
        } catch (const std::system_error&) {
            if (QvLog* log = GetBaseLogger()) log->Error("thread creation failed\n");
            return;
        }
        m_dwThreadId = std::hash<std::thread::id>()(m_handle.get_id());
    }
    std::unique_lock<std::mutex> wait(startLock);
    started.wait(wait, [&] { return ready; });
}

void QvThread::qvThreadStart(QvThread* self, std::mutex* startLock, std::condition_variable* started, bool* ready) {
    {
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_state = RUNNING;
    }
    {
        // Notifying under the lock keeps Start from waking, returning and destroying these stack
        // objects while they are still in use.
        std::lock_guard<std::mutex> guard(*startLock);
        *ready = true;
        started->notify_one();
    }
    // From here on the start record is gone.
    if (self->OnStart() != 0) return;   // the state stays RUNNING; Stop collects the thread
    const int32_t code = self->Run();
    self->OnExit(code);
    bool deleteSelf;
    {
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_bExitRan = true;
        deleteSelf = self->m_bDeleteWhenDone;
        self->m_state = STOPPED;
        // With the handle detached and the state STOPPED, the destructor run by the delete below
        // neither calls Stop nor tries to join its own thread.
        if (deleteSelf) self->m_handle.detach();
    }
    if (deleteSelf) delete self;
}

void QvThread::Stop(int32_t exitCode) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state == STOPPED) return;
        if (m_handle.joinable() && m_handle.get_id() == std::this_thread::get_id()) return;
        if (!m_handle.joinable()) qvAssertFailed("m_handle != 0", __FILE__, __LINE__);
        m_bStopRequested = true;
        m_wake.notify_all();
    }
    // Joined without m_lock, because the body needs that lock in CheckPoint and to record its end.
    m_handle.join();
    bool exitRan;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        exitRan = m_bExitRan;
    }
    if (!exitRan) OnExit(exitCode);
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = STOPPED;
}

int32_t QvThread::Suspend() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_handle.joinable()) qvAssertFailed("m_handle != 0", __FILE__, __LINE__);
    if (m_state != RUNNING) qvAssertFailed("m_state == QvThread::RUNNING", __FILE__, __LINE__);
    // Nothing is waited for: the body goes on until its next CheckPoint.
    m_state = SUSPEND;
    return 0;
}

int32_t QvThread::Resume() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_handle.joinable()) qvAssertFailed("m_handle != 0", __FILE__, __LINE__);
    if (m_state != SUSPEND) qvAssertFailed("m_state == SUSPEND", __FILE__, __LINE__);
    m_state = RUNNING;
    m_wake.notify_all();
    return 1;
}

}  // namespace qv_base
