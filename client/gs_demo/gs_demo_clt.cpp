/*
 * Turns key commands into requests to the server and plays out the server's answer. Init loads
 * both tables into one process-wide state, where four indices mark the current preset, dress,
 * weapon and point. A cycling command moves its index through Next and sends the values it lands
 * on, or for a preset the index itself. The answer carries a party but no preset, so OnChangeUser
 * takes the shortcuts and text from whichever preset the local index names when it arrives.
 */
#include "gs_demo_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_csv_table.h"
#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_text_parse.h"
#include "res_loader.h"

// The one server event this system takes. The key commands do not come through this map: Init
// subscribes them on the engine broadcast.
QV_EVENT_MAP_BEGIN(CGameSystemDemoClt)
QV_EVENT_HANDLER(g_evs2c_change_user, &CGameSystemDemoClt::OnChangeUser)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemDemoClt, CGameSystemImp, 0);

namespace {

// Outlives any one system object: a later Init replaces the tables but keeps the indices while the
// preset index still fits.
struct SDemoState {
    std::vector<SDemoUser> users;
    std::vector<SDemoPoint> points;
    size_t user = 0;
    size_t dress = 0;
    size_t weapon = 0;
    size_t point = 0;
};

// Built on first use, so the static getters and ResetIndices work before any system exists.
SDemoState& State() {
    static SDemoState state;
    return state;
}

qv_base::QvLog* Log() { return qv_base::GetLogger(); }

std::vector<int> IntList(CGameCsvTable& table, int32_t line, const char* column) {
    // An empty item reads 0 ("5;;6"), but an empty cell is an empty list: a
    // preset without weapons has none to send.
    std::vector<int> list;
    const char* cell = table.GetCell(line, column);
    if (cell[0] != 0) (void)qv_base::qvSplitInt(cell, ";", list, false);
    return list;
}

// The next index of a cycle of count entries (0 for none).
size_t Next(size_t index, size_t count) { return index + 1 >= count ? 0 : index + 1; }

}  // namespace

CGameSystemDemoClt::CGameSystemDemoClt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

// The listeners call into this object, so they must go before it does. Without an engine broadcast
// there is nothing to remove them from.
CGameSystemDemoClt::~CGameSystemDemoClt() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_Listeners) broadcast->RemoveListener(listener);
    }
}

// A reference to the live table, not a copy: a later Init changes what it shows.
const std::vector<SDemoUser>& CGameSystemDemoClt::GetUsers() { return State().users; }
const std::vector<SDemoPoint>& CGameSystemDemoClt::GetPoints() { return State().points; }

void CGameSystemDemoClt::ResetIndices() {
    SDemoState& state = State();
    state.user = state.dress = state.weapon = state.point = 0;
}

// A file that cannot be loaded leaves out untouched; a table without data rows empties it and
// still counts as read.
bool CGameSystemDemoClt::ReadUsers(const std::string& path, std::vector<SDemoUser>& out) {
    CGameCsvTable table;
    if (!table.Load(path, "ID", "table")) return false;
    out.clear();
    if (!table.HasData()) return true;
    for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
        SDemoUser user;
        user.id = table.GetInt(line, "ID");
        user.modelId = table.GetInt(line, "ModelID");
        user.dress = IntList(table, line, "Dress");
        user.glove = IntList(table, line, "Glove");
        user.shoes = IntList(table, line, "Shoes");
        user.weapon = IntList(table, line, "Weapon");
        user.skill = IntList(table, line, "Skill");
        user.normalSkill = IntList(table, line, "NormalSkill");
        user.shortcuts = SplitShortcutCell(table.GetCell(line, "AddShortcut"));
        user.party = table.GetInt(line, "PartyID");
        user.readme = table.GetCell(line, "Readme");
        out.push_back(std::move(user));
    }
    return true;
}

