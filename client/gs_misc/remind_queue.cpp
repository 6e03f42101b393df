#include "remind_queue.h"

#include <utility>

void CRemindQueue::Add(Callback callback, Args args) {
    if (!callback) return;
    if (m_Reminders.size() >= MAX_REMINDERS) m_Reminders.pop_front();
    m_Reminders.push_back({std::move(callback), std::move(args)});
}

void CRemindQueue::RefreshButtons() {
    if (m_ButtonsHook) m_ButtonsHook(m_Reminders.size());
}

bool CRemindQueue::Open(size_t index) {
    if (index >= m_Reminders.size()) return false;
    SReminder reminder = std::move(m_Reminders[index]);
    m_Reminders.erase(m_Reminders.begin() + std::ptrdiff_t(index));
    reminder.callback(reminder.args);
    RefreshButtons();
    return true;
}

CRemindQueue* GetRemindQueue() {
    static CRemindQueue queue;
    return &queue;
}
