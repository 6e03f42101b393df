#include "gs_team.h"

#include "game_user.h"
#include "game_world.h"

namespace {

CGameSystemTeamShared* g_pTeamSystem = nullptr;

// Stands in for any index outside a team's members, so that a lookup always
// yields a record (id 0, empty name).
const CKyvoTeamData& EmptyRecord() {
    static const CKyvoTeamData empty;
    return empty;
}

// The user's own record decides: a team whose record of the user is not in
// use is no team of the user's.
bool OwnRecordInUse(const CTeam& team, int64_t dbId) {
    const int32_t index = team.IndexOf(dbId);
    return index < team.GetMemberCount() && team.GetMember(index).IsInUse();
}

}  // namespace

void CKyvoTeamData::Reset() {
    m_nObjectId = 0;
    m_nGridX = m_nGridY = 0;
    m_nAreaValue = 0;
    m_wSceneId = 0;
}

CGameUser* CTeamMember::GetUser() const {
    if (m_pTeam == nullptr || m_pTeam->GetWorld() == nullptr || m_pRecord->m_nDbId == 0) return nullptr;
    return m_pTeam->GetWorld()->FindUserByDbId(m_pRecord->m_nDbId);
}

CTeam::Iterator& CTeam::Iterator::Next() {
    const int32_t count = m_pTeam->GetMemberCount();
    do {
        ++m_nIndex;
    } while (m_nIndex < count && !m_pTeam->GetMember(m_nIndex).IsInUse());
    if (m_nIndex > count) m_nIndex = count;
    return *this;
}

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

int32_t CTeam::IndexOf(int64_t dbId) const {
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aMembers[size_t(i)].m_nDbId == dbId) return i;
    return m_nCount;
}

bool CTeam::IsMemberValid(int32_t objectId) const {
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aMembers[size_t(i)].m_nObjectId == objectId) return m_aMembers[size_t(i)].m_byInUse != 0;
    return false;
}

bool CTeam::IsMemberValid(const CGameCreature* creature) const {
    return creature != nullptr && IsMemberValid(creature->GetId());
}

bool CTeam::AddMember(int64_t dbId) {
    if (IsFull()) return false;
    CKyvoTeamData& record = m_aMembers[size_t(m_nCount++)];
    record.m_nDbId = dbId;
    record.m_strName.clear();
    record.m_byInUse = 1;
    record.Reset();
    return true;
}

CKyvoTeamData* CTeam::GetRecord(int32_t index) {
    return index >= 0 && index < m_nCount ? &m_aMembers[size_t(index)] : nullptr;
}

CGameSystemTeamShared* GetTeamSystem() { return g_pTeamSystem; }
void SetTeamSystem(CGameSystemTeamShared* system) { g_pTeamSystem = system; }

bool GetCreatureTeam(const CGameCreature* creature, CTeam*& team) {
    // Only users have a database id, and so a record in a team.
    const auto* user = dynamic_cast<const CGameUser*>(creature);
    if (g_pTeamSystem == nullptr || user == nullptr) return false;
    CTeam* found = g_pTeamSystem->GetCreatureTeam(creature);
    if (found == nullptr || !OwnRecordInUse(*found, user->GetDbId())) return false;
    team = found;
    return true;
}

bool FindTeamByUserId(int64_t dbId, CTeam*& team) {
    if (g_pTeamSystem == nullptr) return false;
    CTeam* found = g_pTeamSystem->FindTeamByUserId(dbId);
    if (found == nullptr || !OwnRecordInUse(*found, dbId)) return false;
    team = found;
    return true;
}
