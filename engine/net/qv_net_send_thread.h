#pragma once
// QV_NetSendThread: one thread that makes a batch of socket sends handed to
// it, so that the thread that handed them goes on with its update while the
// kernel does the sends' work (on loopback, most of a busy server's tick). One
// batch at a time: Submit hands one over, Wait blocks until it has ended and
// its results are in the calls; the calls and the bytes they send stay the
// owner's and untouched by it between the two. The owner is one thread (the
// network engine's); Stop (or destruction) ends the batch under way first,
// then joins the thread.
#include "qv_sys_socket.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class QV_NetSendThread {
public:
    QV_NetSendThread() = default;
    ~QV_NetSendThread();
    QV_NetSendThread(const QV_NetSendThread&) = delete;
    QV_NetSendThread& operator=(const QV_NetSendThread&) = delete;

    // False when the system gives no thread: the owner then sends itself.
    [[nodiscard]] bool Start();
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // Hands calls[0, count) over (the last batch must have been waited for).
    void Submit(QvSysSocketCall* calls, int count);
    // Blocks until the batch handed over has ended; at once when none is.
    void Wait();
    bool IsBusy() const { return m_bSubmitted; }
    // Processor time the thread has spent in batches, as of the last Wait.
    double GetCpuSeconds() const { return m_dCpuSeconds; }
    uint32_t GetBatches() const { return m_dwBatches; }

private:
    void Run();

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;   // a batch or the stop for the thread
    std::condition_variable m_done;   // the batch's end for the owner
    // Under m_mutex:
    QvSysSocketCall* m_pCalls = nullptr;
    int m_nCount = 0;
    bool m_bPending = false;   // handed over, not yet ended
    bool m_bStop = false;
    double m_dCpuShared = 0;
    // The owner's own:
    bool m_bSubmitted = false;
    double m_dCpuSeconds = 0;
    uint32_t m_dwBatches = 0;
};
