/*
 * Keeps a team's members in a fixed array whose slot order decides who is captain, and finds the
 * team a creature or database id belongs to. Member updates are decoded from packets into single
 * records; joining, leaving and going offline change the slots. The captain is not stored but
 * derived as the first record in use, so a change of flags or order can change the captain. Team
 * lookups go through one shared system pointer and accept a team only if the user's own record
 * there is in use.
 */
#include "gs_team.h"

#include "game_user.h"
#include "game_world.h"
#include "qv_mem_packet.h"

#include <cstring>
#include <utility>

QV_EVENT_MAP_NONE(CGameSystemTeamShared);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemTeamShared, CGameSystemImp, 0);

namespace {

// Not owned. SetTeamSystem or the first successful search in GetCreatureTeam fills it, and the
// system's destructor clears it.
CGameSystemTeamShared* g_pTeamSystem = nullptr;

// Stands in for any index outside a team's members, so that a lookup always
// yields a record (id 0, empty name).
const CKyvoTeamData& EmptyRecord() {
    // The in-use flag defaults to 1, so this record reports itself as in use. Code that walks or
    // looks up members therefore compares the index with the member count before it asks IsInUse.
    static const CKyvoTeamData empty;
    return empty;
}

// The user's own record decides: a team whose record of the user is not in
// use is no team of the user's.
bool OwnRecordInUse(const CTeam& team, int64_t dbId) {
    const int32_t index = team.FindIndex(dbId);
    return index < team.GetMemberCount() && team.GetMember(index).IsInUse();
}

}  // namespace

void CKyvoTeamData::Reset() {
    m_wUpdateMask = 0;
    m_wReserved = 0;
    m_byReserved = 2;
    m_nObjectId = 0;
    m_byHpRatio = m_byMpRatio = 0;
    m_nMaxHp = m_nMaxMp = 0;
    m_wLevel = 0;
    m_vecEffects.clear();
    m_wModelId = 0;
    m_nGridX = m_nGridY = 0;
    m_nAreaValue = 0;
    m_wSceneId = 0;
    m_byBarKind = 0;
}

// The reads follow the order on the wire, not the order of the bits: maximum HP (0x0010) comes
// before the HP ratio (0x0008), and the step (0x4000) right after the grid (0x0400). Errors are
// checked once, after the last read.
bool CKyvoTeamData::ReadUpdate(qv_base::QvMemPacket& packet) {
    // Into a copy first: a short update leaves the record as it was.
    CKyvoTeamData next = *this;
    uint16_t mask = 0;
    packet.ReadValue(mask);
    next.m_wUpdateMask = mask;
    if (mask & TEAM_UPDATE_IN_USE) packet.ReadValue(next.m_byInUse);
    if (mask & TEAM_UPDATE_NAME) {
        const char* name = nullptr;
        if (packet.ReadString(name)) next.m_strName = name;
        packet.ReadValue(next.m_nObjectId);
    }
    // Each maximum travels before its fraction.
    if (mask & TEAM_UPDATE_MAX_HP) packet.ReadValue(next.m_nMaxHp);
    if (mask & TEAM_UPDATE_HP) packet.ReadValue(next.m_byHpRatio);
    if (mask & TEAM_UPDATE_MAX_MP) packet.ReadValue(next.m_nMaxMp);
    if (mask & TEAM_UPDATE_MP) packet.ReadValue(next.m_byMpRatio);
    if (mask & TEAM_UPDATE_LEVEL) packet.ReadValue(next.m_wLevel);
    if (mask & TEAM_UPDATE_EFFECTS) {
        uint8_t count = 0;
        packet.ReadValue(count);
        next.m_vecEffects.assign(count, 0);
        for (uint32_t& effect : next.m_vecEffects) packet.ReadValue(effect);
    }
    if (mask & TEAM_UPDATE_MODEL) packet.ReadValue(next.m_wModelId);
    if (mask & TEAM_UPDATE_GRID) {
        packet.ReadValue(next.m_nGridX);
        packet.ReadValue(next.m_nGridY);
    }
    // Steps are signed bytes and add to the grid as it stands by now, including one read just
    // above: grid 100,50 with step 1,-1 gives 101,49.
    if (mask & TEAM_UPDATE_STEP) {
        int8_t dx = 0, dy = 0;
        packet.ReadValue(dx);
        packet.ReadValue(dy);
        next.m_nGridX += dx;
        next.m_nGridY += dy;
    }
    if (mask & TEAM_UPDATE_AREA) packet.ReadValue(next.m_nAreaValue);
    if (mask & TEAM_UPDATE_SCENE) packet.ReadValue(next.m_wSceneId);
    if (mask & TEAM_UPDATE_BAR) packet.ReadValue(next.m_byBarKind);
    if (packet.IsError()) return false;
    *this = std::move(next);
    return true;
}

