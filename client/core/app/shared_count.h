#pragma once
// SharedCount: the owner count of the program's non-intrusive counted
// handles. All copies of one handle share one heap block holding the number
// of owners; the copy that finds itself the last owner deletes the object.
// CRefPtr is the handle built on it. Counts change by plain increments (no
// lock): main thread only.
#include <cstdint>

class SharedCount {
public:
    SharedCount() { CreateSharedCount(); }
    SharedCount(const SharedCount& other) { CopySharedCount(other); }
    ~SharedCount() { ReleaseSharedCount(); }
    SharedCount& operator=(const SharedCount& other) {
        (void)AssignSharedCount(other);
        return *this;
    }

    // True when this is the block's only owner.
    bool IsSharedCountUnique() const { return *m_pnCount == 1; }
    // Gives up the block (freeing it when this was its last owner) and takes a
    // fresh block of its own at 1; true when the old block was freed. When the
    // fresh block cannot be allocated the allocator's exception propagates and
    // this owner keeps its old block, still counted.
    bool ResetSharedCount();
    // Joins the other's block (first raising it, so assigning from itself or a
    // sharer frees nothing); true when the own old block was freed.
    bool AssignSharedCount(const SharedCount& other);
    // The owners of the block.
    int32_t GetSharedCount() const { return *m_pnCount; }
    // Whether both share one block.
    bool SharesWith(const SharedCount& other) const { return m_pnCount == other.m_pnCount; }

private:
    void CreateSharedCount();
    void CopySharedCount(const SharedCount& other);
    // Lowers the block and frees it at 0; true when it was freed.
    bool ReleaseSharedCount();

    int32_t* m_pnCount = nullptr;   // never null once constructed
};

// A counted pointer: copies share the object; the last one deletes it.
template <class T>
class CRefPtr {
public:
    CRefPtr() = default;
    explicit CRefPtr(T* object) : m_pObject(object) {}
    CRefPtr(const CRefPtr& other) : m_pObject(other.m_pObject), m_count(other.m_count) {}
    ~CRefPtr() noexcept(false) {
        // The share is given up even when the object's destructor throws:
        // m_count's destructor runs during unwinding.
        if (m_count.IsSharedCountUnique()) delete m_pObject;
    }
    CRefPtr& operator=(const CRefPtr& other) {
        T* old = m_pObject;
        if (m_count.AssignSharedCount(other.m_count)) {
            m_pObject = other.m_pObject;
            delete old;
        } else {
            m_pObject = other.m_pObject;
        }
        return *this;
    }
    // Points at a new object with a count of its own; the old object goes
    // when this was its last owner (and it is not the new one).
    void Reset(T* object) {
        T* old = m_pObject;
        const bool freed = m_count.ResetSharedCount();
        m_pObject = object;
        if (freed && old && old != object) delete old;
    }

    T* Get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }
    int32_t UseCount() const { return m_count.GetSharedCount(); }

private:
    T* m_pObject = nullptr;
    SharedCount m_count;
};
