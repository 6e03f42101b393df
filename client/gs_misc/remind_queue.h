#pragma once
// The reminders the misc client keeps for the player (a friend's summons and
// the like). A reminder is a callback handle (aide::CCallBackHandle): the
// callback object, a reference count its copies share and the argument list;
// the last handle to go deletes the callback. CRemindQueue holds the waiting
// handles until the player opens one, which calls its callback once with its
// list and drops it. The buttons that show the waiting reminders belong to
// the interface; RefreshButtons tells them the count through a hook. The
// process has one queue (GetRemindQueue), which the misc system takes over
// when it is made. Main thread only.
#include "gs_value_list.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace aide {

using CArgList = CValueList<CValueStdErr>;

class CCallBack {
public:
    virtual ~CCallBack() = default;
    virtual void Call(CArgList& args) = 0;
    // The object the callback reaches (a queue drops its reminders when it goes).
    virtual const void* GetOwner() const { return nullptr; }
};

// A member function of an object that outlives the handle (or removes its
// reminders first, CRemindQueue::RemoveFor).
template <class T, void (T::*Method)(CArgList&)>
class CStorageCallBack final : public CCallBack {
public:
    explicit CStorageCallBack(T* object) : m_pObject(object) {}
    void Call(CArgList& args) override {
        if (m_pObject != nullptr) (m_pObject->*Method)(args);
    }
    const void* GetOwner() const override { return m_pObject; }

private:
    T* m_pObject;
};

class CCallBackHandle {
public:
    CCallBackHandle() = default;
    // Takes the callback (null: an empty handle).
    CCallBackHandle(CCallBack* callback, CArgList args);
    CCallBackHandle(const CCallBackHandle& other);
    CCallBackHandle& operator=(const CCallBackHandle& other);
    ~CCallBackHandle();

    // Calls the callback with this handle's list; false for an empty handle.
    bool Call();
    int32_t GetCount() const { return m_pCount != nullptr ? *m_pCount : 0; }
    const CCallBack* GetCallBack() const { return m_pCallBack; }
    CArgList& GetArgs() { return m_Args; }

private:
    void Release();

    CCallBack* m_pCallBack = nullptr;
    int32_t* m_pCount = nullptr;
    CArgList m_Args;
};

}  // namespace aide

class CRemindQueue {
public:
    using ButtonsHook = std::function<void(size_t count)>;
    static constexpr size_t MAX_REMINDERS = 64;

    // Queues a reminder; the oldest goes when the queue is full.
    void Add(const aide::CCallBackHandle& handle);
    void RefreshButtons();
    size_t GetCount() const { return m_Reminders.size(); }
    // Calls and drops the reminder at the index (0 the oldest); false when there is none.
    bool Open(size_t index);
    // Drops every reminder whose callback reaches the object.
    void RemoveFor(const void* owner);
    void Clear() { m_Reminders.clear(); }
    void SetButtonsHook(ButtonsHook hook) { m_ButtonsHook = std::move(hook); }

private:
    std::deque<aide::CCallBackHandle> m_Reminders;
    ButtonsHook m_ButtonsHook;
};

CRemindQueue* GetRemindQueue();
