/*
 * Holds the running contracts, each owned by the system's list, and tells listeners when one
 * begins or ends. Init runs the script and copies its values into settings that outlive the system
 * object. Records pass to and from dictionaries in full, apart from the wire flag, and through
 * packets in a shorter form. The constructor publishes the system through a global pointer, which
 * GetGsMurder hands out. Lookups and events give out plain pointers into the list, good only until
 * that contract is removed.
 */
#include "gs_murder.h"

#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qv_script_mgr.h"

#include <algorithm>

using qv_base::QvMemPacket;

QV_EVENT_MAP_NONE(CGsMurder);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGsMurder, CGameSystemImp, 0);

namespace {

CGsMurder* g_pMurder = nullptr;
// Set by the first failed lookup and cleared when a system is constructed, so each period of
// absence logs one line.
bool g_bAbsenceLogged = false;

// Does nothing while the event system is not running or the event has no valid id, so the list can
// change without listeners. They receive the record itself, not a copy.
void RaiseMurderEvent(const qv_base::QvEventDef& event, SMurder* murder) {
    if (!qv_base::qvEventSystemStarted()) return;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast && broadcast->IsInitialized() && event.GetEventID() >= 0)
        broadcast->SendEvent(&event, static_cast<void*>(murder));
}

// A missing key and a value that yields no string both read as empty text. The result is a copy
// and does not depend on the dictionary afterwards.
std::string DictText(qv_base::QvDict* dict, const char* key) {
    const qv_base::QvDictValue* value = dict->Find(key);
    const std::string* text = value ? value->GetString() : nullptr;
    return text ? *text : std::string();
}

}  // namespace

SMurderSettings& GetMurderSettings() {
    static SMurderSettings settings;
    return settings;
}

// A missing key resets its field to 0 or empty text instead of keeping the old value. The flag is
// not stored and stays as it was.
bool SMurder::Load(qv_base::QvDict* dict) {
    if (!dict) return false;
    dbid = dict->GetInt64("dbid", 0);
    applyid = dict->GetInt64("applyid", 0);
    applyname = DictText(dict, "applyname");
    targetid = dict->GetInt64("targetid", 0);
    targetname = DictText(dict, "targetname");
    killerid = dict->GetInt64("killerid", 0);
    killername = DictText(dict, "killername");
    begintime = dict->GetInt("begintime", 0);
    endtime = dict->GetInt("endtime", 0);
    rewardmoney = dict->GetInt("rewardmoney", 0);
    rewardpoint = dict->GetInt("rewardpoint", 0);
    return true;
}

bool SMurder::Save(qv_base::QvDict* dict) const {
    if (!dict) return false;
    // Load does not read this mark; saving sets it to 0 even if the dictionary already held
    // another value.
    dict->GetOrAdd("deleted")->SetByte(0);
    dict->GetOrAdd("dbid")->SetInt64(dbid);
    dict->GetOrAdd("applyid")->SetInt64(applyid);
    dict->GetOrAdd("applyname")->SetString(applyname);
    dict->GetOrAdd("targetid")->SetInt64(targetid);
    dict->GetOrAdd("targetname")->SetString(targetname);
    dict->GetOrAdd("killerid")->SetInt64(killerid);
    dict->GetOrAdd("killername")->SetString(killername);
    dict->GetOrAdd("begintime")->SetInt(begintime);
    dict->GetOrAdd("endtime")->SetInt(endtime);
    dict->GetOrAdd("rewardmoney")->SetInt(rewardmoney);
    dict->GetOrAdd("rewardpoint")->SetInt(rewardpoint);
    return true;
}

bool SMurder::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    // Any mode other than reading writes. The field order here must match the chain of reads
    // below.
    if (packet->GetMode() != QvMemPacket::MODE_READ) {
        packet->Serialize(dbid);
        packet->SerializeString(applyname);
        packet->SerializeString(targetname);
        packet->Serialize(rewardmoney);
        packet->Serialize(rewardpoint);
        packet->Serialize(flag);
        return !packet->IsError();
    }
    // Values are gathered here and copied over only after the whole read succeeded, so a message
    // cut short cannot leave a half-changed record. The fields not sent, such as the ids of
    // applicant and target, keep their values.
    SMurder read;
    const char* apply = nullptr;
    const char* target = nullptr;
    const bool ok = packet->ReadValue(read.dbid) && packet->ReadString(apply) && packet->ReadString(target) &&
                    packet->ReadValue(read.rewardmoney) && packet->ReadValue(read.rewardpoint) &&
                    packet->ReadValue(read.flag);
    if (!ok || packet->IsError()) return false;
    dbid = read.dbid;
    applyname = apply;
    targetname = target;
    rewardmoney = read.rewardmoney;
    rewardpoint = read.rewardpoint;
    flag = read.flag;
    return true;
}

CGsMurder::CGsMurder() {
    g_pMurder = this;
    g_bAbsenceLogged = false;
}

