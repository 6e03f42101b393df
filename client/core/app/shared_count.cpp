/*
 * Keeps a heap-held number of owners that handles raise and lower; the release that reaches 0
 * frees it and returns true.
 */
#include "shared_count.h"

void SharedCount::CreateSharedCount() { m_pnCount = new int32_t(1); }

void SharedCount::CopySharedCount(const SharedCount& other) {
    m_pnCount = other.m_pnCount;
    ++*m_pnCount;
}

bool SharedCount::ReleaseSharedCount() {
    if (--*m_pnCount != 0) return false;
    delete m_pnCount;
    return true;
}

bool SharedCount::ResetSharedCount() {
    // Allocate first: a failure leaves this owner as it was.
    int32_t* fresh = new int32_t(1);
    const bool freed = ReleaseSharedCount();
    m_pnCount = fresh;
    return freed;
}

bool SharedCount::AssignSharedCount(const SharedCount& other) {
    int32_t* const target = other.m_pnCount;
    // Raised before the release: a sole owner assigned to itself goes 1, 2, 1 and never reaches 0.
    ++*target;
    const bool freed = ReleaseSharedCount();
    m_pnCount = target;
    return freed;
}