CGameUser* CTeamMember::GetUser() const {
    if (m_pTeam == nullptr || m_pTeam->GetWorld() == nullptr || m_pRecord->m_nDbId == 0) return nullptr;
    return m_pTeam->GetWorld()->FindUserByDbId(m_pRecord->m_nDbId);
}

// Moves at least one slot, then skips records not in use. With flags 1,0,1 it goes from 0 to 2,
// then to 3, the end; a further call stays at 3 because of the clamp.
CTeam::Iterator& CTeam::Iterator::Next() {
    const int32_t count = m_pTeam->GetMemberCount();
    do {
        ++m_nIndex;
    } while (m_nIndex < count && !m_pTeam->GetMember(m_nIndex).IsInUse());
    if (m_nIndex > count) m_nIndex = count;
    return *this;
}

// Skips a matching record that is not in use and searches on, whereas IsMemberValidByDbId lets the
// first match decide.
CTeam::Iterator CTeam::Find(int64_t dbId) const {
    for (int32_t i = 0; i < m_nCount; ++i) {
        const CKyvoTeamData& record = m_aMembers[size_t(i)];
        if (record.m_nDbId == dbId && record.m_byInUse != 0) return {i, this};
    }
    return End();
}

CTeamMember CTeam::GetMember(int32_t index) const {
    if (index < 0 || index >= m_nCount) return {EmptyRecord(), this};
    return {m_aMembers[size_t(index)], this};
}

int32_t CTeam::FindIndex(int64_t dbId) const {
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aMembers[size_t(i)].m_nDbId == dbId) return i;
    return m_nCount;
}

// Members out of view have object id 0, so asking for 0 answers for the first of them.
bool CTeam::IsMemberValid(int32_t objectId) const {
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aMembers[size_t(i)].m_nObjectId == objectId) return m_aMembers[size_t(i)].m_byInUse != 0;
    return false;
}

bool CTeam::IsMemberValid(const CGameCreature* creature) const {
    return creature != nullptr && IsMemberValid(creature->GetId());
}

bool CTeam::IsMemberValidByDbId(int64_t dbId) const {
    const int32_t index = FindIndex(dbId);
    return index < m_nCount && m_aMembers[size_t(index)].m_byInUse != 0;
}

const std::string& CTeam::GetMemberName(int64_t dbId) const {
    const int32_t index = FindIndex(dbId);
    if (index < m_nCount && m_aMembers[size_t(index)].m_byInUse != 0) return m_aMembers[size_t(index)].m_strName;
    return EmptyRecord().m_strName;
}

CTeamMember CTeam::GetFirstValidMember() const {
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aMembers[size_t(i)].m_byInUse != 0) return {m_aMembers[size_t(i)], this};
    return {EmptyRecord(), this};
}

bool CTeam::IsMemberValidByName(const char* name) const {
    if (name == nullptr) return false;
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aMembers[size_t(i)].m_strName == name) return m_aMembers[size_t(i)].m_byInUse != 0;
    return false;
}

int32_t CTeam::IndexOfName(const char* name) const {
    if (name == nullptr) return m_nCount;
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aMembers[size_t(i)].m_strName == name) return m_aMembers[size_t(i)].m_byInUse != 0 ? i : m_nCount;
    return m_nCount;
}

const int32_t* CTeam::GetProperty(int32_t key) const {
    const auto it = m_mapProperties.find(key);
    return it == m_mapProperties.end() ? nullptr : &it->second;
}

int32_t CTeam::GetProperty2(int32_t key) const {
    const auto it = m_mapProperties2.find(key);
    return it == m_mapProperties2.end() ? 0 : it->second;
}

// Does not look for an existing record with this id. The slot may still hold data from before a
// Clear, which resets only the count, so each part is set anew; the name stays empty until an
// update brings it.
bool CTeam::AddMember(int64_t dbId) {
    if (IsFull()) return false;
    CKyvoTeamData& record = m_aMembers[size_t(m_nCount++)];
    record.m_nDbId = dbId;
    record.m_strName.clear();
    record.m_byInUse = 1;
    record.Reset();
    return true;
}

// Removing B from A,B,C,D leaves A,C,D. The records themselves are copied down, so handles and
// record pointers taken earlier may now show another member.
bool CTeam::RemoveMember(int64_t dbId) {
    const int32_t index = FindIndex(dbId);
    if (index >= m_nCount) return false;
    for (int32_t i = index; i + 1 < m_nCount; ++i) m_aMembers[size_t(i)] = m_aMembers[size_t(i + 1)];
    --m_nCount;
    m_aMembers[size_t(m_nCount)] = CKyvoTeamData();
    return true;
}

