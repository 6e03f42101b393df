/*
 * Init reads the actor table into one shortcut list per data row, and OnUserBorn later uses the
 * row number it is given as an index into those lists to fill the bars. The lists are
 * process-wide, while the reminder queue and the play-effect listener belong to the instance. Init
 * has to run before a birth event, since until then there are no rows and each one is refused.
 */
#include "gs_misc_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_csv_table.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "res_loader.h"

QV_EVENT_MAP_BEGIN(CGameSystemMiscClt)
QV_EVENT_HANDLER(g_evs2c_user_born, &CGameSystemMiscClt::OnUserBorn)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemMiscClt, CGameSystemImp, 0);

namespace {

// Built on first use and shared by every instance. Init empties it, so a reference to one of its
// lists must not be kept across an Init.
std::vector<std::vector<SDefaultShortcut>>& DefaultShortcuts() {
    static std::vector<std::vector<SDefaultShortcut>> lists;
    return lists;
}

qv_base::QvLog* Log() { return qv_base::GetLogger(); }

}  // namespace

CGameSystemMiscClt::CGameSystemMiscClt() : m_Sender(this) {
    SetRemoteSender(&m_Sender);
    // The clients that still reach the queue by GetRemindQueue find this one.
    SetRemindQueue(&m_Queue);
}

CGameSystemMiscClt::~CGameSystemMiscClt() {
    if (m_pPlayEffect != nullptr) {
        // The listener was registered with this object as its target, so it must go before the
        // object does.
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->RemoveListener(m_pPlayEffect);
    }
    // Another queue may have been registered since the constructor ran; that one stays in place.
    if (::GetRemindQueue() == &m_Queue) SetRemindQueue(nullptr);
    m_Queue.ReleaseButtons();
    m_Queue.Clear();
}

const std::vector<std::vector<SDefaultShortcut>>& CGameSystemMiscClt::GetDefaultShortcuts() { return DefaultShortcuts(); }

bool CGameSystemMiscClt::Init(qv_base::QvIni*) {
    CGameClient* client = GetGameClient();
    IClientUi* ui = client != nullptr ? client->GetUi() : nullptr;
    m_Queue.Init(ui != nullptr ? ui->GetDesktop() : nullptr);

    CGameCsvTable table;
    const std::string path = GetResTableDir() + ACTOR_TABLE;
    if (!table.Load(path, "ID", "table")) {
        // The lists are cleared only further down, so a failed read keeps the previous ones and
        // subscribes nothing.
        if (qv_base::QvLog* log = Log()) log->Error("misc system: '%s' cannot be read\n", path.c_str());
        return false;
    }
    std::vector<std::vector<SDefaultShortcut>>& lists = DefaultShortcuts();
    lists.clear();
    if (table.HasData()) {
        for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
            lists.push_back(SplitShortcutCell(table.GetCell(line, "AddShortcut")));
            for (const SDefaultShortcut& record : lists.back()) {
                // An invalid record is only logged here; it stays in the list.
                if (!record.valid && Log() != nullptr)
                    Log()->Warn("misc system: %s line %d: the shortcut '%s' has no number\n", path.c_str(), int(line + 1),
                                record.kind.c_str());
            }
        }
    }
    // The null test on the member keeps a second Init from subscribing twice.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast != nullptr && !m_pPlayEffect)
        m_pPlayEffect = broadcast->AddListener(&g_evs2c_play_effect, this, &CGameSystemMiscClt::OnPlayEffect);
    return true;
}

void CGameSystemMiscClt::Shutdown() {
    // Requests arriving while the world is torn down find no buttons to show.
    m_Queue.ReleaseButtons();
}

void CGameSystemMiscClt::OnUserBorn(int32_t row) {
    const std::vector<std::vector<SDefaultShortcut>>& lists = DefaultShortcuts();
    // The sign is tested before the cast, which would turn -1 into a huge index. With three lists,
    // rows 0 to 2 pass.
    if (row < 0 || size_t(row) >= lists.size()) {
        if (qv_base::QvLog* log = Log())
            log->Error("s2c_user_born: row %d is outside the %zu rows of %s\n", int(row), lists.size(), ACTOR_TABLE);
        return;
    }
    CGameClient* client = GetGameClient();
    IClientUi* ui = client != nullptr ? client->GetUi() : nullptr;
    IUiShortcut* bar = ui != nullptr ? ui->GetShortcut() : nullptr;
    const int32_t placed = PlaceDefaultShortcuts(bar, lists[size_t(row)], &PostTableChat);
    if (qv_base::QvLog* log = Log()) log->Info("s2c_user_born: row %d: %d default shortcut(s)\n", int(row), int(placed));
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evMainShortcutPage, 2, 1);
    // Saving comes after the placing so that the bars sent already hold the defaults.
    if (bar == nullptr || !bar->Save()) {
        if (qv_base::QvLog* log = Log()) log->Warn("s2c_user_born: the shortcut bars were not sent\n");
    }
}

void CGameSystemMiscClt::OnPlayEffect(float, float, const char*) {}