// Keeps the same contract as ReadUsers: false leaves out as it was, no data rows gives an empty
// list and true.
bool CGameSystemDemoClt::ReadPoints(const std::string& path, std::vector<SDemoPoint>& out) {
    CGameCsvTable table;
    if (!table.Load(path, "ID", "table")) return false;
    out.clear();
    if (!table.HasData()) return true;
    for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line)
        out.push_back({table.GetInt(line, "ID"), table.GetInt(line, "PointX"), table.GetInt(line, "PointY")});
    return true;
}

bool CGameSystemDemoClt::Init(qv_base::QvIni*) {
    using C = CGameSystemDemoClt;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // The empty check keeps a second Init from subscribing again, which would run every command
    // twice per key press.
    if (broadcast != nullptr && m_Listeners.empty()) {
        const struct {
            qv_base::QvEventDef* event;
            void (C::*handler)(int32_t);
        } commands[] = {
            {&g_evRequestChangeUser, &C::RequestChangeUser},
            {&g_evRequestChangeDress, &C::RequestChangeDress},
            {&g_evRequestChangeDressLevel, &C::RequestChangeDressLevel},
            {&g_evRequestChangeWeapon, &C::RequestChangeWeapon},
            {&g_evRequestChangeWeaponLevel, &C::RequestChangeWeaponLevel},
            {&g_evRequestChangePoint, &C::RequestChangePoint},
        };
        for (const auto& command : commands) {
            if (qv_base::QvEventListener* listener = broadcast->AddListener(command.event, this, command.handler))
                m_Listeners.push_back(listener);
        }
    }
    SDemoState& state = State();
    const std::string users = GetResTableDir() + USER_TABLE;
    // The presets are stored before the points are tried, so a failure on the points leaves the
    // new presets in place.
    if (!ReadUsers(users, state.users)) {
        if (qv_base::QvLog* log = Log()) log->Error("demo system: '%s' cannot be read\n", users.c_str());
        return false;
    }
    const std::string points = GetResTableDir() + POINT_TABLE;
    if (!ReadPoints(points, state.points)) {
        if (qv_base::QvLog* log = Log()) log->Error("demo system: '%s' cannot be read\n", points.c_str());
        return false;
    }
    // Only the preset index needs this check, because CurrentUser uses it as it stands. The other
    // three pass through Next before use, which wraps an index past a shorter list to 0.
    if (state.user >= state.users.size()) ResetIndices();
    return true;
}

// The pointer leads into the process-wide list and is good until the next Init reads the table
// again. The request name is used for the log line alone.
const SDemoUser* CGameSystemDemoClt::CurrentUser(const char* request) const {
    const SDemoState& state = State();
    if (state.user < state.users.size()) return &state.users[state.user];
    if (qv_base::QvLog* log = Log()) log->Warn("%s: there is no demo preset; nothing is sent\n", request);
    return nullptr;
}

void CGameSystemDemoClt::RequestChangeUser(int32_t value) {
    if (value != DEMO_COMMAND_ACT) return;
    SDemoState& state = State();
    if (state.users.empty()) {
        if (qv_base::QvLog* log = Log()) log->Warn("RequestChangeUser: there is no demo preset; nothing is sent\n");
        return;
    }
    state.user = Next(state.user, state.users.size());
    // Lists differ between presets, so both start again at entry 0, taken as already worn. The
    // next dress request therefore sends entry 1 if there is one. The point index stays, as points
    // belong to no preset.
    state.dress = 0;
    state.weapon = 0;
    (void)SendRemoteEvent(0, &g_evc2s_change_user, int32_t(state.user));
}

