/*
 * Reads from or writes to one block of memory through a start, a position and a size. Loading is
 * bounded by the size; storing passes each write through CheckOffset, which grows the buffer
 * first. m_pOwned is set only when the block was allocated here, and that decides what FreeOwned
 * releases. PrepareRead and BeginWrite choose the mode and reuse the owned buffer when it is large
 * enough.
 */
#include "qv_memory_archive.h"

#include "qv_log.h"

#include <cstdlib>
#include <cstring>

namespace qv_base {

namespace {
constexpr int64_t MAX_CAPACITY = 0x7FFFFFFF;

void LogOverflow(int32_t size, int64_t offset) {
    if (QvLog* log = GetBaseLogger()) {
        log->Error("QvMemoryArchive: overflow, size = %d, offset = %lld\n", size, static_cast<long long>(offset));
    }
}
}  // namespace

QvMemoryArchive::QvMemoryArchive() { SetLoading(true); }

QvMemoryArchive::QvMemoryArchive(const void* data, int32_t length) {
    SetLoading(true);
    // m_pOwned stays null, so the destructor leaves the caller's block alone.
    m_pStart = m_pPos = static_cast<uint8_t*>(const_cast<void*>(data));
    m_iSize = m_iCapacity = data && length > 0 ? length : 0;
}

QvMemoryArchive::QvMemoryArchive(QvArchive& source) {
    SetLoading(true);
    const int32_t n = source.GetSize();
    if (n < 0 || !PrepareRead(n)) {
        SetError();
        return;
    }
    source.Seek(0, ORIGIN_BEGIN);
    const int32_t got = n > 0 ? source.Serialize(m_pStart, n) : 0;
    if (got != n || source.IsError()) {
        // After a short read the size shrinks to what arrived, so the unfilled rest cannot be
        // read.
        m_iSize = got > 0 ? got : 0;
        SetError();
    }
}

QvMemoryArchive::~QvMemoryArchive() { FreeOwned(); }

void QvMemoryArchive::FreeOwned() {
    if (m_pOwned) free(m_pOwned);
    if (m_pStart == m_pOwned) m_pStart = m_pPos = nullptr;
    m_pOwned = nullptr;
}

bool QvMemoryArchive::PrepareRead(int32_t n) {
    if (n < 0) return false;
    SetLoading(true);
    if (!m_pOwned || m_iCapacity < n || m_pStart != m_pOwned) {
        FreeOwned();
        // At least one byte is requested, because malloc(0) may return null, which would look like
        // a failure.
        m_pOwned = static_cast<uint8_t*>(malloc(size_t(n > 0 ? n : 1)));
        if (!m_pOwned) {
            m_pStart = m_pPos = nullptr;
            m_iSize = m_iCapacity = 0;
            SetError();
            return false;
        }
        m_iCapacity = n;
    }
    m_pStart = m_pPos = m_pOwned;
    m_iSize = n;
    return true;
}

bool QvMemoryArchive::BeginWrite(int32_t capacity) {
    if (capacity < 1) capacity = 1;
    SetLoading(false);
    if (!m_pOwned || m_iCapacity < capacity || m_pStart != m_pOwned) {
        FreeOwned();
        m_pOwned = static_cast<uint8_t*>(malloc(size_t(capacity)));
        if (!m_pOwned) {
            m_pStart = m_pPos = nullptr;
            m_iSize = m_iCapacity = 0;
            SetError();
            return false;
        }
        m_iCapacity = capacity;
    }
    m_pStart = m_pPos = m_pOwned;
    m_iSize = 0;
    return true;
}

bool QvMemoryArchive::CheckOffset(int64_t offset) {
    // While loading, an offset equal to the size is allowed: it is the end position, where reads
    // return 0.
    if (offset < 0 || (IsLoading() && offset > m_iSize) || offset > MAX_CAPACITY) {
        SetError();
        LogOverflow(m_iSize, offset);
        return false;
    }
    if (IsLoading() || offset <= m_iCapacity) return true;
    // Doubling runs in 64 bits, so passing the 32-bit maximum cannot overflow before the cap below
    // is applied.
    int64_t capacity = m_iCapacity > 0 ? m_iCapacity : 16;
    while (capacity < offset) capacity *= 2;
    if (capacity > MAX_CAPACITY) capacity = MAX_CAPACITY;
    auto* grown = static_cast<uint8_t*>(malloc(size_t(capacity)));
    if (!grown) {
        SetError();
        LogOverflow(m_iSize, offset);
        return false;
    }
    // The position is saved and the data copied before FreeOwned, which releases the old block and
    // clears both pointers.
    const int64_t pos = m_pPos - m_pStart;
    if (m_iSize > 0) memcpy(grown, m_pStart, size_t(m_iSize));
    FreeOwned();
    m_pOwned = m_pStart = grown;
    m_pPos = grown + pos;
    m_iCapacity = int32_t(capacity);
    return true;
}

void QvMemoryArchive::Seek(int32_t offset, int32_t origin) {
    // The target is checked, not the offset, so relative moves back work and
    // no position lands outside the data.
    int64_t target;
    switch (origin) {
        case ORIGIN_CURRENT: target = int64_t(m_pPos - m_pStart) + offset; break;
        case ORIGIN_END: target = int64_t(m_iSize) - offset; break;
        default: target = offset; break;
    }
    if (!CheckOffset(target)) return;
    m_pPos = m_pStart + target;
}

int32_t QvMemoryArchive::Serialize(void* buffer, int32_t length) {
    if (length <= 0 || !buffer) return 0;
    // Kept in 64 bits so that pos + length cannot wrap before CheckOffset sees it.
    const int64_t pos = m_pPos - m_pStart;
    if (IsLoading()) {
        int64_t n = int64_t(m_iSize) - pos;
        if (n > length) n = length;
        if (n <= 0) return 0;
        memcpy(buffer, m_pPos, size_t(n));
        m_pPos += n;
        return int32_t(n);
    }
    if (!CheckOffset(pos + length)) return 0;
    memcpy(m_pPos, buffer, size_t(length));
    m_pPos += length;
    // The size is the furthest point written, so overwriting earlier bytes after a Seek does not
    // shrink it.
    if (m_pPos - m_pStart > m_iSize) m_iSize = int32_t(m_pPos - m_pStart);
    return length;
}

bool QvMemoryArchive::Close() {
    FreeOwned();
    m_pStart = m_pPos = nullptr;
    m_iSize = m_iCapacity = 0;
    // An error from any earlier call makes this false, and the flag is not cleared.
    return !m_bError;
}

}  // namespace qv_base
