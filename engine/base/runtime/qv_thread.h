#pragma once
// QvThread: one worker thread whose body a subclass supplies (Run) with
// optional start and exit hooks. Stopping is cooperative: Stop asks the body
// to return (IsStopRequested) and joins it; nothing is ever killed, so a body
// never dies holding a lock. Suspension is cooperative too: the body waits in
// CheckPoint while suspended. Start returns only once the new thread runs.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qv_base {

class QvThread {
public:
    enum : int32_t { RUNNING = 0, STOPPED = 1, SUSPEND = 2 };

    QvThread() = default;
    // Stops (cooperatively) a thread that still runs or is suspended.
    virtual ~QvThread();
    QvThread(const QvThread&) = delete;
    QvThread& operator=(const QvThread&) = delete;

    // Engine assertion "!IsRunning()" when the thread runs.
    virtual void Start();
    // Asks the body to end, waits for it, and runs OnExit(exitCode) here when
    // the body never ran (its start hook refused). Nothing from the thread itself.
    virtual void Stop(int32_t exitCode);
    // Both return the previous suspend count (0 or 1); misuse asserts.
    virtual int32_t Suspend();
    virtual int32_t Resume();
    // Called on the new thread; non-zero ends it without running the body.
    virtual int32_t OnStart() { return 0; }
    virtual void OnExit(int32_t) {}
    virtual int32_t Run() { return 0; }

    bool IsRunning();
    int32_t GetState();
    uint64_t GetThreadId() const { return m_dwThreadId; }
    // For the body: true once Stop has been asked.
    bool IsStopRequested();
    // For the body: waits while suspended; answers false when asked to stop.
    bool CheckPoint();

protected:
    // Set by a subclass: the thread deletes its own object after the body
    // ends; the owner must not touch the object once it may have ended.
    bool m_bDeleteWhenDone = false;

private:
    static void qvThreadStart(QvThread* self, std::mutex* startLock, std::condition_variable* started, bool* ready);

    uint64_t m_dwThreadId = 0;
    std::thread m_handle;
    int32_t m_state = STOPPED;
    bool m_bStopRequested = false;
    bool m_bExitRan = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
};

}  // namespace qv_base