void CGameSystemDemoClt::RequestChangeDress(int32_t value) {
    if (value != DEMO_COMMAND_ACT) return;
    const SDemoUser* user = CurrentUser("RequestChangeDress");
    if (user == nullptr) return;
    SDemoState& state = State();
    const size_t next = Next(state.dress, user->dress.size());
    // Dress, glove and shoes go out as one set under one index. With two dresses and one glove,
    // next is 1 and the glove list ends at 0, so nothing is sent. An empty dress list gives next 0
    // and is caught here too.
    if (next >= user->dress.size() || next >= user->glove.size() || next >= user->shoes.size()) {
        if (qv_base::QvLog* log = Log())
            log->Warn("RequestChangeDress: preset %d has %zu dresses, %zu gloves and %zu shoes, dress %zu is not "
                      "complete; nothing is sent\n",
                      int(user->id), user->dress.size(), user->glove.size(), user->shoes.size(), next);
        return;
    }
    // Stored only after the check, so a refused step leaves the index where it was and the next
    // press tries the same set again.
    state.dress = next;
    (void)SendRemoteEvent(0, &g_evc2s_change_dress, int32_t(user->dress[next]), int32_t(user->glove[next]),
                          int32_t(user->shoes[next]));
}

// Needs neither preset nor index: the request has no arguments, so it goes out even when the
// tables are empty.
void CGameSystemDemoClt::RequestChangeDressLevel(int32_t value) {
    if (value != DEMO_COMMAND_ACT) return;
    (void)SendRemoteEvent(0, &g_evc2s_change_dress_level);
}

void CGameSystemDemoClt::RequestChangeWeapon(int32_t value) {
    if (value != DEMO_COMMAND_ACT) return;
    const SDemoUser* user = CurrentUser("RequestChangeWeapon");
    if (user == nullptr) return;
    if (user->weapon.empty()) {
        if (qv_base::QvLog* log = Log())
            log->Warn("RequestChangeWeapon: preset %d has no weapon; nothing is sent\n", int(user->id));
        return;
    }
    SDemoState& state = State();
    // With a single weapon Next returns 0 again, and the same weapon is sent once more.
    state.weapon = Next(state.weapon, user->weapon.size());
    (void)SendRemoteEvent(0, &g_evc2s_change_weapon, int32_t(user->weapon[state.weapon]));
}

void CGameSystemDemoClt::RequestChangeWeaponLevel(int32_t value) {
    if (value != DEMO_COMMAND_ACT) return;
    (void)SendRemoteEvent(0, &g_evc2s_change_weapon_level);
}

void CGameSystemDemoClt::RequestChangePoint(int32_t value) {
    if (value != DEMO_COMMAND_ACT) return;
    SDemoState& state = State();
    if (state.points.empty()) {
        if (qv_base::QvLog* log = Log()) log->Warn("RequestChangePoint: there is no demo point; nothing is sent\n");
        return;
    }
    state.point = Next(state.point, state.points.size());
    const SDemoPoint& point = state.points[state.point];
    (void)SendRemoteEvent(0, &g_evc2s_change_point, int32_t(point.x), int32_t(point.y));
}

void CGameSystemDemoClt::OnChangeUser(uint8_t party) {
    CGameClient* client = GetGameClient();
    // The schools' tables are indexed by the party: a value past them is refused.
    if (party > MAX_PARTY) {
        if (qv_base::QvLog* log = Log()) log->Error("s2c_change_user: party %u is no school; the party stays\n", unsigned(party));
    } else if (CGameUser* user = client != nullptr ? client->GetLocalUser() : nullptr) {
        user->GetAttr().Party = int8_t(party);
    }
    IClientUi* ui = client != nullptr ? client->GetUi() : nullptr;
    // Null when there are no presets: shortcuts and text are skipped, while the party and both
    // broadcasts still go on.
    const SDemoUser* preset = CurrentUser("s2c_change_user");
    if (preset != nullptr) (void)PlaceDefaultShortcuts(ui != nullptr ? ui->GetShortcut() : nullptr, preset->shortcuts, &PostTableChat);
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast != nullptr) broadcast->SendEvent(&g_evMainShortcutPage, 2, 1);
    if (preset != nullptr) PostTableChat(preset->readme);
    // Sent last, so listeners find the party, the shortcuts and the page already changed.
    if (broadcast != nullptr) broadcast->SendEvent(&g_evChangeUser);
}
