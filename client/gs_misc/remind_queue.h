#pragma once
// CRemindQueue: the reminders the misc client keeps for the player (a friend's
// summons and the like): each waits with its callback and its argument list
// until the player opens it, which runs the callback once with the list and
// drops the reminder. The buttons that show the waiting reminders belong to
// the interface; RefreshButtons tells them the count through a hook. The
// process has one queue (GetRemindQueue), which the misc system takes over
// when it is made. Main thread only.
#include "gs_value_list.h"

#include <cstddef>
#include <deque>
#include <functional>

class CRemindQueue {
public:
    using Args = aide::CValueList<aide::CValueStdErr>;
    using Callback = std::function<void(Args&)>;
    using ButtonsHook = std::function<void(size_t count)>;
    static constexpr size_t MAX_REMINDERS = 64;

    // Queues a reminder; the oldest goes when the queue is full.
    void Add(Callback callback, Args args);
    void RefreshButtons();
    size_t GetCount() const { return m_Reminders.size(); }
    // Runs and drops the reminder at the index (0 the oldest); false when there is none.
    bool Open(size_t index);
    void Clear() { m_Reminders.clear(); }
    void SetButtonsHook(ButtonsHook hook) { m_ButtonsHook = std::move(hook); }

private:
    struct SReminder {
        Callback callback;
        Args args;
    };
    std::deque<SReminder> m_Reminders;
    ButtonsHook m_ButtonsHook;
};

CRemindQueue* GetRemindQueue();
