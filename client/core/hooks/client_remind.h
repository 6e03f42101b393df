#pragma once
// Reminders: a request from another player (an invitation, a summons, a trade)
// parked instead of opening its message box at once. A reminder is a callback
// handle: the callback object (one member handler of the queuing client), a
// reference count its copies share and the handle's own copy of the argument
// list; the last handle to go deletes the callback without calling it. The
// queue and its buttons belong to the world's "misc" system (client/gs_misc);
// the clients that park requests reach it from here through IRemindSystem, so
// none of them links the misc client. Main thread only.
#include "gs_value_list.h"

#include <cstddef>
#include <cstdint>

class CGameWorld;

namespace aide {

using CArgList = CValueList<CValueStdErr>;

class CCallBack {
public:
    virtual ~CCallBack() = default;
    virtual void Invoke(CArgList& args) = 0;
    // The object the callback reaches (a system that goes drops its reminders).
    virtual const void* GetOwner() const { return nullptr; }
};

// A member handler of an object that outlives the handle (or removes its
// reminders first, IRemindQueue::RemoveFor).
template <class T, void (T::*Method)(CArgList&)>
class CStorageCallBack final : public CCallBack {
public:
    explicit CStorageCallBack(T* object) : m_pObject(object) {}
    void Invoke(CArgList& args) override {
        if (m_pObject != nullptr) (m_pObject->*Method)(args);
    }
    const void* GetOwner() const override { return m_pObject; }

private:
    T* m_pObject;
};

class CCallBackHandle {
public:
    CCallBackHandle() = default;
    // Takes the callback (null: an empty handle); the list is copied (its
    // values are shared, each count raised).
    CCallBackHandle(CCallBack* callback, CArgList args);
    CCallBackHandle(const CCallBackHandle& other);
    CCallBackHandle& operator=(const CCallBackHandle& other);
    ~CCallBackHandle();

    // Invokes the callback with this handle's list; false for an empty handle.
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

// The pending reminders, oldest first.
class IRemindQueue {
public:
    // Reminders come from other players through the server: the queue keeps
    // at most this many, a new one past it drops the oldest (logged).
    static constexpr size_t MAX_REMINDERS = 32;

    virtual ~IRemindQueue() = default;
    // Appends the reminder (an empty handle is ignored); the buttons are not touched.
    virtual void Add(const aide::CCallBackHandle& handle) = 0;
    // Shows one button per pending reminder, at most three, hides the others.
    virtual void RefreshButtons() = 0;
    // Runs the reminder at the index (0 the oldest) and removes it; false,
    // nothing changed, when there is none.
    virtual bool Execute(size_t index) = 0;
    virtual size_t GetCount() const = 0;
    // Drops, without running them, the reminders whose callback reaches owner.
    virtual void RemoveFor(const void* owner) = 0;
};

// What the world's "misc" system answers.
class IRemindSystem {
public:
    virtual ~IRemindSystem() = default;
    virtual IRemindQueue& GetRemindQueue() = 0;
};

// The queue of the world's "misc" system; null when the world has none.
IRemindQueue* FindRemindQueue(CGameWorld* world);

// Parks the reminder and refreshes the buttons. False, logged, when the
// world has no "misc" system: the caller then opens its box at once
// (RemindOrRun does), so no request is lost unseen.
bool AddRemind(CGameWorld* world, const aide::CCallBackHandle& handle);

template <class T, void (T::*Method)(aide::CArgList&)>
bool AddRemind(CGameWorld* world, T* object, const aide::CArgList& args) {
    return AddRemind(world, aide::CCallBackHandle(new aide::CStorageCallBack<T, Method>(object), args));
}

// The player's choice under "interface.advanced.messagebox" of the role's
// settings ("TeamSmall", "GuildSmall", "BuySmall", "TouchSmall",
// "TeachSmall", "DungeonTeamSmall"): park such requests (true) or open
// their box at once. A missing key or client: false.
bool IsRemindWanted(const char* key);

// What every queuing client does with a request: parked when the player
// wants reminders for key and the world keeps them, otherwise the handler
// runs at once with the arguments (and opens its box).
template <class T, void (T::*Method)(aide::CArgList&)>
void RemindOrRun(CGameWorld* world, const char* key, T* object, const aide::CArgList& args) {
    if (IsRemindWanted(key) && AddRemind<T, Method>(world, object, args)) return;
    aide::CArgList now = args;
    (object->*Method)(now);
}