int32_t CTeam::GetOnlineCount() const {
    int32_t online = 0;
    for (int32_t i = 0; i < m_nCount; ++i) online += m_aMembers[size_t(i)].m_byInUse != 0 ? 1 : 0;
    return online;
}

int64_t CTeam::GetCaptainId() const {
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aMembers[size_t(i)].m_byInUse != 0) return m_aMembers[size_t(i)].m_nDbId;
    return 0;
}

bool CTeam::ElevateCaptain(int64_t dbId) {
    if (m_nCount < 2 || GetOnlineCount() < 1) return false;
    if (dbId == GetCaptainId()) return true;
    const int32_t index = FindIndex(dbId);
    if (index >= m_nCount || m_aMembers[size_t(index)].m_byInUse == 0) return false;
    // A swap, not a shift: with A,B,C online, raising C gives C,B,A.
    std::swap(m_aMembers[0], m_aMembers[size_t(index)]);
    return true;
}

// Clears the flag before looking for a successor. With A,B,C and B offline, A going offline gives
// C,B,A; if nobody else is online, the order stays.
bool CTeam::SetOffline(int64_t dbId) {
    const int32_t index = FindIndex(dbId);
    if (index >= m_nCount) return false;
    m_aMembers[size_t(index)].m_byInUse = 0;
    if (index != 0) return true;
    // The captaincy passes to the first member still online.
    for (int32_t i = 1; i < m_nCount; ++i) {
        if (m_aMembers[size_t(i)].m_byInUse != 0) {
            std::swap(m_aMembers[0], m_aMembers[size_t(i)]);
            break;
        }
    }
    return true;
}

// Can still change the captain: if slot 0 is offline and slot 1 leads, setting slot 0 online makes
// it the first record in use again.
bool CTeam::SetVavudi(int64_t dbId) {
    const int32_t index = FindIndex(dbId);
    if (index >= m_nCount) return false;
    m_aMembers[size_t(index)].m_byInUse = 1;
    return true;
}

int32_t CTeam::FindIndexByName(const std::string& name) const {
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aMembers[size_t(i)].m_strName == name) return i;
    return m_nCount;
}

bool CTeam::HasMemberObject(int32_t objectId) const {
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aMembers[size_t(i)].m_nObjectId == objectId) return true;
    return false;
}

// The pointer names a slot, not a member; fetch it again after a removal or a change of captain.
CKyvoTeamData* CTeam::GetRecord(int32_t index) {
    return index >= 0 && index < m_nCount ? &m_aMembers[size_t(index)] : nullptr;
}

CGameSystemTeamShared::~CGameSystemTeamShared() {
    // The lookups keep the system they found; it must not outlive this one.
    if (g_pTeamSystem == this) g_pTeamSystem = nullptr;
}

CGameSystemTeamShared* GetTeamSystem() { return g_pTeamSystem; }
void SetTeamSystem(CGameSystemTeamShared* system) { g_pTeamSystem = system; }

bool GetCreatureTeam(const CGameCreature* creature, CTeam*& team) {
    // Only users have a database id, and so a record in a team.
    const auto* user = dynamic_cast<const CGameUser*>(creature);
    if (user == nullptr) return false;
    // Found once per world; a system installed without a world serves every one.
    const bool stale = g_pTeamSystem != nullptr && g_pTeamSystem->GetWorld() != nullptr &&
                       g_pTeamSystem->GetWorld() != user->GetWorld();
    // If the user's world has no such system, the pointer becomes null and the lookup fails. A
    // user without a world uses the system already held.
    if ((g_pTeamSystem == nullptr || stale) && user->GetWorld() != nullptr)
        g_pTeamSystem = dynamic_cast<CGameSystemTeamShared*>(user->GetWorld()->GetGameSystem(CGameSystemTeamShared::SYSTEM_NAME));
    if (g_pTeamSystem == nullptr) return false;
    CTeam* found = g_pTeamSystem->GetTeamOf(creature);
    if (found == nullptr || !OwnRecordInUse(*found, user->GetDbId())) return false;
    team = found;
    return true;
}

// An id gives no world to search, so this works only once a system has been installed or found by
// GetCreatureTeam.
bool FindTeamByUserId(int64_t dbId, CTeam*& team) {
    if (g_pTeamSystem == nullptr) return false;
    CTeam* found = g_pTeamSystem->GetTeamOfMember(dbId);
    if (found == nullptr || !OwnRecordInUse(*found, dbId)) return false;
    team = found;
    return true;
}
