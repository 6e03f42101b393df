#pragma once
// CRemindQueue: the pending reminders of the misc system and the three
// world-layer buttons that show them ("layWorld.btHelp4" to "btHelp6"). The
// first button runs the oldest reminder, the second the one after it, the
// third the next; entries beyond the third wait until earlier ones are
// consumed. The queue holds at most MAX_REMINDERS (a new one drops the
// oldest, logged). The buttons are held from Init to ReleaseButtons; the
// destructor drops every pending reminder without running it. The misc
// system owns the process's queue while it exists (GetRemindQueue); the
// clients that park requests go through AddRemind (client_remind.h).
// Main thread only.
#include "client_remind.h"
#include "qvui_event.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace ui {
class QvUiDesktop;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui

class CRemindQueue final : public IRemindQueue, public ui::IUiEventReceiver {
public:
    static constexpr size_t BUTTON_COUNT = 3;
    static constexpr const char* BUTTON_PATHS[BUTTON_COUNT] = {"layWorld.btHelp4", "layWorld.btHelp5",
                                                               "layWorld.btHelp6"};

    CRemindQueue() = default;
    ~CRemindQueue() override;
    CRemindQueue(const CRemindQueue&) = delete;
    CRemindQueue& operator=(const CRemindQueue&) = delete;

    // Finds the three buttons in order (a missing one is logged and left
    // out), hides each and attaches the click handler. A null desktop binds
    // none: the queue then works without buttons.
    void Init(ui::QvUiDesktop* desktop);
    // Detaches the handler and releases the buttons; RefreshButtons then does nothing.
    void ReleaseButtons();
    void Tick(int32_t) {}

    void Add(const aide::CCallBackHandle& handle) override;
    void RefreshButtons() override;
    bool Execute(size_t index) override;
    size_t GetCount() const override { return m_Reminders.size(); }
    void RemoveFor(const void* owner) override;

    // Execute, then RefreshButtons (what a click does).
    bool Open(size_t index);
    // Drops every pending reminder without running it.
    void Clear() { m_Reminders.clear(); }
    // The click of any of the three buttons; another sender does nothing.
    void OnClickButton(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The bound button (borrowed), or null.
    ui::QvUiWidget* GetButton(size_t index) const { return index < BUTTON_COUNT ? m_apButtons[index] : nullptr; }

private:
    std::deque<aide::CCallBackHandle> m_Reminders;
    std::array<ui::QvUiWidget*, BUTTON_COUNT> m_apButtons{};   // one reference each
};

// The queue of the misc system that exists, else a queue of the process
// (reminders parked before a world has a misc system wait there).
CRemindQueue* GetRemindQueue();
// The misc system installs its queue while it lives (null: none).
void SetRemindQueue(CRemindQueue* queue);
