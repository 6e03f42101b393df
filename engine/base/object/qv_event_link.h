#pragma once
// The intrusive list node that the broadcast's chains and the event queue
// are made of. Not thread-safe.

namespace qv_base {

// An intrusive list node of the event code. A head's owner is null; an
// unlinked node's links point to itself.
struct QvEventLink {
    QvEventLink* m_pList = this;
    QvEventLink* m_pNext = this;
    QvEventLink* m_pPrev = this;
    void* m_pOwner = nullptr;

    QvEventLink() = default;
    QvEventLink(const QvEventLink&) = delete;
    QvEventLink& operator=(const QvEventLink&) = delete;

    bool IsEmpty() const { return m_pNext == this; }
    bool IsLinked() const { return m_pNext != this; }
    void Reset() { m_pList = m_pNext = m_pPrev = this; }
    void AppendTo(QvEventLink& head) {
        m_pList = &head;
        m_pPrev = head.m_pPrev;
        m_pNext = &head;
        head.m_pPrev->m_pNext = this;
        head.m_pPrev = this;
    }
    void InsertBefore(QvEventLink& other) {
        m_pList = other.m_pList;
        m_pPrev = other.m_pPrev;
        m_pNext = &other;
        other.m_pPrev->m_pNext = this;
        other.m_pPrev = this;
    }
    void Unlink() {
        m_pPrev->m_pNext = m_pNext;
        m_pNext->m_pPrev = m_pPrev;
        Reset();
    }
};

}  // namespace qv_base