CGsMurder::~CGsMurder() {
    // In a destructor this virtual call reaches this class's Shutdown, not one of a subclass.
    Shutdown();
    // A newer system may have taken the pointer: if A is made, then B, destroying A must leave B
    // in place.
    if (g_pMurder == this) g_pMurder = nullptr;
}

bool CGsMurder::Init(qv_base::QvIni*) {
    // Init may run again, so the script of an earlier run is let go before its pointer is
    // overwritten.
    gs_config::UnloadConfigScript(m_Source, m_pScript);
    m_Source.Resolve();
    const std::string path = m_Source.PathOf(CONFIG_FILE);
    m_pScript = m_Source.pScriptMgr ? m_Source.pScriptMgr->LoadScript(path.c_str(), true) : nullptr;
    if (!m_pScript) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("CGsMurder::Init: cannot load %s\n", path.c_str());
        return false;
    }
    SMurderSettings& s = GetMurderSettings();
    gs_config::ReadGlobalBool(m_pScript, "Murder_Enable", nullptr, &s.Murder_Enable);
    // Starts from the current setting, so a script without this name leaves it unchanged.
    int32_t count = s.Murder_BeMurderedCountPerDay;
    gs_config::ReadGlobalInt(m_pScript, "Murder_BeMurderedCountPerDay", nullptr, &count);
    // The cast to 16 bits would turn 40000 into -25536; a value out of range is ignored and the
    // setting stays.
    if (count >= INT16_MIN && count <= INT16_MAX) s.Murder_BeMurderedCountPerDay = int16_t(count);
    gs_config::ReadGlobalInt(m_pScript, "Murder_ApplyMinLevel", nullptr, &s.Murder_ApplyMinLevel);
    gs_config::ReadGlobalInt(m_pScript, "Murder_BeMurderedMinLevel", nullptr, &s.Murder_BeMurderedMinLevel);
    for (auto [name, out] : {std::pair{"Murder_RewardMaxMoney", &s.Murder_RewardMaxMoney},
                             std::pair{"Murder_RewardMinMoney", &s.Murder_RewardMinMoney}}) {
        // Read as a double because the settings are unsigned 32-bit: 3000000000 fits there but not
        // in an int32_t. The range is tested before the cast, since converting a double outside it
        // is undefined; a NaN fails the test too.
        double number = 0;
        if (gs_config::ReadGlobalNumber(m_pScript, name, nullptr, &number) && number >= 0 && number < 4294967296.0)
            *out = uint32_t(number);
    }
    return true;
}

// Lets go of the script only; the contracts and the settings stay.
void CGsMurder::Shutdown() { gs_config::UnloadConfigScript(m_Source, m_pScript); }

// AddMurder does not refuse a repeated dbid, so the one added earliest is found.
SMurder* CGsMurder::FindMurder(int64_t dbid) const {
    for (const auto& murder : m_Murders)
        if (murder->dbid == dbid) return murder.get();
    return nullptr;
}

bool CGsMurder::AddMurder(std::unique_ptr<SMurder> murder) {
    if (!murder) return false;
    // Taken before the move, which leaves the parameter null. The record stays at its address when
    // the vector grows, because only the owning pointers move.
    SMurder* added = murder.get();
    m_Murders.push_back(std::move(murder));
    // Raised after the insertion, so a listener can already find the contract by its dbid.
    RaiseMurderEvent(g_evmurder_begin, added);
    return true;
}

bool CGsMurder::RemoveMurder(int64_t dbid) {
    SMurder* murder = FindMurder(dbid);
    if (!murder) return false;
    RaiseMurderEvent(g_evmurder_end, murder);
    // A listener may have changed the list: the record is found again by address.
    const auto it = std::find_if(m_Murders.begin(), m_Murders.end(),
                                 [murder](const std::unique_ptr<SMurder>& held) { return held.get() == murder; });
    // The record is gone from the list if a listener removed it itself; the call still reports
    // success.
    if (it != m_Murders.end()) m_Murders.erase(it);
    return true;
}

// The output is not cleared first, so results of several calls can be collected in one vector; the
// return value speaks of this call alone.
bool CGsMurder::FindByApplicant(int64_t applyid, std::vector<SMurder*>& out) const {
    bool found = false;
    for (const auto& murder : m_Murders) {
        if (murder->applyid != applyid) continue;
        out.push_back(murder.get());
        found = true;
    }
    return found;
}

bool CGsMurder::FindByTarget(int64_t targetid, std::vector<SMurder*>& out) const {
    bool found = false;
    for (const auto& murder : m_Murders) {
        if (murder->targetid != targetid) continue;
        out.push_back(murder.get());
        found = true;
    }
    return found;
}

CGsMurder* GetGsMurder() {
    if (!g_pMurder && !g_bAbsenceLogged) {
        g_bAbsenceLogged = true;
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("GetGsMurder: the world has no \"murder\" system\n");
    }
    return g_pMurder;
}
