#include "gs_dungeon.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "qv_log.h"

#include <algorithm>

namespace {

CGsDungeon* g_pDungeon = nullptr;

// Creatures of these classes (and their subclasses) are nobody's enemies.
bool IsNeutralClass(const CGameCreature& creature) {
    for (const char* name : {"CGameDoor", "CGamePickNpc", "CGameFlagNpc"}) {
        const qv_base::QvClassType* type = qv_base::QvClassType::Find(name);
        if (type && creature.IsKindOf(type)) return true;
    }
    return false;
}

// An NPC that is not a user's pet and whose attack flag is 0.
bool IsPeacefulNpc(const CGameCreature& creature) {
    if (!creature.IsNpc() || creature.IsUserPet()) return false;
    const auto* npc = dynamic_cast<const CGameNpc*>(&creature);
    return npc && npc->GetAttackFlag() == 0;
}

bool IsFightingFaction(uint8_t faction) { return faction == 1 || faction == 2 || faction == 8; }

}  // namespace

CDungeonClass* CDungeon::GetDungeonClass() {
    if (!m_pClass && GetDungeonSystem()) m_pClass = GetDungeonSystem()->GetDungeonClass(m_nClassId);
    return m_pClass;
}

int32_t DungeonTeamScoreToLevel(int32_t score) { return score <= 1000 ? 1 : (score - 1000) / 500 + 1; }

CDungeonClass* CGsDungeon::GetDungeonClass(int32_t classId) const {
    const auto it = m_Classes.find(classId);
    return it == m_Classes.end() ? nullptr : it->second.get();
}

bool CGsDungeon::AddDungeonClass(std::unique_ptr<CDungeonClass> dungeonClass) {
    if (!dungeonClass) return false;
    const int32_t id = dungeonClass->m_nId;
    if (m_Classes.count(id) != 0) {
        qv_base::qvLogBaseError("dungeon class %d repeated, the first one kept\n", id);
        return false;
    }
    m_Classes.emplace(id, std::move(dungeonClass));
    return true;
}

CDungeon* CGsDungeon::GetDungeon(uint32_t objectId) const {
    if (objectId == 0) return nullptr;
    const auto it = m_Dungeons.find(objectId);
    return it == m_Dungeons.end() ? nullptr : it->second;
}

CDungeon* CGsDungeon::FindDungeonBySerial(uint64_t serial) const {
    if (serial == 0) return nullptr;
    const auto it = m_DungeonsBySerial.find(serial);
    return it == m_DungeonsBySerial.end() ? nullptr : it->second;
}

void CGsDungeon::AddDungeon(CDungeon* dungeon) {
    if (!dungeon || m_Dungeons.count(dungeon->GetObjectId()) != 0) return;
    m_DungeonsBySerial[dungeon->GetSerial()] = dungeon;
    m_Dungeons[dungeon->GetObjectId()] = dungeon;
}

void CGsDungeon::RemoveDungeon(CDungeon* dungeon) {
    if (!dungeon) return;
    const auto it = m_Dungeons.find(dungeon->GetObjectId());
    if (it == m_Dungeons.end()) return;
    // Only the serial entry of this dungeon; a later one of an equal serial keeps its own.
    const auto serial = m_DungeonsBySerial.find(it->second->GetSerial());
    if (serial != m_DungeonsBySerial.end() && serial->second == it->second) m_DungeonsBySerial.erase(serial);
    m_Dungeons.erase(it);
}

int32_t CGsDungeon::CheckEnemy(int32_t firstId, int32_t secondId) const {
    const CGameCreature* a = m_pWorld ? m_pWorld->FindCreature(firstId) : nullptr;
    const CGameCreature* b = m_pWorld ? m_pWorld->FindCreature(secondId) : nullptr;
    if (!a || !b) return 0;
    const int32_t dungeonId = a->GetDungeonId();
    if (dungeonId == 0 || b->GetDungeonId() != dungeonId) return 2;
    const CDungeon* dungeon = GetDungeon(uint32_t(dungeonId));
    if (!dungeon || dungeon->GetEndTime() != 0) return 2;
    IUserRules& rules = GetUserRules();
    if (rules.IsNoncombatantPet(a) || rules.IsNoncombatantPet(b)) return 2;
    if (IsPeacefulNpc(*a) || IsPeacefulNpc(*b)) return 2;
    if (IsNeutralClass(*a) || IsNeutralClass(*b)) return 2;
    const uint8_t factionA = a->GetDungeonCamp();
    const uint8_t factionB = b->GetDungeonCamp();
    if (factionA == factionB) return 2;
    return IsFightingFaction(factionA) && IsFightingFaction(factionB) ? 1 : 2;
}

SDungeonTeam* CGsDungeon::GetUserDungeonTeam(CGameUser* user) {
    const auto it = m_UserTeams.find(user);
    if (it == m_UserTeams.end()) return nullptr;
    const auto team = m_Teams.find(it->second);
    return team == m_Teams.end() ? nullptr : &team->second;
}

void CGsDungeon::SetUserTeam(CGameUser* user, const std::string& name) { m_UserTeams[user] = name; }

void CGsDungeon::AddTeamScore(const std::string& teamName, int32_t kind, int32_t amount) {
    const auto it = m_Teams.find(teamName);
    if (it == m_Teams.end() || kind < 0 || kind > 1) return;
    int32_t& score = it->second.m_nScore[kind];
    score = int32_t(std::clamp<int64_t>(int64_t(score) + amount, 0, INT32_MAX));
}

void CGsDungeon::AddUserScore(int32_t userId, int32_t kind, int32_t amount) {
    if (kind < 0 || kind > 1) return;
    int32_t& score = m_UserScores[kind][userId];
    score = int32_t(std::clamp<int64_t>(int64_t(score) + amount, 0, m_nMaxUserScore));
}

int32_t CGsDungeon::GetUserScore(int32_t userId, int32_t kind) const {
    if (kind < 0 || kind > 1) return 0;
    const auto it = m_UserScores[kind].find(userId);
    return it == m_UserScores[kind].end() ? 0 : it->second;
}

CGsDungeon* GetDungeonSystem() { return g_pDungeon; }
void SetDungeonSystem(CGsDungeon* system) { g_pDungeon = system; }
