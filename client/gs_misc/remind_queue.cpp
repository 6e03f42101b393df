/*
 * Keeps parked requests in arrival order and ties the first three to the reminder buttons: an
 * entry's index in the deque is also its button's index. Add and RemoveFor change only the list,
 * so RefreshButtons has to follow before the buttons match it, while a click runs its entry and
 * refreshes by itself. GetRemindQueue hands out the installed queue, or a process-wide one while
 * none is installed.
 */
#include "remind_queue.h"

#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"

#include <algorithm>
#include <utility>

namespace {

CRemindQueue* g_pInstalled = nullptr;

}  // namespace

CRemindQueue::~CRemindQueue() {
    ReleaseButtons();
    Clear();
    // Checked against this, so the end of another queue leaves the installed one in place.
    if (g_pInstalled == this) g_pInstalled = nullptr;
}

void CRemindQueue::Init(ui::QvUiDesktop* desktop) {
    // A repeated Init drops the old bindings first, so no button gets the handler twice and no
    // held reference is overwritten.
    ReleaseButtons();
    if (desktop == nullptr) return;
    for (size_t i = 0; i < BUTTON_COUNT; ++i) {
        ui::QvUiWidget* button = nullptr;
        if (!desktop->FindWidget(BUTTON_PATHS[i], &button) || button == nullptr) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("reminders: no widget [%s] in the layout\n", BUTTON_PATHS[i]);
            continue;
        }
        m_apButtons[i] = button;
        button->Hide();
        button->EventLClick.Attach(ui::UiDelegate(this, &CRemindQueue::OnClickButton));
    }
}

void CRemindQueue::ReleaseButtons() {
    for (ui::QvUiWidget*& button : m_apButtons) {
        if (button == nullptr) continue;
        button->EventLClick.Detach(ui::UiDelegate(this, &CRemindQueue::OnClickButton));
        button->Release();
        button = nullptr;
    }
}

void CRemindQueue::Add(const aide::CCallBackHandle& handle) {
    // An empty handle would occupy a button and then run nothing.
    if (handle.GetCallBack() == nullptr) return;
    if (m_Reminders.size() >= MAX_REMINDERS) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("reminders: %zu pending, the oldest is dropped\n", m_Reminders.size());
        m_Reminders.pop_front();
    }
    m_Reminders.push_back(handle);
}

void CRemindQueue::RefreshButtons() {
    const size_t shown = std::min(m_Reminders.size(), BUTTON_COUNT);
    for (size_t i = 0; i < BUTTON_COUNT; ++i) {
        ui::QvUiWidget* button = m_apButtons[i];   // null after ReleaseButtons
        if (button == nullptr) continue;
        if (i < shown) {
            button->Show();
        } else {
            button->Hide();
        }
    }
}

bool CRemindQueue::Execute(size_t index) {
    if (index >= m_Reminders.size()) return false;
    // Taken out before it runs: its handler may park new reminders (they go
    // behind the others) or drop an owner's, without moving this one.
    aide::CCallBackHandle reminder = std::move(m_Reminders[index]);
    m_Reminders.erase(m_Reminders.begin() + std::ptrdiff_t(index));
    (void)reminder.Call();
    return true;
}

bool CRemindQueue::Open(size_t index) {
    if (!Execute(index)) return false;
    RefreshButtons();
    return true;
}

void CRemindQueue::RemoveFor(const void* owner) {
    if (owner == nullptr) return;
    std::erase_if(m_Reminders, [owner](const aide::CCallBackHandle& h) {
        return h.GetCallBack() != nullptr && h.GetCallBack()->GetOwner() == owner;
    });
}

void CRemindQueue::OnClickButton(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const auto it = std::find(m_apButtons.begin(), m_apButtons.end(), sender);
    // Null is refused separately: an unbound entry of m_apButtons is null too, so the search could
    // match it.
    if (sender == nullptr || it == m_apButtons.end()) return;
    (void)Execute(size_t(it - m_apButtons.begin()));
    RefreshButtons();
}

CRemindQueue* GetRemindQueue() {
    if (g_pInstalled != nullptr) return g_pInstalled;
    static CRemindQueue processQueue;
    return &processQueue;
}

// Swaps the pointer only; reminders already parked in the process queue stay there.
void SetRemindQueue(CRemindQueue* queue) { g_pInstalled = queue; }
