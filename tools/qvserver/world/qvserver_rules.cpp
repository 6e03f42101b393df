/*
 * Carries a role's shortcut bars and purse between visits and answers travel requests and ghttp
 * messages. OnEnter copies the kept state into the user and OnLeave saves the purse back; both use
 * the database id as key. ReceiveShortcuts stores the bars as soon as they arrive, so OnLeave need
 * not. Travel depends on LoadTraffic having succeeded; otherwise its station requests are refused.
 */
#include "qvserver_rules.h"

#include "game_user.h"
#include "qv_ghttp_client.h"
#include "qv_gurl.h"
#include "qv_mem_packet.h"
#include "traffic_manager.h"

#include <cstdlib>
#include <cstring>

namespace {

// The value of a Gurl's key; null when absent.
const char* GurlValue(const SGurl& gurl, const char* key) {
    for (int32_t i = 0; i < gurl.nParamCount && i < SGurl::MAX_PARAMS; ++i)
        if (std::strcmp(gurl.aParams[i].szKey, key) == 0) return gurl.aParams[i].szValue;
    return nullptr;
}

// A station id of a Gurl value: digits only, 1..63.
uint32_t StationId(const char* text) {
    // Zero stands for no valid station: null, empty, trailing text ("12x" stops at the x) and out
    // of range ("64") all give it.
    if (text == nullptr || *text == 0) return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return *end == 0 && value >= 1 && value < 64 ? uint32_t(value) : 0;
}

}  // namespace

// Defined here, where CTrafficManager is included, because the unique_ptr must see the complete
// type to delete it.
CQvSharedRules::CQvSharedRules() = default;
CQvSharedRules::~CQvSharedRules() = default;

bool CQvSharedRules::LoadTraffic(const std::string& commonDir, std::string& error) {
    auto traffic = std::make_unique<CTrafficManager>();
    traffic->SetTableRoot(commonDir);
    if (!traffic->Init(nullptr)) {
        error = commonDir + ": the traffic tables do not load";
        // A failed load also drops tables loaded earlier.
        m_pTraffic.reset();
        return false;
    }
    m_pTraffic = std::move(traffic);
    return true;
}

bool CQvSharedRules::OpenShortcuts(const std::string& path, std::string& error) {
    if (!m_bars.Load(path, error)) return false;
    // Set only after the load succeeded, so a file that does not read never becomes the store's
    // path.
    m_bars.SetPath(path);
    return true;
}

void CQvSharedRules::Forget(int64_t dbId) {
    std::string error;
    (void)m_bars.Erase(dbId, error);
}

void CQvSharedRules::OnEnter(CGameUser& user) {
    if (const std::vector<uint8_t>* bars = m_bars.Find(user.GetDbId()))
        (void)user.SetShortcut(bars->data(), int32_t(bars->size()));
    const auto money = m_money.find(user.GetDbId());
    // The test is on presence, so a role that left with 0 comes back with 0, not the starting sum.
    user.GetAttr().Money = money != m_money.end() ? money->second : QVS_START_MONEY;
}

void CQvSharedRules::OnLeave(const CGameUser& user) { m_money[user.GetDbId()] = user.GetAttr().Money; }

bool CQvSharedRules::WriteShortcuts(qv_base::QvMemPacket& out, CGameUser& user) {
    (void)WriteShortcutsToPacket(&out, &user);   // the empty list when there is no record
    return !out.IsError();
}

bool CQvSharedRules::ReceiveShortcuts(CGameUser& user, qv_base::QvMemPacket& packet, std::string& why) {
    if (!PackShortcuts(&packet, &user)) return false;
    const uint8_t* record = user.GetShortcut();
    // The record starts with its size, low byte first: 0x2C 0x01 is 44 + 256 = 300.
    const size_t size = size_t(record[0] | (record[1] << 8));
    if (size > 0 && size < size_t(SHORTCUT_RECORD_SIZE) &&
        !m_bars.Put(user.GetDbId(), std::vector<uint8_t>(record, record + size), why))
        why = "the shortcut bars are kept only while the server runs: " + why;
    // A failed store still returns true, with why filled, since the user already has the bars.
    return true;
}

CQvSharedRules::ETravel CQvSharedRules::Travel(CGameUser& user, const char* text, float& x, float& y,
                                               std::string& why) {
    SGurl gurl{};
    if (text == nullptr || !gurl.Parse(text) || std::strcmp(gurl.szAddress, "traffic") != 0) return ETravel::NotTraffic;
    if (std::strcmp(gurl.szCommand, "Station") != 0) {
        why = "asks the traffic for '" + std::string(gurl.szCommand) + "'";
        return ETravel::Refused;
    }
    const uint32_t from = StationId(GurlValue(gurl, "from")), to = StationId(GurlValue(gurl, "to"));
    // Without tables the fare is 0 and the station null, so the next check refuses.
    const uint32_t fare = m_pTraffic ? m_pTraffic->GetFare(from, to) : 0;
    const CTrafficStation* station = m_pTraffic ? m_pTraffic->FindStation(to) : nullptr;
    if (fare == 0 || station == nullptr) {
        why = "asks for a route that is not there";
        return ETravel::Refused;
    }
    const int32_t level = user.GetAttr().Level;
    if (level < int64_t(m_pTraffic->GetMinLevel(from, to)) || level > int64_t(m_pTraffic->GetMaxLevel(from, to))) {
        why = "is outside the route's levels";
        return ETravel::Refused;
    }
    // The upper bound comes first: cast to int32_t, a fare of 3000000000 would turn negative and
    // every purse of 0 or more would cover it.
    if (fare > uint32_t(INT32_MAX) || user.GetAttr().Money < int32_t(fare)) {
        why = "cannot pay the fare";
        return ETravel::Refused;
    }
    (void)user.SubMoney(int32_t(fare), 0, 0);
    // Written only on success; moving the user is left to the caller.
    x = station->m_fPosX;
    y = station->m_fPosY;
    return ETravel::Travelled;
}

bool QvsWriteGhttp(qv_base::QvMemPacket& out, const char* receiver, const char* text) {
    if (!WriteGhttpDataHeader(&out, receiver && *receiver ? receiver : nullptr, "qvserver")) return false;
    return out.WriteString(text ? text : "");
}
