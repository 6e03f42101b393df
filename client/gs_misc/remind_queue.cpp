#include "remind_queue.h"

#include <algorithm>
#include <utility>

namespace aide {

CCallBackHandle::CCallBackHandle(CCallBack* callback, CArgList args) : m_Args(std::move(args)) {
    if (callback != nullptr) {
        m_pCallBack = callback;
        m_pCount = new int32_t(1);
    }
}

CCallBackHandle::CCallBackHandle(const CCallBackHandle& other)
    : m_pCallBack(other.m_pCallBack), m_pCount(other.m_pCount), m_Args(other.m_Args) {
    if (m_pCount != nullptr) ++*m_pCount;
}

CCallBackHandle& CCallBackHandle::operator=(const CCallBackHandle& other) {
    if (this == &other) return *this;
    Release();
    m_pCallBack = other.m_pCallBack;
    m_pCount = other.m_pCount;
    m_Args = other.m_Args;
    if (m_pCount != nullptr) ++*m_pCount;
    return *this;
}

CCallBackHandle::~CCallBackHandle() { Release(); }

void CCallBackHandle::Release() {
    m_Args.Clear();
    if (m_pCount != nullptr && --*m_pCount == 0) {
        delete m_pCallBack;
        delete m_pCount;
    }
    m_pCallBack = nullptr;
    m_pCount = nullptr;
}

bool CCallBackHandle::Call() {
    if (m_pCallBack == nullptr) return false;
    m_pCallBack->Call(m_Args);
    return true;
}

}  // namespace aide

void CRemindQueue::Add(const aide::CCallBackHandle& handle) {
    if (handle.GetCallBack() == nullptr) return;
    if (m_Reminders.size() >= MAX_REMINDERS) m_Reminders.pop_front();
    m_Reminders.push_back(handle);
}

void CRemindQueue::RefreshButtons() {
    if (m_ButtonsHook) m_ButtonsHook(m_Reminders.size());
}

bool CRemindQueue::Open(size_t index) {
    if (index >= m_Reminders.size()) return false;
    aide::CCallBackHandle reminder = m_Reminders[index];
    m_Reminders.erase(m_Reminders.begin() + std::ptrdiff_t(index));
    (void)reminder.Call();
    RefreshButtons();
    return true;
}

void CRemindQueue::RemoveFor(const void* owner) {
    if (owner == nullptr) return;
    m_Reminders.erase(std::remove_if(m_Reminders.begin(), m_Reminders.end(),
                                     [owner](const aide::CCallBackHandle& h) {
                                         return h.GetCallBack() != nullptr && h.GetCallBack()->GetOwner() == owner;
                                     }),
                      m_Reminders.end());
}

CRemindQueue* GetRemindQueue() {
    static CRemindQueue queue;
    return &queue;
}
