/*
 * Keeps one god record per database id and mirrors part of it in the user's attributes. Prepare
 * copies level, experience and power into the attributes, and OnLeave copies them back, so between
 * the two the attributes are the current values. The stored experience and nimbus, the practice
 * choices and the state stay in the record. Receive changes these on the user's requests and
 * answers with events to the same user.
 */
#include "qvserver_god.h"

#include "game_user.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"

#include <algorithm>
#include <climits>
#include <string>

using qv_base::QvArg;

// Indexing the map creates a default record for a new id, which is what lets a later OnEnter find
// one and send it.
void CQvGods::Prepare(CGameUser& user) {
    const SRecord& record = m_records[user.GetDbId()];
    SCreatureAttr& attr = user.GetAttr();
    attr.GodLevel = record.godLevel;
    attr.GodExp = record.godExp;
    attr.MiscValue = record.godPower;
    attr.Misc9 = {GOD_POWER_MAX, 0, 100};
}

void CQvGods::OnEnter(CGameUser& user) {
    const auto found = m_records.find(user.GetDbId());
    if (found == m_records.end()) return;
    (void)SendStored(user, found->second);
    (void)SendState(user, found->second);
}

// Without this copy the next Prepare would put back the older values and undo what changed in the
// attributes meanwhile.
void CQvGods::OnLeave(const CGameUser& user) {
    const auto found = m_records.find(user.GetDbId());
    if (found == m_records.end()) return;
    found->second.godLevel = user.GetAttr().GodLevel;
    found->second.godExp = user.GetAttr().GodExp;
    found->second.godPower = user.GetAttr().MiscValue;
}

// Null when the id has no record. For a user in the world, the level and power here can lag behind
// the attributes.
const CQvGods::SRecord* CQvGods::Find(int64_t dbId) const {
    const auto found = m_records.find(dbId);
    return found != m_records.end() ? &found->second : nullptr;
}

bool CQvGods::SendStored(CGameUser& user, const SRecord& record) {
    const QvArg args[] = {QvArg(record.storedExp), QvArg(STORED_EXP_MAX), QvArg(record.storedNimbus),
                          QvArg(STORED_NIMBUS_MAX)};
    return m_host.SendSysEvent(user.GetId(), QVS_GOD_SYSTEM_ID, g_evdaz_refresh_god_stored_info, 4, args);
}

bool CQvGods::SendState(CGameUser& user, const SRecord& record) {
    const QvArg args[] = {QvArg(int8_t(record.state))};
    return m_host.SendSysEvent(user.GetId(), QVS_GOD_SYSTEM_ID, g_evdaz_god_state_changed, 1, args);
}

bool CQvGods::Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words) {
    if (def != &g_evvuv_get_god_stored_exp && def != &g_evvuv_get_god_stored_nimbus && def != &g_evvuv_set_practise_param)
        return false;
    SRecord& record = m_records[user.GetDbId()];
    SCreatureAttr& attr = user.GetAttr();
    // The sum starts from the attribute, the current value, and is made in 64 bits before the cap:
    // 2147483000 plus 1000 stored gives 2147483647, and the 353 above it are dropped because the
    // store is emptied regardless.
    if (def == &g_evvuv_get_god_stored_exp) {
        // Taken whole into the god experience, which never wraps.
        record.godExp = int32_t(std::min<int64_t>(int64_t(attr.GodExp) + record.storedExp, INT32_MAX));
        attr.GodExp = record.godExp;
        record.storedExp = 0;
        return SendStored(user, record);
    }
    if (def == &g_evvuv_get_god_stored_nimbus) {
        // Nimbus has no copy in the record, so only the attribute grows.
        attr.Nimbus = int32_t(std::min<int64_t>(int64_t(attr.Nimbus) + record.storedNimbus, INT32_MAX));
        record.storedNimbus = 0;
        return SendStored(user, record);
    }
    // The practice form's parameters: the two items and the start mark.
    const bool wasStarted = record.started;
    record.useItem1 = words[0] != 0;
    record.useItem2 = words[1] != 0;
    // Once set, the mark stays: a later request with 0 here still replaces both item choices but
    // cannot stop the practice, and the state event goes out only on the first start.
    record.started = record.started || words[2] != 0;
    std::string text;
    if (record.started && !wasStarted) {
        record.state = STATE_PRACTISING;
        (void)SendState(user, record);
        // "God practice started: purple fruit used / not used, primal essence used / not used."
        text = std::string("\xC9\xF1\xD0\xDE\xD2\xD1\xBF\xAA\xCA\xBC\xA3\xBA\xD7\xCF\xD0\xFE\xB9\xFB") +
               (record.useItem1 ? "\xD3\xC3" : "\xB2\xBB\xD3\xC3") + "\xA3\xAC\xD4\xAA\xC1\xE9\xBE\xAB\xBB\xEA" +
               (record.useItem2 ? "\xD3\xC3" : "\xB2\xBB\xD3\xC3") + "\xA1\xA3";
    } else {
        // "The practice settings were changed."
        text = "\xC9\xF1\xD0\xDE\xC9\xE8\xB6\xA8\xD2\xD1\xB8\xFC\xD0\xC2";
    }
    const QvArg args[] = {QvArg(text.c_str())};
    return m_host.SendSysEvent(user.GetId(), QVS_GOD_SYSTEM_ID, g_evdaz_god_practise_info, 1, args);
}
