#pragma once
// CGameSystemMiscClt, the client's "misc" system: it keeps the reminder queue
// (CRemindQueue and its three buttons) that the clients parking other
// players' requests reach through client_remind.h, and gives a new character
// its default shortcut bars: "table/actor.csv" lists them per row in its
// column "AddShortcut", and the server's "s2c_user_born" names the row. The
// bars are reached through client/core's IUiShortcut. Main thread only.
#include "client_remind.h"
#include "default_shortcuts.h"
#include "game_system.h"
#include "net_remote_event.h"
#include "remind_queue.h"

#include <cstdint>
#include <vector>

namespace qv_base {
class QvEventListener;
}

class CGameSystemMiscClt final : public CGameSystemImp, public IRemindSystem {
    QV_OBJECT_DECLARE(CGameSystemMiscClt)

public:
    static constexpr const char* ACTOR_TABLE = "table/actor.csv";

    CGameSystemMiscClt();
    // Drops every pending reminder without running it.
    ~CGameSystemMiscClt() override;

    // Binds the reminder buttons (when the interface has a desktop), reads
    // the default-shortcut lists and subscribes "s2c_play_effect". False
    // (logged) when the actor table cannot be read.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t ms) override { m_Queue.Tick(ms); }
    // Releases the buttons; the pending reminders stay until the system goes.
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    IRemindQueue& GetRemindQueue() override { return m_Queue; }
    CRemindQueue& GetQueue() { return m_Queue; }

    // "s2c_user_born": places the row's default shortcuts, shows page 1
    // ("MainShortcutPage" 2, 1) and sends the bars. A row outside the lists
    // is refused with a log line and changes nothing.
    void OnUserBorn(int32_t row);
    // "s2c_play_effect": nothing happens in the client.
    void OnPlayEffect(float x, float y, const char* effect);

    // One list per data row of the actor table, in file order (process-wide:
    // the last Init's reading).
    static const std::vector<std::vector<SDefaultShortcut>>& GetDefaultShortcuts();

private:
    CRemindQueue m_Queue;
    CNetSysEventClient m_Sender;
    qv_base::QvEventListener* m_pPlayEffect = nullptr;
};
