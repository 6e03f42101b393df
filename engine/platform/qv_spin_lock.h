#pragma once
// A lock of one 32-bit word: taken by exchanging 1 in, freed by exchanging 0.
// Waiters yield between attempts. For short critical sections only.
#include <atomic>
#include <cstdint>

class QvSpinLock {
public:
    QvSpinLock() = default;
    QvSpinLock(const QvSpinLock&) = delete;
    QvSpinLock& operator=(const QvSpinLock&) = delete;

    [[nodiscard]] bool TryLock() { return m_iWord.exchange(1, std::memory_order_acquire) == 0; }
    void Lock();
    void Unlock() { m_iWord.exchange(0, std::memory_order_release); }
    bool IsLocked() const { return m_iWord.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<int32_t> m_iWord{0};
};

class QvSpinLockGuard {
public:
    explicit QvSpinLockGuard(QvSpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~QvSpinLockGuard() { m_lock.Unlock(); }
    QvSpinLockGuard(const QvSpinLockGuard&) = delete;
    QvSpinLockGuard& operator=(const QvSpinLockGuard&) = delete;

private:
    QvSpinLock& m_lock;
};
