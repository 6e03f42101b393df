/*
 * Passes one batch of socket sends at a time from the owner's thread to a worker. Submit publishes
 * the calls under m_mutex and wakes Run, which makes them unlocked and then clears m_bPending, the
 * flag Wait sleeps on. The owner alone touches m_bSubmitted, so Wait returns without locking when
 * nothing is out.
 */
#include "qv_net_send_thread.h"

#include "qv_log.h"
#include "qv_sys_thread_time.h"

#include <system_error>

QV_NetSendThread::~QV_NetSendThread() { Stop(); }

bool QV_NetSendThread::Start() {
    if (IsRunning()) return true;
    // Still set after an earlier Stop, the flag would end the new thread at once.
    m_bStop = false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& error) {
        if (auto* log = qv_base::GetLogger()) log->Error("net: no send thread (%s), sending on the update's thread\n", error.what());
        return false;
    }
    return true;
}

void QV_NetSendThread::Stop() {
    if (!IsRunning()) return;
    Wait();
    {
        // Without the lock, the notify could fall between the thread's test of m_bStop and its
        // sleep, and join would hang.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void QV_NetSendThread::Submit(QvSysSocketCall* calls, int count) {
    if (count <= 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pCalls = calls;
        m_nCount = count;
        m_bPending = true;
    }
    m_bSubmitted = true;
    m_wake.notify_one();
}

void QV_NetSendThread::Wait() {
    if (!m_bSubmitted) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return !m_bPending; });
    // Copied under the lock, so GetCpuSeconds needs none.
    m_dCpuSeconds = m_dCpuShared;
    m_bSubmitted = false;
    ++m_dwBatches;
}

void QV_NetSendThread::Run() {
    // Its own queue shared with the kernel: a batch may not be entered from two threads.
    QvSysSocketBatch batch;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bPending || m_bStop; });
        if (!m_bPending) return;   // stopped, nothing handed over
        QvSysSocketCall* calls = m_pCalls;
        const int count = m_nCount;
        lock.unlock();
        const double start = qvSysThreadCpuSeconds();
        if (count == 1) {
            calls[0].result = qvSysSocketSend(calls[0].handle, calls[0].data, calls[0].length);
        } else {
            batch.Run(calls, count);
        }
        const double spent = qvSysThreadCpuSeconds() - start;
        lock.lock();
        m_dCpuShared += spent;
        // Cleared only once the results are written; the mutex makes them visible to the owner.
        m_bPending = false;
        m_done.notify_one();
    }
}
